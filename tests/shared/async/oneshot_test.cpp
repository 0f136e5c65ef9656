/*
 * Tests a channel that carries a single value from one sender to one receiver. Sending consumes
 * the sender, hence the std::move at each call, and reports whether the receiver was still there
 * to take the value. The receiver sees empty while a value may still come, and closed once the
 * value has been taken or the sender dropped without sending. Waiting receives are also raced
 * against timers, from both the losing and the winning side.
 */
#include "shared/async/oneshot.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "support/async_util.hpp"

namespace radu::async {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

TEST(Oneshot, ValueSentBeforeRecv) {
  asio::io_context io;
  auto [tx, rx] = make_oneshot<std::string>();
  EXPECT_TRUE(std::move(tx).send("reply"));
  EXPECT_EQ(radu::test::run(io, rx.recv()).value(), "reply");
  // Received once; afterwards the channel is closed.
  EXPECT_EQ(radu::test::run(io, rx.recv()).error(), OneshotError::closed);
}

TEST(Oneshot, RecvWaitsForValueFromAnotherThread) {
  asio::io_context io;
  auto [tx, rx] = make_oneshot<int>();
  auto future = radu::test::park(io, rx.recv());  // waits: nothing is sent yet
  // The sender moves into the thread's closure, which is mutable because send needs a sender it
  // can consume.
  std::thread sender([tx = std::move(tx)]() mutable { EXPECT_TRUE(std::move(tx).send(5)); });
  sender.join();
  ASSERT_TRUE(radu::test::run_until(io, [&] { return radu::test::ready(future); }));
  EXPECT_EQ(future.get().value(), 5);
}

TEST(Oneshot, DroppedSenderClosesAWaitingReceiver) {
  asio::io_context io;
  auto [tx, rx] = make_oneshot<int>();
  std::optional<OneshotReceiver<int>::Result> got;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { got = co_await rx.recv(); }, asio::detached);
  io.poll();
  EXPECT_FALSE(got);
  { auto gone = std::move(tx); }
  // Dropping the sender queued the wake-up, and the context may have stopped after the first poll,
  // so it is restarted to let the coroutine finish.
  io.restart();
  io.poll();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error(), OneshotError::closed);
}

TEST(Oneshot, DroppedReceiverRefusesTheValue) {
  auto [tx, rx] = make_oneshot<std::unique_ptr<int>>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(std::move(tx).send(std::make_unique<int>(1)));
}

TEST(Oneshot, TryRecv) {
  auto [tx, rx] = make_oneshot<int>();
  // Empty and closed are different answers: here the sender still exists, while after the 3 is
  // taken no value can follow.
  EXPECT_EQ(rx.try_recv().error(), OneshotError::empty);
  std::move(tx).send(3);
  EXPECT_EQ(rx.try_recv().value(), 3);
  EXPECT_EQ(rx.try_recv().error(), OneshotError::closed);
}

TEST(Oneshot, RecvLosingARaceKeepsTheLaterValue) {
  asio::io_context io;
  auto [tx, rx] = make_oneshot<int>();
  auto index = radu::test::run(io, [&]() -> asio::awaitable<std::size_t> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
    auto r = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
    co_return r.index();
  }());
  EXPECT_EQ(index, 1u);  // timed out
  // The cancelled recv must leave the channel open, so this later value is accepted and a second
  // recv finds it.
  std::move(tx).send(9);
  EXPECT_EQ(radu::test::run(io, rx.recv()).value(), 9);
}

TEST(Oneshot, RecvWinningARaceAgainstATimer) {
  asio::io_context io;
  auto [tx, rx] = make_oneshot<int>();
  // Queued before the receiving coroutine is started, so the value arrives long before the
  // five-second timer.
  asio::co_spawn(
      io,
      [tx = std::move(tx)]() mutable -> asio::awaitable<void> {
        std::move(tx).send(11);
        co_return;
      },
      asio::detached);
  auto r = radu::test::run(io, [&]() -> asio::awaitable<int> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(5));
    auto v = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
    // Index 0 means recv won, and the operator then cancels the timer, so the test does not wait
    // out the five seconds. -1 marks a timer win and cannot be mistaken for 11.
    co_return v.index() == 0 ? std::get<0>(v).value() : -1;
  }());
  EXPECT_EQ(r, 11);
}

}  // namespace
}  // namespace radu::async
