#pragma once
// The v2.0.1 ClearCache command: an empty request; the reply's status name.
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> clear_cache(CommandSender& sender, std::string_view charge_point_id);

}  // namespace radu::application::charging::commands::v201
