/*
 * Asks a v1.6 station to stop a running transaction and returns the name of the status it answers.
 * The transaction is picked by its id alone, so no connector is passed.
 */
#include "application/charging/commands/v16/remote_stop.hpp"

#include "ocpp_types/v16/remote_control.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> remote_stop(CommandSender& sender, std::string_view charge_point_id,
                                                               std::int32_t transaction_id) {
  log::info(kV16LogTarget, "v1.6 RemoteStopTransaction",
            {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}});
  const auto payload = ocpp_v16::RemoteStopTransactionRequest{transaction_id};
  auto reply = co_await call_station<ocpp_v16::RemoteStopTransactionResponse>(sender, charge_point_id,
                                                                              "RemoteStopTransaction", payload);
  // A refusal by the station does not end here: it is a readable reply and comes back below as a
  // status name such as "Rejected".
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
