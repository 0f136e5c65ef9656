#pragma once
// The 2.0.1 GetLog command under `request_id` (the dispatcher's `next_request_id`, so two
// requests of a run never share one); the log type is SecurityLog only for the exact text
// "SecurityLog" (absent: "DiagnosticsLog"). Gives the status name and the reply's file
// name.
#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<DiagnosticsResult>> get_log(CommandSender& sender,
                                                                 std::string_view charge_point_id,
                                                                 const DiagnosticsRequest& request,
                                                                 std::int32_t request_id);

}  // namespace radu::application::charging::commands::v201
