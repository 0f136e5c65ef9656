#pragma once
// The v1.6 UnlockConnector command: the connector as given; the reply's status name.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> unlock_connector(CommandSender& sender,
                                                                    std::string_view charge_point_id,
                                                                    std::uint32_t connector_id);

}  // namespace radu::application::charging::commands::v16
