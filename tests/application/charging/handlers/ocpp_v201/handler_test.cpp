// The OCPP 2.0.1 handling over real repositories on a temporary database: frame repair,
// the CALLERRORs OCPP-J requires, and the station messages with their stored rows and
// events.
#include "application/charging/handlers/ocpp_v201/handler.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "application/charging/services/service_fixture.hpp"  // tests/ include root
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"
#include "shared/log/capture.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {
namespace {

using services::testing::ServiceTest;

class FakeChannel final : public CommandChannel {
 public:
  boost::asio::awaitable<std::expected<json::Value, std::string>> send_command(std::string cp, std::string action,
                                                                               json::Value payload) override {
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

class V201HandlerTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    bus_ = application::events::EventBus::create();
    channel_ = std::make_shared<FakeChannel>();
    auto state = std::make_shared<OcppV201HandlerState>();
    state->charge_point_id = "CP201";
    state->service = service_;
    state->repositories = provider_;
    state->commands = channel_;
    state->events = bus_;
    state->reports = services::DeviceReportStore::create(*clock_);
    state->timers = &timers_;
    handler_ = std::make_unique<OcppV201Handler>(state);
    sub_.emplace(bus_->subscribe());
  }
  void TearDown() override {
    sub_.reset();
    handler_.reset();
    ServiceTest::TearDown();
  }
  std::optional<std::string> send(const std::string& text) { return await(handler_->handle_message(text)); }
  std::string call(const std::string& action, const std::string& payload) {
    return send("[2,\"m1\",\"" + action + "\"," + payload + "]").value_or("<none>");
  }
  std::vector<std::string> event_types(int n) {
    std::vector<std::string> types;
    auto drain = [&]() -> boost::asio::awaitable<void> {
      for (int i = 0; i < n; ++i) {
        auto e = co_await sub_->recv();
        if (!e) break;
        types.emplace_back(e->event.event_type());
      }
    };
    await(drain());
    return types;
  }
  std::shared_ptr<application::events::EventBus> bus_;
  std::shared_ptr<FakeChannel> channel_;
  std::unique_ptr<OcppV201Handler> handler_;
  std::optional<application::events::EventSubscriber> sub_;
};

TEST_F(V201HandlerTest, RepairsShortAnswerFramesAndDropsWhatCannotBeRead) {
  log::Capture capture(log::Level::warn, std::string(kHandlerTarget));
  EXPECT_EQ(send(R"([3,"CS-1"])"), std::nullopt);
  EXPECT_EQ(send(R"([3,"CS-4",null])"), std::nullopt);  // a well-formed frame: passed on as it is
  EXPECT_EQ(send(R"([4,"CS-7"])"), std::nullopt);
  EXPECT_EQ(send(R"([4,"CS-3","GenericError"])"), std::nullopt);
  EXPECT_EQ(send(R"([4,"CS-5","GenericError","boom",{"x":1}])"), std::nullopt);
  EXPECT_EQ(channel_->answers, (std::vector<std::string>{"CP201 CS-1 {}", "CP201 CS-4 null",
                                                         "CP201 CS-7 NotImplemented []",
                                                         "CP201 CS-3 GenericError []",
                                                         "CP201 CS-5 GenericError [boom]"}));
  EXPECT_EQ(capture.find("V201 sanitizer: CallError missing errorCode for \"CS-7\", defaulting to NotImplemented")
                .size(),
            1u);
  for (const char* bad : {R"([2,"x","Heartbeat"])", "[5,\"x\",{}]", "{}", "[]", R"(["2","x","Heartbeat",{}])",
                          "not json"}) {
    log::Capture one(log::Level::warn, std::string(kHandlerTarget));
    EXPECT_EQ(send(bad), std::nullopt) << bad;
    EXPECT_EQ(one.messages(),
              (std::vector<std::string>{"V201 standard parser failed, trying fallback sanitizer...",
                                        "V201 failed to parse OCPP message even after sanitization"}))
        << bad;
  }
  EXPECT_EQ(channel_->answers.size(), 5u);
}

TEST_F(V201HandlerTest, CallsWithoutAHandlerOrAReadablePayloadGetTheCallErrorsOcppJRequires) {
  struct Case {
    std::string action, payload, reply;
  };
  const Case cases[] = {
      {"heartbeat", "{}", R"([4,"m1","NotImplemented","Unknown action",{}])"},
      {"LogStatusNotification", "{}", R"([4,"m1","NotImplemented","Unknown action",{}])"},
      {"RequestStartTransaction", "{}",
       R"([4,"m1","NotSupported","Action is sent only by the central system",{}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.action, c.payload), c.reply) << c.action;

  // An unreadable payload: FormatViolation with the reader's text, and the ERROR line.
  for (auto [action, payload, line] :
       {std::tuple{"BootNotification", R"({"reason":null,"chargingStation":{"model":"M","vendorName":"V"}})",
                   "V201: Failed to deserialize BootNotificationRequest"},
        {"StatusNotification", R"({"timestamp":"2024-01-01T00:00:00Z","connectorStatus":"Charging","evseId":1,"connectorId":1})",
         "V201: Failed to parse StatusNotification"},
        {"Authorize", "{}", "V201: Failed to parse Authorize"},
        {"DataTransfer", "[]", "V201: Failed to parse DataTransfer"}}) {
    log::Capture capture(log::Level::error);
    auto reply = json::parse(call(action, payload));
    ASSERT_TRUE(reply) << action;
    const auto& items = reply->as_array();
    ASSERT_EQ(items.size(), 5u) << action;
    EXPECT_EQ(items[2].as_string(), "FormatViolation") << action;
    EXPECT_FALSE(items[3].as_string().empty()) << action;
    auto errors = capture.find(line);
    ASSERT_EQ(errors.size(), 1u) << action;
    EXPECT_EQ(errors[0].field("error"), items[3].as_string());
    EXPECT_EQ(errors[0].field("charge_point_id"), "CP201");
  }
}

TEST_F(V201HandlerTest, StationMessagesStoreWhatTheyReportAndPublishTheirEvents) {
  // An unknown station's StatusNotification stores nothing but still publishes.
  EXPECT_EQ(call("StatusNotification",
                 R"({"timestamp":"2024-01-01T00:00:00Z","connectorStatus":"Available","evseId":1,"connectorId":1})"),
            R"([3,"m1",{}])");
  EXPECT_EQ(value("SELECT COUNT(*) FROM charge_points"), "0");

  auto boot = call("BootNotification",
                   R"({"chargingStation":{"model":"M1","vendorName":"V1","serialNumber":"S1",)"
                   R"("modem":{"iccid":"IC"}}})");
  EXPECT_EQ(boot, R"([3,"m1",{"currentTime":")" + time::format_ocpp201(clock_->now()) +
                      R"(","interval":300,"status":"Accepted"}])");
  EXPECT_EQ(value("SELECT vendor || '/' || model || '/' || serial_number || '/' || iccid || '/' || "
                  "COALESCE(imsi, 'none') || '/' || ocpp_version || '/' || status FROM charge_points "
                  "WHERE id = 'CP201'"),
            "V1/M1/S1/IC/none/V201/Online");

  auto heartbeat = json::parse(call("Heartbeat", "[1,2]"));
  ASSERT_TRUE(heartbeat);
  EXPECT_EQ(json::to_string(heartbeat->as_array()[2]),
            R"({"currentTime":")" + time::format_ocpp201(clock_->now()) + R"("})");

  EXPECT_EQ(call("StatusNotification",
                 R"({"timestamp":"2024-01-01T00:00:00Z","connectorStatus":"Occupied","evseId":2,"connectorId":1})"),
            R"([3,"m1",{}])");
  EXPECT_EQ(value("SELECT status FROM connectors WHERE charge_point_id = 'CP201' AND connector_id = 2"), "Charging");

  exec("INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES "
       "('GOOD', 'Accepted', 1, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'), "
       "('ODD', 'Weird', 1, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  for (auto [token, status] : {std::pair{"GOOD", "Accepted"}, {"NOPE", "Invalid"}, {"", "Invalid"}, {"ODD", "Invalid"}}) {
    EXPECT_EQ(call("Authorize", std::string(R"({"idToken":{"idToken":")") + token + R"(","type":"ISO14443"},)"
                                    R"("certificate":"C"})"),
              std::string(R"([3,"m1",{"idTokenInfo":{"status":")") + status + R"("}}])")
        << token;
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM id_tags"), "2");  // Authorize never registers a tag

  EXPECT_EQ(call("DataTransfer", R"({"vendorId":"any","data":"x"})"), R"([3,"m1",{"status":"Accepted"}])");
  EXPECT_EQ(call("FirmwareStatusNotification", R"({"status":"Installed"})"), R"([3,"m1",{}])");

  EXPECT_EQ(event_types(8), (std::vector<std::string>{"connector_status_changed", "boot_notification",
                                                      "heartbeat_received", "connector_status_changed",
                                                      "authorization_result", "authorization_result",
                                                      "authorization_result", "authorization_result"}));
}

}  // namespace
}  // namespace radu::application::charging::handlers::ocpp_v201
