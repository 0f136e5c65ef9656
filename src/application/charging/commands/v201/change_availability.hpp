#pragma once
// The v2.0.1 ChangeAvailability command: the EVSE of that number when it is 1 or more
// (no connector), else the whole station; Operative or Inoperative; the reply's status
// name.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> change_availability(CommandSender& sender,
                                                                       std::string_view charge_point_id,
                                                                       std::int32_t evse_id, Availability availability);

}  // namespace radu::application::charging::commands::v201
