/*
 * Finds stopped transactions that still lack a bill and passes them one after another to
 * bill_and_announce. sweep_now is the gate: two atomic flags let one caller sweep while others
 * only leave a request behind, and sweep_once makes a single pass over the pages. request spawns
 * sweep_now for callers that do not wait for the count.
 */
#include "application/transactions/unbilled_sweep.hpp"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "application/transactions/finished_session.hpp"
#include "shared/log/log.hpp"

namespace radu::application::transactions {

namespace services = charging::services;

std::shared_ptr<UnbilledSweeper> UnbilledSweeper::create(std::shared_ptr<db::RepositoryProvider> repositories,
                                                         std::shared_ptr<services::ChargePointService> service,
                                                         std::shared_ptr<events::EventBus> events,
                                                         async::TimerSource& timers) {
  // The object must be owned by a shared_ptr, since sweep_now and request call shared_from_this.
  return std::make_shared<UnbilledSweeper>(std::move(repositories), std::move(service), std::move(events), timers);
}

UnbilledSweeper::UnbilledSweeper(std::shared_ptr<db::RepositoryProvider> repositories,
                                 std::shared_ptr<services::ChargePointService> service,
                                 std::shared_ptr<events::EventBus> events, async::TimerSource& timers)
    : repositories_(std::move(repositories)), service_(std::move(service)), events_(std::move(events)), timers_(timers) {}

boost::asio::awaitable<std::size_t> UnbilledSweeper::sweep_now() {
  // Set before `running_` is tested; the other way round, the running sweep could finish between
  // the two steps and the request would be lost.
  again_.store(true);
  if (running_.exchange(true)) co_return 0;  // the running sweep goes round once more
  // Keeps the sweeper alive while the coroutine is suspended, even if its other owners let go.
  auto self = shared_from_this();
  std::size_t done = 0;
  for (;;) {
    while (again_.exchange(false)) done += co_await sweep_once();
    // Cleared before `again_` is read once more: a later request finds the flag clear and sweeps
    // itself, an earlier one is seen below. The second exchange lets only one of two contenders go
    // on.
    running_.store(false);
    // A request that came after the last look at `again_` and found the sweep running.
    if (!again_.load() || running_.exchange(true)) break;
  }
  co_return done;
}

void UnbilledSweeper::request(const boost::asio::any_io_executor& executor) {
  auto run = [self = shared_from_this()]() -> boost::asio::awaitable<void> { (void)co_await self->sweep_now(); };
  boost::asio::co_spawn(executor, std::move(run), boost::asio::detached);
}

boost::asio::awaitable<std::size_t> UnbilledSweeper::sweep_once() {
  // The heartbeats and statuses the failure kept from the database first: the page shows
  // the stations as they are.
  (void)co_await service_->write_unstored_reports();
  std::size_t done = 0;
  std::int32_t after = 0;
  for (;;) {
    // Paging goes by the last id seen, not by an offset, because billed rows drop out of the
    // result and would shift an offset past unbilled ones.
    auto page = co_await repositories_->transactions()->find_unbilled_stops(after, kSweepPage);
    if (!page) {
      log::warn(kUnbilledSweepTarget, kLogSweepReadFailed, {{"error", page.error().to_string()}});
      co_return done;
    }
    for (const domain::Transaction& tx : *page) {
      after = tx.id;
      // A missing stop reading falls back to the start reading, so a start of 1500 gives a stop of
      // 1500; a missing stop time falls back to the start time.
      FinishedSession session{.charge_point_id = tx.charge_point_id,
                              .transaction_id = tx.id,
                              .id_tag = tx.id_tag,
                              .meter_stop = tx.meter_stop.value_or(tx.meter_start),
                              .reason = tx.stop_reason,
                              .external_order_id = tx.external_order_id,
                              .timestamp = tx.stopped_at.value_or(tx.started_at)};
      auto billing = StopBilling::once(service_->billing_claims(), false);
      auto lines =
          BillingLines::fields(kUnbilledSweepTarget, std::string(kLogUnbilledBilled), std::string(kLogUnbilledFailed));
      const auto status = co_await bill_and_announce(repositories_, *events_, timers_, std::move(billing),
                                                     std::move(session), std::move(lines));
      // The storage refuses the bills still: the next recovery sweeps again.
      if (status == services::BillOnceStatus::Deferred) co_return done;
      if (status != services::BillOnceStatus::Skipped) ++done;
    }
    // A short page is the last one. With exactly 200 rows a second read follows, comes back empty
    // and ends the loop.
    if (page->size() < static_cast<std::size_t>(kSweepPage)) break;
  }
  if (done > 0) log::info(kUnbilledSweepTarget, kLogSweepDone, {{"billed", static_cast<std::uint64_t>(done)}});
  co_return done;
}

}  // namespace radu::application::transactions
