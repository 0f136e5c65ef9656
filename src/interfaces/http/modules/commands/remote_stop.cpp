// POST remote-stop: the station is asked to stop one of its transactions; when it
// accepts, the transaction is closed here at once at its last known meter value (the
// last meter value received, else the meter start) with the reason "RemoteStop", billed
// once and announced (TransactionBilled, then TransactionStopped). The station's own
// final report that follows replaces that provisional close (see
// ChargePointService::stop_transaction). The close takes the transaction's billing claim
// first and keeps it until the session is announced, as force stop does, so a station's
// stop that races it bills and announces nothing of its own. A transaction that its
// station stopped before the close (found stopped, or stopped between the look-up and
// the close) is answered "Transaction <id> already stopped" instead of "Remote stop
// accepted".
//
// The transaction must be stored for the charge point of the path: otherwise nothing is
// sent and the answer is 404 with the repository's not-found text. A 2.0.1 station is
// asked by the transaction id it gave itself when one is stored.
#include <cstdint>
#include <utility>

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/transactions/finished_session.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/flow.hpp"
#include "shared/log/log.hpp"

namespace radu::http::modules::commands {

namespace {

namespace asio = boost::asio;
namespace services = application::charging::services;

std::string prefix(const std::string& cp) { return "[" + cp + "] "; }

enum class ProvisionalClose : std::uint8_t { Closed, AlreadyStopped, NotClosed };

// Closes, bills and announces the accepted stop; every failure is only logged.
asio::awaitable<ProvisionalClose> close_after_remote_stop(const CommandsState& state, const std::string& cp,
                                                          std::int32_t id) {
  const std::string tx_text = std::to_string(id);
  const std::string already_stopped = prefix(cp) + remote_stop_already_stopped_text(id);
  auto transactions = state.repositories->transactions();
  auto found = co_await transactions->find_by_id(id);
  if (!found) {
    log::error(kHandlersLogTarget,
               prefix(cp) + "Failed to get transaction " + tx_text + ": " + found.error().to_string());
    co_return ProvisionalClose::NotClosed;
  }
  if (!*found || (*found)->charge_point_id != cp) {
    log::warn(kHandlersLogTarget, prefix(cp) + "Transaction " + tx_text + " not found for proactive stop");
    co_return ProvisionalClose::NotClosed;
  }
  const domain::Transaction& loaded = **found;
  if (loaded.status != domain::TransactionStatus::Active) {
    log::warn(kHandlersLogTarget, already_stopped);
    co_return ProvisionalClose::AlreadyStopped;
  }
  // The claim before the close: the station's stop that finds the row closed by this one
  // leaves the bill and its announcement to it.
  auto claim = co_await services::take_billing_claim(state.service->billing_claims(), id, *state.timers);
  if (!claim) {
    log::warn(kHandlersLogTarget, prefix(cp) + "Transaction " + tx_text +
                                      " not closed after RemoteStop: " + std::string(services::kBillingInProgressText));
    co_return ProvisionalClose::NotClosed;
  }
  const std::int32_t meter_stop = loaded.last_meter_value.value_or(loaded.meter_start);
  const time::UtcDateTime now = state.service->clock().now();
  // Conditioned on the row still being Active: a stop that landed since the load (the
  // station's own report) wins, and this one changes nothing.
  auto stopped = co_await transactions->stop(cp, id, meter_stop, now, std::string(kRemoteStopReason));
  if (!stopped) {
    log::error(kHandlersLogTarget, prefix(cp) + "Failed to update transaction " + tx_text +
                                       " after RemoteStop: " + stopped.error().to_string());
    co_return ProvisionalClose::NotClosed;
  }
  if (!stopped->stopped_now) {
    log::warn(kHandlersLogTarget, already_stopped);
    co_return ProvisionalClose::AlreadyStopped;
  }
  const domain::Transaction& t = stopped->transaction;
  log::info(kHandlersLogTarget,
            prefix(cp) + "Transaction " + tx_text + " stopped proactively after RemoteStop accepted");

  namespace finished = application::transactions;
  finished::FinishedSession session{.charge_point_id = cp,
                                    .transaction_id = id,
                                    .id_tag = t.id_tag,
                                    .meter_stop = meter_stop,
                                    .reason = std::string(kRemoteStopReason),
                                    .external_order_id = t.external_order_id,
                                    .delivered_wh = std::int64_t{meter_stop} - std::int64_t{t.meter_start},
                                    .clock = &state.service->clock()};
  auto lines = finished::BillingLines::sentence(kHandlersLogTarget, prefix(cp) + "Billing calculated for transaction ",
                                                prefix(cp) + "Billing failed for transaction ");
  auto billing = finished::StopBilling::claimed(std::move(*claim));
  (void)co_await finished::bill_and_announce(state.repositories, *state.events, *state.timers, std::move(billing),
                                             std::move(session), std::move(lines));
  co_return ProvisionalClose::Closed;
}

}  // namespace

std::string remote_stop_already_stopped_text(std::int32_t transaction_id) {
  return "Transaction " + std::to_string(transaction_id) + " already stopped";
}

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
  if (!status) co_return api_failure(Status::internal_server_error, status.error().to_string());
  if (!application::charging::commands::is_accepted(*status)) {
    co_return api_success(CommandResponse{std::move(*status), std::string(kRemoteStopRejectedText)});
  }
  const ProvisionalClose closed = co_await close_after_remote_stop(state, id, tx_id);
  std::string message = closed == ProvisionalClose::AlreadyStopped ? remote_stop_already_stopped_text(tx_id)
                                                                   : std::string(kRemoteStopAcceptedText);
  co_return api_success(CommandResponse{std::move(*status), std::move(message)});
}

}  // namespace radu::http::modules::commands
