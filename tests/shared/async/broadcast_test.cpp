/*
 * Exercises a broadcast channel where each receiver reads at its own pace through the values sent
 * since it subscribed. The tests move from exact accounting on one thread, through suspended
 * receivers woken by a send or by the last sender going away, to races between threads. A failed
 * read means one of three things: lagged, with the number of values lost, after which reading
 * continues; empty, when nothing is there yet; or closed, once the senders are gone and the
 * remaining values have been read.
 */
#include "shared/async/broadcast.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "support/async_util.hpp"

namespace radu::async {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using Kind = BroadcastError::Kind;

TEST(Broadcast, LaggingSubscriberIsToldHowManyItMissedThenGetsTheNewest) {
  constexpr int kCapacity = 1024;
  BroadcastSender<int> tx(kCapacity);
  auto rx = tx.subscribe();
  // Sends 0 to 1029 into room for 1024, so the oldest six, 0 to 5, are overwritten and 6 is the
  // first value left. The result of send is the number of receivers.
  for (int i = 0; i < kCapacity + 6; ++i) EXPECT_EQ(tx.send(i), 1u);

  asio::io_context io;
  auto first = radu::test::run(io, rx.recv());
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), (BroadcastError{Kind::lagged, 6}));
  for (int i = 6; i < kCapacity + 6; ++i) {
    auto got = radu::test::run(io, rx.recv());
    ASSERT_TRUE(got.has_value()) << "at " << i;
    ASSERT_EQ(*got, i);
  }
  auto none = rx.try_recv();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, Kind::empty);
}

TEST(Broadcast, LagIsReportedAgainWhenFallingBehindTwice) {
  BroadcastSender<int> tx(2);
  auto rx = tx.subscribe();
  // Capacity 2 keeps only 3 and 4 of the values 0 to 4, so three were missed.
  for (int i = 0; i < 5; ++i) tx.send(i);
  EXPECT_EQ(rx.try_recv().error(), (BroadcastError{Kind::lagged, 3}));
  EXPECT_EQ(rx.try_recv().value(), 3);
  // The receiver stands at 4, which it could have read a moment ago. Sending 5 to 8 leaves 7 and
  // 8, so the count starts from its own position and includes 4.
  for (int i = 5; i < 9; ++i) tx.send(i);
  EXPECT_EQ(rx.try_recv().error(), (BroadcastError{Kind::lagged, 3}));  // 4, 5, 6
  EXPECT_EQ(rx.try_recv().value(), 7);
  EXPECT_EQ(rx.try_recv().value(), 8);
}

TEST(Broadcast, SendWithoutReceiversIsDroppedAndNotKept) {
  BroadcastSender<std::string> tx(8);
  EXPECT_EQ(tx.receiver_count(), 0u);
  EXPECT_EQ(tx.send("lost"), 0u);
  // A subscription starts at the current end of the stream, so the value sent to nobody must not
  // turn up here.
  auto rx = tx.subscribe();
  EXPECT_EQ(rx.try_recv().error().kind, Kind::empty);
  EXPECT_EQ(tx.send("kept"), 1u);
  EXPECT_EQ(rx.try_recv().value(), "kept");
}

TEST(Broadcast, NewSubscriberSeesOnlyLaterValues) {
  BroadcastSender<int> tx(8);
  auto early = tx.subscribe();
  tx.send(1);
  auto late = tx.subscribe();
  tx.send(2);
  EXPECT_EQ(early.try_recv().value(), 1);
  EXPECT_EQ(early.try_recv().value(), 2);
  EXPECT_EQ(late.try_recv().value(), 2);
  EXPECT_EQ(late.try_recv().error().kind, Kind::empty);
}

TEST(Broadcast, EverySubscriberGetsItsOwnCopyInOrder) {
  BroadcastSender<std::vector<int>> tx(8);
  auto a = tx.subscribe();
  auto b = tx.subscribe();
  EXPECT_EQ(tx.receiver_count(), 2u);
  EXPECT_EQ(tx.send({1}), 2u);
  EXPECT_EQ(tx.send({2}), 2u);
  auto a1 = a.try_recv().value();
  a1.push_back(99);  // a copy: b's value is unaffected
  EXPECT_EQ(b.try_recv().value(), std::vector<int>{1});
  EXPECT_EQ(a.try_recv().value(), std::vector<int>{2});
  EXPECT_EQ(b.try_recv().value(), std::vector<int>{2});
  {
    // A move transfers the subscription: the count stays at two while `moved` lives and drops to
    // one when it is destroyed, with the emptied `b` adding nothing.
    auto moved = std::move(b);
    EXPECT_EQ(tx.receiver_count(), 2u);
  }
  EXPECT_EQ(tx.receiver_count(), 1u);
}

TEST(Broadcast, ClosesAfterDrainingWhenEverySenderIsGone) {
  std::optional<BroadcastSender<int>> tx(std::in_place, 4);
  auto copy = *tx;
  auto rx = tx->subscribe();
  tx->send(1);
  copy.send(2);
  // `copy` is a sender in its own right, so the channel stays open until that one goes too.
  tx.reset();
  EXPECT_EQ(rx.try_recv().value(), 1);  // still one sender: not closed
  { auto gone = std::move(copy); }
  asio::io_context io;
  // The value 2 was sent before the last sender went away and must still be delivered; closed is
  // reported only on the read after it.
  EXPECT_EQ(radu::test::run(io, rx.recv()).value(), 2);
  EXPECT_EQ(radu::test::run(io, rx.recv()).error().kind, Kind::closed);
}

TEST(Broadcast, WaitingReceiverWakesWhenSenderGoesAway) {
  asio::io_context io;
  std::optional<BroadcastSender<int>> tx(std::in_place, 4);
  auto rx = tx->subscribe();
  // Stays empty until recv completes, which tells a receiver that is still waiting from one that
  // got an error.
  std::optional<BroadcastReceiver<int>::Result> got;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { got = co_await rx.recv(); }, asio::detached);
  io.poll();
  EXPECT_FALSE(got);
  // Destroys the only sender while the receiver is suspended, so closing has to wake it without
  // any value being sent.
  tx.reset();
  io.restart();
  io.poll();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error().kind, Kind::closed);
}

TEST(Broadcast, ReceiverWaitsForValueSentFromAnotherThread) {
  asio::io_context io;
  BroadcastSender<int> tx(4);
  auto rx = tx.subscribe();
  // The receive is pending before the thread starts, so the send has to wake it from outside the
  // io_context's thread instead of leaving a value to be found.
  auto future = radu::test::park(io, rx.recv());  // waits: nothing is sent yet
  std::thread sender([&] { tx.send(42); });
  sender.join();
  ASSERT_TRUE(radu::test::run_until(io, [&] { return radu::test::ready(future); }));
  EXPECT_EQ(future.get().value(), 42);
}

TEST(Broadcast, CancelledRecvLosesNothing) {
  asio::io_context io;
  BroadcastSender<int> tx(4);
  auto rx = tx.subscribe();
  auto raced = radu::test::run(io, [&]() -> asio::awaitable<std::size_t> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
    // Nothing has been sent, so the timer wins with index 1 and recv is cancelled while suspended.
    // The receiver's position must not move, or the 7 sent next would be skipped.
    auto r = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
    co_return r.index();
  }());
  EXPECT_EQ(raced, 1u);
  tx.send(7);
  EXPECT_EQ(radu::test::run(io, rx.recv()).value(), 7);
}

TEST(Broadcast, ConcurrentPublishersKeepTheirOrderAndAllSubscribersAgree) {
  constexpr int kPublishers = 4;
  constexpr int kEach = 500;
  // Room for all 2000 values means no receiver can lag, so the draining loops below stop only when
  // everything has been read.
  BroadcastSender<std::pair<int, int>> tx(kPublishers * kEach);
  auto a = tx.subscribe();
  auto b = tx.subscribe();
  std::vector<std::thread> publishers;
  for (int p = 0; p < kPublishers; ++p) {
    publishers.emplace_back([&tx, p] {
      for (int i = 0; i < kEach; ++i) tx.send({p, i});
    });
  }
  for (auto& t : publishers) t.join();
  std::vector<std::pair<int, int>> seen_a, seen_b;
  while (auto v = a.try_recv()) seen_a.push_back(*v);
  while (auto v = b.try_recv()) seen_b.push_back(*v);
  ASSERT_EQ(seen_a.size(), static_cast<std::size_t>(kPublishers * kEach));
  EXPECT_EQ(seen_a, seen_b);
  std::vector<int> next(kPublishers, 0);
  // Publishers may interleave freely, but each one's numbers must come out as 0, 1, 2 and so on;
  // {0,0} {1,0} {0,1} passes, {0,1} before {0,0} fails.
  for (auto [p, i] : seen_a) {
    ASSERT_EQ(i, next[p]) << "publisher " << p;
    ++next[p];
  }
}

TEST(Broadcast, ReadersRacingAnOverwritingSenderSeeEveryValueOrLagReports) {
  // A small ring and a fast sender: readers on other threads meet slots being overwritten
  // under them. Each sees values in order and accounts for every one, read or missed.
  constexpr int kValues = 20000;
  BroadcastSender<int> tx(8);
  radu::test::IoThreads threads(3);
  std::vector<BroadcastReceiver<int>> receivers;
  // All receivers are added before the coroutines take references to them, because a growing
  // vector would move its elements.
  for (int i = 0; i < 3; ++i) receivers.push_back(tx.subscribe());
  std::vector<std::future<std::pair<std::uint64_t, bool>>> results;
  for (auto& rx : receivers) {
    auto read_all = [&rx]() -> asio::awaitable<std::pair<std::uint64_t, bool>> {
      std::uint64_t accounted = 0;
      // Starting at -1 makes value 0 count as one.
      int last = -1;
      bool ordered = true;
      for (;;) {
        auto got = co_await rx.recv();
        if (got) {
          ordered = ordered && *got > last;
          // With last at 4 and 9 arriving, this adds 5: the missed 5 to 8 and the 9 just read. The
          // sum is therefore the last value plus one, and reaches 20000 only if 19999 arrives. A
          // lag error adds nothing itself and the loop goes on.
          accounted += static_cast<std::uint64_t>(*got - last);  // the gap counts what lag reported
          last = *got;
        } else if (got.error().kind == Kind::closed) {
          break;
        }
      }
      co_return std::pair{accounted, ordered};
    };
    results.push_back(radu::test::spawn(threads.executor(), read_all));
  }
  std::thread sender([&] {
    for (int i = 0; i < kValues; ++i) tx.send(i);
    // Moves the only sender into a local that dies with the thread's function. This closes the
    // channel, without which the readers would never leave their loops.
    auto gone = std::move(tx);
  });
  sender.join();
  for (auto& f : results) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto [accounted, ordered] = f.get();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(accounted, static_cast<std::uint64_t>(kValues));  // ends with the last value
  }
}

TEST(Broadcast, ManyWaitingReceiversOnManyThreadsAllWake) {
  asio::io_context io;
  BroadcastSender<int> tx(16);
  std::vector<BroadcastReceiver<int>> receivers;
  for (int i = 0; i < 50; ++i) receivers.push_back(tx.subscribe());
  std::vector<std::future<BroadcastReceiver<int>::Result>> futures;
  for (auto& rx : receivers) futures.push_back(radu::test::park(io, rx.recv()));  // all 50 wait
  EXPECT_EQ(tx.send(5), 50u);
  // The woken receivers resume on four threads at once.
  std::vector<std::thread> runners;
  for (int i = 0; i < 4; ++i) runners.emplace_back([&io] { io.run(); });
  for (auto& f : futures) EXPECT_EQ(f.wait_for(radu::test::kTestPatience), std::future_status::ready);
  // Makes run() return on every runner even if a receiver never woke, so the joins cannot hang.
  io.stop();
  for (auto& t : runners) t.join();
  for (auto& f : futures) {
    // The wait above only records a failure and carries on, and get() on a future that is not
    // ready would block.
    if (radu::test::ready(f)) {
      EXPECT_EQ(f.get().value(), 5);
    }
  }
}

TEST(Broadcast, WaitsCancelledWhileValuesArriveLoseAndRepeatNothing) {
  // Receivers race every wait against a timer that fires at once, so their waits are
  // cancelled while a sender on another thread wakes them: each value still arrives once.
  constexpr int kValues = 1000;
  // Large enough for every value, so a gap in what a receiver saw can only come from a cancelled
  // wait, never from lag.
  BroadcastSender<int> tx(kValues);
  radu::test::IoThreads threads(3);
  std::vector<BroadcastReceiver<int>> receivers;
  for (int i = 0; i < 3; ++i) receivers.push_back(tx.subscribe());
  std::vector<std::future<std::vector<int>>> results;
  for (auto& rx : receivers) {
    auto read_all = [&rx]() -> asio::awaitable<std::vector<int>> {
      std::vector<int> seen;
      asio::steady_timer timer(co_await asio::this_coro::executor);
      for (;;) {
        // Gives 0, 1 or 2 microseconds depending on how many values were seen, so cancellation
        // lands at varying points of the receive.
        timer.expires_after(std::chrono::microseconds(seen.size() % 3));
        auto got = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
        // The timer won. Going round again is correct only if the cancelled recv took no value
        // with it.
        if (got.index() == 1) continue;
        auto& r = std::get<0>(got);
        if (r) {
          seen.push_back(*r);
        } else if (r.error().kind == Kind::closed) {
          break;
        }
      }
      co_return seen;
    };
    // A strand each: the two sides of a race share the timer.
    results.push_back(radu::test::spawn(asio::make_strand(threads.executor()), read_all));
  }
  std::thread sender([&] {
    for (int i = 0; i < kValues; ++i) tx.send(i);
    auto gone = std::move(tx);
  });
  sender.join();
  std::vector<int> all(kValues);
  for (int i = 0; i < kValues; ++i) all[static_cast<std::size_t>(i)] = i;
  for (auto& f : results) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Comparing whole sequences catches a lost, repeated or reordered value alike.
    EXPECT_EQ(f.get(), all);
  }
}

TEST(Broadcast, SharedReadsHandOutTheStoredValueAndWaitTakesNothing) {
  BroadcastSender<std::string> tx(4);
  auto a = tx.subscribe();
  auto b = tx.subscribe();
  EXPECT_FALSE(a.ready());
  tx.send("one");
  EXPECT_TRUE(a.ready());
  asio::io_context io;
  EXPECT_TRUE(radu::test::run(io, a.wait()));
  EXPECT_TRUE(radu::test::run(io, a.wait()));  // still there: waiting takes nothing
  auto first = a.try_recv_shared();
  auto second = b.try_recv_shared();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(**first, "one");
  // Equal addresses show that both receivers hold the one stored object, not copies as try_recv
  // gives.
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(a.try_recv_shared().error().kind, Kind::empty);
  EXPECT_FALSE(a.ready());
}

}  // namespace
}  // namespace radu::async
