#pragma once
// The v2.0.1 Reset command: type Immediate (hard) or OnIdle, for the whole station when
// no EVSE is given; the reply's status name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> reset(CommandSender& sender, std::string_view charge_point_id,
                                                         bool hard, std::optional<std::int32_t> evse_id);

}  // namespace radu::application::charging::commands::v201
