// The OCPP 1.6 actions only the central system sends (18 names; "DataTransfer", which
// either side may send, is not one). The 1.6 message handler asks this check for a
// charge point's call whose action it does not serve, to choose its log line.
//
// The comparison is exact over the whole text (case-sensitive, no trimming). Pure
// function over constant data; never fails, allocates nothing.
#pragma once

#include <string_view>

namespace radu::ocpp_v16 {

[[nodiscard]] bool is_radu_initiated_action_v16(std::string_view action) noexcept;

}  // namespace radu::ocpp_v16
