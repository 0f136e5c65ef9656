#pragma once
// One station's message handling, of either OCPP version, over the charge point service
// on a temporary database (ServiceTest): the handler under test, a command channel that
// records what the handler sends and what answers reach it, and a subscriber of the event
// bus opened before the first message.
//
//   class V16HandlerTest : public HandlerTest<OcppV16Handler> {
//     std::unique_ptr<OcppV16Handler> make_handler() override { ... bus_, channel_ ... }
//   };
//   EXPECT_EQ(call("Heartbeat", "{}"), R"([3,"m1",{...}])");
//   EXPECT_EQ(event_types(1), (std::vector<std::string>{"heartbeat_received"}));

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/charging/handlers/core/context.hpp"
#include "application/charging/services/service_fixture.hpp"  // tests/ include root
#include "application/events/event_bus.hpp"
#include "shared/json/write.hpp"

namespace radu::application::charging::handlers::testing {

// Records each command as "<cp> <action> <payload>" and answers it with {}; records each
// answer from the station as "<cp> <id> <payload>" or "<cp> <id> <code> [<description>]".
// The lists are written under `mutex` (the handler may send from a task of its own).
class RecordingChannel final : public core::CommandChannel {
 public:
  boost::asio::awaitable<std::expected<json::Value, commands::CommandError>> send_command(
      std::string cp, std::string action, json::Value payload) override {
    {
      std::lock_guard lock(mutex);
      sent.push_back(cp + " " + action + " " + json::to_string(payload));
    }
    co_return json::Value(json::Object{});
  }
  void handle_response(std::string_view cp, std::string_view id, json::Value payload) override {
    std::lock_guard lock(mutex);
    answers.push_back(std::string(cp) + " " + std::string(id) + " " + json::to_string(payload));
  }
  void handle_error(std::string_view cp, std::string_view id, std::string code, std::string description) override {
    std::lock_guard lock(mutex);
    answers.push_back(std::string(cp) + " " + std::string(id) + " " + code + " [" + description + "]");
  }
  std::mutex mutex;
  std::vector<std::string> sent;
  std::vector<std::string> answers;
};

// `Handler` has `awaitable<optional<string>> handle_message(string_view)`.
template <class Handler>
class HandlerTest : public services::testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    bus_ = application::events::EventBus::create();
    channel_ = std::make_shared<RecordingChannel>();
    handler_ = make_handler();
    sub_.emplace(bus_->subscribe());
  }
  void TearDown() override {
    sub_.reset();
    handler_.reset();
    ServiceTest::TearDown();
  }

  // The handler of one station, built on `bus_`, `channel_` and the service fixture.
  virtual std::unique_ptr<Handler> make_handler() = 0;

  // The handler's reply to one frame (none for an answer frame or what cannot be read).
  std::optional<std::string> send(const std::string& text) { return await(handler_->handle_message(text)); }
  // The reply to the CALL `action` with id "m1".
  std::string call(const std::string& action, const std::string& payload) {
    return send("[2,\"m1\",\"" + action + "\"," + payload + "]").value_or("<none>");
  }

  // The next `n` events on the bus (fewer when the bus closes).
  std::vector<domain::events::Event> events(int n) {
    std::vector<domain::events::Event> out;
    auto drain = [&]() -> boost::asio::awaitable<void> {
      for (int i = 0; i < n; ++i) {
        auto e = co_await sub_->recv();
        if (!e) break;
        out.push_back(e->event);
      }
    };
    await(drain());
    return out;
  }
  // The types of the next `n` events.
  std::vector<std::string> event_types(int n) {
    std::vector<std::string> types;
    for (const auto& e : events(n)) types.emplace_back(e.event_type());
    return types;
  }

  std::shared_ptr<application::events::EventBus> bus_;
  std::shared_ptr<RecordingChannel> channel_;
  std::unique_ptr<Handler> handler_;
  std::optional<application::events::EventSubscriber> sub_;
};

}  // namespace radu::application::charging::handlers::testing
