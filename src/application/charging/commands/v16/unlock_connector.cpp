/*
 * Asks a v1.6 station to release the lock of one connector and returns the name of the status it
 * answers.
 */
#include "application/charging/commands/v16/unlock_connector.hpp"

#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> unlock_connector(CommandSender& sender,
                                                                    std::string_view charge_point_id,
                                                                    std::uint32_t connector_id) {
  log::info(kV16LogTarget, "v1.6 UnlockConnector",
            {{"charge_point_id", charge_point_id}, {"connector_id", connector_id}});
  const auto payload = ocpp_v16::UnlockConnectorRequest{connector_id};
  auto reply =
      co_await call_station<ocpp_v16::UnlockConnectorResponse>(sender, charge_point_id, "UnlockConnector", payload);
  // A lock that could not be released does not end here: the station reports that in its reply, so
  // it comes back as a status name such as "UnlockFailed".
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
