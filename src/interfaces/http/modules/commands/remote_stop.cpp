// POST remote-stop: the station is asked to stop one of its transactions; when it
// accepts, the transaction is closed here at once (the provisional close,
// application/transactions/remote_stop_close.hpp). A transaction that its station stopped
// before the close is answered "Transaction <id> already stopped" instead of "Remote stop
// accepted".
//
// The transaction must be stored for the charge point of the path: otherwise nothing is
// sent and the answer is 404 with the repository's not-found text. A 2.0.1 station is
// asked by the transaction id it gave itself when one is stored.
#include <cstdint>
#include <utility>

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/transactions/remote_stop_close.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/flow.hpp"

namespace radu::http::modules::commands {

namespace {

namespace asio = boost::asio;
namespace services = application::charging::services;

}  // namespace

asio::awaitable<Response> remote_stop(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<RemoteStopRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  const std::int32_t tx_id = body.transaction_id;

  // Only a transaction of this charge point is ever named to it.
  auto transactions = state.repositories->transactions();
  auto owned = co_await state.service->get_transaction_of(id, tx_id);
  if (!owned) co_return api_error(owned.error());
  if (!*owned) co_return api_error(services::transaction_not_found(tx_id));
  auto station_tx = co_await transactions->station_transaction_id(tx_id);
  if (!station_tx) co_return api_internal_error(station_tx.error());

  auto status = co_await state.dispatcher->remote_stop(id, tx_id, std::move(*station_tx));
  if (!status) co_return command_failure(status.error());
  if (!application::charging::commands::is_accepted(*status)) {
    co_return api_success(CommandResponse{std::move(*status), std::string(kRemoteStopRejectedText)});
  }
  using application::transactions::ProvisionalClose;
  const ProvisionalClose closed = co_await application::transactions::close_after_remote_stop(
      state.repositories, *state.events, state.service->billing_claims(), state.service->clock(), *state.timers, id,
      tx_id);
  std::string message = closed == ProvisionalClose::AlreadyStopped ? remote_stop_already_stopped_text(tx_id)
                                                                   : std::string(kRemoteStopAcceptedText);
  co_return api_success(CommandResponse{std::move(*status), std::move(message)});
}

}  // namespace radu::http::modules::commands
