/*
 * Asks a station to stop the transaction with the given id and returns its status word; a failed
 * call comes back as its error, so a refusal by the station is a success value here and must be
 * told apart by its text.
 */
#include "application/charging/commands/v201/remote_stop.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> remote_stop(CommandSender& sender, std::string_view charge_point_id,
                                                               std::string transaction_id) {
  log::info(kV201LogTarget, "v2.0.1 RequestStopTransaction",
            {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}});
  // This move empties `transaction_id`, so the log call has to come first.
  const auto payload = ocpp_v201::RequestStopTransactionRequest{std::move(transaction_id)};
  auto reply = co_await call_station<ocpp_v201::RequestStopTransactionResponse>(sender, charge_point_id,
                                                                                "RequestStopTransaction", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
