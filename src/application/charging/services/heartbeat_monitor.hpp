#pragma once
// The heartbeat monitor: keeps the stored status of every charge point in line with
// whether it has a live session and how old its last heartbeat is, and answers the
// monitoring queries.
//
//   auto monitor = HeartbeatMonitor::create(repositories, registry);
//   monitor->start(executor, signal.subscribe());   // detached task, first pass at once
//   auto stats = co_await monitor->get_connection_stats();
//
// Status rule of one pass (now taken once per pass; age in whole seconds; the limit is two
// heartbeat intervals, 600 s with the default interval of 300 s). The age is that of the
// station's last sign of life: its stored last heartbeat, or, while it is connected, the
// session's last text or Pong from the station when that is later
// (SessionRegistry::touch; the connection itself is none), so a station that sends other messages or answers
// pings instead of Heartbeats is not stale; the stored `last_heartbeat` is left as the
// last Heartbeat's time:
//   connected, no heartbeat or age <= limit -> Online;  not connected, no heartbeat -> Unknown;
//   not connected, age <= limit -> Offline;             age > limit (connected or not) -> Unavailable.
// Only changed statuses are written; a failed write is logged and the pass goes on.
//
// The loop: a pass, then wait for the next tick (`check_interval` through the injected
// timer source) or the shutdown signal, whichever is first. A pass in progress always runs
// to its end; the signal is looked at between passes.
//
// Thread safety: every member may be called from any thread at once; the task and the
// queries share only the repositories, the registry and the `running` flag. Ownership:
// built once per server run behind a `std::shared_ptr`; the task holds its own reference
// to the monitor. The clock and the timer source must outlive the monitor and its task.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "application/charging/services/charge_point.hpp"
#include "application/charging/session/registry.hpp"
#include "domain/charge_point/model.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/shutdown.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::charging::services {

inline constexpr std::string_view kHeartbeatLogTarget =
    "kovalta_radu::application::charging::services::heartbeat_monitor";
inline constexpr std::string_view kLogHeartbeatStarted = "💓 Heartbeat monitor started";
inline constexpr std::string_view kLogHeartbeatShuttingDown = "💓 Heartbeat monitor shutting down";
inline constexpr std::string_view kLogHeartbeatStopped = "💓 Heartbeat monitor stopped";
inline constexpr std::string_view kLogHeartbeatCheckError = "Heartbeat check error";
inline constexpr std::string_view kLogCheckingHeartbeats = "Checking heartbeats";
inline constexpr std::string_view kLogStatusChanged = "💓 Status changed";
inline constexpr std::string_view kLogStatusUpdateFailed = "Failed to update status";

inline constexpr std::uint64_t kHeartbeatCheckIntervalSeconds = 60;
// A station counts as stale, and its status becomes Unavailable, once its last heartbeat
// is older than this many heartbeat intervals: one late heartbeat is tolerated, so a
// healthy station is never counted stale, nor shown Unavailable, between two of its
// heartbeats, whatever interval it was given.
inline constexpr std::int64_t kStaleAfterIntervals = 2;

// The loop shared by the two background services: runs `pass` at once, then again at
// every `interval` of `timers`, until `shutdown` fires; `on_shutdown` runs when the
// signal is seen (between passes; a pass is never cut short). Spawns one small helper
// task on the calling coroutine's executor that waits for the signal.
boost::asio::awaitable<void> run_periodic_until_shutdown(async::TimerSource& timers, std::chrono::seconds interval,
                                                         async::ShutdownListener shutdown,
                                                         std::function<boost::asio::awaitable<void>()> pass,
                                                         std::function<void()> on_shutdown);

// The status a pass derives for one charge point; Unavailable past
// `unavailable_after_seconds` (kStaleAfterIntervals heartbeat intervals in a run).
[[nodiscard]] domain::StationStatus derive_station_status(bool connected,
                                                          std::optional<std::int64_t> heartbeat_age_seconds,
                                                          std::int64_t unavailable_after_seconds);

struct ChargePointStatusEntry {
  std::string charge_point_id;
  domain::StationStatus status = domain::StationStatus::Unknown;
  std::optional<time::UtcDateTime> last_heartbeat;
  std::optional<std::int64_t> seconds_since_heartbeat;
  bool is_connected = false;

  friend bool operator==(const ChargePointStatusEntry&, const ChargePointStatusEntry&) = default;
};

struct ConnectionStats {
  std::size_t total = 0;
  std::size_t online = 0;
  std::size_t offline = 0;
  std::size_t stale = 0;

  friend bool operator==(const ConnectionStats&, const ConnectionStats&) = default;
};

class HeartbeatMonitor : public std::enable_shared_from_this<HeartbeatMonitor> {
  struct Private {};

 public:
  using Registry = session::SessionRegistry;

  // `check_interval`: the loop's period (60 s in a server run; tests pass a short one).
  // `heartbeat_interval`: the interval the stations are told at boot; the stale count
  // and the status rule's Unavailable limit follow it (kStaleAfterIntervals of them).
  [[nodiscard]] static std::shared_ptr<HeartbeatMonitor> create(
      std::shared_ptr<db::RepositoryProvider> repositories, std::shared_ptr<Registry> registry,
      const time::Clock& clock = time::system_clock(), async::TimerSource& timers = async::steady_timers(),
      std::chrono::seconds check_interval = std::chrono::seconds(kHeartbeatCheckIntervalSeconds),
      std::chrono::seconds heartbeat_interval = std::chrono::seconds(kDefaultHeartbeatIntervalSeconds));
  HeartbeatMonitor(Private, std::shared_ptr<db::RepositoryProvider> repositories, std::shared_ptr<Registry> registry,
                   const time::Clock& clock, async::TimerSource& timers, std::chrono::seconds check_interval,
                   std::chrono::seconds heartbeat_interval);

  // Spawns the monitor loop on `executor`; the task is detached and ends after the
  // shutdown signal.
  void start(const boost::asio::any_io_executor& executor, async::ShutdownListener shutdown);

  // One status pass (what the loop runs at every tick).
  db::RepoTask<void> check_heartbeats() const;

  db::RepoTask<std::vector<ChargePointStatusEntry>> get_all_statuses() const;
  [[nodiscard]] std::vector<std::string> get_online_charge_points() const;
  db::RepoTask<ConnectionStats> get_connection_stats() const;

  [[nodiscard]] bool is_running() const noexcept { return running_->load(); }
  [[nodiscard]] std::chrono::seconds check_interval() const noexcept { return check_interval_; }
  // A settings reload: the stale count and the status rule follow `heartbeat_interval`
  // from the next pass on.
  void set_heartbeat_interval(std::chrono::seconds heartbeat_interval) noexcept;
  [[nodiscard]] std::int64_t stale_threshold_seconds() const noexcept {
    return stale_threshold_.load(std::memory_order_relaxed);
  }

 private:
  boost::asio::awaitable<void> run_loop(async::ShutdownListener shutdown);
  std::optional<std::int64_t> age_seconds(const domain::ChargePoint& cp, time::UtcDateTime now) const;
  // The age of the last sign of life (see the rule above): the heartbeat's age, or the
  // session's last text or Pong's when the station is connected and that is later.
  std::optional<std::int64_t> life_age_seconds(const domain::ChargePoint& cp, time::UtcDateTime now) const;

  std::shared_ptr<db::RepositoryProvider> repositories_;
  std::shared_ptr<Registry> registry_;
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
  const time::Clock& clock_;
  async::TimerSource& timers_;
  std::chrono::seconds check_interval_;
  // Seconds: kStaleAfterIntervals heartbeat intervals, for the stale count and the status
  // rule alike.
  std::atomic<std::int64_t> stale_threshold_;
};

}  // namespace radu::application::charging::services
