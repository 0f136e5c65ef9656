#pragma once
// The log target of the REST router's layers (its settings lines, the rate limiters'
// refusals, the request spans and their trace events).
//
// Thread safety: a constant.

#include <string_view>

namespace radu::http {

inline constexpr std::string_view kHttpLogTarget = "kovalta_radu::interfaces::http";

}  // namespace radu::http
