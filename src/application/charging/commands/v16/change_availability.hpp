#pragma once
// The v1.6 ChangeAvailability command: the connector (0: the whole charge point) and
// Operative or Inoperative; the reply's status name.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> change_availability(CommandSender& sender,
                                                                       std::string_view charge_point_id,
                                                                       std::int32_t connector_id,
                                                                       Availability availability);

}  // namespace radu::application::charging::commands::v16
