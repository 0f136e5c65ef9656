/*
 * Asks a v1.6 station to send a chosen message and returns the name of the status it answers. The
 * message itself is not part of the result: the station sends it separately, after it has
 * accepted.
 */
#include "application/charging/commands/v16/trigger_message.hpp"

#include "ocpp_types/v16/remote_control.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> trigger_message(CommandSender& sender,
                                                                   std::string_view charge_point_id,
                                                                   ocpp_v16::MessageTrigger trigger,
                                                                   std::optional<std::uint32_t> connector_id) {
  // The log call is split so that the connector field is left out when no connector was given.
  if (connector_id) {
    log::info(kV16LogTarget, "v1.6 TriggerMessage",
              {{"charge_point_id", charge_point_id},
               {"requested_message", json::name_of(trigger)},
               {"connector_id", *connector_id}});
  } else {
    log::info(kV16LogTarget, "v1.6 TriggerMessage",
              {{"charge_point_id", charge_point_id}, {"requested_message", json::name_of(trigger)}});
  }
  // The optional goes in as it is: a connector of 0 still counts as given, and only nullopt leaves
  // it unset.
  const auto payload = ocpp_v16::TriggerMessageRequest{trigger, connector_id};
  auto reply =
      co_await call_station<ocpp_v16::TriggerMessageResponse>(sender, charge_point_id, "TriggerMessage", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
