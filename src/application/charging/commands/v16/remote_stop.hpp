#pragma once
// The 1.6 RemoteStopTransaction command: the integer transaction id; the status name.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> remote_stop(CommandSender& sender, std::string_view charge_point_id,
                                                               std::int32_t transaction_id);

}  // namespace radu::application::charging::commands::v16
