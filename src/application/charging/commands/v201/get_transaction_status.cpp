/*
 * Asks a station about one transaction, or about its message queue in general, and returns the two
 * flags of the reply as they came, without drawing a conclusion from them.
 */
#include "application/charging/commands/v201/get_transaction_status.hpp"

#include <utility>

#include "infrastructure/database/repositories/common.hpp"
#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<TransactionStatusResult>> get_transaction_status(
    CommandSender& sender, std::string_view charge_point_id, std::optional<std::string> transaction_id) {
  log::info(kV201LogTarget, "v2.0.1 GetTransactionStatus",
            {{"charge_point_id", charge_point_id}, {"transaction_id", db::debug_opt(transaction_id)}});
  // The id is moved into the request, so the log call that reads it has to stay above this line.
  // An empty optional stays empty and gives the general question.
  const auto payload = ocpp_v201::GetTransactionStatusRequest{std::move(transaction_id)};
  auto reply = co_await call_station<ocpp_v201::GetTransactionStatusResponse>(sender, charge_point_id,
                                                                              "GetTransactionStatus", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return TransactionStatusResult{reply->ongoing_indicator, reply->messages_in_queue};
}

}  // namespace radu::application::charging::commands::v201
