// MeterValues: stores the live readings on their transaction, stops a transaction whose
// charging limit is reached (one RemoteStopTransaction, sent from a task of its own so
// the reply is not held up) and announces the readings.
//
// A message naming its transaction stores the readings on it; one naming only its
// connector stores an energy reading on the connector's running transaction, in one
// statement that also gives the row as written (a message without an energy reading and
// without a transaction id stores nothing).
//
// Readings whose write the storage refused are answered with a CALLERROR InternalError and
// not announced: the station keeps them and sends them again. A transaction that is not
// stored keeps the usual answer.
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

// Where a message's readings went: the transaction they are announced with (none when
// none was found), or the answer to readings the storage refused.
struct StoredReadings {
  std::optional<domain::Transaction> tx;
  std::optional<CallReply> refused;
};

// The readings stored on the transaction the message names (the row as written).
boost::asio::awaitable<StoredReadings> store_on_named(const ContextPtr& ctx, std::int32_t transaction_id,
                                                      const core::MeterReadings& readings) {
  auto updated = co_await ctx->service->update_meter_data(ctx->charge_point_id, transaction_id,
                                                          readings.energy_whole_wh, readings.power_w,
                                                          core::stored_soc(readings));
  if (!updated) {
    log::error(kMeterValuesTarget, "Failed to update meter data",
               {{"charge_point_id", ctx->charge_point_id},
                {"transaction_id", transaction_id},
                {"error", updated.error().to_string()}});
    if (updated.error().is_database_error()) {
      co_return StoredReadings{
          std::nullopt, core::meter_not_stored(kMeterValuesTarget, "",
                                               {{"charge_point_id", ctx->charge_point_id},
                                                {"transaction_id", transaction_id}})};
    }
    co_return StoredReadings{};
  }
  if (!*updated) {
    log::warn(kMeterValuesTarget, "Transaction not found when updating meter data",
              {{"charge_point_id", ctx->charge_point_id}, {"transaction_id", transaction_id}});
    co_return StoredReadings{};
  }
  co_await check_limit(ctx, **updated, false);
  co_return StoredReadings{std::move(**updated), std::nullopt};
}

// The readings of a message that names only its connector stored on the connector's
// running transaction and the row read back, in one statement.
boost::asio::awaitable<StoredReadings> store_on_connector(const ContextPtr& ctx, std::int32_t connector_id,
                                                          const core::MeterReadings& readings) {
  auto updated = co_await ctx->repositories->transactions()->update_meter_data_of_connector(
      ctx->charge_point_id, connector_id, readings.energy_whole_wh, readings.power_w, core::stored_soc(readings));
  if (!updated) {
    if (!updated.error().is_database_error()) co_return StoredReadings{};
    log::error(kMeterValuesTarget, "Failed to update meter data",
               {{"charge_point_id", ctx->charge_point_id},
                {"connector_id", connector_id},
                {"error", updated.error().to_string()}});
    co_return StoredReadings{std::nullopt,
                             core::meter_not_stored(kMeterValuesTarget, "",
                                                    {{"charge_point_id", ctx->charge_point_id},
                                                     {"connector_id", connector_id}})};
  }
  if (*updated) co_await check_limit(ctx, **updated, true);
  co_return StoredReadings{std::move(*updated), std::nullopt};
}

// The message's readings stored where they belong. When the transaction a message names
// took nothing (unknown, or refused for a reason other than storage), an energy reading is
// announced with the connector's running transaction, if any (nothing is written to it).
boost::asio::awaitable<StoredReadings> store_readings(const ContextPtr& ctx,
                                                      const ::radu::ocpp_v16::MeterValuesRequest& req,
                                                      const core::MeterReadings& readings) {
  const auto connector = static_cast<std::int32_t>(req.connector_id);
  if (!req.transaction_id) {
    if (!readings.energy_wh) co_return StoredReadings{};
    co_return co_await store_on_connector(ctx, connector, readings);
  }
  auto stored = co_await store_on_named(ctx, *req.transaction_id, readings);
  if (stored.tx || stored.refused || !readings.energy_wh) co_return stored;
  auto active = co_await ctx->service->find_active_transaction(ctx->charge_point_id, connector);
  if (active && *active) stored.tx = std::move(**active);
  co_return stored;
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
  auto stored = co_await store_readings(ctx, *req, readings);
  if (stored.refused) co_return std::move(*stored.refused);
  const auto& tx = stored.tx;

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
