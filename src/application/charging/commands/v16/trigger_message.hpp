#pragma once
// The 1.6 TriggerMessage command: the requested message and an optional connector; the
// status name ("Accepted", "Rejected", "NotImplemented").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "ocpp_types/v16/enums.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> trigger_message(CommandSender& sender,
                                                                   std::string_view charge_point_id,
                                                                   ocpp_v16::MessageTrigger trigger,
                                                                   std::optional<std::uint32_t> connector_id);

}  // namespace radu::application::charging::commands::v16
