// MeterValues and TransactionEvent (Started, Updated, Ended). A transaction is found by
// the station's own transaction id first (the newest transaction carrying it) and by the
// active transaction of (charge point, EVSE) only when no transaction carries that id.
// An Ended event of a stopped transaction whose billing was never done (the server
// stopped between the two) bills it; one whose billing failed for good is not billed
// again. An Ended event sent again for a transaction that is stopped and billed is
// answered as the first one and logged at INFO as a repeat; only an Ended event of no
// stored transaction is logged at WARN.
//
// An Ended event whose stop the storage refused (its look-up or its write) is answered
// with a CALLERROR InternalError, so that the station keeps it and sends it again; a
// stop that was stored but whose bill failed keeps its answer (the bill has its own
// retry policy).
//
// A Started event is one transaction per station transaction id: a copy sent again
// while the first is still being stored, or after it, meets that transaction and gets
// the same answer (the look-up is part of the insert's write). A Started event whose
// tag look-up or storage failed for a storage reason, and an Updated or MeterValues
// whose readings could not be stored (or whose transaction could not be looked up), are
// answered with a CALLERROR InternalError and announce nothing, so that the station
// sends them again: no answer states a fact that was not stored, nor a tag status that
// the storage did not decide.
#include "application/charging/handlers/core/meter_readings.hpp"
#include "application/charging/handlers/core/transaction_stops.hpp"
#include "application/charging/handlers/ocpp_v201/dispatch.hpp"
#include "application/charging/services/billing.hpp"
#include "application/transactions/finished_session.hpp"
#include "domain/events/types.hpp"
#include "ocpp_types/v201/transactions.hpp"
#include "shared/json/record.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

namespace {
namespace ev = domain::events;
namespace v201 = ::radu::ocpp_v201;
using core::energy_consumed;
using core::MeterReadings;
using core::stored_soc;

// Tried again at every Updated event that meets the limit.
constexpr core::LimitStopTexts kLimitStop{.target = kDispatchTarget,
                                          .reached = "V201: Charging limit reached! Sending RequestStopTransaction.",
                                          .send_failed = "V201: Failed to send RequestStopTransaction",
                                          .action = "RequestStopTransaction",
                                          .failure_names_transaction = false,
                                          .render_error = &commands::CommandError::debug_string};
constexpr std::string_view kUnknownTag = "unknown";
constexpr std::string_view kLogStartedRepeated = "V201: Started event repeated: answered as its running transaction";
constexpr std::string_view kLogEndedLookupFailed = "V201: Failed to look up transaction for Ended event";
constexpr std::string_view kLogEndedUnknown = "V201: No active transaction found for Ended event";
constexpr std::string_view kLogEndedRepeated = "V201: Ended event repeated for a stopped transaction";
constexpr std::string_view kLogAcknowledgedUnbilled =
    "V201: Transaction stop stored and acknowledged; its billing failed under the billing retry policy";

bool unit_is(const v201::SampledValueType& s, std::string_view lower) {
  if (!s.unit_of_measure || !s.unit_of_measure->unit) return false;
  const auto& unit = *s.unit_of_measure->unit;
  if (unit.size() != lower.size()) return false;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    char c = unit[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

MeterReadings extract(const std::string& cp, const std::vector<v201::MeterValueType>& values, bool log_others) {
  using M = v201::MeasurandEnumType;
  MeterReadings r;
  for (const auto& mv : values) {
    for (const auto& s : mv.sampled_value) {
      const double v = s.value.to_double();
      const M m = s.measurand.value_or(M::EnergyActiveImportRegister);
      if (m == M::EnergyActiveImportRegister) {
        const auto e = core::energy_reading(s.value, unit_is(s, "kwh"));
        r.energy_wh = e.wh;
        r.energy_whole_wh = e.whole_wh;
      } else if (m == M::PowerActiveImport) {
        r.power_w = unit_is(s, "kw") ? v * 1000 : v;
      } else if (m == M::SoC) {
        r.soc = v;
      } else if (log_others) {
        log::info(kDispatchTarget, "V201: Unhandled measurand",
                  {{"charge_point_id", cp}, {"measurand", v201::diagnostic_name(m)}, {"value", v}});
      }
    }
  }
  return r;
}

json::Value event_reply(std::optional<v201::AuthorizationStatusEnumType> status) {
  v201::TransactionEventResponse reply;
  if (status) {
    v201::IdTokenInfoType info;
    info.status = *status;
    reply.id_token_info = info;
  }
  return json::to_json(reply, json::Order::Declaration);
}

// The transaction an Updated or Ended event is about.
db::RepoTask<std::optional<domain::Transaction>> find_event_transaction(const HandlerContext& ctx,
                                                                        const std::string& station_tx,
                                                                        std::int32_t evse) {
  auto by_station =
      co_await ctx.repositories->transactions()->find_by_station_transaction_id(ctx.charge_point_id, station_tx);
  if (!by_station) co_return std::unexpected(by_station.error());
  if (*by_station) {
    if ((*by_station)->status == domain::TransactionStatus::Active) co_return std::move(*by_station);
    co_return std::optional<domain::Transaction>();
  }
  co_return co_await ctx.service->find_active_transaction(ctx.charge_point_id, evse);
}

boost::asio::awaitable<CallReply> started(ContextPtr ctx, const v201::TransactionEventRequest& req,
                                            const std::string& tag_text, std::int32_t evse, const MeterReadings& r) {
  using S = v201::AuthorizationStatusEnumType;
  const std::string& station_tx = req.transaction_info.transaction_id;
  const std::int32_t meter_start = r.energy_whole_wh.value_or(0);
  const std::string tag = tag_text.empty() ? std::string(kUnknownTag) : tag_text;
  // A known tag that is not usable starts its transaction like any other; the reply
  // carries its status.
  S tag_status = S::Accepted;
  if (!tag_text.empty()) {
    auto ensured = co_await ctx->service->ensure_id_tag(tag);
    if (!ensured) {
      if (ensured.error().is_database_error()) {
        log::error(kDispatchTarget, "V201: Failed to ensure id_tag for Started event",
                   {{"charge_point_id", ctx->charge_point_id}, {"error", ensured.error().to_string()}});
        co_return core::start_not_stored(kDispatchTarget, "V201: ",
                                         {{"charge_point_id", ctx->charge_point_id}, {"v201_tx_id", station_tx}});
      }
      co_return event_reply(S::Invalid);
    }
    tag_status = authorization_status(*ensured);
  }
  // A repeated Started of a transaction that is still going changes nothing and gets
  // the same reply; an id that the station uses again after its transaction ended (after
  // a reboot) starts a new one.
  auto started = co_await ctx->service->start_station_transaction(ctx->charge_point_id, evse, tag, meter_start,
                                                                   station_tx);
  if (!started) {
    log::error(kDispatchTarget, "V201: Failed to start transaction",
               {{"charge_point_id", ctx->charge_point_id}, {"error", started.error().to_string()}});
    if (started.error().is_database_error()) {
      co_return core::start_not_stored(kDispatchTarget, "V201: ",
                                       {{"charge_point_id", ctx->charge_point_id}, {"v201_tx_id", station_tx}});
    }
    co_return event_reply(S::Invalid);
  }
  if (started->repeated) {
    log::info(kDispatchTarget, kLogStartedRepeated,
              {{"charge_point_id", ctx->charge_point_id},
               {"v201_tx_id", station_tx},
               {"transaction_id", started->transaction.id}});
    co_return event_reply(tag_status);
  }
  const domain::Transaction* tx = &started->transaction;
  ctx->events->publish(ev::TransactionStarted{ctx->charge_point_id, static_cast<std::uint32_t>(evse), tx->id, tag,
                                              meter_start, req.timestamp, tx->external_order_id});
  co_return event_reply(tag_status);
}

// An Updated event's readings stored on `tx`: the limit stop when `tx` is the row as
// written (`written`) and its limit is reached, then the readings announced.
boost::asio::awaitable<CallReply> announce_update(const ContextPtr& ctx, const v201::TransactionEventRequest& req,
                                                  std::int32_t evse, const MeterReadings& r,
                                                  const domain::Transaction& tx, bool written = true) {
  if (written && core::charging_limit_reached(tx)) {
    co_await core::start_limit_stop(*ctx, tx, json::Value(req.transaction_info.transaction_id), kLimitStop);
  }
  ctx->events->publish(ev::MeterValuesReceived{ctx->charge_point_id, static_cast<std::uint32_t>(evse), tx.id,
                                               r.energy_wh, energy_consumed(r, tx), r.power_w, r.soc, req.timestamp,
                                               tx.external_order_id});
  co_return event_reply(std::nullopt);
}

boost::asio::awaitable<CallReply> updated(ContextPtr ctx, const v201::TransactionEventRequest& req, std::int32_t evse,
                                            const MeterReadings& r) {
  const std::string& station_tx = req.transaction_info.transaction_id;
  // The usual case in one statement: the readings stored on the running transaction
  // that carries the station's id, and the row read back from that same statement.
  auto direct = co_await ctx->repositories->transactions()->update_meter_data_by_station_id(
      ctx->charge_point_id, station_tx, r.energy_whole_wh, r.power_w, stored_soc(r));
  if (direct && *direct) co_return co_await announce_update(ctx, req, evse, r, **direct);
  if (!direct && direct.error().is_database_error()) {
    log::error(kDispatchTarget, "V201: Failed to update meter data",
               {{"charge_point_id", ctx->charge_point_id}, {"error", direct.error().to_string()}});
    co_return core::meter_not_stored(kDispatchTarget, "V201: ",
                                     {{"charge_point_id", ctx->charge_point_id}, {"v201_tx_id", station_tx}});
  }
  // No running transaction carries the id: the EVSE's active one, as any Updated event.
  auto found = co_await find_event_transaction(*ctx, station_tx, evse);
  if (!found) {
    log::error(kDispatchTarget, "V201: Failed to look up transaction for Updated event",
               {{"charge_point_id", ctx->charge_point_id}, {"error", found.error().to_string()}});
    if (found.error().is_database_error()) {
      co_return core::meter_not_stored(kDispatchTarget, "V201: ",
                                       {{"charge_point_id", ctx->charge_point_id}, {"v201_tx_id", station_tx}});
    }
    co_return event_reply(std::nullopt);
  }
  if (!*found) {
    log::warn(kDispatchTarget, "V201: No active transaction found for Updated event",
              {{"charge_point_id", ctx->charge_point_id}, {"v201_tx_id", station_tx}, {"evse_id", evse}});
    co_return event_reply(std::nullopt);
  }
  const auto& tx = **found;
  auto now_stored = co_await ctx->service->update_meter_data(ctx->charge_point_id, tx.id, r.energy_whole_wh, r.power_w,
                                                             stored_soc(r));
  if (!now_stored && now_stored.error().is_database_error()) {
    log::error(kDispatchTarget, "V201: Failed to update meter data",
               {{"charge_point_id", ctx->charge_point_id},
                {"transaction_id", tx.id},
                {"error", now_stored.error().to_string()}});
    co_return core::meter_not_stored(kDispatchTarget, "V201: ",
                                     {{"charge_point_id", ctx->charge_point_id}, {"v201_tx_id", station_tx}});
  }
  const bool written = now_stored && *now_stored;
  co_return co_await announce_update(ctx, req, evse, r, written ? **now_stored : tx, written);
}

// What an Ended event is about, from one look-up of the station's id: the running
// transaction it ends (the newest carrying that id while Active, else the EVSE's active
// one when no transaction carries the id), or the stopped one it reports again (the
// newest carrying that id), or neither.
struct EndedTarget {
  std::optional<domain::Transaction> running;
  std::optional<domain::Transaction> stopped;
};

db::RepoTask<EndedTarget> find_ended_target(const HandlerContext& ctx, const std::string& station_tx,
                                            std::int32_t evse) {
  auto by_station =
      co_await ctx.repositories->transactions()->find_by_station_transaction_id(ctx.charge_point_id, station_tx);
  if (!by_station) co_return std::unexpected(std::move(by_station).error());
  if (*by_station) {
    if ((*by_station)->status == domain::TransactionStatus::Active) {
      co_return EndedTarget{std::move(*by_station), std::nullopt};
    }
    co_return EndedTarget{std::nullopt, std::move(*by_station)};
  }
  auto active = co_await ctx.service->find_active_transaction(ctx.charge_point_id, evse);
  if (!active) co_return std::unexpected(std::move(active).error());
  co_return EndedTarget{std::move(*active), std::nullopt};
}

// Without a reading in the event, the stop is the last meter value an Updated event
// stored, else the meter start.
std::int32_t ended_meter_stop(const MeterReadings& r, const domain::Transaction& tx) {
  return r.energy_whole_wh ? *r.energy_whole_wh : tx.last_meter_value.value_or(tx.meter_start);
}

// The answer to an Ended event whose stop failed with `e`: InternalError for a storage
// failure (WARN, besides the caller's line naming the failure), else the plain answer.
CallReply ended_failure_reply(const HandlerContext& ctx, const std::string& station_tx, const domain::ApiError& e) {
  if (!e.is_database_error()) return event_reply(std::nullopt);
  return core::stop_not_stored(kDispatchTarget,
                               "V201: ", {{"charge_point_id", ctx.charge_point_id}, {"v201_tx_id", station_tx}});
}

// The same after the stop of transaction `id` failed, with its ERROR line.
CallReply stop_failure_reply(const HandlerContext& ctx, const std::string& station_tx, std::int32_t id,
                             const domain::ApiError& e) {
  log::error(kDispatchTarget, "V201: Failed to stop transaction",
             {{"charge_point_id", ctx.charge_point_id}, {"transaction_id", id}, {"error", e.to_string()}});
  return ended_failure_reply(ctx, station_tx, e);
}

// Bills the stopped transaction (see transactions::bill_and_announce), then publishes
// TransactionBilled (when billed) and TransactionStopped. False when nothing was to be
// done (billed or failed before, or being billed by another caller): nothing published.
// A bill that failed is logged as acknowledged all the same.
boost::asio::awaitable<bool> bill_and_announce(const ContextPtr& ctx, const v201::TransactionEventRequest& req,
                                               const std::string& tag_text, const domain::Transaction& tx,
                                               std::int32_t meter_stop, const std::optional<std::string>& reason,
                                               bool stopped_now,
                                               std::optional<services::BillOnceOutcome> rebilled = std::nullopt) {
  // A stop billed in its own write (priced at its start prices, or a restated one) is
  // announced from that bill; any other stop is billed here.
  auto billing = rebilled ? transactions::StopBilling::made_by_stop(std::move(*rebilled))
                          : transactions::StopBilling::once(ctx->service->billing_claims(), stopped_now);
  std::optional<std::string> tag;
  if (!tag_text.empty()) tag = tag_text;
  transactions::FinishedSession session{.charge_point_id = ctx->charge_point_id,
                                        .transaction_id = tx.id,
                                        .id_tag = std::move(tag),
                                        .meter_stop = meter_stop,
                                        .reason = reason,
                                        .external_order_id = tx.external_order_id,
                                        .timestamp = req.timestamp};
  auto lines = transactions::BillingLines::fields(kDispatchTarget, "V201: Transaction billing calculated",
                                                  "V201: Failed to calculate billing");
  const auto status = co_await transactions::bill_and_announce(
      ctx->repositories, *ctx->events, *ctx->timers, std::move(billing), std::move(session), std::move(lines));
  if (status == services::BillOnceStatus::Failed || status == services::BillOnceStatus::Deferred) {
    log::warn(kDispatchTarget, kLogAcknowledgedUnbilled,
              {{"charge_point_id", ctx->charge_point_id}, {"transaction_id", tx.id}});
  }
  co_return status != services::BillOnceStatus::Skipped;
}

// An Ended event of a transaction stopped before: one closed here after an accepted
// remote stop is restated by the station's report; any other is billed if its bill was
// never made, else answered as its first copy was (logged at INFO as a repeat).
boost::asio::awaitable<CallReply> end_stopped(const ContextPtr& ctx, const v201::TransactionEventRequest& req,
                                              const std::string& tag_text, std::int32_t evse, const MeterReadings& r,
                                              const std::optional<std::string>& reason, const domain::Transaction& tx) {
  const std::string& station_tx = req.transaction_info.transaction_id;
  if (tx.stop_reason == services::kProvisionalStopReason) {
    // Closed here after an accepted remote stop: the station's report replaces that.
    const std::int32_t meter_stop = ended_meter_stop(r, tx);
    auto restated =
        co_await ctx->service->stop_transaction(ctx->charge_point_id, tx.id, meter_stop, reason, *ctx->timers);
    if (restated) {
      (void)co_await bill_and_announce(
          ctx, req, tag_text, restated->transaction, restated->transaction.meter_stop.value_or(meter_stop),
          restated->transaction.stop_reason, !restated->already_stopped, std::move(restated->rebilled));
      co_return event_reply(std::nullopt);
    }
    if (restated.error().is_database_error()) co_return stop_failure_reply(*ctx, station_tx, tx.id, restated.error());
  }
  if (co_await bill_and_announce(ctx, req, tag_text, tx, tx.meter_stop.value_or(tx.meter_start), tx.stop_reason,
                                 false)) {
    co_return event_reply(std::nullopt);
  }
  // Stored, billed and announced before: the station sent its Ended event again.
  log::info(kDispatchTarget, kLogEndedRepeated,
            {{"charge_point_id", ctx->charge_point_id},
             {"v201_tx_id", station_tx},
             {"transaction_id", tx.id},
             {"evse_id", evse}});
  co_return event_reply(std::nullopt);
}

// An Ended event of a running transaction: its stop, read once, and its bill.
boost::asio::awaitable<CallReply> end_running(const ContextPtr& ctx, const v201::TransactionEventRequest& req,
                                              const std::string& tag_text, const MeterReadings& r,
                                              const std::optional<std::string>& reason, domain::Transaction tx) {
  const std::int32_t id = tx.id;
  const std::int32_t meter_stop = ended_meter_stop(r, tx);
  auto stopped = co_await ctx->service->stop_read_transaction(
      ctx->charge_point_id, id, meter_stop, reason, std::optional<domain::Transaction>(std::move(tx)), *ctx->timers);
  if (!stopped) co_return stop_failure_reply(*ctx, req.transaction_info.transaction_id, id, stopped.error());
  const std::int32_t stored_stop = stopped->transaction.meter_stop.value_or(meter_stop);
  (void)co_await bill_and_announce(ctx, req, tag_text, stopped->transaction, stored_stop,
                                   stopped->transaction.stop_reason, !stopped->already_stopped,
                                   std::move(stopped->rebilled));
  co_return event_reply(std::nullopt);
}

boost::asio::awaitable<CallReply> ended(ContextPtr ctx, const v201::TransactionEventRequest& req,
                                        const std::string& tag_text, std::int32_t evse, const MeterReadings& r) {
  const std::string& station_tx = req.transaction_info.transaction_id;
  std::optional<std::string> reason;
  if (req.transaction_info.stopped_reason) reason = std::string(json::name_of(*req.transaction_info.stopped_reason));
  auto target = co_await find_ended_target(*ctx, station_tx, evse);
  if (!target) {
    log::error(kDispatchTarget, kLogEndedLookupFailed,
               {{"charge_point_id", ctx->charge_point_id}, {"error", target.error().to_string()}});
    co_return ended_failure_reply(*ctx, station_tx, target.error());
  }
  if (target->running) co_return co_await end_running(ctx, req, tag_text, r, reason, std::move(*target->running));
  if (target->stopped) co_return co_await end_stopped(ctx, req, tag_text, evse, r, reason, *target->stopped);
  log::warn(kDispatchTarget, kLogEndedUnknown,
            {{"charge_point_id", ctx->charge_point_id}, {"v201_tx_id", station_tx}, {"evse_id", evse}});
  co_return event_reply(std::nullopt);
}
}  // namespace

boost::asio::awaitable<CallReply> handle_meter_values(ContextPtr ctx, json::Value payload) {
  auto req = logged_read(refuse_negative_evse(
                             json::from_json<v201::MeterValuesRequest>(std::move(payload)),
                             [](const v201::MeterValuesRequest& r) { return std::optional(r.evse_id); }, "evseId"),
                         kDispatchTarget, "V201: Failed to parse MeterValues", ctx->charge_point_id);
  if (!req) co_return unreadable_payload(req.error());
  log::info(
      kDispatchTarget, "V201 MeterValues",
      {{"charge_point_id", ctx->charge_point_id}, {"evse_id", req->evse_id}, {"samples", req->meter_value.size()}});
  const auto r = extract(ctx->charge_point_id, req->meter_value, true);
  log::info(kDispatchTarget, "V201 MeterValues parsed",
            {{"charge_point_id", ctx->charge_point_id},
             {"energy_wh", db::debug_opt(r.energy_wh)},
             {"power_w", db::debug_opt(r.power_w)},
             {"soc", db::debug_opt(r.soc)}});
  ev::MeterValuesReceived event{ctx->charge_point_id,
                                static_cast<std::uint32_t>(req->evse_id),
                                std::nullopt,
                                r.energy_wh,
                                std::nullopt,
                                r.power_w,
                                r.soc,
                                req->meter_value.empty() ? ctx->now() : req->meter_value.front().timestamp,
                                std::nullopt};
  // The readings stored on the EVSE's running transaction and the row read back, in one
  // statement.
  auto tx = co_await ctx->repositories->transactions()->update_meter_data_of_connector(
      ctx->charge_point_id, req->evse_id, r.energy_whole_wh, r.power_w, stored_soc(r));
  if (!tx) {
    log::error(
        kDispatchTarget, "V201: Failed to update meter data",
        {{"charge_point_id", ctx->charge_point_id}, {"evse_id", req->evse_id}, {"error", tx.error().to_string()}});
    if (tx.error().is_database_error()) {
      co_return core::meter_not_stored(kDispatchTarget, "V201: ",
                                       {{"charge_point_id", ctx->charge_point_id}, {"evse_id", req->evse_id}});
    }
  } else if (!*tx) {
    log::warn(kDispatchTarget, "V201: No active transaction found for MeterValues",
              {{"charge_point_id", ctx->charge_point_id}, {"evse_id", req->evse_id}});
  } else {
    const auto& t = **tx;
    event.transaction_id.emplace(t.id);
    event.external_order_id = t.external_order_id;
    event.energy_consumed_wh = ev::Nullable<double>(energy_consumed(r, t));
  }
  ctx->events->publish(std::move(event));
  co_return empty_object();
}

boost::asio::awaitable<CallReply> handle_transaction_event(ContextPtr ctx, json::Value payload) {
  auto req = logged_read(
      refuse_negative_evse(
          json::from_json<v201::TransactionEventRequest>(std::move(payload)),
          [](const v201::TransactionEventRequest& r) { return r.evse ? std::optional(r.evse->id) : std::nullopt; },
          "evse.id"),
      kDispatchTarget, "V201: Failed to parse TransactionEvent", ctx->charge_point_id);
  if (!req) co_return unreadable_payload(req.error());
  const std::int32_t evse = req->evse ? req->evse->id : 1;
  const std::string tag_text = req->id_token ? req->id_token->id_token : std::string();
  log::info(kDispatchTarget, "V201 TransactionEvent",
            {{"charge_point_id", ctx->charge_point_id},
             {"event_type", json::name_of(req->event_type)},
             {"transaction_id", req->transaction_info.transaction_id},
             {"trigger_reason", json::name_of(req->trigger_reason)},
             {"evse_id", evse}});
  const auto r = extract(ctx->charge_point_id, req->meter_value.value_or(std::vector<v201::MeterValueType>{}), false);
  switch (req->event_type) {
    case v201::TransactionEventEnumType::Started: co_return co_await started(ctx, *req, tag_text, evse, r);
    case v201::TransactionEventEnumType::Updated: co_return co_await updated(ctx, *req, evse, r);
    case v201::TransactionEventEnumType::Ended: co_return co_await ended(ctx, *req, tag_text, evse, r);
  }
  co_return empty_object();
}

}  // namespace radu::application::charging::handlers::ocpp_v201
