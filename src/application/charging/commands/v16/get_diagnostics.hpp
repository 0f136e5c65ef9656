#pragma once
// The 1.6 GetDiagnostics command. Any readable reply counts as acceptance: the result's
// status is "Accepted", with the reply's file name when it has one.
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<DiagnosticsResult>> get_diagnostics(CommandSender& sender,
                                                                         std::string_view charge_point_id,
                                                                         const DiagnosticsRequest& request);

}  // namespace radu::application::charging::commands::v16
