#pragma once
// The 2.0.1 GetLog command. The request id is the whole seconds of `clock` since the Unix
// epoch, cut to their low 32 bits read as signed (0 before the epoch); the log type is
// SecurityLog only for the exact text "SecurityLog" (absent: "DiagnosticsLog"). Gives the
// status name and the reply's file name.
#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::charging::commands::v201 {

[[nodiscard]] std::int32_t log_request_id(time::UtcDateTime now) noexcept;

boost::asio::awaitable<CommandResult<DiagnosticsResult>> get_log(CommandSender& sender,
                                                                 const time::Clock& clock,
                                                                 std::string_view charge_point_id,
                                                                 const DiagnosticsRequest& request);

}  // namespace radu::application::charging::commands::v201
