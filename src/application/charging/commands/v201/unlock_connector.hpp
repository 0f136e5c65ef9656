#pragma once
// The v2.0.1 UnlockConnector command: the EVSE and its connector; the reply's status name.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> unlock_connector(CommandSender& sender,
                                                                    std::string_view charge_point_id,
                                                                    std::int32_t evse_id, std::int32_t connector_id);

}  // namespace radu::application::charging::commands::v201
