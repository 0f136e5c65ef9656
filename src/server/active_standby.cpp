#include "server/active_standby.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <optional>

#include "infrastructure/database/active_lock.hpp"
#include "infrastructure/database/connection.hpp"
#include "server/launch.hpp"
#include "server/server.hpp"
#include "shared/async/blocking_pool.hpp"
#include "shared/log/log.hpp"

namespace radu::server {

namespace asio = boost::asio;

// The session that holds (or asks for) the lock, and the thread its blocking calls run on.
struct ActiveHold::State {
  explicit State(const asio::any_io_executor& executor) : strand(asio::make_strand(executor)), timer(strand) {}

  async::BlockingPool worker{1};
  std::mutex session_mutex;                 // the session against its release
  std::optional<db::Connection> session;    // none once released
  std::atomic<bool> released{false};
  asio::strand<asio::any_io_executor> strand;  // the watch and its timer
  asio::steady_timer timer;
  std::chrono::milliseconds check{2000};
};

namespace {

// The part of a wait between two asks of a standby, in slices, so that a stop is seen at once.
constexpr std::chrono::milliseconds kStopSlice{100};

asio::awaitable<void> standby_pause(asio::steady_timer& timer, std::chrono::milliseconds pause,
                                    const std::shared_ptr<StandbyStop>& stop) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until && !(stop && stop->requested())) {
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(kStopSlice, until - std::chrono::steady_clock::now()));
    (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<void> watch_hold(std::shared_ptr<ActiveHold::State> s, std::function<void(std::string)> on_lost) {
  for (;;) {
    if (s->released) co_return;
    s->timer.expires_after(s->check);
    (void)co_await s->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (s->released) co_return;
    const bool held = co_await s->worker.run([&s] {
      std::lock_guard lock(s->session_mutex);
      return !s->session || db::holds_active_lock(*s->session);
    });
    if (s->released) co_return;
    if (!held) {
      on_lost("the database session that held it has ended");
      co_return;
    }
  }
}

}  // namespace

ActiveHold& ActiveHold::operator=(ActiveHold&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

ActiveHold::~ActiveHold() { release(); }

void ActiveHold::watch(const asio::any_io_executor& executor, std::function<void(std::string)> on_lost) {
  (void)executor;  // the watch runs on the hold's strand, over the executor it was made on
  if (!state_) return;
  asio::co_spawn(state_->strand, watch_hold(state_, std::move(on_lost)), asio::detached);
}

void ActiveHold::release() {
  if (!state_) return;
  auto s = std::move(state_);
  s->released = true;
  {
    std::lock_guard lock(s->session_mutex);
    if (s->session) {
      (void)db::release_active_lock(*s->session);
      s->session.reset();
    }
  }
  asio::post(s->strand, [s] { s->timer.cancel(); });
}

asio::awaitable<std::expected<ActiveHold, StartupError>> become_active(db::PostgresTarget target,
                                                                              std::string shown_url,
                                                                              StandbyTiming timing,
                                                                              std::shared_ptr<StandbyStop> stop) {
  auto executor = co_await asio::this_coro::executor;
  auto s = std::make_shared<ActiveHold::State>(executor);
  s->check = timing.check;
  auto open = [&s, &target]() -> std::optional<db::DbError> {
    auto c = db::Connection::open_postgres(target);
    if (!c) return c.error();
    std::lock_guard lock(s->session_mutex);
    s->session.emplace(std::move(*c));
    return std::nullopt;
  };
  if (auto failed = co_await s->worker.run(open)) co_return std::unexpected(StartupError::database(failed->to_string()));

  asio::steady_timer pause(executor);
  bool waited = false;
  bool link_lost = false;
  for (;;) {
    if (stop && stop->requested()) co_return std::unexpected(StartupError::standby_stopped(std::string(kStandbyStoppedText)));
    auto taken = co_await s->worker.run([&s, &open]() -> std::expected<bool, db::DbError> {
      {
        std::lock_guard lock(s->session_mutex);
        if (s->session && !s->session->broken()) return db::try_take_active_lock(*s->session);
      }
      if (auto failed = open()) return std::unexpected(*failed);
      std::lock_guard lock(s->session_mutex);
      return db::try_take_active_lock(*s->session);
    });
    if (taken && *taken) break;
    if (!taken) {
      if (!link_lost) log::warn(kLogTarget, "Standby: cannot ask for the active-server lock: " + taken.error().to_string());
      link_lost = true;
    } else {
      link_lost = false;
      if (!waited) log::info(kLogTarget, std::string(kStandbyPrefix) + shown_url + std::string(kStandbySuffix));
      waited = true;
    }
    co_await standby_pause(pause, timing.poll, stop);
  }
  if (waited) log::info(kLogTarget, kTakingOverText);
  log::info(kLogTarget, std::string(kActiveLockHeldPrefix) + shown_url);
  co_return ActiveHold(std::move(s));
}

void end_process_on_lost_lock(const std::string& cause) {
  log::error(kLogTarget, std::string(kActiveLockLostPrefix) + cause +
                             ": ending at once, so that only one server serves the database");
  end_process_now(1);
}

}  // namespace radu::server
