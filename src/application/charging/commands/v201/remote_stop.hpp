#pragma once
// The 2.0.1 RequestStopTransaction command: the station's text transaction id; the
// status name.
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> remote_stop(CommandSender& sender, std::string_view charge_point_id,
                                                               std::string transaction_id);

}  // namespace radu::application::charging::commands::v201
