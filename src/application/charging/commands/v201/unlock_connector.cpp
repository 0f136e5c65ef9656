/*
 * Sends one unlock request for a connector of an EVSE and waits for the station's answer. Both ids
 * go out as given, with no range check here.
 */
#include "application/charging/commands/v201/unlock_connector.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> unlock_connector(CommandSender& sender,
                                                                    std::string_view charge_point_id,
                                                                    std::int32_t evse_id, std::int32_t connector_id) {
  log::info(kV201LogTarget, "v2.0.1 UnlockConnector",
            {{"charge_point_id", charge_point_id}, {"evse_id", evse_id}, {"connector_id", connector_id}});
  const auto payload = ocpp_v201::UnlockConnectorRequest{evse_id, connector_id};
  auto reply =
      co_await call_station<ocpp_v201::UnlockConnectorResponse>(sender, charge_point_id, "UnlockConnector", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // Whatever status the station answers is a successful result, so the caller has to read the name
  // to learn whether the connector was unlocked.
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
