// MeterValues: stores the live readings on their transaction, stops a transaction whose
// charging limit is reached (one RemoteStopTransaction, sent from a task of its own so
// the reply is not held up) and announces the readings.
//
// Readings whose write the storage refused (or whose transaction could not be looked up
// for a storage reason) are answered with a CALLERROR InternalError and not announced:
// the station keeps them and sends them again. A transaction that is not stored keeps
// the usual answer.
#include <utility>

#include "application/charging/handlers/core/meter_readings.hpp"
#include "application/charging/handlers/core/transaction_stops.hpp"
#include "application/charging/handlers/ocpp_v16/dispatch.hpp"
#include "application/charging/handlers/ocpp_v16/meter_readings.hpp"
#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
constexpr std::string_view kLimitReached = "Charging limit reached! Sending RemoteStop.";
constexpr std::string_view kLimitReachedFallback =
    "Charging limit reached (no txId in MeterValues)! Sending RemoteStop.";

// The primary stop (the message named its transaction) and the fallback one (found by
// the connector's active transaction).
constexpr core::LimitStopTexts kLimitStop{.target = kMeterValuesTarget,
                                          .reached = kLimitReached,
                                          .send_failed = "Failed to send RemoteStop for limit-reached transaction",
                                          .action = "RemoteStopTransaction",
                                          .failure_names_transaction = true};
constexpr core::LimitStopTexts kLimitStopFallback{
    .target = kMeterValuesTarget,
    .reached = kLimitReachedFallback,
    .send_failed = "Failed to send RemoteStop for limit-reached transaction (fallback)",
    .action = "RemoteStopTransaction",
    .failure_names_transaction = true};

template <class T>
std::string debug_opt(const std::optional<T>& v) {
  if (!v) return "None";
  if constexpr (std::is_floating_point_v<T>)
    return "Some(" + db::debug_float(*v) + ")";
  else
    return "Some(" + std::to_string(*v) + ")";
}
std::string debug_opt_text(const std::optional<std::string>& v) { return v ? "Some(\"" + *v + "\")" : "None"; }

// Starts at most one limit stop per transaction.
boost::asio::awaitable<void> check_limit(const ContextPtr& ctx, const domain::Transaction& tx, bool fallback) {
  if (!core::charging_limit_reached(tx)) co_return;
  if (!ctx->service->limit_stops_in_progress().insert(tx.id)) co_return;
  co_await core::start_limit_stop(*ctx, tx, json::Value(tx.id), fallback ? kLimitStopFallback : kLimitStop);
}
}  // namespace

boost::asio::awaitable<CallReply> handle_meter_values(ContextPtr ctx, json::Value payload) {
  auto req = logged_read(read_connector_request<::radu::ocpp_v16::MeterValuesRequest>(std::move(payload)),
                         kMeterValuesTarget, "Failed to parse MeterValues", ctx->charge_point_id);
  if (!req) co_return unreadable_payload(req.error());
  log::info(kMeterValuesTarget, "MeterValues",
            {{"charge_point_id", ctx->charge_point_id},
             {"connector_id", req->connector_id},
             {"transaction_id", debug_opt(req->transaction_id)},
             {"samples", static_cast<std::uint64_t>(req->meter_value.size())}});
  const auto readings = gather_readings(ctx->charge_point_id, req->meter_value);
  log::info(kMeterValuesTarget, "MeterValues parsed",
            {{"charge_point_id", ctx->charge_point_id},
             {"energy_wh", debug_opt(readings.energy_wh)},
             {"power_w", debug_opt(readings.power_w)},
             {"soc", debug_opt(readings.soc)}});
  const std::optional<std::int32_t> energy = readings.energy_whole_wh;
  const std::optional<std::int32_t> soc = core::stored_soc(readings);

  std::optional<domain::Transaction> tx;
  if (req->transaction_id) {
    auto updated = co_await ctx->service->update_meter_data(ctx->charge_point_id, *req->transaction_id, energy,
                                                            readings.power_w, soc);
    if (!updated) {
      log::error(kMeterValuesTarget, "Failed to update meter data",
                 {{"charge_point_id", ctx->charge_point_id},
                  {"transaction_id", *req->transaction_id},
                  {"error", updated.error().to_string()}});
      if (updated.error().is_database_error()) {
        co_return core::meter_not_stored(
            kMeterValuesTarget, "",
            {{"charge_point_id", ctx->charge_point_id}, {"transaction_id", *req->transaction_id}});
      }
    } else if (!*updated) {
      log::warn(kMeterValuesTarget, "Transaction not found when updating meter data",
                {{"charge_point_id", ctx->charge_point_id}, {"transaction_id", *req->transaction_id}});
    } else {
      tx = std::move(**updated);
      co_await check_limit(ctx, *tx, false);
    }
  }
  if (readings.energy_wh && !tx) {
    auto active = co_await ctx->service->find_active_transaction(ctx->charge_point_id,
                                                                 static_cast<std::int32_t>(req->connector_id));
    // Without a transaction id the connector's transaction takes the reading: a look-up
    // that failed may have lost it.
    if (!active && !req->transaction_id && active.error().is_database_error()) {
      log::error(kMeterValuesTarget, "Failed to look up the connector's transaction for MeterValues",
                 {{"charge_point_id", ctx->charge_point_id}, {"error", active.error().to_string()}});
      co_return core::meter_not_stored(kMeterValuesTarget, "",
                                        {{"charge_point_id", ctx->charge_point_id}, {"connector_id", req->connector_id}});
    }
    if (active && *active) {
      tx = std::move(**active);
      if (!req->transaction_id) {
        auto updated =
            co_await ctx->service->update_meter_data(ctx->charge_point_id, tx->id, energy, readings.power_w, soc);
        if (!updated && updated.error().is_database_error()) {
          log::error(kMeterValuesTarget, "Failed to update meter data",
                     {{"charge_point_id", ctx->charge_point_id},
                      {"transaction_id", tx->id},
                      {"error", updated.error().to_string()}});
          co_return core::meter_not_stored(kMeterValuesTarget, "",
                                        {{"charge_point_id", ctx->charge_point_id}, {"connector_id", req->connector_id}});
        }
        if (updated && *updated) co_await check_limit(ctx, **updated, true);
      }
    }
  }

  std::optional<double> consumed;
  std::optional<std::string> order;
  if (readings.energy_wh && tx) {
    consumed = core::energy_consumed(readings, *tx);
    order = tx->external_order_id;
  }
  log::info(kMeterValuesTarget, "MeterValues notification",
            {{"charge_point_id", ctx->charge_point_id},
             {"energy_consumed_wh", debug_opt(consumed)},
             {"external_order_id", debug_opt_text(order)}});
  const auto timestamp = req->meter_value.empty() ? ctx->now() : req->meter_value.front().timestamp;
  ctx->events->publish(domain::events::MeterValuesReceived{ctx->charge_point_id, req->connector_id, req->transaction_id,
                                                           readings.energy_wh, consumed, readings.power_w, readings.soc,
                                                           timestamp, order});
  co_return empty_object();
}

}  // namespace radu::application::charging::handlers::ocpp_v16
