/*
 * Runs a background loop that expires overdue reservations through the repositories. The spawn
 * function starts the loop coroutine, which hands a pass and a shutdown callback to the periodic
 * runner shared with the heartbeat monitor. Errors travel as values: a pass returns a failed query
 * to the loop, which logs it and waits for the next tick.
 */
#include "application/charging/services/reservation_expiry.hpp"

#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "application/charging/services/heartbeat_monitor.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::services {

namespace asio = boost::asio;

db::RepoTask<void> expire_overdue_reservations(const db::RepositoryProvider& repositories) {
  auto repo = repositories.reservations();
  auto overdue = co_await repo->find_expired();
  // Only a failed query fails the pass, since without the list there is nothing to work on.
  if (!overdue) co_return std::unexpected(overdue.error());
  if (overdue->empty()) co_return db::RepoResult<void>{};
  log::info(kReservationExpiryLogTarget, kLogExpiringReservations, {{"count", overdue->size()}});
  for (const auto& reservation : *overdue) {
    // Each write stands alone: with three overdue reservations and an error on the second, one
    // warning is logged, the third is still tried and the pass returns success.
    auto changed = co_await repo->expire_if_accepted(reservation.id);
    if (!changed) {
      auto text = changed.error().to_string();
      log::warn(kReservationExpiryLogTarget, kLogExpireFailed, {{"error", text}});
    }
  }
  co_return db::RepoResult<void>{};
}

asio::awaitable<void> reservation_expiry_loop(std::shared_ptr<db::RepositoryProvider> repositories,
                                              async::ShutdownListener shutdown, std::uint64_t check_interval,
                                              async::TimerSource& timers) {
  log::info(kReservationExpiryLogTarget, kLogExpiryStarted, {{"check_interval", check_interval}});
  // Capturing by reference is enough because the shared pointer lives in this coroutine's frame,
  // which stays suspended until the runner below returns.
  auto pass = [&repositories]() -> asio::awaitable<void> {
    auto result = co_await expire_overdue_reservations(*repositories);
    if (!result) {
      auto text = result.error().to_string();
      log::warn(kReservationExpiryLogTarget, kLogExpiryCheckError, {{"error", text}});
    }
  };
  auto on_shutdown = [] { log::info(kReservationExpiryLogTarget, kLogExpiryShuttingDown); };
  auto interval = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(check_interval));
  co_await run_periodic_until_shutdown(timers, interval, std::move(shutdown), pass, on_shutdown);
  log::info(kReservationExpiryLogTarget, kLogExpiryStopped);
}

// The runner's helper task inherits the strand from the loop's executor, so the two never run at
// the same time.
void spawn_reservation_expiry(const asio::any_io_executor& executor,
                              std::shared_ptr<db::RepositoryProvider> repositories, async::ShutdownListener shutdown,
                              std::uint64_t check_interval, async::TimerSource& timers) {
  // On a strand, as the heartbeat monitor: its loop races the shutdown with `||`.
  asio::co_spawn(asio::make_strand(executor),
                 reservation_expiry_loop(std::move(repositories), std::move(shutdown), check_interval, timers),
                 asio::detached);
}

}  // namespace radu::application::charging::services
