/*
 * Asks a station to send one kind of message, optionally for a single EVSE. The trigger is logged,
 * converted to its 2.0.1 value and sent through call_station, whose error is passed on as it is. A
 * status that turns the request down is an ordinary result, not an error.
 */
#include "application/charging/commands/v201/trigger_message.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

ocpp_v201::MessageTriggerEnumType to_message_trigger(ocpp_v16::MessageTrigger trigger) noexcept {
  using From = ocpp_v16::MessageTrigger;
  using To = ocpp_v201::MessageTriggerEnumType;
  switch (trigger) {
    case From::BootNotification: return To::BootNotification;
    case From::DiagnosticsStatusNotification: return To::LogStatusNotification;
    case From::FirmwareStatusNotification: return To::FirmwareStatusNotification;
    case From::Heartbeat: return To::Heartbeat;
    case From::MeterValues: return To::MeterValues;
    case From::StatusNotification: return To::StatusNotification;
  }
  // Each case above returns, so only a value that none of them lists gets here; it becomes a
  // Heartbeat.
  return To::Heartbeat;
}

boost::asio::awaitable<CommandResult<std::string>> trigger_message(CommandSender& sender,
                                                                   std::string_view charge_point_id,
                                                                   ocpp_v16::MessageTrigger trigger,
                                                                   std::optional<std::int32_t> evse_id) {
  // The log shows the trigger's 1.6 name, so a DiagnosticsStatusNotification appears under that
  // name although a LogStatusNotification is requested.
  if (evse_id) {
    log::info(
        kV201LogTarget, "v2.0.1 TriggerMessage",
        {{"charge_point_id", charge_point_id}, {"requested_message", json::name_of(trigger)}, {"evse_id", *evse_id}});
  } else {
    log::info(kV201LogTarget, "v2.0.1 TriggerMessage",
              {{"charge_point_id", charge_point_id}, {"requested_message", json::name_of(trigger)}});
  }
  ocpp_v201::TriggerMessageRequest request{to_message_trigger(trigger), std::nullopt};
  // The optional is tested, not its number: an id of 0 is still sent, and only a missing id leaves
  // the request without an EVSE.
  if (evse_id) request.evse = ocpp_v201::EVSEType{*evse_id, std::nullopt};
  auto reply =
      co_await call_station<ocpp_v201::TriggerMessageResponse>(sender, charge_point_id, "TriggerMessage", request);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
