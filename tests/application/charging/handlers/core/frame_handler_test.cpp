// The frame handling both versions share, driven with each version's call table: the
// same frames get their version's answers and lines, and the charging-limit stop shows
// a failed send in its version's form.
#include "application/charging/handlers/core/frame_handler.hpp"

#include <gtest/gtest.h>

#include "application/charging/handlers/handler_fixture.hpp"  // tests/ include root
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "shared/encoding/utf8.hpp"
#include "shared/json/parse.hpp"
#include "shared/log/capture.hpp"

namespace radu::application::charging::handlers::core {
namespace {

using domain::OcppVersion;

// Fails every command with `error`.
class FailingChannel final : public CommandChannel {
 public:
  explicit FailingChannel(commands::CommandError error) : error_(std::move(error)) {}
  boost::asio::awaitable<std::expected<json::Value, commands::CommandError>> send_command(std::string, std::string,
                                                                                          json::Value) override {
    co_return std::unexpected(error_);
  }
  void handle_response(std::string_view, std::string_view, json::Value) override {}
  void handle_error(std::string_view, std::string_view, std::string, std::string) override {}

 private:
  commands::CommandError error_;
};

class FrameHandlerTest : public services::testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    bus_ = application::events::EventBus::create();
  }

  std::unique_ptr<FrameHandler> handler(OcppVersion version, std::shared_ptr<CommandChannel> commands,
                                        const std::string& charge_point_id = "CP") {
    auto ctx = std::make_shared<HandlerContext>();
    ctx->charge_point_id = charge_point_id;
    ctx->service = service_;
    ctx->repositories = provider_;
    ctx->commands = std::move(commands);
    ctx->events = bus_;
    ctx->timers = &timers_;
    if (version == OcppVersion::V16) return std::make_unique<ocpp_v16::OcppV16Handler>(std::move(ctx));
    ctx->reports = services::DeviceReportStore::create(*clock_);
    return std::make_unique<ocpp_v201::OcppV201Handler>(std::move(ctx));
  }
  std::optional<std::string> send(FrameHandler& h, const std::string& text) { return await(h.handle_message(text)); }

  std::shared_ptr<application::events::EventBus> bus_;
};

TEST_F(FrameHandlerTest, BothTablesAnswerTheSameFramesWithTheirOwnTexts) {
  struct Case {
    OcppVersion version;
    std::string text;
    std::optional<std::string> reply;  // a prefix of the reply
    std::string line;                  // a line the frame logs
    std::vector<std::string> answers;  // what the command channel is handed
  };
  const std::vector<Case> cases{
      {OcppVersion::V16,
       R"([2,"u1","FooBar",{}])",
       R"([4,"u1","NotImplemented","Unknown action",{}])",
       "Unknown OCPP 1.6 action",
       {}},
      {OcppVersion::V201,
       R"([2,"u1","FooBar",{}])",
       R"([4,"u1","NotImplemented","Unknown action",{}])",
       "Unknown OCPP 2.0.1 action",
       {}},
      {OcppVersion::V16,
       R"([2,"r1","Reset",{}])",
       R"([4,"r1","NotSupported","Action is sent only by the central system",{}])",
       "Received CS→CP action from charge point (protocol error)",
       {}},
      {OcppVersion::V201,
       R"([2,"r1","Reset",{}])",
       R"([4,"r1","NotSupported","Action is sent only by the central system",{}])",
       "V201: Received RADU→CS action from charging station (protocol error)",
       {}},
      // a 2.0.1 station message without a handler whose response needs no member
      {OcppVersion::V201,
       R"([2,"l1","LogStatusNotification",{}])",
       R"([3,"l1",{}])",
       "V201: Station message not handled",
       {}},
      // a payload that does not read: the version's code for what was wrong with it
      {OcppVersion::V16, R"([2,"b1","BootNotification",[]])", R"([4,"b1","FormationViolation",")",
       std::string(kLogPayloadNotObject), {}},
      {OcppVersion::V201, R"([2,"b1","Authorize",7])", R"([4,"b1","FormatViolation",")",
       std::string(kLogPayloadNotObject), {}},
      {OcppVersion::V16,
       R"([2,"b2","Authorize",{}])",
       R"([4,"b2","OccurenceConstraintViolation",")",
       "Failed to parse Authorize",
       {}},
      {OcppVersion::V201,
       R"([2,"b2","Authorize",{}])",
       R"([4,"b2","OccurrenceConstraintViolation",")",
       "V201: Failed to parse Authorize",
       {}},
      {OcppVersion::V16, R"([2,"h1","Heartbeat",{}])", R"([3,"h1",{"currentTime":")", "Received Call", {}},
      {OcppVersion::V201, R"([2,"h1","Heartbeat",{}])", R"([3,"h1",{"currentTime":")", "V201 received Call", {}},
      {OcppVersion::V16, R"([3,"c1",{"a":1}])", std::nullopt, "Received CallResult", {R"(CP c1 {"a":1})"}},
      {OcppVersion::V201, R"([3,"c1",{"a":1}])", std::nullopt, "V201 received CallResult", {R"(CP c1 {"a":1})"}},
      {OcppVersion::V16,
       R"([4,"e1"])",
       std::nullopt,
       R"(Sanitizer: CallError missing errorCode for "e1", passed on without a code)",
       {"CP e1  []"}},
      {OcppVersion::V201,
       R"([4,"e1"])",
       std::nullopt,
       R"(V201 sanitizer: CallError missing errorCode for "e1", passed on without a code)",
       {"CP e1  []"}},
      {OcppVersion::V16, R"([3,"n1"])", std::nullopt, "Fallback parser succeeded", {"CP n1 {}"}},
      {OcppVersion::V201, R"([3,"n1"])", std::nullopt, "V201 fallback parser succeeded", {"CP n1 {}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.version == OcppVersion::V16 ? "1.6 " : "2.0.1 ") + c.text);
    log::Capture capture;
    auto channel = std::make_shared<testing::RecordingChannel>();
    auto h = handler(c.version, channel);
    EXPECT_EQ(h->version(), c.version);
    EXPECT_EQ(h->charge_point_id(), "CP");
    const auto reply = send(*h, c.text);
    if (c.reply) {
      ASSERT_TRUE(reply);
      EXPECT_TRUE(reply->starts_with(*c.reply)) << *reply;
    } else {
      EXPECT_EQ(reply, std::nullopt);
    }
    EXPECT_EQ(capture.find(c.line).size(), 1u);
    EXPECT_EQ(channel->answers, c.answers);
  }
}

// The handler tells its connection once a BootNotification is answered Accepted; an
// unreadable one, another action, or a reply only shaped like one does not count.
TEST_F(FrameHandlerTest, TellsWhenTheStationsBootNotificationIsAccepted) {
  struct Case {
    OcppVersion version;
    std::string boot_payload;
  };
  const std::vector<Case> cases{
      {OcppVersion::V16, R"({"chargePointVendor":"V","chargePointModel":"M"})"},
      {OcppVersion::V201, R"({"chargingStation":{"model":"M","vendorName":"V"},"reason":"PowerUp"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boot_payload);
    auto h = handler(c.version, nullptr, "CP-BOOT");
    EXPECT_FALSE(h->boot_accepted());
    ASSERT_TRUE(send(*h, R"([2,"h1","Heartbeat",{}])"));
    ASSERT_TRUE(send(*h, R"([2,"b0","BootNotification",{}])"));  // FormationViolation
    ASSERT_FALSE(send(*h, R"([3,"b1",{"status":"Accepted"}])"));  // not a reply the handler wrote
    EXPECT_FALSE(h->boot_accepted());
    const auto reply = send(*h, R"([2,"b2","BootNotification",)" + c.boot_payload + "]");
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find(R"("status":"Accepted")"), std::string::npos) << *reply;
    EXPECT_TRUE(h->boot_accepted());
  }
}

// A limit stop that cannot be sent is logged in its version's words: the 1.6 line names
// the transaction and shows the failure's display text, the 2.0.1 line its debug form.
TEST_F(FrameHandlerTest, ALimitStopThatFailsShowsTheErrorInItsVersionsForm) {
  struct Case {
    OcppVersion version;
    std::string charge_point_id;
    std::vector<std::string> calls;
    std::string line;
    std::string error;
    std::optional<std::string> transaction_id;
  };
  const std::string v201_tx = R"({"eventType":"%s","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized",)"
                              R"("seqNo":0,"transactionInfo":{"transactionId":"st-L"},"evse":{"id":1},)"
                              R"("meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[{"value":%s}]}]})";
  auto v201_event = [&](const std::string& type, const std::string& wh) {
    std::string text = v201_tx;
    text.replace(text.find("%s"), 2, type);
    text.replace(text.find("%s"), 2, wh);
    return R"([2,"t1","TransactionEvent",)" + text + "]";
  };
  const std::vector<Case> cases{
      {OcppVersion::V16,
       "CP16",
       {R"([2,"s1","StartTransaction",{"connectorId":1,"idTag":"T","meterStart":1000,"timestamp":"2024-05-01T10:00:00Z"}])",
        R"([2,"m1","MeterValues",{"connectorId":1,"transactionId":1,"meterValue":[{"timestamp":"2024-05-01T10:00:30Z","sampledValue":[{"value":"11000"}]}]}])"},
       "Failed to send RemoteStop for limit-reached transaction",
       "Response timeout",
       "1"},
      {OcppVersion::V201,
       "CP201",
       {v201_event("Started", "1000"), v201_event("Updated", "11000")},
       "V201: Failed to send RequestStopTransaction",
       "Timeout",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    add_priced_charge_point(c.charge_point_id);
    service_->set_pending_charging_limit(c.charge_point_id, 1, {domain::ChargeLimitKind::Energy, 10, "ORD"});
    log::Capture capture(log::Level::error);
    auto h = handler(c.version, std::make_shared<FailingChannel>(commands::CommandError::timeout()), c.charge_point_id);
    for (const auto& call : c.calls) ASSERT_TRUE(send(*h, call));
    ASSERT_TRUE(radu::test::run_until(io_, [&] { return !capture.find(c.line).empty(); }));
    const auto failed = capture.find(c.line);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].field("charge_point_id"), c.charge_point_id);
    EXPECT_EQ(failed[0].field("error"), c.error);
    EXPECT_EQ(failed[0].field("transaction_id"), c.transaction_id);
  }
}

// What OCPP-J says of frames that cannot be taken: a payload that is no object is the
// version's format code whatever its shape, and nothing is stored for it; 2.0.1 answers a
// text that is no frame ("-1" when its id cannot be read), 1.6 keeps silent.
TEST_F(FrameHandlerTest, FramesThatCannotBeTakenAreRefusedAsOcppJSays) {
  add_priced_charge_point("CP");
  struct Case {
    std::string text;
    std::optional<std::string> v16;   // the reply's prefix; kOther: an action of the other version
    std::optional<std::string> v201;
  };
  const std::string kOther = "other version";
  const std::string start_array = R"([1,"TAG",100,null,"2024-05-01T10:00:00Z"])";
  const std::vector<Case> cases{
      // arrays of the record's length are not read member by member
      {R"([2,"a1","StartTransaction",)" + start_array + "]", R"([4,"a1","FormationViolation",")", kOther},
      {R"([2,"a2","StatusNotification",[1,"NoError","Faulted"]])", R"([4,"a2","FormationViolation",")",
       R"([4,"a2","FormatViolation",")"},
      {R"([2,"a3","Authorize",["TAG"]])", R"([4,"a3","FormationViolation",")", R"([4,"a3","FormatViolation",")"},
      {R"([2,"a4","TransactionEvent",["Started"]])", kOther, R"([4,"a4","FormatViolation",")"},
      // Heartbeat's payload is an object too
      {R"([2,"h1","Heartbeat",[]])", R"([4,"h1","FormationViolation",")", R"([4,"h1","FormatViolation",")"},
      {R"([2,"h2","Heartbeat","x"])", R"([4,"h2","FormationViolation",")", R"([4,"h2","FormatViolation",")"},
      {R"([2,"h3","Heartbeat",null])", R"([4,"h3","FormationViolation",")", R"([4,"h3","FormatViolation",")"},
      {R"([2,"h4","Heartbeat",5])", R"([4,"h4","FormationViolation",")", R"([4,"h4","FormatViolation",")"},
      // no frame, its id unreadable
      {"not json", std::nullopt, R"([4,"-1","FormatViolation","Invalid JSON: )"},
      {R"({"a":1})", std::nullopt, R"([4,"-1","FormatViolation",")"},
      {"[]", std::nullopt, R"([4,"-1","FormatViolation","Empty OCPP message array",{}])"},
      {"[2]", std::nullopt, R"([4,"-1","FormatViolation",")"},
      {R"([2,5,"Heartbeat",{}])", std::nullopt, R"([4,"-1","FormatViolation",")"},
      // an unknown message type with a readable id
      {R"([7,"t1",{}])", std::nullopt, R"([4,"t1","MessageTypeNotSupported","Unknown message type: 7",{}])"},
      {R"(["2","t2","Heartbeat",{}])", std::nullopt, R"([4,"t2","MessageTypeNotSupported",")"},
      // a malformed CALL under its own id; a malformed answer is never answered
      {R"([2,"c1",5,{}])", std::nullopt, R"([4,"c1","FormatViolation","Field type mismatch: )"},
      {R"([2,"c2","Heartbeat"])", std::nullopt, R"([4,"c2","FormatViolation",")"},
      {R"([4,"e1",5])", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    for (const auto version : {OcppVersion::V16, OcppVersion::V201}) {
      const auto& expected = version == OcppVersion::V16 ? c.v16 : c.v201;
      if (expected == kOther) continue;
      SCOPED_TRACE((version == OcppVersion::V16 ? "1.6 " : "2.0.1 ") + c.text);
      auto h = handler(version, std::make_shared<testing::RecordingChannel>());
      const auto reply = send(*h, c.text);
      if (!expected) {
        EXPECT_EQ(reply, std::nullopt) << reply.value_or("");
        continue;
      }
      ASSERT_TRUE(reply);
      EXPECT_TRUE(reply->starts_with(*expected)) << *reply;
    }
  }
  EXPECT_EQ(value("SELECT count(*) FROM transactions"), "0");
  EXPECT_EQ(value("SELECT status FROM connectors WHERE charge_point_id = 'CP' AND connector_id = 1"), "Available");
}

// A CALLERROR description is at most 255 characters, cut between characters, in both
// versions: an offending value of any size is never repeated whole.
TEST_F(FrameHandlerTest, ACallErrorDescriptionIsCutTo255CharactersOnACharacterBoundary) {
  struct Case {
    OcppVersion version;
    std::string text;
  };
  const std::string two_byte(400, 'x');
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xD1\x8F";  // two bytes a character
  const std::string huge(1 << 20, 'z');
  const std::vector<Case> cases{
      {OcppVersion::V16, R"([2,"d1","StatusNotification",{"connectorId":1,"errorCode":"NoError","status":")" + wide +
                             R"("}])"},
      {OcppVersion::V201, R"([2,"d2","StatusNotification",{"timestamp":"2024-01-01T00:00:00Z","connectorStatus":")" +
                              two_byte + R"(","evseId":1,"connectorId":1}])"},
      {OcppVersion::V201, R"([2,"d3","Authorize",{"idToken":{"idToken":"T","type":")" + huge + R"("}}])"},
      {OcppVersion::V16, R"([2,"d4","Heartbeat",")" + huge + R"("])"},
      {OcppVersion::V201, "\"" + huge + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 50));
    auto h = handler(c.version, nullptr);
    const auto reply = send(*h, c.text);
    ASSERT_TRUE(reply);
    auto parsed = json::parse(*reply);
    ASSERT_TRUE(parsed) << reply->substr(0, 300);
    const std::string& description = parsed->as_array()[3].as_string();
    EXPECT_TRUE(encoding::is_valid_utf8(description));
    std::size_t chars = 0;
    for (unsigned char b : description) chars += (b & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_EQ(chars, kMaxErrorDescriptionChars) << description;
    EXPECT_LT(reply->size(), 1024u);
  }
  // A short one is left whole.
  EXPECT_EQ(cut_to_chars("ab\xD1\x8F" "c", 3), "ab\xD1\x8F");
  EXPECT_EQ(cut_to_chars("abc", 3), "abc");
}

}  // namespace
}  // namespace radu::application::charging::handlers::core
