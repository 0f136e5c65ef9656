// StartTransaction: ensures the id tag is known (registering it when it is not, unless
// unknown tags are rejected: then it is Invalid and not registered), starts
// the transaction with any pending charging limit of its connector and announces it; the
// reply carries the tag's status (Accepted, or Blocked, Expired, Invalid for a stored tag
// that is not usable). An empty idTag is never registered: it is answered Invalid. A
// start identical to one whose transaction is still running (same connector, idTag,
// meterStart and timestamp: the charge point resends a start whose reply it did not get)
// is answered with that transaction's id, and nothing is stored or announced again.
//
// A start whose tag look-up or storage failed for a storage reason (the database full,
// read-only, locked past its wait) is answered with a CALLERROR InternalError, never
// with a refused tag: the station keeps the start and sends it again, and that start,
// once the storage works, starts one transaction. Nothing is stored or announced.
#include <utility>

#include "application/charging/handlers/core/transaction_stops.hpp"
#include "application/charging/handlers/ocpp_v16/dispatch.hpp"
#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
constexpr std::string_view kTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_start_transaction";
constexpr std::string_view kLogTagFailed = "Failed to ensure id_tag for StartTransaction";
constexpr std::string_view kLogRepeatedStart = "StartTransaction repeated: answered with its running transaction";

json::Value start_reply(::radu::ocpp_v16::AuthorizationStatus status, std::int32_t transaction_id) {
  return json::to_json(
      ::radu::ocpp_v16::StartTransactionResponse{::radu::ocpp_v16::IdTagInfo{{}, {}, status}, transaction_id});
}
}  // namespace

boost::asio::awaitable<CallReply> handle_start_transaction(ContextPtr ctx, json::Value payload) {
  auto req = logged_read(read_connector_request<::radu::ocpp_v16::StartTransactionRequest>(std::move(payload)), kTarget,
                         "Failed to parse StartTransaction", ctx->charge_point_id);
  if (!req) co_return unreadable_payload(req.error());
  log::info(kTarget, "StartTransaction",
            {{"charge_point_id", ctx->charge_point_id},
             {"connector_id", req->connector_id},
             {"id_tag", req->id_tag},
             {"meter_start", req->meter_start}});
  const auto invalid = start_reply(::radu::ocpp_v16::AuthorizationStatus::Invalid, 0);
  if (req->id_tag.empty()) co_return invalid;
  auto tag_status = co_await ctx->service->ensure_id_tag(req->id_tag);
  if (!tag_status) {
    if (tag_status.error().is_database_error()) {
      log::error(kTarget, kLogTagFailed,
                 {{"charge_point_id", ctx->charge_point_id}, {"error", tag_status.error().to_string()}});
      co_return core::start_not_stored(kTarget, "",
                                       {{"charge_point_id", ctx->charge_point_id}, {"connector_id", req->connector_id}});
    }
    co_return invalid;
  }

  const auto connector_id = static_cast<std::int32_t>(req->connector_id);
  auto started = co_await ctx->service->start_reported_transaction(ctx->charge_point_id, connector_id, req->id_tag,
                                                                   req->meter_start, req->timestamp);
  if (!started) {
    log::error(kTarget, "Failed to start transaction",
               {{"charge_point_id", ctx->charge_point_id}, {"error", started.error().to_string()}});
    if (started.error().is_database_error()) {
      co_return core::start_not_stored(kTarget, "",
                                       {{"charge_point_id", ctx->charge_point_id}, {"connector_id", req->connector_id}});
    }
    co_return invalid;
  }
  const domain::Transaction* tx = &started->transaction;
  if (started->repeated) {
    // The same start again (its reply was lost): it already runs as this transaction,
    // and was announced when it started.
    log::info(
        kTarget, kLogRepeatedStart,
        {{"charge_point_id", ctx->charge_point_id}, {"connector_id", req->connector_id}, {"transaction_id", tx->id}});
    co_return start_reply(authorization_status(*tag_status), tx->id);
  }
  ctx->events->publish(domain::events::TransactionStarted{ctx->charge_point_id, req->connector_id, tx->id, req->id_tag,
                                                          req->meter_start, req->timestamp, tx->external_order_id});
  // A known tag that is not usable starts its transaction all the same; the reply tells
  // the charge point the tag's status, and its own settings decide whether it stops.
  co_return start_reply(authorization_status(*tag_status), tx->id);
}

}  // namespace radu::application::charging::handlers::ocpp_v16
