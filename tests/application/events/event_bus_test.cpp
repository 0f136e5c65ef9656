// The event bus: metrics and log lines of publishing, delivery order, lag, close.
#include "application/events/event_bus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "shared/log/capture.hpp"
#include "shared/metrics/metrics.hpp"
#include "support/async_util.hpp"

namespace radu::application::events {
namespace {

namespace asio = boost::asio;
namespace de = domain::events;
using namespace boost::asio::experimental::awaitable_operators;

// A fixed instant, so timestamps can be compared exactly.
const de::UtcDateTime kT0 = de::UtcDateTime::from_unix(1714557600);

// The counters belong to the process and not to a bus, so tests compare values before and after.
double counter_value(std::string_view name, std::string label, std::string value) {
  return metrics::counter(name, {{std::move(label), std::move(value)}}).Value();
}

// A bus with a manual clock and ids "ev-1", "ev-2", ...
struct TestBus {
  time::ManualClock clock{kT0};
  // Shared with the id function, which holds its own reference and so does not depend on this
  // struct staying alive.
  std::shared_ptr<std::atomic<int>> next = std::make_shared<std::atomic<int>>(0);
  // Increments before use, so the first id is "ev-1". `clock` has to be declared earlier, as the
  // bus reads it at each publish.
  std::shared_ptr<EventBus> bus = EventBus::create(clock, [n = next] { return "ev-" + std::to_string(++*n); });
};

de::TransactionStarted started(std::int32_t id, std::string cp = "CP1") {
  // The event's own time stays kT0 whatever the bus clock says, which lets tests tell it from the
  // publication time.
  return de::TransactionStarted{std::move(cp), 1, id, "TAG", 0, kT0, std::nullopt};
}

std::int32_t transaction_id(const DomainEvent& e) {
  const auto* s = e.event.get_if<de::TransactionStarted>();
  // -1 marks any other kind of event; the tests publish no negative transaction id.
  return s ? s->transaction_id : -1;
}

TEST(EventBus, PublishingCountsEveryEventWithOrWithoutSubscribers) {
  struct Case {
    Event event;
    std::string type;
    // Empty for events that must leave the transaction counter alone.
    std::optional<std::string> transaction_status;
    // The field as the log shows it: Some("...") with inner quotes escaped, or None without a
    // charge point.
    std::string charge_point_debug;
  };
  const std::vector<Case> cases = {
      {started(1), "transaction_started", "started", R"(Some("CP1"))"},
      {de::TransactionStopped{"CP \"2\"", 1, std::nullopt, 0, 0, 0, "UZS", std::nullopt, kT0, std::nullopt},
       "transaction_stopped", "stopped", R"(Some("CP \"2\""))"},
      {de::TransactionBilled{"CP1", 1, 0, 0, 0, 0, 0, 0, "UZS", kT0, std::nullopt}, "transaction_billed", "billed",
       R"(Some("CP1"))"},
      {de::MeterValuesReceived{"CP1", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kT0,
                               std::nullopt},
       "meter_values_received", std::nullopt, R"(Some("CP1"))"},
      {de::Error{std::nullopt, "internal", "boom", kT0}, "error", std::nullopt, "None"},
  };
  const std::vector<std::string> statuses = {"started", "stopped", "billed"};

  TestBus t;
  for (bool with_subscriber : {false, true}) {
    // Lives for one round of the outer loop. It never reads, which must not hold up publishing.
    std::optional<EventSubscriber> sub;
    if (with_subscriber) sub.emplace(t.bus->subscribe());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.type + (with_subscriber ? " with a subscriber" : " without subscribers"));
      // Each status is read, not just the expected one, so a count under a wrong label is noticed.
      std::map<std::string, double> before;
      for (const auto& s : statuses) before[s] = counter_value(kTransactionsTotalMetric, "status", s);
      const double events_before = counter_value(kEventsTotalMetric, "type", c.type);

      // Opened after subscribing, so the subscriber's own log line is not among the events counted
      // below.
      log::Capture capture(log::Level::trace, std::string(kLogTarget));
      t.bus->publish(c.event);

      EXPECT_EQ(counter_value(kEventsTotalMetric, "type", c.type), events_before + 1);
      for (const auto& s : statuses) {
        // An empty optional equals none of the statuses, so each of them must then stay unchanged.
        EXPECT_EQ(counter_value(kTransactionsTotalMetric, "status", s), before[s] + (c.transaction_status == s ? 1 : 0))
            << s;
      }
      auto events = capture.events();
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].level, log::Level::debug);
      EXPECT_EQ(events[0].message, with_subscriber ? kLogEventPublished : kLogEventPublishedNoSubscribers);
      EXPECT_EQ(events[0].field("event_type"), c.type);
      EXPECT_EQ(events[0].field("charge_point_id"), c.charge_point_debug);
      // Without subscribers the field is absent and not "0".
      EXPECT_EQ(events[0].field("subscribers"), with_subscriber ? std::optional<std::string>("1") : std::nullopt);
    }
  }
  const std::string text = metrics::render_text();
  EXPECT_NE(text.find(R"(ocpp_events_total{type="transaction_billed"})"), std::string::npos);
  EXPECT_NE(text.find(R"(ocpp_transactions_total{status="billed"})"), std::string::npos);
}

TEST(EventBus, SubscribersReceiveOnlyLaterEventsWithIdAndPublicationTime) {
  TestBus t;
  t.bus->publish(started(1));  // nobody listens: dropped, not kept
  log::Capture capture(log::Level::info, std::string(kLogTarget));
  auto a = t.bus->subscribe();
  t.clock.advance(std::chrono::milliseconds(1500));
  t.bus->publish(started(2));
  // Joins between events 2 and 3, so `b` starts at 3 while `a` starts at 2.
  auto b = t.bus->subscribe();
  EXPECT_EQ(t.bus->subscriber_count(), 2u);
  t.bus->publish(started(3));
  t.bus->publish(started(4));

  asio::io_context io;
  std::vector<DomainEvent> got_a, got_b;
  for (int i = 0; i < 3; ++i) got_a.push_back(*test::run(io, a.recv()));
  for (int i = 0; i < 2; ++i) got_b.push_back(*test::run(io, b.recv()));
  ASSERT_EQ(got_a.size(), 3u);
  EXPECT_EQ(transaction_id(got_a[0]), 2);
  // The dropped first event used up "ev-1": an id is drawn even when nobody listens.
  EXPECT_EQ(got_a[0].id, "ev-2");
  EXPECT_EQ(got_a[0].timestamp, kT0 + std::chrono::milliseconds(1500));
  // The envelope carries the bus time, 1.5 s later; the time inside the event is not rewritten.
  EXPECT_EQ(got_a[0].event.get_if<de::TransactionStarted>()->timestamp, kT0);
  EXPECT_EQ(transaction_id(got_b[0]), 3);
  EXPECT_EQ(got_a[1], got_b[0]);  // the same event, same id, to each subscriber
  EXPECT_EQ(got_a[2], got_b[1]);

  {
    // The subscription moves to `moved` and ends with this block, so the count falls by one, from
    // 2 to 1.
    auto moved = std::move(b);  // a moved-from subscriber releases nothing
  }
  EXPECT_EQ(t.bus->subscriber_count(), 1u);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "INFO kovalta_radu::application::events::event_bus: New event subscriber total=1",
                                 "INFO kovalta_radu::application::events::event_bus: New event subscriber total=2",
                                 "INFO kovalta_radu::application::events::event_bus: Event subscriber disconnected "
                                 "remaining=1"}));
}

TEST(EventBus, ASubscriberThatReadsNothingIsToldWhatItMissedThenGetsTheNewest) {
  TestBus t;
  auto sub = t.bus->subscribe();
  auto keeping_up = t.bus->subscribe();  // reads each event as it comes: loses nothing
  asio::io_context io;
  log::Capture capture(log::Level::warn, std::string(kLogTarget));
  // The bus keeps 1024 events for a slow reader, so 1030 push out the oldest 6, numbers 0 to 5.
  for (int i = 0; i < 1030; ++i) {
    t.bus->publish(started(i));
    ASSERT_EQ(transaction_id(*test::run(io, keeping_up.recv())), i);
  }
  // Lag is reported when the slow subscriber reads, not when events are pushed out, so there is no
  // warning yet.
  EXPECT_EQ(capture.size(), 0u);

  std::vector<std::int32_t> ids;
  for (int i = 0; i < 1024; ++i) {
    // The first recv logs the loss and still returns an event, number 6, so the caller needs no
    // special case for lag.
    auto e = test::run(io, sub.recv());
    ASSERT_TRUE(e.has_value());
    ids.push_back(transaction_id(*e));
  }
  EXPECT_EQ(
      capture.lines(),
      (std::vector<std::string>{"WARN kovalta_radu::application::events::event_bus: Subscriber lagged missed=6"}));
  // Numbers 6 to 1029, without a gap.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(ids[static_cast<std::size_t>(i)], i + 6);
  // Nothing is left over, and the subscriber goes on with what comes next.
  t.bus->publish(started(5000));
  EXPECT_EQ(transaction_id(*test::run(io, sub.recv())), 5000);
  EXPECT_EQ(capture.size(), 1u);
}

TEST(EventBus, ConcurrentPublishersKeepTheirOrderInOneCommonOrder) {
  TestBus t;
  auto a = t.bus->subscribe();
  auto b = t.bus->subscribe();
  // 4 * 200 = 800 stays below 1024, so neither subscriber can lag although reading starts only
  // after all publishing.
  constexpr int kThreads = 4, kPerThread = 200;  // fewer than the capacity in total
  std::vector<std::thread> publishers;
  for (int p = 0; p < kThreads; ++p) {
    // `p` is captured by value because the loop changes it while the threads run.
    publishers.emplace_back([&, p] {
      for (int i = 0; i < kPerThread; ++i) t.bus->publish(started(i, "CP" + std::to_string(p)));
    });
  }
  for (auto& th : publishers) th.join();

  asio::io_context io;
  std::vector<DomainEvent> from_a, from_b;
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    from_a.push_back(*test::run(io, a.recv()));
    from_b.push_back(*test::run(io, b.recv()));
  }
  // The threads may interleave in any way, but both subscribers must see the same interleaving.
  EXPECT_EQ(from_a, from_b);
  std::map<std::string, std::int32_t> next;
  std::set<std::string> ids;
  for (const auto& e : from_a) {
    const auto& s = *e.event.get_if<de::TransactionStarted>();
    // Each charge point belongs to one thread, and a new map entry starts at 0. Its events must
    // therefore arrive as 0, 1, 2 and so on, whatever comes between them.
    EXPECT_EQ(s.transaction_id, next[s.charge_point_id]++) << s.charge_point_id;
    ids.insert(e.id);
  }
  // The set drops duplicates, so equal sizes mean that no id was given out twice.
  EXPECT_EQ(ids.size(), from_a.size());
}

TEST(EventBus, RecvWaitsForTheNextEventAndAnAbandonedWaitLosesNothing) {
  TestBus t;
  auto sub = t.bus->subscribe();
  asio::io_context io;

  // The timer wins the race; the event published afterwards is not lost.
  auto first = test::run(io, [&]() -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
    // When the timer completes, `||` cancels the waiting recv. That must leave the subscriber's
    // place in the stream unchanged, or event 7 would be skipped.
    auto r = co_await (sub.recv() || timer.async_wait(asio::use_awaitable));
    // Index 0 would mean that recv had won, which cannot happen while nothing is published.
    co_return r.index() == 0;
  }());
  EXPECT_FALSE(first);
  t.bus->publish(started(7));
  EXPECT_EQ(transaction_id(*test::run(io, sub.recv())), 7);

  // A waiting recv is woken by a publish from another thread.
  auto waiting = test::park(io, sub.recv());
  std::thread publisher([&] { t.bus->publish(started(8)); });
  ASSERT_TRUE(test::run_until(io, [&] { return test::ready(waiting); }));
  publisher.join();
  auto woken = waiting.get();
  ASSERT_TRUE(woken.has_value());
  EXPECT_EQ(transaction_id(*woken), 8);
}

TEST(EventBus, SubscribersDrainWhatIsRetainedThenSeeTheBusClosed) {
  // Held by pointer so that the test can destroy the bus while the subscriber lives on.
  auto t = std::make_unique<TestBus>();
  auto sub = t->bus->subscribe();
  t->bus->publish(started(1));
  t->bus->publish(started(2));
  // Both events are still unread. The subscriber does not keep the bus open, but it can still read
  // what was stored.
  t.reset();  // the last holder of the bus lets go

  asio::io_context io;
  EXPECT_EQ(transaction_id(*test::run(io, sub.recv())), 1);
  EXPECT_EQ(transaction_id(*test::run(io, sub.recv())), 2);
  // An empty result means closed, and comes only after the stored events have been read.
  EXPECT_FALSE(test::run(io, sub.recv()).has_value());
}

TEST(EventBus, DefaultBusUsesRandomVersion4Ids) {
  auto bus = EventBus::create();
  auto sub = bus->subscribe();
  bus->publish(started(1));
  bus->publish(started(1));
  asio::io_context io;
  auto a = *test::run(io, sub.recv());
  auto b = *test::run(io, sub.recv());
  // Version 4 UUIDs have a fixed 4 at the start of the third group and one of 8, 9, a or b at the
  // start of the fourth.
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a.id, uuid_v4)) << a.id;
  EXPECT_TRUE(std::regex_match(b.id, uuid_v4)) << b.id;
  EXPECT_NE(a.id, b.id);
  // Only the envelopes differ; the same event published twice stays equal in content.
  EXPECT_EQ(a.event, b.event);
}

TEST(EventBus, BatchesAreSharedWithTheirTextWrittenOnceAndLagsSkipped) {
  TestBus t;
  auto a = t.bus->subscribe();
  auto b = t.bus->subscribe();
  log::Capture capture(log::Level::warn, std::string(kLogTarget));
  // Again 6 more than the 1024 kept, so both subscribers have lost numbers 0 to 5.
  for (int i = 0; i < 1030; ++i) t.bus->publish(started(i));

  std::vector<SharedEvent> got_a;
  std::vector<SharedEvent> got_b;
  EXPECT_TRUE(a.ready());
  EXPECT_TRUE(a.try_recv_batch(got_a, 1000));  // at most the number asked for
  // Batches are appended: 1000 from the first call and the remaining 24 from this one.
  EXPECT_TRUE(a.try_recv_batch(got_a, 1000));
  // Asking for more than is there takes the 1024 available and does not wait for the rest.
  EXPECT_TRUE(b.try_recv_batch(got_b, 2000));
  EXPECT_FALSE(a.ready());
  ASSERT_EQ(got_a.size(), 1024u);
  ASSERT_EQ(got_b.size(), 1024u);
  // One warning for each subscriber; the second batch of `a` does not repeat it.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>(
                                 2, "WARN kovalta_radu::application::events::event_bus: Subscriber lagged missed=6")));
  for (std::size_t i = 0; i < got_a.size(); ++i) {
    ASSERT_EQ(transaction_id(got_a[i]->event), static_cast<std::int32_t>(i + 6));
    ASSERT_EQ(got_a[i], got_b[i]);  // one stored event, not a copy per subscriber
    // The stored text has to match what serializing the event gives.
    ASSERT_EQ(got_a[i]->json, de::to_json_text(got_a[i]->event));
  }
}

TEST(EventBus, WaitingForABatchWakesOnPublishAndEndsWhenTheBusCloses) {
  auto t = std::make_unique<TestBus>();
  auto sub = t->bus->subscribe();
  asio::io_context io;
  std::vector<SharedEvent> got;
  auto waited = [&]() -> asio::awaitable<bool> {
    // wait() only says that something can be read and takes nothing; the batch call does the
    // taking. False can come from either step, so `got` has to be looked at even then.
    if (!co_await sub.wait()) co_return false;
    co_return sub.try_recv_batch(got, 16);
  };
  auto waiting = test::park(io, waited());
  std::thread publisher([&] { t->bus->publish(started(7)); });
  ASSERT_TRUE(test::run_until(io, [&] { return test::ready(waiting); }));
  publisher.join();
  EXPECT_TRUE(waiting.get());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(transaction_id(got[0]->event), 7);

  // Left unread when the bus is destroyed on the next line.
  t->bus->publish(started(8));
  t.reset();
  // Batches are appended, so event 7 would otherwise still be counted.
  got.clear();
  // False although an event arrives: the batch call hands over event 8 and reports the close in
  // the same step. A reader that stopped at false without handling the batch would lose the last
  // events.
  EXPECT_FALSE(test::run(io, waited()));  // the retained event, then the close
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(transaction_id(got[0]->event), 8);
}

}  // namespace
}  // namespace radu::application::events
