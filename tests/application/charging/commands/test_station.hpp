// A test station for the dispatcher and the command modules: a session in the registry
// whose outbound queue the test reads, and answers that the test hands to the sender as
// the connection's message handling would.
//
//   CommandFixture f;                                  // registry, sender, dispatcher
//   auto rx = f.connect("CP1", OcppVersion::V201);
//   auto result = f.start(f.dispatcher->clear_cache("CP1"));
//   auto call = f.next_call(rx);                       // the CALL that was queued
//   f.answer("CP1", call, R"({"status":"Accepted"})");
//   ASSERT_TRUE(result->has_value());
//
// Everything runs on one io_context driven by the test (`settle` runs what is ready);
// the sender's time-out runs on a manual timer source (`expire`).
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application/charging/commands/dispatcher.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/types/ocpp_frame.hpp"
#include "support/manual_timer.hpp"

namespace radu::application::charging::commands::test {

namespace asio = boost::asio;

class CommandFixture : public ::testing::Test {
 public:
  asio::io_context io;
  radu::test::ManualTimerSource timers{radu::test::ManualTimerSource::Mode::manual};
  time::ManualClock clock;
  std::shared_ptr<session::SessionRegistry> registry = session::SessionRegistry::create();
  std::shared_ptr<CommandSender> sender =
      CommandSender::create(registry, CommandSenderOptions{std::chrono::seconds(30), &timers});
  std::shared_ptr<CommandDispatcher> dispatcher = CommandDispatcher::create(sender, registry, clock);

  session::OutboundReceiver connect(std::string_view id, OcppVersion version) {
    auto [tx, rx] = session::make_outbound_queue();
    registry->register_session(id, std::move(tx), version);
    return std::move(rx);
  }

  // Runs every handler that is ready, without waiting.
  void settle() {
    io.restart();
    while (io.poll() > 0) {
    }
  }

  // Starts `task`; its result lands in the returned slot once it completes.
  template <class T>
  std::shared_ptr<std::optional<T>> start(asio::awaitable<T> task) {
    auto slot = std::make_shared<std::optional<T>>();
    asio::co_spawn(
        io,
        [](asio::awaitable<T> t, std::shared_ptr<std::optional<T>> out) -> asio::awaitable<void> {
          *out = co_await std::move(t);
        }(std::move(task), slot),
        asio::detached);
    settle();
    return slot;
  }

  // The CALL queued on `rx` (fails the test when there is none).
  static types::Call next_call(session::OutboundReceiver& rx) {
    auto item = rx.try_recv();
    EXPECT_TRUE(item && std::holds_alternative<std::string>(item->value)) << "no CALL queued";
    if (!item || !std::holds_alternative<std::string>(item->value)) return {};
    auto frame = types::OcppFrame::parse(std::get<std::string>(item->value));
    EXPECT_TRUE(frame && frame->if_call());
    return frame && frame->if_call() ? *frame->if_call() : types::Call{};
  }
  // The text of the CALL queued on `rx`, as it would go on the wire.
  static std::string next_text(session::OutboundReceiver& rx) {
    auto item = rx.try_recv();
    EXPECT_TRUE(item && std::holds_alternative<std::string>(item->value)) << "no CALL queued";
    if (!item || !std::holds_alternative<std::string>(item->value)) return {};
    return std::get<std::string>(item->value);
  }
  // The next queued CALL, with its payload exactly as written on the wire (member order
  // kept) in `payload_text`.
  struct WireCall {
    types::Call call;
    std::string payload_text;
  };
  static WireCall next_wire_call(session::OutboundReceiver& rx) {
    const std::string text = next_text(rx);
    auto frame = types::OcppFrame::parse(text);
    EXPECT_TRUE(frame && frame->if_call()) << text;
    if (!frame || !frame->if_call()) return {};
    std::string prefix = "[2,";
    json::write_string(frame->if_call()->unique_id, prefix);
    prefix += ',';
    json::write_string(frame->if_call()->action, prefix);
    prefix += ',';
    EXPECT_TRUE(text.starts_with(prefix) && text.ends_with("]")) << text;
    return {*frame->if_call(), text.substr(prefix.size(), text.size() - prefix.size() - 1)};
  }
  static bool nothing_queued(session::OutboundReceiver& rx) { return !rx.try_recv(); }

  // The station's CALLRESULT with `payload` (JSON text) for `call`.
  void answer(std::string_view id, const types::Call& call, std::string_view payload) {
    auto value = json::parse(payload);
    ASSERT_TRUE(value) << payload;
    sender->handle_response(id, call.unique_id, std::move(*value));
    settle();
  }
  void answer_error(std::string_view id, const types::Call& call, std::string code, std::string description) {
    sender->handle_error(id, call.unique_id, std::move(code), std::move(description));
    settle();
  }
  // Lets the sender's time-out pass.
  void expire() {
    timers.advance(std::chrono::seconds(31));
    settle();
  }

  // The current value of `ocpp_commands_total{action=label}`.
  static double commands_total(std::string_view label) {
    return metrics::counter("ocpp_commands_total", {{"action", std::string(label)}}).Value();
  }
};

}  // namespace radu::application::charging::commands::test
