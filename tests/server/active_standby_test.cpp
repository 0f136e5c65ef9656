// Active and standby on one PostgreSQL database (active_standby.hpp), on a server of the
// test's own: a standby waits while another process holds the lock, takes over within a
// few seconds of that process's SIGKILL, stops waiting when asked, and an active run that
// loses its session is told.
#include "server/active_standby.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "infrastructure/database/active_lock.hpp"
#include "infrastructure/database/connection.hpp"
#include "shared/log/capture.hpp"
#include "support/postgres_cluster.hpp"

namespace radu::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using radu::test::PostgresCluster;

// Generous bounds for waits on events; the takeover's own bound is the 10 s asked of it.
constexpr auto kPatience = 30s;
constexpr StandbyTiming kFast{std::chrono::milliseconds(50), std::chrono::milliseconds(50)};

// An io_context run on a thread of its own for the test's length.
struct StandbyRuntime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};
  ~StandbyRuntime() {
    work.reset();
    io.stop();
    thread.join();
  }
};

// The task's result, as a future (its value has no default to give use_future).
template <class T>
std::future<T> standby_future(asio::io_context& io, asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  asio::co_spawn(
      io,
      [promise, task = std::move(task)]() mutable -> asio::awaitable<void> {
        promise->set_value(co_await std::move(task));
      },
      asio::detached);
  return future;
}

bool standby_wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool standby_logged(const log::Capture& capture, std::string_view text) {
  for (const auto& m : capture.messages()) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

// Another server's process: psql holding the lock on its own session, idle (as a
// server's lock session is between its checks), until it is killed.
class LockHoldingProcess {
 public:
  explicit LockHoldingProcess(const std::string& url) {
    const std::string psql = std::string(PostgresCluster::kBinDir) + "/psql";
    const std::string conninfo = "postgresql://" + url.substr(std::string("postgres://").size());
    int in[2];
    if (::pipe(in) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
      ::execl(psql.c_str(), psql.c_str(), "-X", "-q", "-d", conninfo.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    stdin_ = in[1];
    const std::string sql = "SELECT pg_advisory_lock(" + std::to_string(db::kActiveServerLockKey) + ");\n";
    (void)!::write(stdin_, sql.data(), sql.size());
  }
  ~LockHoldingProcess() { kill(); }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(stdin_);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

db::Connection standby_session(const std::string& url) {
  auto target = db::parse_postgres_url(url);
  EXPECT_TRUE(target);
  auto c = db::Connection::open_postgres(*target);
  EXPECT_TRUE(c) << c.error().to_string();
  return std::move(*c);
}

// True while some session holds the lock.
bool standby_lock_held(db::Connection& observer) {
  auto free_now = db::try_take_active_lock(observer);
  if (!free_now) return false;
  if (*free_now) (void)db::release_active_lock(observer);
  return !*free_now;
}

TEST(ActiveStandby, AStandbyWaitsThenTakesOverWithinSecondsOfTheActiveProcessesSigkill) {
  const std::string url = PostgresCluster::shared().create_database();
  auto target = db::parse_postgres_url(url);
  ASSERT_TRUE(target);
  db::Connection observer = standby_session(url);
  LockHoldingProcess active(url);
  ASSERT_TRUE(standby_wait_until([&] { return standby_lock_held(observer); }));

  log::Capture capture;
  StandbyRuntime rt;
  auto standby = standby_future(rt.io, become_active(*target, "postgres://radu:***@db/radu", kFast, nullptr));
  ASSERT_TRUE(standby_wait_until([&] { return standby_logged(capture, kStandbyPrefix); }));
  EXPECT_TRUE(standby_logged(capture, "postgres://radu:***@db/radu" + std::string(kStandbySuffix)));
  // Still waiting: the active process holds the lock.
  EXPECT_EQ(standby.wait_for(300ms), std::future_status::timeout);

  const auto killed_at = std::chrono::steady_clock::now();
  active.kill();
  ASSERT_EQ(standby.wait_for(kPatience), std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - killed_at;
  EXPECT_LT(took, 10s);
  auto hold = standby.get();
  ASSERT_TRUE(hold) << hold.error().text;
  EXPECT_TRUE(standby_logged(capture, kTakingOverText));
  // Nobody else takes it now.
  EXPECT_TRUE(standby_lock_held(observer));

  // The hold's session is ended from outside: the run is told once.
  std::promise<std::string> lost;
  hold->watch(rt.io.get_executor(), [&lost](std::string cause) { lost.set_value(std::move(cause)); });
  auto r = observer.execute(
      "SELECT pg_terminate_backend(pid) FROM pg_locks WHERE locktype = 'advisory' AND granted AND pid <> "
      "pg_backend_pid()");
  ASSERT_TRUE(r) << r.error().to_string();
  auto told = lost.get_future();
  ASSERT_EQ(told.wait_for(kPatience), std::future_status::ready);
  EXPECT_NE(told.get().find("ended"), std::string::npos);
  hold->release();
}

TEST(ActiveStandby, AFreeLockIsTakenAtOnceAndReleasedAtTheEnd) {
  const std::string url = PostgresCluster::shared().create_database();
  auto target = db::parse_postgres_url(url);
  ASSERT_TRUE(target);
  db::Connection observer = standby_session(url);
  log::Capture capture;
  StandbyRuntime rt;
  auto active = standby_future(rt.io, become_active(*target, "shown", kFast, nullptr)).get();
  ASSERT_TRUE(active) << active.error().text;
  EXPECT_FALSE(standby_logged(capture, kStandbyPrefix));
  EXPECT_TRUE(standby_logged(capture, std::string(kActiveLockHeldPrefix) + "shown"));
  bool lost = false;
  active->watch(rt.io.get_executor(), [&lost](std::string) { lost = true; });
  EXPECT_TRUE(standby_lock_held(observer));
  // A second server on the same database waits.
  auto stop = std::make_shared<StandbyStop>();
  auto second = standby_future(rt.io, become_active(*target, "shown", kFast, stop));
  ASSERT_TRUE(standby_wait_until([&] { return standby_logged(capture, kStandbyPrefix); }));
  // Its wait ends when a stop is asked, without the lock.
  stop->request();
  ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
  auto stopped = second.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, StartupErrorKind::StandbyStopped);

  active->release();
  EXPECT_FALSE(standby_lock_held(observer));
  std::this_thread::sleep_for(200ms);  // past several checks of a watch that must have ended
  EXPECT_FALSE(lost);
}

}  // namespace
}  // namespace radu::server
