// StartTransaction: ensures the id tag is known (registering it when it is not), starts
// the transaction with any pending charging limit of its connector and announces it; the
// reply carries the tag's status (Accepted, or Blocked, Expired, Invalid for a stored tag
// that is not usable). An empty idTag is never registered: it is answered Invalid.
#include <utility>

#include "application/charging/handlers/ocpp_v16/dispatch.hpp"
#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
constexpr std::string_view kTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_start_transaction";

json::Value start_reply(::radu::ocpp_v16::AuthorizationStatus status, std::int32_t transaction_id) {
  return json::to_json(
      ::radu::ocpp_v16::StartTransactionResponse{::radu::ocpp_v16::IdTagInfo{{}, {}, status}, transaction_id});
}
}  // namespace

boost::asio::awaitable<CallReply> handle_start_transaction(ContextPtr ctx, json::Value payload) {
  auto req = logged_read(read_connector_request<::radu::ocpp_v16::StartTransactionRequest>(std::move(payload)),
                         kTarget, "Failed to parse StartTransaction", ctx->charge_point_id);
  if (!req) co_return formation_violation(req.error().message());
  log::info(kTarget, "StartTransaction",
            {{"charge_point_id", ctx->charge_point_id},
             {"connector_id", req->connector_id},
             {"id_tag", req->id_tag},
             {"meter_start", req->meter_start}});
  const auto invalid = start_reply(::radu::ocpp_v16::AuthorizationStatus::Invalid, 0);
  if (req->id_tag.empty()) co_return invalid;
  auto tag_status = co_await ctx->service->ensure_id_tag(req->id_tag);
  if (!tag_status) co_return invalid;

  const auto connector_id = static_cast<std::int32_t>(req->connector_id);
  auto tx = co_await ctx->service->start_transaction(ctx->charge_point_id, connector_id,
                                                     req->id_tag, req->meter_start);
  if (!tx) {
    log::error(kTarget, "Failed to start transaction",
               {{"charge_point_id", ctx->charge_point_id}, {"error", tx.error().to_string()}});
    co_return invalid;
  }
  ctx->events->publish(domain::events::TransactionStarted{
      ctx->charge_point_id, req->connector_id, tx->id, req->id_tag, req->meter_start,
      req->timestamp, tx->external_order_id});
  // A known tag that is not usable starts its transaction all the same; the reply tells
  // the charge point the tag's status, and its own settings decide whether it stops.
  co_return start_reply(authorization_status(*tag_status), tx->id);
}

}  // namespace radu::application::charging::handlers::ocpp_v16
