/*
 * Pins down how the registry admits, refuses, replaces and drops charge point sessions, and how
 * the outbound queue behind each session closes. connect() gives the registry the sending end and
 * the test the receiving end, so a test reads what a connection's writer would get. Connection ids
 * tie later calls to one connection: a call with an outdated id must not touch the successor. The
 * wait after a disconnect follows the injected clock, which tests move by hand. The last tests use
 * the queue without a registry.
 */
#include "application/charging/session/registry.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "shared/async/timer.hpp"

#include "shared/metrics/metrics.hpp"

namespace radu::application::charging::session {
namespace {

using namespace std::chrono_literals;

struct RegistryTest : ::testing::Test {
  // Declared before the registry, which goes on reading it after creation, so the clock is also
  // destroyed after it.
  time::ManualClock clock;
  std::shared_ptr<SessionRegistry> registry = SessionRegistry::create(clock);

  // Registers `id` and returns the outcome with the receiving end of its queue.
  std::pair<RegisterOutcome, OutboundReceiver> connect(std::string_view id, OcppVersion v = OcppVersion::V16) {
    // The caller has to keep `rx` for as long as the session should accept messages; once it is
    // destroyed, sends fail as closed.
    auto [tx, rx] = make_outbound_queue();
    auto outcome = registry->register_session(id, std::move(tx), v);
    return {outcome, std::move(rx)};
  }
};

std::uint64_t connection_of(const RegisterOutcome& o) {
  if (auto* r = std::get_if<Registered>(&o)) return r->connection_id;
  if (auto* r = std::get_if<Replaced>(&o)) return r->connection_id;
  // Ids start at 1, so 0 can stand for an outcome without a connection, such as Debounced.
  return 0;
}

TEST_F(RegistryTest, ConnectionIdsCountFromOneAndDebounceFollowsWholeSeconds) {
  auto [first, rx1] = connect("A");
  auto [second, rx2] = connect("B");
  // One counter serves all stations: "B" gets 2 and does not start again at 1.
  EXPECT_EQ(connection_of(first), 1u);
  EXPECT_EQ(connection_of(second), 2u);

  registry->unregister("A", 1);
  EXPECT_FALSE(registry->is_connected("A"));
  auto [again, rx3] = connect("A");
  ASSERT_TRUE(std::holds_alternative<Debounced>(again));
  // No time has passed since the disconnect, so the full 2 s remain.
  EXPECT_EQ(std::get<Debounced>(again).retry_after_seconds, 2);
  // the refused queue is closed
  EXPECT_TRUE(std::holds_alternative<QueueClosed>(rx3.try_recv()->value));

  clock.advance(1500ms);
  auto [later, rx4] = connect("A");
  ASSERT_TRUE(std::holds_alternative<Debounced>(later));
  // 1.5 s count as one whole second, which leaves 2 - 1 = 1.
  EXPECT_EQ(std::get<Debounced>(later).retry_after_seconds, 1);

  clock.advance(500ms);
  auto [ok, rx5] = connect("A");
  // Exactly 2 s after the disconnect "A" is admitted. The refused attempts at 0 s and 1.5 s did
  // not start the wait again.
  EXPECT_TRUE(std::holds_alternative<Registered>(ok));
  EXPECT_FALSE(registry->has_disconnect_record("A"));
}

// A watcher that sees a station gone and then moves time on (a test's manual clock, say)
// is here a clock that moves on by itself at the first reading taken once "A" is gone.
struct WatchedClock final : time::Clock {
  mutable time::ManualClock inner;
  // Null until the session exists; before that "A" is not connected either, and the first reading
  // would already cause the jump.
  const SessionRegistry* registry = nullptr;
  mutable bool moved = false;
  [[nodiscard]] time::UtcDateTime now() const noexcept override {
    if (registry && !moved && !registry->is_connected("A")) {
      // Limits the jump to one reading.
      moved = true;
      // Longer than the 2 s wait, so a disconnect time taken before the jump no longer holds a
      // reconnect back.
      inner.advance(2500ms);
    }
    return inner.now();
  }
  [[nodiscard]] std::chrono::nanoseconds monotonic() const noexcept override { return inner.monotonic(); }
};

TEST(RegistryDebounceTest, TheDebounceBeginsNoLaterThanTheSessionIsSeenGone) {
  WatchedClock clock;
  auto registry = SessionRegistry::create(clock);
  auto [tx, rx] = make_outbound_queue();
  const auto first = registry->register_session("A", std::move(tx), OcppVersion::V16);
  clock.registry = registry.get();
  // Tests an order inside unregister. If the session vanished before the clock was read, that
  // reading would cause the jump and the disconnect would be recorded 2.5 s late; the reconnect
  // below would then find no time passed and be refused.
  registry->unregister("A", connection_of(first));
  ASSERT_FALSE(registry->is_connected("A"));
  // With the time read first, the clock may not have jumped yet, so the 2.5 s are added by hand.
  if (!clock.moved) clock.inner.advance(2500ms);
  // 2.5 s after the session was seen gone, the debounce is over.
  auto [tx2, rx2] = make_outbound_queue();
  EXPECT_TRUE(std::holds_alternative<Registered>(registry->register_session("A", std::move(tx2), OcppVersion::V16)));
}

TEST_F(RegistryTest, ReplacementClosesTheOldQueueAndOldCleanupLeavesTheNewSession) {
  auto [first, old_rx] = connect("A", OcppVersion::V201);
  // Sets the old session's start apart from the present. "A" is still connected, so no wait
  // applies to the second connect.
  clock.advance(3s);
  auto [second, new_rx] = connect("A");
  ASSERT_TRUE(std::holds_alternative<Replaced>(second));
  const auto& replaced = std::get<Replaced>(second);
  EXPECT_EQ(replaced.old_version, OcppVersion::V201);
  EXPECT_EQ(replaced.old_connection_id, 1u);
  EXPECT_EQ(replaced.old_connected_at, clock.now() - 3s);

  auto closed = old_rx.try_recv();
  ASSERT_TRUE(closed && std::holds_alternative<QueueClosed>(closed->value));
  EXPECT_EQ(std::get<QueueClosed>(closed->value).frame, (CloseFrame{1000, "Evicted by new connection"}));
  // One station with two connections in turn counts once.
  EXPECT_EQ(metrics::gauge(kConnectedStationsGauge).Value(), 1.0);

  // the evicted connection's late cleanup and replies do not reach the new session
  registry->unregister("A", 1);
  EXPECT_TRUE(registry->is_connected("A"));
  // A record left by the late cleanup would make the station wait at its next reconnect.
  EXPECT_FALSE(registry->has_disconnect_record("A"));
  auto stale = registry->send_to_connection("A", 1, "late");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(),
            (SendError{SendError::Kind::StaleConnection, "Connection 1 of charge point A is no longer current"}));
  // Neither the stale text nor a close has reached the new queue.
  EXPECT_FALSE(new_rx.try_recv());
  ASSERT_TRUE(registry->send_to_connection("A", 2, "fresh"));
  EXPECT_EQ(std::get<std::string>(new_rx.try_recv()->value), "fresh");
}

TEST_F(RegistryTest, SendFailuresAndForceUnregister) {
  auto none = registry->send_message("X", "t");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (SendError{SendError::Kind::NotConnected, "Charge point X not connected"}));
  EXPECT_FALSE(registry->get_version("X"));
  // For an unknown id both calls do nothing, and in particular create no session.
  registry->touch("X");
  registry->force_unregister("X");
  EXPECT_TRUE(registry->connected_ids().empty());

  {
    // Destroys the receiver at the end of the block but does not unregister "A". The next send
    // therefore reports Closed, while an unknown station gives NotConnected.
    auto [outcome, rx] = connect("A");
    (void)outcome;
  }  // the writer is gone
  auto gone = registry->send_message("A", "t");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), (SendError{SendError::Kind::Closed, "Failed to send message: channel closed"}));

  auto [b, brx] = connect("B", OcppVersion::V201);
  EXPECT_EQ(registry->get_version("B"), OcppVersion::V201);
  registry->force_unregister("B");
  auto closed = brx.try_recv();
  EXPECT_EQ(std::get<QueueClosed>(closed->value).frame, (CloseFrame{1001, "Server shutting down"}));
  // no disconnect time: an immediate reconnect is admitted
  auto [again, rx2] = connect("B");
  // The clock has not moved, so a recorded disconnect would have given Debounced here.
  EXPECT_TRUE(std::holds_alternative<Registered>(again));
}

TEST_F(RegistryTest, OldDisconnectRecordsArePruned) {
  // Keeps the receivers alive, so that each session ends by unregister and not by a lost writer.
  std::vector<OutboundReceiver> keep;
  for (int i = 0; i < 70; ++i) {
    const std::string id = "P" + std::to_string(i);
    auto [o, rx] = connect(id);
    keep.push_back(std::move(rx));
    registry->unregister(id, connection_of(o));
    // Only P0 becomes older than the 2 s wait; the other 69 disconnects share one later instant.
    // Pruning is not asked for, so it has to happen within the ordinary calls.
    if (i == 0) clock.advance(3s);
  }
  EXPECT_FALSE(registry->has_disconnect_record("P0"));
  EXPECT_TRUE(registry->has_disconnect_record("P69"));
}

}  // namespace
}  // namespace radu::application::charging::session

namespace radu::application::charging::session {
namespace {
TEST(OutboundQueueTest, RecvReportsTheCloseInARaceWithATimer) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::io_context io;
  auto [tx, rx] = make_outbound_queue();
  // Text and close are both waiting before the first read, so the first recv yields the text and
  // the second the close.
  ASSERT_TRUE(tx.send("a"));
  tx.close(CloseFrame{1000, "bye"});
  std::vector<std::size_t> indexes;
  std::string error;
  auto task = [&]() -> boost::asio::awaitable<void> {
    for (int i = 0; i < 2; ++i) {
      // The index names the winner: 0 for recv, 1 for the timer. The timer's 5 s exceed the 1 s
      // the context runs, so a recv that hangs shows up as a missing index.
      auto got = co_await (rx.recv() || async::steady_timers().sleep_for(std::chrono::seconds(5)));
      indexes.push_back(got.index());
    }
  };
  boost::asio::co_spawn(io, task(), [&](std::exception_ptr e) {
    // Turned into text for the check below, since a coroutine's exception otherwise arrives only
    // as a pointer in this handler.
    if (e) try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        error = x.what();
      }
  });
  io.run_for(std::chrono::seconds(1));
  EXPECT_EQ(error, "");
  EXPECT_EQ(indexes, (std::vector<std::size_t>{0, 0}));
}

TEST(OutboundQueueTest, BacklogLimitDropsTheQueueAndCallsTheOverflowOnce) {
  auto [tx, rx] = make_outbound_queue(10);
  std::vector<std::size_t> overflows;
  rx.on_overflow([&](std::size_t bytes) { overflows.push_back(bytes); });
  // 12 bytes pass a limit of 10 because nothing else is waiting.
  ASSERT_TRUE(tx.send(std::string(12, 'a')));  // one text always fits an empty queue
  ASSERT_TRUE(rx.try_recv());                  // taken: the backlog is empty again
  ASSERT_TRUE(tx.send("12345"));
  ASSERT_TRUE(tx.send("67890"));  // exactly at the limit
  // The backlog holds 5 + 5 = 10 bytes, so one more would make 11. The callback gets this total,
  // including the refused text.
  auto refused = tx.send("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (SendError{SendError::Kind::BacklogFull, std::string(kBacklogFullText)}));
  EXPECT_EQ(overflows, (std::vector<std::size_t>{11}));
  // the queue is closed without a frame and holds nothing of the backlog
  auto item = rx.try_recv();
  ASSERT_TRUE(item);
  auto* closed = std::get_if<QueueClosed>(&item->value);
  ASSERT_NE(closed, nullptr);
  EXPECT_FALSE(closed->frame);
  // Only the send that overflowed reports BacklogFull; later ones find a closed channel and do not
  // call the callback again.
  EXPECT_EQ(tx.send("y").error(), (SendError{SendError::Kind::Closed, std::string(kChannelClosedText)}));
  EXPECT_EQ(overflows.size(), 1u);
}
}  // namespace
}  // namespace radu::application::charging::session
