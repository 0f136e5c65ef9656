/*
 * Runs periodic work until shutdown and uses that loop to keep the stored status of charge points
 * up to date. Each pass loads the charge points, combines the registry's live connections with the
 * latest sign of life, and writes back only the statuses that changed. The query methods read the
 * same two sources on demand and store nothing. The staleness threshold is shared between them and
 * can be changed while the loop runs.
 */
#include "application/charging/services/heartbeat_monitor.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "shared/async/oneshot.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::services {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Takes both arguments by value so that the detached coroutine's frame owns them. The arrival of
// the message is the signal; the value sent carries no meaning.
asio::awaitable<void> forward_shutdown(async::ShutdownListener shutdown, async::OneshotSender<bool> tx) {
  co_await std::move(shutdown).wait();
  std::move(tx).send(true);
}

}  // namespace

// The first pass runs at once, and the interval is counted from the end of a pass: passes of 5
// seconds with an interval of 60 start 65 seconds apart. Shutdown does not interrupt a running
// pass; it is noticed afterwards. on_shutdown runs once, after the last pass.
asio::awaitable<void> run_periodic_until_shutdown(async::TimerSource& timers, std::chrono::seconds interval,
                                                  async::ShutdownListener shutdown,
                                                  std::function<asio::awaitable<void>()> pass,
                                                  std::function<void()> on_shutdown) {
  // The listener is consumed by one wait, so a helper task waits for it once and hands
  // the news over a one-shot channel, whose receive may lose a race without losing it.
  auto [tx, rx] = async::make_oneshot<bool>();
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, forward_shutdown(std::move(shutdown), std::move(tx)), asio::detached);
  for (;;) {
    // Catches a shutdown that came before the first pass or just as the sleep won the race. A
    // closed channel counts as shutdown too, since no message could follow.
    if (auto seen = rx.try_recv(); seen || seen.error() == async::OneshotError::closed) break;
    co_await pass();
    auto sleep = timers.sleep_for(interval);
    // Index 0 is the receive, so the order of the operands matters to the test below. The losing
    // side is cancelled, and a new sleep is made for each round.
    auto outcome = co_await (rx.recv() || std::move(sleep));
    if (outcome.index() == 0) break;
  }
  on_shutdown();
}

// Silence outweighs a connection: beyond the threshold a station is Unavailable even while
// connected. With a threshold of 900, an age of 900 still gives Online or Offline, and 901 gives
// Unavailable. Without any age, only the connection decides, and a station that is not connected
// is Unknown.
domain::StationStatus derive_station_status(bool connected, std::optional<std::int64_t> age,
                                           std::int64_t unavailable_after_seconds) {
  using domain::StationStatus;
  if (!age) return connected ? StationStatus::Online : StationStatus::Unknown;
  if (*age > unavailable_after_seconds) return StationStatus::Unavailable;
  return connected ? StationStatus::Online : StationStatus::Offline;
}

// Builds through make_shared because start() calls shared_from_this, which needs the object to be
// owned by a shared_ptr.
std::shared_ptr<HeartbeatMonitor> HeartbeatMonitor::create(std::shared_ptr<db::RepositoryProvider> repositories,
                                                           std::shared_ptr<Registry> registry, const time::Clock& clock,
                                                           async::TimerSource& timers,
                                                           std::chrono::seconds check_interval,
                                                           std::chrono::seconds heartbeat_interval) {
  return std::make_shared<HeartbeatMonitor>(Private{}, std::move(repositories), std::move(registry), clock, timers,
                                            check_interval, heartbeat_interval);
}

HeartbeatMonitor::HeartbeatMonitor(Private, std::shared_ptr<db::RepositoryProvider> repositories,
                                   std::shared_ptr<Registry> registry, const time::Clock& clock,
                                   async::TimerSource& timers, std::chrono::seconds check_interval,
                                   std::chrono::seconds heartbeat_interval)
    : repositories_(std::move(repositories)),
      registry_(std::move(registry)),
      clock_(clock),
      timers_(timers),
      check_interval_(check_interval),
      stale_threshold_(kStaleAfterIntervals * static_cast<std::int64_t>(heartbeat_interval.count())) {}

void HeartbeatMonitor::start(const asio::any_io_executor& executor, async::ShutdownListener shutdown) {
  // The task holds this pointer, so the monitor lives until its loop ends even if other owners let
  // go.
  auto self = shared_from_this();
  auto task = [self, listener = std::move(shutdown)]() mutable -> asio::awaitable<void> {
    co_await self->run_loop(std::move(listener));
  };
  // On a strand: the loop's `||` cancels its losing side from the thread the winner ended
  // on, which must not meet that side running on another thread of the executor.
  asio::co_spawn(asio::make_strand(executor), std::move(task), asio::detached);
}

// Changes the threshold only, not how often the checks run. Relaxed order is enough because no
// other data is published along with the value.
void HeartbeatMonitor::set_heartbeat_interval(std::chrono::seconds heartbeat_interval) noexcept {
  stale_threshold_.store(kStaleAfterIntervals * static_cast<std::int64_t>(heartbeat_interval.count()),
                         std::memory_order_relaxed);
}

asio::awaitable<void> HeartbeatMonitor::run_loop(async::ShutdownListener shutdown) {
  running_->store(true);
  log::info(kHeartbeatLogTarget, kLogHeartbeatStarted,
            {{"check_interval", static_cast<std::uint64_t>(check_interval_.count())},
             {"offline_threshold", stale_threshold_seconds()}});
  // A failed check is logged and swallowed here, so one repository error costs a single pass and
  // the loop tries again after the interval.
  auto pass = [this]() -> asio::awaitable<void> {
    auto result = co_await check_heartbeats();
    if (!result) {
      auto text = result.error().to_string();
      log::warn(kHeartbeatLogTarget, kLogHeartbeatCheckError, {{"error", text}});
    }
  };
  auto on_shutdown = [] { log::info(kHeartbeatLogTarget, kLogHeartbeatShuttingDown); };
  co_await run_periodic_until_shutdown(timers_, check_interval_, std::move(shutdown), pass, on_shutdown);
  // Cleared only once the loop has returned, so the flag still reads true while a last pass is
  // finishing after shutdown.
  running_->store(false);
  log::info(kHeartbeatLogTarget, kLogHeartbeatStopped);
}

// Uses the stored heartbeat alone, for reporting; status decisions use life_age_seconds instead.
std::optional<std::int64_t> HeartbeatMonitor::age_seconds(const domain::ChargePoint& cp, time::UtcDateTime now) const {
  if (!cp.last_heartbeat) return std::nullopt;
  // Whole seconds, fractions dropped toward zero.
  return (now.unix_nanos() - cp.last_heartbeat->unix_nanos()) / 1'000'000'000;
}

std::optional<std::int64_t> HeartbeatMonitor::life_age_seconds(const domain::ChargePoint& cp,
                                                               time::UtcDateTime now) const {
  std::optional<time::UtcDateTime> last = cp.last_heartbeat;
  // Takes the later of the stored heartbeat and the registry's sighting. With a heartbeat at
  // 12:00:00, a sighting at 12:04:00 and the time now 12:05:00, the age is 60 seconds, not 300.
  if (auto seen = registry_->last_sign_of_life(cp.id); seen && (!last || *seen > *last)) last = seen;
  if (!last) return std::nullopt;
  // Dropping the fraction means a threshold of 900 is passed only at 901 full seconds; 900.9
  // counts as 900.
  return (now.unix_nanos() - last->unix_nanos()) / 1'000'000'000;
}

// Fails only when the list cannot be loaded. A failed update of one station is logged and the rest
// are still checked; the next pass tries again if the stored status still differs.
db::RepoTask<void> HeartbeatMonitor::check_heartbeats() const {
  auto repo = repositories_->charge_points();
  auto all = co_await repo->find_all();
  if (!all) co_return std::unexpected(all.error());
  log::debug(kHeartbeatLogTarget, kLogCheckingHeartbeats, {{"count", all->size()}});
  // One reading serves the whole pass, although the updates suspend in between. A sign of life
  // that arrives meanwhile can give a negative age, which simply counts as fresh.
  auto now = clock_.now();
  for (const auto& cp : *all) {
    bool connected = registry_->is_connected(cp.id);
    auto status = derive_station_status(connected, life_age_seconds(cp, now), stale_threshold_seconds());
    // Skipping equal statuses keeps a quiet pass free of writes and log lines.
    if (status == cp.status) continue;
    log::info(kHeartbeatLogTarget, kLogStatusChanged,
              {{"charge_point_id", cp.id},
               {"current_status", domain::to_text(cp.status)},
               {"new_status", domain::to_text(status)},
               {"is_connected", connected}});
    auto stored = co_await repo->update_status(cp.id, status);
    if (!stored) {
      auto text = stored.error().to_string();
      log::warn(kHeartbeatLogTarget, kLogStatusUpdateFailed, {{"charge_point_id", cp.id}, {"error", text}});
    }
  }
  co_return db::RepoResult<void>{};
}

// The status is the stored one while is_connected is asked live, so the two can disagree until the
// next check writes the new status.
db::RepoTask<std::vector<ChargePointStatusEntry>> HeartbeatMonitor::get_all_statuses() const {
  auto all = co_await repositories_->charge_points()->find_all();
  if (!all) co_return std::unexpected(all.error());
  auto now = clock_.now();
  std::vector<ChargePointStatusEntry> out;
  out.reserve(all->size());
  for (const auto& cp : *all) {
    out.push_back({.charge_point_id = cp.id,
                   .status = cp.status,
                   .last_heartbeat = cp.last_heartbeat,
                   .seconds_since_heartbeat = age_seconds(cp, now),
                   .is_connected = registry_->is_connected(cp.id)});
  }
  co_return out;
}

std::vector<std::string> HeartbeatMonitor::get_online_charge_points() const { return registry_->connected_ids(); }

// Online and offline follow the live connection, not the stored status, and add up to the total.
// Stale is counted separately and overlaps both: 10 stations with 7 connected give 3 offline,
// whatever the number of stale ones.
db::RepoTask<ConnectionStats> HeartbeatMonitor::get_connection_stats() const {
  auto all = co_await repositories_->charge_points()->find_all();
  if (!all) co_return std::unexpected(all.error());
  auto now = clock_.now();
  ConnectionStats stats;
  stats.total = all->size();
  for (const auto& cp : *all) {
    if (registry_->is_connected(cp.id)) ++stats.online;
    auto age = life_age_seconds(cp, now);
    // A station with no sign of life at all counts as stale here, even if connected, whereas
    // derive_station_status would call it Online.
    if (!age || *age > stale_threshold_seconds()) ++stats.stale;
  }
  stats.offline = stats.total - stats.online;
  co_return stats;
}

}  // namespace radu::application::charging::services
