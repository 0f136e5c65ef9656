#pragma once
// Active and standby on one PostgreSQL database: of the RADU servers started on it, the
// one whose session holds the database's active-server lock (db/active_lock.hpp) serves;
// every other waits as the standby, its listeners closed, and takes over once the lock is
// free (the active server stopped, was killed, or lost its link to the database).
//
// `become_active` opens a session of its own on the database (a failure ends the start,
// as an unreachable database does) and asks for the lock; while another server holds it,
// it logs kStandbyPrefix… once and asks again every `StandbyTiming::poll`, and a session
// lost meanwhile is opened again on the next ask (logged once per loss). It completes with
// the hold once the lock is taken (logging kTakingOverText when it waited), or with
// StartupErrorKind::StandbyStopped once `stop` is requested (the launcher's SIGINT or
// SIGTERM while it waits). The start then goes on as any start does: migrations, the
// first administrator, the unbilled sweep, the listeners.
//
// The hold keeps the session for the run. `watch` checks it every `StandbyTiming::check`
// and calls `on_lost` once when the session no longer holds the lock: a standby may
// already be serving, so the run must stop serving at once (the server ends the process,
// kActiveLockLostPrefix…, and a supervisor starts it again as the standby). `release`
// (and the destructor) lets go of the lock and ends the watch.
//
// Thread safety: `StandbyStop` is safe from any thread; an ActiveHold is used by one
// caller at a time. The session's blocking calls run on a thread of the hold's own.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "infrastructure/database/url.hpp"
#include "server/startup_error.hpp"

namespace radu::server {

inline constexpr std::string_view kStandbyPrefix = "Standby: another RADU server is active on ";
inline constexpr std::string_view kStandbySuffix =
    "; waiting with the listeners closed, to take over once its lock is free";
inline constexpr std::string_view kTakingOverText =
    "Taking over: the active server's lock is free, starting as the active server";
inline constexpr std::string_view kActiveLockHeldPrefix = "Active-server lock held on ";
inline constexpr std::string_view kStandbyStoppedText = "Stopped while waiting as the standby";
inline constexpr std::string_view kActiveLockLostPrefix = "Active-server lock lost: ";

struct StandbyTiming {
  std::chrono::milliseconds poll{1000};   // between two asks of a standby
  std::chrono::milliseconds check{2000};  // between two checks of the active server's hold
};

// A stop asked of a start that waits as the standby.
class StandbyStop {
 public:
  void request() noexcept { requested_.store(true, std::memory_order_release); }
  [[nodiscard]] bool requested() const noexcept { return requested_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> requested_{false};
};

class ActiveHold {
 public:
  struct State;
  explicit ActiveHold(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ActiveHold(ActiveHold&&) noexcept = default;
  ActiveHold& operator=(ActiveHold&& other) noexcept;
  ActiveHold(const ActiveHold&) = delete;
  ActiveHold& operator=(const ActiveHold&) = delete;
  ~ActiveHold();

  // Checks the hold on `executor` until `release`; `on_lost` (with the cause) runs at
  // most once, on `executor`.
  void watch(const boost::asio::any_io_executor& executor, std::function<void(std::string)> on_lost);
  // Lets go of the lock (closing the session) and ends the watch; later calls do nothing.
  void release();

 private:
  std::shared_ptr<State> state_;
};

// Waits until this process holds the active-server lock of `target` (see above);
// `shown_url` is the database's URL with its password masked, for the log.
boost::asio::awaitable<std::expected<ActiveHold, StartupError>> become_active(db::PostgresTarget target,
                                                                              std::string shown_url,
                                                                              StandbyTiming timing,
                                                                              std::shared_ptr<StandbyStop> stop);

// What a run does when its hold is lost: logs ERROR kActiveLockLostPrefix + cause and
// ends the process (status 1) at once.
void end_process_on_lost_lock(const std::string& cause);

}  // namespace radu::server
