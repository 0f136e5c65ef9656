// StopTransaction: checks whether the stopping id tag may end the transaction (the
// answer only), stops it, bills it under the retry policy and publishes
// TransactionBilled before TransactionStopped. A transaction that is no longer Active is
// answered the same way and left as it is: no second stop, billing or event, unless its
// billing was never done (the server stopped between the stop and its bill, and the
// charge point sends its unanswered stop again): then it is billed and announced as a
// first stop would be. A billing that failed for good is not tried again. A transaction
// that this system closed provisionally after an accepted remote stop takes the
// station's meter stop (stopped at the time the report arrives, never the station's
// own clock) and is billed and announced again (see ChargePointService::stop_transaction).
//
// A stop that the storage refused (the database full, read-only, locked past its wait)
// is answered with a CALLERROR InternalError, never with the answer of a stored stop:
// the station keeps the stop and sends it again, and that stop is stored and billed as
// the first one would have been. A transaction that is not stored keeps its usual
// answer. A stop that was stored but whose bill failed keeps its answer as well: the
// bill has its own retry policy, and a stop sent again would not bill it anew.
#include <utility>

#include "application/charging/handlers/core/transaction_stops.hpp"
#include "application/charging/handlers/ocpp_v16/dispatch.hpp"
#include "application/transactions/finished_session.hpp"
#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
constexpr std::string_view kStopTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_stop_transaction";
constexpr std::string_view kCannotVerify = "Cannot verify id_tag — transaction not found in DB";
constexpr std::string_view kViaParent = "StopTransaction authorized via parent id_tag";
constexpr std::string_view kMismatch = "StopTransaction id_tag mismatch — possible unauthorized stop";
constexpr std::string_view kStopFailed = "Failed to stop transaction";
constexpr std::string_view kBilled = "Transaction billing calculated";
constexpr std::string_view kBillingFailed = "Failed to calculate billing";
constexpr std::string_view kAcknowledgedUnbilled =
    "Transaction stop stored and acknowledged; its billing failed under the billing retry policy";

// `tx`: the stop's one read of its transaction.
boost::asio::awaitable<bool> stop_authorized(const ContextPtr& ctx, const ::radu::ocpp_v16::StopTransactionRequest& req,
                                             const db::RepoResult<std::optional<domain::Transaction>>& tx) {
  if (!req.id_tag) co_return true;
  if (!tx || !*tx) {
    log::warn(kStopTarget, kCannotVerify,
              {{"charge_point_id", ctx->charge_point_id}, {"transaction_id", req.transaction_id}});
    co_return false;
  }
  const std::string& start_tag = (*tx)->id_tag;
  if (*req.id_tag == start_tag) co_return true;
  auto parent = co_await ctx->repositories->id_tags()->find_by_id_tag(*req.id_tag);
  const bool via_parent = parent && *parent && **parent == start_tag;
  log::event(via_parent ? log::Level::info : log::Level::warn, kStopTarget, via_parent ? kViaParent : kMismatch,
             {{"charge_point_id", ctx->charge_point_id},
              {"transaction_id", req.transaction_id},
              {"stop_id_tag", *req.id_tag},
              {"start_id_tag", start_tag}});
  co_return via_parent;
}

}  // namespace

boost::asio::awaitable<CallReply> handle_stop_transaction(ContextPtr ctx, json::Value payload) {
  auto req = logged_read(json::from_json<::radu::ocpp_v16::StopTransactionRequest>(std::move(payload)), kStopTarget,
                         "Failed to parse StopTransaction", ctx->charge_point_id);
  if (!req) co_return unreadable_payload(req.error());
  const std::int32_t id = req->transaction_id;
  log::info(kStopTarget, "StopTransaction",
            {{"charge_point_id", ctx->charge_point_id}, {"transaction_id", id}, {"meter_stop", req->meter_stop}});
  // The one read of the transaction: the tag check, the order and the stop all use it.
  auto read = co_await ctx->service->get_transaction_of(ctx->charge_point_id, id);
  const bool authorized = co_await stop_authorized(ctx, *req, read);

  std::optional<std::string> order;
  if (read && *read) order = (*read)->external_order_id;
  std::optional<std::string> reason;
  if (req->reason) reason = std::string(json::name_of(*req->reason));
  auto stopped = co_await ctx->service->stop_read_transaction(ctx->charge_point_id, id, req->meter_stop, reason,
                                                              std::move(read), *ctx->timers);
  ctx->service->limit_stops_in_progress().remove(id);

  if (!stopped) {
    log::error(
        kStopTarget, kStopFailed,
        {{"charge_point_id", ctx->charge_point_id}, {"transaction_id", id}, {"error", stopped.error().to_string()}});
    if (stopped.error().is_database_error()) {
      co_return core::stop_not_stored(kStopTarget, "",
                                      {{"charge_point_id", ctx->charge_point_id}, {"transaction_id", id}});
    }
  } else {
    // A stop billed in its own write (priced at its start prices, or a restated one)
    // is announced from that bill; any other stop is billed here.
    auto billing = stopped->rebilled
                       ? transactions::StopBilling::made_by_stop(std::move(*stopped->rebilled))
                       : transactions::StopBilling::once(ctx->service->billing_claims(), !stopped->already_stopped);
    transactions::FinishedSession session{.charge_point_id = ctx->charge_point_id,
                                          .transaction_id = id,
                                          .id_tag = req->id_tag,
                                          .meter_stop = stopped->transaction.meter_stop.value_or(req->meter_stop),
                                          .reason = reason,
                                          .external_order_id = order,
                                          .timestamp = req->timestamp};
    auto lines = transactions::BillingLines::fields(kStopTarget, std::string(kBilled), std::string(kBillingFailed));
    const auto billed = co_await transactions::bill_and_announce(
        ctx->repositories, *ctx->events, *ctx->timers, std::move(billing), std::move(session), std::move(lines));
    if (billed == services::BillOnceStatus::Failed || billed == services::BillOnceStatus::Deferred) {
      log::warn(kStopTarget, kAcknowledgedUnbilled,
                {{"charge_point_id", ctx->charge_point_id}, {"transaction_id", id}});
    }
  }
  const auto status =
      authorized ? ::radu::ocpp_v16::AuthorizationStatus::Accepted : ::radu::ocpp_v16::AuthorizationStatus::Invalid;
  co_return json::to_json(::radu::ocpp_v16::StopTransactionResponse{::radu::ocpp_v16::IdTagInfo{{}, {}, status}});
}

}  // namespace radu::application::charging::handlers::ocpp_v16
