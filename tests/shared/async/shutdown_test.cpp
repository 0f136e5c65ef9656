/*
 * Checks that a shutdown request, raised on a coordinator or on a signal taken from it, ends the
 * waits of coroutines that hold a listener or the signal itself. The single-threaded cases spawn a
 * wait on an io_context, drain it by hand and read a shared flag before and after the trigger, so
 * a pending wait is told from a finished one without sleeping. The last sender going away also
 * ends a wait. Where the log is checked, the capture is set up before the trigger, and exactly one
 * line must appear however often or from however many threads the trigger comes.
 */
#include "shared/async/shutdown.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/log/capture.hpp"
#include "support/async_util.hpp"

namespace radu::async {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using ::testing::ElementsAre;

constexpr auto kTriggeredLine = "INFO kovalta_radu::shared::shutdown: 🛑 Shutdown signal triggered";

// Spawns `listener.wait()` on `io` and reports when it has ended.
std::shared_ptr<bool> spawn_wait(asio::io_context& io, ShutdownListener listener) {
  // Shared between the caller and the coroutine frame, because the coroutine may still be
  // suspended after this function has returned.
  auto done = std::make_shared<bool>(false);
  // The lambda is called on the spot and then destroyed, so it captures nothing. Listener and flag
  // go in as parameters, which live in the coroutine frame; captures would dangle at the first
  // resume.
  asio::co_spawn(
      io,
      [](ShutdownListener l, std::shared_ptr<bool> d) -> asio::awaitable<void> {
        co_await std::move(l).wait();
        *d = true;
      }(std::move(listener), done),
      asio::detached);
  return done;
}

// Runs whatever is ready and returns without blocking. A poll that runs out of work leaves the
// context stopped, and a stopped context runs nothing, so restart() has to come first on every
// later round.
void drain(asio::io_context& io) {
  io.restart();
  io.poll();
}

TEST(Shutdown, TriggerTwiceLogsOnceAndSendsOnce) {
  log::Capture capture(log::Level::trace, "kovalta_radu::shared::shutdown");
  ShutdownCoordinator coordinator(5);
  auto signal = coordinator.signal();
  auto listener = signal.subscribe();
  EXPECT_FALSE(signal.is_triggered());
  signal.trigger();
  // Coordinator and signal share one state, so this second trigger, made through the other handle,
  // must neither log nor send again.
  coordinator.trigger();
  signal.trigger();
  EXPECT_TRUE(coordinator.is_triggered());
  EXPECT_THAT(capture.lines(), ElementsAre(kTriggeredLine));
}

TEST(Shutdown, ListenerMadeBeforeTriggerEndsWhenTriggerComes) {
  asio::io_context io;
  ShutdownCoordinator coordinator(5);
  auto done = spawn_wait(io, coordinator.signal().subscribe());
  drain(io);
  // The first drain has already started the coroutine, so a false flag here means it is suspended
  // inside wait(), not that it never ran.
  EXPECT_FALSE(*done);
  coordinator.trigger();
  drain(io);
  EXPECT_TRUE(*done);
}

TEST(Shutdown, ListenerMadeAfterTriggerEndsAtOnce) {
  asio::io_context io;
  ShutdownCoordinator coordinator(5);
  coordinator.trigger();
  auto done = spawn_wait(io, coordinator.signal().subscribe());
  drain(io);
  EXPECT_TRUE(*done);
}

TEST(Shutdown, TriggerWithoutListenersSetsFlagAndLogs) {
  log::Capture capture(log::Level::trace, "kovalta_radu::shared::shutdown");
  asio::io_context io;
  ShutdownCoordinator coordinator(5);
  auto signal = coordinator.signal();
  signal.trigger();
  EXPECT_TRUE(signal.is_triggered());
  EXPECT_THAT(capture.lines(), ElementsAre(kTriggeredLine));
  auto done = spawn_wait(io, signal.subscribe());
  drain(io);
  EXPECT_TRUE(*done);
}

TEST(Shutdown, ListenerEndsWhenEverySenderIsDropped) {
  asio::io_context io;
  // Optionals let the test destroy the senders one at a time, in a chosen order. The listener does
  // not count as a sender.
  std::optional<ShutdownCoordinator> coordinator(std::in_place, 5);
  std::optional<ShutdownSignal> signal = coordinator->signal();
  auto done = spawn_wait(io, signal->subscribe());
  drain(io);
  coordinator.reset();
  drain(io);
  EXPECT_FALSE(*done);  // the signal still holds the channel open
  signal.reset();
  drain(io);
  EXPECT_TRUE(*done);
}

TEST(Shutdown, SeparateSourcesDoNotSeeEachOther) {
  asio::io_context io;
  ShutdownCoordinator first(5);
  ShutdownCoordinator second(5);
  auto done = spawn_wait(io, second.signal().subscribe());
  first.trigger();
  drain(io);
  EXPECT_FALSE(*done);
  EXPECT_FALSE(second.is_triggered());
  second.trigger();
  drain(io);
  EXPECT_TRUE(*done);
}

TEST(Shutdown, SignalWaitEndsOnTrigger) {
  asio::io_context io;
  ShutdownCoordinator coordinator(5);
  auto signal = coordinator.signal();
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(
      io,
      [](ShutdownSignal s, std::shared_ptr<bool> d) -> asio::awaitable<void> {
        co_await s.wait();
        *d = true;
      }(signal, done),
      asio::detached);
  drain(io);
  EXPECT_FALSE(*done);
  signal.trigger();
  drain(io);
  EXPECT_TRUE(*done);
}

TEST(Shutdown, SignalWaitStartedAfterTriggerEndsAtOnce) {
  asio::io_context io;
  ShutdownCoordinator coordinator(5);
  coordinator.trigger();
  auto signal = coordinator.signal();
  radu::test::run(io, signal.wait(), std::chrono::seconds(2));
}

TEST(Shutdown, ListenerWaitLosesARaceCleanly) {
  asio::io_context io;
  // Has to outlive the race: with every sender gone the wait would end by itself and could beat
  // the timer.
  ShutdownCoordinator coordinator(5);
  auto listener = coordinator.signal().subscribe();
  auto result = radu::test::run(
      io,
      [](ShutdownListener l) -> asio::awaitable<int> {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
        // The || operator cancels the loser and resumes only when both sides have ended, so a wait
        // that ignored cancellation would hang here. The index is 0 for the listener and 1 for the
        // timer.
        auto r = co_await (std::move(l).wait() || timer.async_wait(asio::use_awaitable));
        co_return static_cast<int>(r.index());
      }(std::move(listener)),
      std::chrono::seconds(2));
  EXPECT_EQ(result, 1);  // the timer won; the cancelled wait ended too
}

TEST(Shutdown, ConcurrentTriggersWakeEveryListenerOnce) {
  log::Capture capture(log::Level::trace, "kovalta_radu::shared::shutdown");
  radu::test::IoThreads threads(4);
  ShutdownCoordinator coordinator(5);
  auto signal = coordinator.signal();
  std::vector<std::future<void>> waits;
  for (int i = 0; i < 32; ++i) {
    waits.push_back(radu::test::spawn(threads.executor(), signal.subscribe().wait()));
  }
  std::vector<std::thread> triggers;
  // Each thread holds its own copy of the signal, and all four may trigger at the same moment; one
  // of them alone may write the log line checked below.
  for (int i = 0; i < 4; ++i) triggers.emplace_back([signal] { signal.trigger(); });
  for (auto& t : triggers) t.join();
  for (auto& w : waits) {
    ASSERT_EQ(w.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }
  EXPECT_THAT(capture.lines(), ElementsAre(kTriggeredLine));
}

TEST(Shutdown, CoordinatorKeepsTimeout) {
  ShutdownCoordinator coordinator(30);
  EXPECT_EQ(coordinator.timeout_seconds(), 30u);
  EXPECT_EQ(coordinator.timeout(), std::chrono::seconds(30));
}

}  // namespace
}  // namespace radu::async
