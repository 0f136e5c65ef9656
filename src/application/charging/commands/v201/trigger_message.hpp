#pragma once
// The 2.0.1 TriggerMessage command. The trigger is named by its 1.6 value and converted:
// DiagnosticsStatusNotification asks for a LogStatusNotification; the others keep their
// names. The EVSE (when given) is sent with its id only. Gives the status name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "ocpp_types/v16/enums.hpp"
#include "ocpp_types/v201/enums.hpp"

namespace radu::application::charging::commands::v201 {

[[nodiscard]] ocpp_v201::MessageTriggerEnumType to_message_trigger(ocpp_v16::MessageTrigger trigger) noexcept;

boost::asio::awaitable<CommandResult<std::string>> trigger_message(CommandSender& sender,
                                                                   std::string_view charge_point_id,
                                                                   ocpp_v16::MessageTrigger trigger,
                                                                   std::optional<std::int32_t> evse_id);

}  // namespace radu::application::charging::commands::v201
