#include "application/transactions/close_and_bill.hpp"

#include <utility>

namespace radu::application::transactions {

boost::asio::awaitable<ServerCloseResult> close_and_bill(std::shared_ptr<db::RepositoryProvider> repositories,
                                                         events::EventBus& events,
                                                         charging::services::BillingClaims& claims,
                                                         const time::Clock& clock, async::TimerSource& timers,
                                                         const domain::Transaction& active, ServerClose how) {
  using Outcome = ServerCloseResult::Outcome;
  const std::int32_t id = active.id;
  const std::string cp = active.charge_point_id;
  // The claim before the close: a station's stop that finds the row closed by this one
  // leaves the bill and its announcement to it.
  auto claim = co_await charging::services::take_billing_claim(claims, id, timers);
  if (!claim) co_return ServerCloseResult{Outcome::ClaimHeld, std::nullopt, std::nullopt};

  const time::UtcDateTime now = clock.now();
  const std::int32_t meter_stop = active.last_meter_value.value_or(active.meter_start);
  // Conditioned on the row still being Active: a stop that landed since the load (the
  // station's own report, another operator's stop) wins, and this one changes nothing.
  auto tx_repo = repositories->transactions();
  auto stopped = co_await tx_repo->stop(cp, id, meter_stop, now, how.reason);
  if (!stopped) co_return ServerCloseResult{Outcome::Failed, std::nullopt, stopped.error()};
  if (!stopped->stopped_now) {
    co_return ServerCloseResult{Outcome::AlreadyStopped, std::move(stopped->transaction), std::nullopt};
  }
  domain::Transaction t = std::move(stopped->transaction);
  if (how.on_closed) how.on_closed(t);

  FinishedSession session{.charge_point_id = cp,
                          .transaction_id = id,
                          .id_tag = t.id_tag,
                          .meter_stop = meter_stop,
                          .reason = how.reason,
                          .external_order_id = t.external_order_id,
                          .delivered_wh = std::int64_t{meter_stop} - std::int64_t{t.meter_start}};
  if (how.event_time == ServerClose::EventTime::AtClose) {
    session.timestamp = now;
  } else {
    session.clock = &clock;
  }
  auto billing = StopBilling::claimed(std::move(*claim));
  (void)co_await bill_and_announce(std::move(repositories), events, timers, std::move(billing), std::move(session),
                                   std::move(how.lines));
  co_return ServerCloseResult{Outcome::Closed, std::move(t), std::nullopt, now};
}

}  // namespace radu::application::transactions
