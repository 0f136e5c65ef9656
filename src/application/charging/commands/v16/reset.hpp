#pragma once
// The v1.6 Reset command: type Hard or Soft; the reply's status name.
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> reset(CommandSender& sender, std::string_view charge_point_id,
                                                         bool hard);

}  // namespace radu::application::charging::commands::v16
