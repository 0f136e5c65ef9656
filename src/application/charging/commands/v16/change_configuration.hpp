#pragma once
// The 1.6 ChangeConfiguration command for one key; the status name ("Accepted",
// "Rejected", "RebootRequired", "NotSupported").
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> change_configuration(CommandSender& sender,
                                                                        std::string_view charge_point_id,
                                                                        std::string key, std::string value);

}  // namespace radu::application::charging::commands::v16
