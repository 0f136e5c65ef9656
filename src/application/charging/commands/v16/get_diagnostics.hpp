#pragma once
// The 1.6 GetDiagnostics command. A readable reply with a file name is an accepted upload
// (status "Accepted" and the name); one without (or with an empty name) says the station
// has nothing to upload: status "NothingToUpload", no file name.
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<DiagnosticsResult>> get_diagnostics(CommandSender& sender,
                                                                         std::string_view charge_point_id,
                                                                         const DiagnosticsRequest& request);

}  // namespace radu::application::charging::commands::v16
