#include "application/charging/commands/command_sender.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>

#include "shared/json/parse.hpp"
#include "shared/log/capture.hpp"
#include "shared/types/ocpp_frame.hpp"
#include "support/manual_timer.hpp"

namespace radu::application::charging::commands {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using session::OutboundReceiver;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct SenderTest : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<session::SessionRegistry> registry = session::SessionRegistry::create();
  // Long enough that only the time-out test sees it pass.
  std::shared_ptr<CommandSender> sender = CommandSender::create(registry, CommandSenderOptions{10s, nullptr});

  OutboundReceiver connect(std::string_view id) {
    auto [tx, rx] = session::make_outbound_queue();
    registry->register_session(id, std::move(tx), session::OcppVersion::V16);
    return std::move(rx);
  }

  // Starts a call; its result lands in `out`.
  static asio::awaitable<void> call(std::shared_ptr<CommandSender> sender, std::string id, std::string action,
                                    json::Value payload, std::optional<CommandReply>* out) {
    *out = co_await sender->send_command(std::move(id), std::move(action), std::move(payload));
  }
  void start(std::string id, std::string action, std::optional<CommandReply>& out,
             json::Value payload = json::Object{}) {
    asio::co_spawn(io, call(sender, std::move(id), std::move(action), std::move(payload), &out), asio::detached);
  }

  // Runs every handler that is ready, without waiting for timers.
  void settle() {
    io.restart();
    while (io.poll() > 0) {
    }
  }

  // The unique id of the next text queued on `rx`.
  static std::string queued_id(OutboundReceiver& rx) {
    auto item = rx.try_recv();
    EXPECT_TRUE(item && std::holds_alternative<std::string>(item->value));
    auto frame = types::OcppFrame::parse(std::get<std::string>(item->value));
    EXPECT_TRUE(frame);
    return frame->unique_id();
  }
};

TEST_F(SenderTest, IdsCountFromOneAndEachReplyCompletesExactlyItsCall) {
  auto rx_a = connect("A");
  auto rx_b = connect("B");
  std::optional<CommandReply> first, second;
  start("A", "ClearCache", first);
  start("B", "Reset", second);
  settle();
  EXPECT_EQ(queued_id(rx_a), "CS-1");
  EXPECT_EQ(queued_id(rx_b), "CS-2");

  // a reply with the right id from the wrong charge point completes nothing
  sender->handle_response("A", "CS-2", json::Value("wrong"));
  sender->handle_response("B", "CS-2", json::Value(nullptr));
  sender->handle_error("A", "CS-1", "NotSupported", "");
  settle();
  ASSERT_TRUE(second && *second);
  EXPECT_TRUE((*second)->is_null());
  ASSERT_TRUE(first && !*first);
  EXPECT_EQ(first->error(), CommandError::call_error("NotSupported", ""));
  EXPECT_EQ(first->error().to_string(), "CallError NotSupported: ");
  EXPECT_EQ(sender->pending_count(), 0u);
}

TEST_F(SenderTest, NoReplyTimesOutAndNoSessionFailsAtOnce) {
  sender = CommandSender::create(registry, CommandSenderOptions{50ms, nullptr});
  auto rx = connect("A");
  std::optional<CommandReply> timed, refused;
  log::Capture capture(log::Level::info, std::string(kLogTarget));
  start("A", "ClearCache", timed);
  start("Z", "ClearCache", refused);
  settle();
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error().to_string(), "Charge point not connected: Charge point Z not connected");
  // Both calls were logged as sent, the refused one too, and nothing warned of it.
  EXPECT_THAT(capture.lines(),
              ElementsAre(HasSubstr("Sending command charge_point_id=A action=ClearCache message_id=CS-1"),
                          HasSubstr("Sending command charge_point_id=Z action=ClearCache message_id=CS-2")));
  EXPECT_FALSE(timed);
  io.restart();
  io.run_for(300ms);
  ASSERT_TRUE(timed && !*timed);
  EXPECT_EQ(timed->error().to_string(), "Response timeout");
  EXPECT_EQ(sender->pending_count(), 0u);
  // the ids were used up by both calls
  EXPECT_EQ(queued_id(rx), "CS-1");
  std::optional<CommandReply> third;
  start("A", "Reset", third);
  settle();
  EXPECT_EQ(queued_id(rx), "CS-3");
  sender->handle_response("A", "CS-3", json::Value(nullptr));
  settle();
  EXPECT_TRUE(third && *third);
}

TEST_F(SenderTest, CleanupFailsOnlyTheCallsOfItsOwnConnection) {
  auto old_rx = connect("A");  // connection 1
  std::optional<CommandReply> old_call, new_call;
  start("A", "ClearCache", old_call);
  settle();
  auto new_rx = connect("A");  // connection 2 replaces it
  start("A", "Reset", new_call);
  settle();

  EXPECT_FALSE(new_rx.try_recv());  // it waits for the old call's end
  EXPECT_EQ(sender->remove_pending("A", 1), 1u);
  settle();
  ASSERT_TRUE(old_call && !*old_call);
  EXPECT_EQ(old_call->error().to_string(), "Invalid response: Channel closed");
  EXPECT_FALSE(new_call);
  EXPECT_EQ(queued_id(new_rx), "CS-2");  // then goes out on its own connection
  sender->handle_response("A", "CS-2", json::Object{});
  settle();
  ASSERT_TRUE(new_call && *new_call);
}

// One CALL at a time per charge point, in request order; the others wait, at most
// `max_waiting` of them; other charge points are not held up.
TEST_F(SenderTest, CallsToOneChargePointWaitTheirTurnAndTheLineIsBounded) {
  sender = CommandSender::create(registry, CommandSenderOptions{10s, nullptr, 2});
  auto rx_a = connect("A");
  auto rx_b = connect("B");
  std::optional<CommandReply> a1, a2, a3, a4, b1;
  start("A", "ClearCache", a1);
  settle();
  start("A", "Reset", a2);
  settle();
  start("A", "UnlockConnector", a3);
  settle();
  start("A", "TriggerMessage", a4);
  start("B", "ClearCache", b1);
  settle();
  ASSERT_TRUE(a4 && !*a4);
  EXPECT_EQ(a4->error(), CommandError::busy("Charge point A is busy: 2 commands waiting"));
  EXPECT_EQ(a4->error().to_string(), "Charge point A is busy: 2 commands waiting");
  EXPECT_EQ(queued_id(rx_b), "CS-5");  // the refused call used up CS-4
  EXPECT_EQ(queued_id(rx_a), "CS-1");
  EXPECT_FALSE(rx_a.try_recv());
  EXPECT_EQ(sender->waiting_count("A"), 2u);
  EXPECT_EQ(sender->pending_count(), 2u);

  // Each end, whatever it is, lets the next one go.
  sender->handle_error("A", "CS-1", "NotSupported", "");
  settle();
  EXPECT_TRUE(a1 && !*a1);
  EXPECT_EQ(queued_id(rx_a), "CS-2");
  EXPECT_FALSE(rx_a.try_recv());
  sender->handle_response("A", "CS-2", json::Value(nullptr));
  settle();
  EXPECT_TRUE(a2 && *a2);
  EXPECT_EQ(queued_id(rx_a), "CS-3");
  EXPECT_FALSE(a3);
  sender->handle_response("A", "CS-3", json::Value(nullptr));
  sender->handle_response("B", "CS-5", json::Value(nullptr));
  settle();
  EXPECT_TRUE(a3 && *a3);
  EXPECT_TRUE(b1 && *b1);
  EXPECT_EQ(sender->waiting_count("A"), 0u);
  EXPECT_EQ(sender->pending_count(), 0u);
}

// Time moves only when the test says so.
struct ManualSenderTest : SenderTest {
  radu::test::ManualTimerSource timers{radu::test::ManualTimerSource::Mode::manual};
  ManualSenderTest() { sender = CommandSender::create(registry, CommandSenderOptions{30s, &timers}); }
  void advance(std::chrono::seconds by) {
    timers.advance(by);
    settle();
  }
};

// A call written late still has its whole 30 s for the answer, counted from the write.
TEST_F(ManualSenderTest, AWrittenCallHasItsWholeTimeFromTheWrite) {
  auto rx = connect("A");
  std::optional<CommandReply> a1, a2, a3;
  start("A", "ClearCache", a1);
  start("A", "Reset", a2);
  settle();
  EXPECT_EQ(queued_id(rx), "CS-1");
  EXPECT_FALSE(rx.try_recv());
  advance(20s);
  sender->handle_response("A", "CS-1", json::Value(nullptr));
  settle();
  EXPECT_TRUE(a1 && *a1);
  EXPECT_EQ(queued_id(rx), "CS-2");  // written 20 s after its request
  advance(29s);
  EXPECT_FALSE(a2) << "timed out before 30 s from its write";
  sender->handle_response("A", "CS-2", json::Value("late but in time"));
  settle();
  ASSERT_TRUE(a2 && *a2);
  EXPECT_EQ(**a2, json::Value("late but in time"));

  // One never answered times out 30 s after its write.
  start("A", "UnlockConnector", a3);
  settle();
  EXPECT_EQ(queued_id(rx), "CS-3");
  advance(29s);
  EXPECT_FALSE(a3);
  advance(1s);
  ASSERT_TRUE(a3 && !*a3);
  EXPECT_EQ(a3->error(), CommandError::timeout());
  EXPECT_EQ(sender->pending_count(), 0u);
}

// A silent station: the call behind the one it holds is written only when that one times
// out, and a call whose turn has not come within 30 s of its request is never sent.
TEST_F(ManualSenderTest, AWaitingCallIsNeverSentPastItsWaitBound) {
  auto rx = connect("A");
  std::optional<CommandReply> a1, a2, a3, b1, b2;
  start("A", "ClearCache", a1);
  settle();
  EXPECT_EQ(queued_id(rx), "CS-1");
  advance(10s);
  start("A", "Reset", a2);
  settle();
  start("A", "UnlockConnector", a3);
  settle();
  EXPECT_EQ(sender->waiting_count("A"), 2u);

  advance(20s);  // 30 s after the first write
  ASSERT_TRUE(a1 && !*a1);
  EXPECT_EQ(a1->error(), CommandError::timeout());
  EXPECT_EQ(queued_id(rx), "CS-2");  // only now, and only this one
  EXPECT_FALSE(rx.try_recv());

  advance(10s);  // 30 s after the later requests
  ASSERT_TRUE(a3 && !*a3);
  EXPECT_EQ(a3->error(), CommandError::not_taken("Charge point A did not take the command: 2 commands before it"));
  EXPECT_EQ(a3->error().to_string(), "Charge point A did not take the command: 2 commands before it");
  EXPECT_FALSE(a2) << "the written call keeps its own 30 s";
  EXPECT_FALSE(rx.try_recv());

  advance(20s);  // 30 s after the second write
  ASSERT_TRUE(a2 && !*a2);
  EXPECT_EQ(a2->error(), CommandError::timeout());
  EXPECT_FALSE(rx.try_recv());
  EXPECT_EQ(sender->pending_count(), 0u);
  EXPECT_EQ(sender->waiting_count("A"), 0u);

  // A turn that comes as the wait bound passes is not used.
  auto rx_b = connect("B");
  start("B", "ClearCache", b1);
  start("B", "Reset", b2);
  settle();
  EXPECT_EQ(queued_id(rx_b), "CS-4");
  advance(30s);
  ASSERT_TRUE(b1 && b2);
  EXPECT_EQ(b1->error(), CommandError::timeout());
  EXPECT_EQ(b2->error().to_string(), "Charge point B did not take the command: 1 commands before it");
  EXPECT_FALSE(rx_b.try_recv());
}

// The texts of calls waiting behind another count against one budget across all charge
// points; a call that would wait beyond it is refused at once, while a call to a charge
// point with nothing in flight is written at once.
TEST_F(ManualSenderTest, WaitingCallsStayWithinTheByteBudget) {
  sender = CommandSender::create(registry, CommandSenderOptions{30s, &timers, 32, 30s, 1000});
  auto rx_a = connect("A");
  auto rx_b = connect("B");
  const json::Value payload = json::Object{{"data", json::Value(std::string(300, 'x'))}};
  const std::size_t size =
      types::OcppFrame(types::Call{"CS-2", "DataTransfer", payload}).to_json().size();  // ids of one length
  ASSERT_GT(3 * size, 1000u);
  ASSERT_LE(2 * size, 1000u);
  std::optional<CommandReply> a[4], b1, b2, b3;
  for (auto& slot : a) {
    start("A", "DataTransfer", slot, payload);
    settle();
  }
  ASSERT_TRUE(a[3] && !*a[3]);
  EXPECT_EQ(a[3]->error(), CommandError::busy(budget_full_text(1000)));
  EXPECT_EQ(a[3]->error().to_string(),
            "Commands waiting to be sent already hold 1000 bytes, the most allowed: try again later");
  EXPECT_EQ(sender->waiting_bytes(), 2 * size);  // the written call is not counted
  start("B", "DataTransfer", b1, payload);        // B's line is idle: written at once
  settle();
  EXPECT_EQ(queued_id(rx_b), "CS-5");
  start("B", "DataTransfer", b2, payload);  // it would wait: refused
  settle();
  ASSERT_TRUE(b2 && !*b2);
  EXPECT_EQ(b2->error().kind(), CommandError::Kind::Busy);

  // A's first answer lets its second be written, which gives its bytes back.
  EXPECT_EQ(queued_id(rx_a), "CS-1");
  sender->handle_response("A", "CS-1", json::Object{});
  settle();
  EXPECT_EQ(queued_id(rx_a), "CS-2");
  EXPECT_EQ(sender->waiting_bytes(), size);
  start("B", "DataTransfer", b3, payload);
  settle();
  EXPECT_FALSE(b3);
  EXPECT_EQ(sender->waiting_bytes(), 2 * size);
  // However they end, waiting calls give their bytes back.
  EXPECT_EQ(sender->remove_pending("A", 1), 2u);
  settle();
  EXPECT_EQ(sender->waiting_bytes(), size);
  advance(30s);
  EXPECT_TRUE(b1 && b3);
  EXPECT_EQ(b3->error().kind(), CommandError::Kind::NotTaken);
  EXPECT_EQ(sender->waiting_bytes(), 0u);
}

TEST(CommandErrorTest, DisplayAndDebugForms) {
  struct Case {
    CommandError error;
    std::string display;
    std::string debug;
  };
  const Case cases[] = {
      {CommandError::not_connected("x"), "Charge point not connected: x", "NotConnected(\"x\")"},
      {CommandError::send_failed("y"), "Failed to send: y", "SendFailed(\"y\")"},
      {CommandError::timeout(), "Response timeout", "Timeout"},
      {CommandError::invalid_response("q\""), "Invalid response: q\"", "InvalidResponse(\"q\\\"\")"},
      {CommandError::call_error("C", "d"), "CallError C: d", "CallError { code: \"C\", description: \"d\" }"},
      {CommandError::call_error("", "d"), "CallError without a code: d", "CallError { code: \"\", description: \"d\" }"},
      {CommandError::call_error("", ""), "CallError without a code", "CallError { code: \"\", description: \"\" }"},
      {CommandError::unsupported_version("v"), "Unsupported version: v", "UnsupportedVersion(\"v\")"},
      {CommandError::invalid_request("r"), "r", "InvalidRequest(\"r\")"},
      {CommandError::busy("b"), "b", "Busy(\"b\")"},
      {CommandError::not_taken("n"), "n", "NotTaken(\"n\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

}  // namespace
}  // namespace radu::application::charging::commands
