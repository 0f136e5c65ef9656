// The OCPP 1.6 handling over real repositories on a temporary database: frame repair,
// the CALLERRORs OCPP-J requires, the main road of a transaction with billing and its
// events, and the charging-limit stop.
#include "application/charging/handlers/ocpp_v16/handler.hpp"

#include <gtest/gtest.h>

#include "shared/types/frame_log.hpp"
#include "application/charging/handlers/core/meter_readings.hpp"
#include "application/charging/handlers/core/transaction_stops.hpp"
#include "application/charging/handlers/ocpp_v16/meter_readings.hpp"
#include "application/charging/handlers/handler_fixture.hpp"  // tests/ include root
#include "shared/json/parse.hpp"
#include "shared/log/capture.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {
namespace {

using testing::HandlerTest;
using types::kMaxLoggedFrameBytes;
using types::loggable_frame;

// Each test drives the handler of station CP1 with raw frames and checks it from outside: the
// reply text, the rows in the temporary database, what the channel recorded and which events the
// bus carried. No test calls the service in place of a message, except to set prices, tags, limits
// or the unknown-tag switch beforehand.
class V16HandlerTest : public HandlerTest<OcppV16Handler> {
 protected:
  // SetUp calls this after `bus_` and `channel_` exist and before the test subscribes to the bus,
  // so the context can take both, while an event published from here would not be seen by `sub_`.
  std::unique_ptr<OcppV16Handler> make_handler() override {
    auto ctx = std::make_shared<HandlerContext>();
    ctx->charge_point_id = "CP1";
    ctx->service = service_;
    ctx->repositories = provider_;
    ctx->commands = channel_;
    ctx->events = bus_;
    // The context borrows the fixture's timers by address, so the handler must not outlive the
    // fixture; TearDown resets `handler_` before the base fixture is torn down.
    ctx->timers = &timers_;
    return std::make_unique<OcppV16Handler>(ctx);
  }
};

// Three answer frames that lack trailing elements are completed and passed on, then six texts that
// cannot be repaired are dropped. In both groups the handler returns no reply, so the channel's
// record and the warnings are what tell them apart.
TEST_F(V16HandlerTest, RepairsShortAnswerFramesAndDropsWhatCannotBeRead) {
  log::Capture capture(log::Level::warn, std::string(kHandlerTarget));
  EXPECT_EQ(send("[3,\"CS-1\"]"), std::nullopt);
  EXPECT_EQ(send("[4,\"CS-2\"]"), std::nullopt);
  EXPECT_EQ(send("[4,\"CS-3\",\"GenericError\"]"), std::nullopt);
  // A missing result payload is filled in as {}, a missing error code and description as empty
  // text. The two spaces in the second entry are the separators on both sides of the empty code,
  // not a typing slip.
  EXPECT_EQ(channel_->answers,
            (std::vector<std::string>{"CP1 CS-1 {}", "CP1 CS-2  []", "CP1 CS-3 GenericError []"}));
  EXPECT_EQ(capture.find("Sanitizer: CallError missing errorCode for \"CS-2\", passed on without a code").size(),
            1u);
  // The first two lack even an id to pass on. The last one would be a complete Heartbeat call but
  // for its message type, which is the string "2" and not the number 2; the repair does not
  // convert it.
  for (const char* bad : {"[3]", "[4]", "not json", "{}", "[]", "[\"2\",\"x\",\"Heartbeat\",{}]"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(send(bad), std::nullopt);
  }
  // One warning for each text in the loop above, so this number must change together with that
  // list.
  EXPECT_EQ(capture.find("Failed to parse OCPP message even after sanitization").size(), 6u);
}

// A station's unique id of a megabyte is cut in every line about it (the repair's
// message included); what the command channel is handed keeps it whole.
TEST_F(V16HandlerTest, ALongUniqueIdIsCutInEveryLineButNotInWhatIsHandedOn) {
  log::Capture capture;
  // 1 << 20 is 1,048,576 bytes. The letter needs no JSON escape, so the id has the same length in
  // the frame, in the log and at the channel.
  const std::string huge(1 << 20, 'u');
  EXPECT_EQ(send("[4,\"" + huge + "\"]"), std::nullopt);
  EXPECT_EQ(send("[3,\"" + huge + "\",{}]"), std::nullopt);
  EXPECT_EQ(channel_->answers, (std::vector<std::string>{"CP1 " + huge + "  []", "CP1 " + huge + " {}"}));
  // Without this check the loop below would pass on an empty capture and prove nothing about the
  // cutting.
  ASSERT_FALSE(capture.events().empty());
  // The 128 bytes leave room for the fixed words around a cut frame or id, and for the mark that
  // shows the cut.
  const std::size_t bound = kMaxLoggedFrameBytes + 128;
  for (const auto& e : capture.events()) {
    // The failure text is itself cut to 60 bytes, or a failing run would print the megabyte id.
    EXPECT_LT(e.message.size(), bound) << e.message.substr(0, 60);
    for (const auto& f : e.fields) EXPECT_LT(f.text().size(), bound) << e.message << " " << f.name;
  }
}

// Unknown and misdirected actions are told apart: "heartbeat" is no action because names are
// case-sensitive, while RemoteStartTransaction is a real one that a station may not send. Only
// then does the payload matter.
TEST_F(V16HandlerTest, AnswersWithTheCallErrorsOcppJRequires) {
  EXPECT_EQ(call("heartbeat", "{}"), "[4,\"m1\",\"NotImplemented\",\"Unknown action\",{}]");
  EXPECT_EQ(call("RemoteStartTransaction", "{}"),
            "[4,\"m1\",\"NotSupported\",\"Action is sent only by the central system\",{}]");
  EXPECT_EQ(call("BootNotification", "{\"chargePointVendor\":\"V\"}"),
            "[4,\"m1\",\"OccurenceConstraintViolation\",\"missing field `chargePointModel`\",{}]");
  // An unreadable payload: the code says what was wrong with it (1.6 spells Occurence so),
  // the reader's text describes it, and nothing is stored.
  struct Unreadable {
    const char* action;
    const char* payload;
    const char* code;
  };
  // The rows follow the four codes in turn. A payload that is no object is a formation error; an
  // absent member, or one spelt in the wrong case such as "idtag", is an occurrence error; a wrong
  // JSON type, null included, is a type error; a right type with an unusable value is a property
  // error. Connector 1.5 belongs to the last group, as it is still a number.
  const Unreadable unreadable[] = {
      {"BootNotification", R"(["V","M"])", "FormationViolation"},
      {"Authorize", R"("TAG")", "FormationViolation"},
      {"StatusNotification", "null", "FormationViolation"},
      {"Authorize", R"({"idtag":"T"})", "OccurenceConstraintViolation"},
      {"StartTransaction", R"({"connectorId":1,"meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})",
       "OccurenceConstraintViolation"},
      {"BootNotification", R"({"chargePointVendor":7,"chargePointModel":"M"})", "TypeConstraintViolation"},
      {"BootNotification", R"({"chargePointVendor":null,"chargePointModel":"M"})", "TypeConstraintViolation"},
      {"StatusNotification", R"({"connectorId":"1","errorCode":"NoError","status":"Available"})",
       "TypeConstraintViolation"},
      {"StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Plugged"})",
       "PropertyConstraintViolation"},
      {"StatusNotification", R"({"connectorId":1.5,"errorCode":"NoError","status":"Available"})",
       "PropertyConstraintViolation"},
      {"StartTransaction", R"({"connectorId":1,"idTag":"T","meterStart":0,"timestamp":"yesterday"})",
       "PropertyConstraintViolation"},
  };
  for (const auto& c : unreadable) {
    auto reply = json::parse(call(c.action, c.payload));
    ASSERT_TRUE(reply) << c.payload;
    const auto& items = reply->as_array();
    // A CALLERROR has five elements: type, id, code, description and details. The size must be
    // asserted before items 2 and 3 are indexed.
    ASSERT_EQ(items.size(), 5u) << c.payload;
    EXPECT_EQ(items[2].as_string(), c.code) << c.payload << ": " << items[3].as_string();
    EXPECT_FALSE(items[3].as_string().empty()) << c.payload;
  }
  // Both counts cover the whole table, so a row left by any of the refused messages above would
  // show here.
  EXPECT_EQ(value("SELECT count(*) FROM charge_points"), "0");
  EXPECT_EQ(value("SELECT count(*) FROM transactions"), "0");
}

// The steps build on each other: the boot stores the station, the status message its connector,
// then come the price, the tag and the transaction. Moving one changes the rows and the event
// order checked at the end.
TEST_F(V16HandlerTest, MainRoadBootToBilledStop) {
  // This Unix time is 2024-05-01T10:00:00Z, the time the boot and heartbeat replies must show. The
  // fixed clock makes those replies comparable as whole strings.
  clock_->set(time::UtcDateTime::from_unix(1'714'557'600));
  EXPECT_EQ(call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})"),
            R"([3,"m1",{"currentTime":"2024-05-01T10:00:00Z","interval":300,"status":"Accepted"}])");
  EXPECT_EQ(call("Heartbeat", "{}"), R"([3,"m1",{"currentTime":"2024-05-01T10:00:00Z"}])");
  EXPECT_EQ(call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"SuspendedEVSE"})"),
            "[3,\"m1\",{}]");
  EXPECT_EQ(value("SELECT status FROM connectors WHERE connector_id = 1"), "SuspendedEVSE");
  // The price is 150 per kWh in the smallest unit of the currency, with no minute price or session
  // fee given, so the bill further down consists of energy alone.
  ASSERT_TRUE(await(provider_->charge_points()->update_connector_pricing("CP1", 1, 150, "UZS")));
  ASSERT_TRUE(await(provider_->id_tags()->create("KNOWN")));
  EXPECT_EQ(call("Authorize", R"({"idTag":"KNOWN"})"), R"([3,"m1",{"idTagInfo":{"status":"Accepted"}}])");
  EXPECT_EQ(call("Authorize", R"({"idTag":"STRANGER"})"), R"([3,"m1",{"idTagInfo":{"status":"Invalid"}}])");
  // This start is refused with transaction id 0 and uses up no number: the next start, with the
  // known tag, still gets id 1.
  EXPECT_EQ(
      call("StartTransaction", R"({"connectorId":1,"idTag":"","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})"),
      R"([3,"m1",{"idTagInfo":{"status":"Invalid"},"transactionId":0}])");
  EXPECT_EQ(value("SELECT count(*) FROM id_tags WHERE id_tag = ''"), "0");
  EXPECT_EQ(call("StartTransaction",
                 R"({"connectorId":1,"idTag":"KNOWN","meterStart":1000,"timestamp":"2024-05-01T10:00:00Z"})"),
            R"([3,"m1",{"idTagInfo":{"status":"Accepted"},"transactionId":1}])");
  // The sampled value names neither measurand nor unit, and is then taken as the energy register
  // in Wh: "1200" is stored as 1200.
  EXPECT_EQ(
      call(
          "MeterValues",
          R"({"connectorId":1,"transactionId":1,"meterValue":[{"timestamp":"2024-05-01T10:00:30Z","sampledValue":[{"value":"1200"}]}]})"),
      "[3,\"m1\",{}]");
  EXPECT_EQ(value("SELECT last_meter_value FROM transactions WHERE id = 1"), "1200");
  // Here the unit is kWh, so 2.4 is multiplied by 1000 and stored as 2400.
  EXPECT_EQ(
      call(
          "MeterValues",
          R"({"connectorId":1,"transactionId":1,"meterValue":[{"timestamp":"2024-05-01T10:01:00Z","sampledValue":[{"value":"2.4","unit":"kWh"}]}]})"),
      "[3,\"m1\",{}]");
  EXPECT_EQ(value("SELECT last_meter_value FROM transactions WHERE id = 1"), "2400");
  clock_->advance(std::chrono::seconds(90));
  const std::string stop = R"({"transactionId":1,"idTag":"KNOWN","meterStop":2500,"timestamp":"2024-05-01T10:01:30Z"})";
  EXPECT_EQ(call("StopTransaction", stop), R"([3,"m1",{"idTagInfo":{"status":"Accepted"}}])");
  // 2500 - 1000 = 1500 Wh, and 1.5 kWh at 150 is 225. Joining the columns with || checks them in
  // one query; a NULL in any of them would make the whole result NULL and fail the comparison.
  EXPECT_EQ(value("SELECT total_cost || '/' || billing_status || '/' || status FROM transactions WHERE id = 1"),
            "225/Calculated/Completed");
  EXPECT_EQ(value("SELECT total_energy_wh || '/' || total_amount FROM connectors WHERE connector_id = 1"), "1500/225");
  // A second stop of the same transaction: same answer, nothing changes.
  EXPECT_EQ(call("StopTransaction", stop), R"([3,"m1",{"idTagInfo":{"status":"Accepted"}}])");
  // If the repeated stop were counted, the connector would stand at 3000 Wh and 2 transactions.
  EXPECT_EQ(value("SELECT total_energy_wh || '/' || total_transaction_count FROM connectors WHERE connector_id = 1"),
            "1500/1");

  // The subscriber has held the events since SetUp, so they can be read after all the calls. Two
  // authorization results stand for the known and the unknown tag, but there is one
  // transaction_started, since the refused start publishes none. Billing is announced before the
  // stop.
  EXPECT_EQ(event_types(10),
            (std::vector<std::string>{"boot_notification", "heartbeat_received", "connector_status_changed",
                                      "authorization_result", "authorization_result", "transaction_started",
                                      "meter_values_received", "meter_values_received", "transaction_billed",
                                      "transaction_stopped"}));
}

// A session is billed at the prices in force when it started: energy, started minutes
// and the session fee, each in its column; a price change reaches only later sessions.
TEST_F(V16HandlerTest, PricesAreFixedAtTheStartAndBilledAsEnergyTimeAndFee) {
  clock_->set(time::UtcDateTime::from_unix(1'714'557'600));
  call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})");
  auto cps = provider_->charge_points();
  // 1370 is the price of a kWh; the pair adds 50 for each started minute and 300 for the session.
  ASSERT_TRUE(await(cps->update_connector_pricing("CP1", 1, 1370, "UZS", {50, 300})));
  ASSERT_TRUE(await(provider_->id_tags()->create("KNOWN")));
  const std::string accepted1 = R"([3,"m1",{"idTagInfo":{"status":"Accepted"},"transactionId":1}])";
  EXPECT_EQ(call("StartTransaction",
                 R"({"connectorId":1,"idTag":"KNOWN","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})"),
            accepted1);
  // This must lie between start and stop. All four values and the currency differ from the first
  // set, so any price read at the stop would show up in the bill.
  ASSERT_TRUE(await(cps->update_connector_pricing("CP1", 1, 2000, "USD", {999, 999})));
  // One second over a minute: rounding down would charge one minute, started minutes make it two.
  clock_->advance(std::chrono::seconds(61));
  EXPECT_EQ(call("StopTransaction",
                 R"({"transactionId":1,"idTag":"KNOWN","meterStop":1000,"timestamp":"2024-05-01T10:01:01Z"})"),
            R"([3,"m1",{"idTagInfo":{"status":"Accepted"}}])");
  const std::string bill =
      "SELECT energy_cost || '/' || time_cost || '/' || session_fee || '/' || total_cost || '/' || currency || '/' || "
      "billing_status FROM transactions WHERE id = ";
  // 1000 Wh cost 1370, two started minutes at 50 cost 100, and the fee is 300, together 1770. The
  // currency stays UZS although the connector already has USD.
  EXPECT_EQ(value(bill + "1"), "1370/100/300/1770/UZS/Calculated");
  EXPECT_EQ(value("SELECT total_amount FROM connectors WHERE connector_id = 1"), "1770");

  // The next session starts at the new prices.
  EXPECT_EQ(call("StartTransaction",
                 R"({"connectorId":1,"idTag":"KNOWN","meterStart":1000,"timestamp":"2024-05-01T10:02:00Z"})"),
            R"([3,"m1",{"idTagInfo":{"status":"Accepted"},"transactionId":2}])");
  clock_->advance(std::chrono::seconds(30));
  call("StopTransaction", R"({"transactionId":2,"idTag":"KNOWN","meterStop":1500,"timestamp":"2024-05-01T10:02:30Z"})");
  // 1500 - 1000 = 500 Wh at 2000 per kWh cost 1000; 30 seconds count as one started minute for
  // 999, and the fee adds 999, which gives 2998.
  EXPECT_EQ(value(bill + "2"), "1000/999/999/2998/USD/Calculated");
}

// With unknown tags rejected, a start with a tag that is not stored is answered Invalid
// (its transaction is recorded, as for a known unusable tag, so the station may stop it
// and its energy is billed) and the tag is not registered; Authorize says Invalid too.
TEST_F(V16HandlerTest, UnknownTagsRejectedAreInvalidAndNotRegistered) {
  clock_->set(time::UtcDateTime::from_unix(1'714'557'600));
  call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  ASSERT_TRUE(await(provider_->id_tags()->create("KNOWN")));
  // The switch is set on the running service, after the handler was built, and takes effect with
  // the next message.
  service_->set_reject_unknown_id_tags(true);
  EXPECT_EQ(call("Authorize", R"({"idTag":"STRANGER"})"), R"([3,"m1",{"idTagInfo":{"status":"Invalid"}}])");
  EXPECT_EQ(call("StartTransaction",
                 R"({"connectorId":1,"idTag":"STRANGER","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})"),
            R"([3,"m1",{"idTagInfo":{"status":"Invalid"},"transactionId":1}])");
  // The id 2 shows that the refused start on connector 1 took number 1. A stored tag is not
  // affected by the switch.
  EXPECT_EQ(call("StartTransaction",
                 R"({"connectorId":2,"idTag":"KNOWN","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})"),
            R"([3,"m1",{"idTagInfo":{"status":"Accepted"},"transactionId":2}])");
  EXPECT_EQ(value("SELECT count(*) FROM id_tags WHERE id_tag = 'STRANGER'"), "0");
  // Accepting again (the default) registers the tag on its next start.
  service_->set_reject_unknown_id_tags(false);
  // Transaction 1 on the same connector was never stopped, yet the new start is accepted with id 3
  // and does not reuse or return the old one.
  EXPECT_EQ(call("StartTransaction",
                 R"({"connectorId":1,"idTag":"STRANGER","meterStart":5,"timestamp":"2024-05-01T10:05:00Z"})"),
            R"([3,"m1",{"idTagInfo":{"status":"Accepted"},"transactionId":3}])");
  EXPECT_EQ(value("SELECT count(*) FROM id_tags WHERE id_tag = 'STRANGER'"), "1");
}

// A limit of 10 kWh with a start at 1000 Wh is reached at 11000 Wh. Three readings at or above
// that mark must lead to one stop command, and the mark that suppresses the others must go once
// the station has stopped.
TEST_F(V16HandlerTest, ReachedEnergyLimitSendsExactlyOneRemoteStop) {
  add_priced_charge_point("CP1");
  // The limit is set before the transaction exists and is held for the station and connector; the
  // next start there takes it over into its row, order id included.
  service_->set_pending_charging_limit("CP1", 1, {domain::ChargeLimitKind::Energy, 10, "ORD"});
  ASSERT_EQ(
      call("StartTransaction", R"({"connectorId":1,"idTag":"T","meterStart":1000,"timestamp":"2024-05-01T10:00:00Z"})"),
      R"([3,"m1",{"idTagInfo":{"status":"Accepted"},"transactionId":1}])");
  EXPECT_EQ(value("SELECT limit_type || '/' || limit_value || '/' || external_order_id FROM transactions"),
            "energy/10.0/ORD");
  // With `with_id` false the message carries no transactionId, so the handler has to find the
  // transaction through the connector.
  auto meter = [&](const std::string& wh, bool with_id) {
    return call("MeterValues", std::string(R"({"connectorId":1,)") + (with_id ? R"("transactionId":1,)" : "") +
                                   R"("meterValue":[{"timestamp":"2024-05-01T10:00:30Z","sampledValue":[{"value":")" +
                                   wh + R"("}]}]})");
  };
  // 10999 - 1000 = 9999 Wh, one short of the limit. The next reading is exactly 10000 Wh, which
  // already counts as reached.
  meter("10999", true);
  EXPECT_TRUE(channel_->sent.empty());
  meter("11000", true);
  meter("12000", true);
  meter("13000", false);  // the fallback path finds the same transaction
  await([]() -> boost::asio::awaitable<void> { co_return; }());
  // The command does not go out as part of the MeterValues reply, so the test runs the event loop
  // until the channel has recorded it.
  ASSERT_TRUE(radu::test::run_until(io_, [&] { return !channel_->sent.empty(); }));
  EXPECT_EQ(channel_->sent, (std::vector<std::string>{"CP1 RemoteStopTransaction {\"transactionId\":1}"}));
  // The entry for transaction 1 stays while the station has not confirmed the stop; it is what
  // keeps further readings from sending the command again. The StopTransaction below removes it.
  EXPECT_TRUE(service_->limit_stops_in_progress().contains(1));
  call("StopTransaction", R"({"transactionId":1,"meterStop":13000,"timestamp":"2024-05-01T10:01:30Z"})");
  EXPECT_FALSE(service_->limit_stops_in_progress().contains(1));
}

// A stored tag that is not usable is never registered again: its transaction starts and
// the reply carries the tag's real status, so the charge point ends it by its settings.
TEST_F(V16HandlerTest, KnownUnusableTagsStartTheirTransactionWithTheirRealStatus) {
  add_priced_charge_point("CP1");
  // The rows are written directly to get states that registering a tag does not give. Two of them
  // have the status 'Accepted' and are unusable for another reason, a past expiry date or a
  // cleared active flag, so the status column alone cannot decide the reply.
  exec(
      "INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at, expiry_date) VALUES "
      "('BLOCKED', 'Blocked', 1, '2024-03-01T10:00:00+00:00', '2024-03-01T10:00:00+00:00', NULL), "
      "('EXPIRED', 'Accepted', 1, '2024-03-01T10:00:00+00:00', '2024-03-01T10:00:00+00:00', "
      "'2020-01-01T00:00:00+00:00'), "
      "('INACTIVE', 'Accepted', 0, '2024-03-01T10:00:00+00:00', '2024-03-01T10:00:00+00:00', NULL)");
  log::Capture capture(log::Level::info, std::string(services::kChargePointServiceTarget));
  const std::pair<const char*, const char*> cases[] = {
      {"BLOCKED", "Blocked"}, {"EXPIRED", "Expired"}, {"INACTIVE", "Invalid"}, {"NEW", "Accepted"}};
  int id = 0;
  // All four transactions start on connector 1 and none is stopped; each gets its own row and
  // number. EXPECT_EQ evaluates its arguments once, so `++id` advances by one per round: 1 for
  // BLOCKED up to 4 for NEW.
  for (const auto& [tag, status] : cases) {
    EXPECT_EQ(call("StartTransaction", std::string(R"({"connectorId":1,"idTag":")") + tag +
                                           R"(","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})"),
              std::string(R"([3,"m1",{"idTagInfo":{"status":")") + status + R"("},"transactionId":)" +
                  std::to_string(++id) + "}]")
        << tag;
  }
  EXPECT_EQ(value("SELECT group_concat(id_tag, ' ') FROM transactions"), "BLOCKED EXPIRED INACTIVE NEW");
  // Three inserted tags plus NEW. A duplicate or a renewed registration of an unusable tag would
  // change this count or the log count below.
  EXPECT_EQ(value("SELECT count(*) FROM id_tags"), "4");
  ASSERT_EQ(capture.find(std::string(services::kLogAutoRegisteringIdTag)).size(), 1u);
  EXPECT_EQ(capture.find(std::string(services::kLogAutoRegisteringIdTag))[0].field("id_tag"), "NEW");
}

// Connector numbers are 32-bit signed behind the handlers: a larger connectorId is an
// unreadable payload (never wrapped to a negative connector), and nothing is stored.
TEST_F(V16HandlerTest, ConnectorIdsAbove2147483647AreUnreadable) {
  // The first nine characters are those of a successful result up to the opening brace; the rest
  // holds the current time, which this test does not fix.
  ASSERT_EQ(call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").substr(0, 9),
            R"([3,"m1",{)");
  const std::string refused =
      R"([4,"m1","PropertyConstraintViolation","invalid value: number, expected a connector id of at most 2147483647",{}])";
  // 2147483648 is 2^31 and would wrap to -2147483648; 4294967295 is 2^32 - 1 and would wrap to -1.
  // Each is tried on all three messages that carry a connectorId.
  for (const char* n : {"2147483648", "4294967295"}) {
    const std::string c(n);
    EXPECT_EQ(call("StatusNotification", R"({"connectorId":)" + c + R"(,"errorCode":"NoError","status":"Available"})"),
              refused);
    EXPECT_EQ(call("StartTransaction",
                   R"({"connectorId":)" + c + R"(,"idTag":"T","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})"),
              refused);
    EXPECT_EQ(call("MeterValues",
                   R"({"connectorId":)" + c +
                       R"(,"meterValue":[{"timestamp":"2024-05-01T10:00:00Z","sampledValue":[{"value":"5"}]}]})"),
              refused);
  }
  EXPECT_EQ(value("SELECT count(*) FROM connectors") + "/" + value("SELECT count(*) FROM transactions"), "0/0");
  // The largest 32-bit value is itself still accepted, which pins the border between 2147483647
  // and 2147483648.
  EXPECT_EQ(call("StatusNotification", R"({"connectorId":2147483647,"errorCode":"NoError","status":"Available"})"),
            R"([3,"m1",{}])");
  EXPECT_EQ(value("SELECT connector_id FROM connectors"), "2147483647");
}

// kWh readings are converted from their decimal text exactly: 1.005 kWh is 1005 Wh
// (binary floating point makes it 1004.999…, truncated to 1004).
TEST_F(V16HandlerTest, KwhReadingsAreStoredExactly) {
  add_priced_charge_point("CP1");
  ASSERT_EQ(
      call("StartTransaction", R"({"connectorId":1,"idTag":"T","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})"),
      R"([3,"m1",{"idTagInfo":{"status":"Accepted"},"transactionId":1}])");
  // 1.0059 kWh is 1005.9 Wh and gives 1005: what is left below one Wh is cut off, not rounded. The
  // readings also fall from 1005 to 290, so the column holds the latest reading and not the
  // highest.
  for (auto [text, wh] : {std::pair{"1.005", "1005"}, {"0.29", "290"}, {"4.35", "4350"}, {"1.0059", "1005"}}) {
    EXPECT_EQ(call("MeterValues", std::string(R"({"connectorId":1,"transactionId":1,"meterValue":[{"timestamp":)"
                                              R"("2024-05-01T10:00:00Z","sampledValue":[{"value":")") +
                                      text + R"(","unit":"kWh"}]}]})"),
              R"([3,"m1",{}])");
    EXPECT_EQ(value("SELECT last_meter_value FROM transactions WHERE id = 1"), wh) << text;
  }
}

TEST(MeterReadings, GathersTheLastReadingOfEachQuantityAndChecksLimits) {
  // The failure text calls `error()`, but GoogleTest evaluates what is streamed only when the
  // check fails, so a successful result is not asked for an error.
  auto read = [](const char* json_text) {
    auto v = json::from_json_text<std::vector<::radu::ocpp_v16::MeterValue>>(json_text);
    EXPECT_TRUE(v) << v.error().message();
    return gather_readings("CP1", *v);
  };
  // 12.5 kWh becomes 12500 Wh and 7.4 kW becomes 7400 W. "n/a" and " 5" follow as energy readings
  // and are skipped as unreadable, the second for its leading space; otherwise the energy would
  // end as 5. Voltage touches none of the three results.
  auto r = read(R"([{"timestamp":"2024-05-01T10:00:00Z","sampledValue":[
      {"value":"12.5","unit":"kWh"},{"value":"7.4","measurand":"Power.Active.Import","unit":"kW"},
      {"value":"79.9","measurand":"SoC"},{"value":"n/a"},{"value":" 5"},
      {"value":"230","measurand":"Voltage"}]}])");
  EXPECT_EQ(r.energy_wh, 12500.0);
  EXPECT_EQ(r.power_w, 7400.0);
  EXPECT_EQ(r.soc, 79.9);
  // Of two readable energy values the later one wins, and its fraction is kept at this stage.
  EXPECT_EQ(
      read(R"([{"timestamp":"2024-05-01T10:00:00Z","sampledValue":[{"value":"1"},{"value":"12.5","unit":"Wh"}]}])")
          .energy_wh,
      12.5);
  // The fraction is cut off, values outside the range stop at its end and NaN gives 0. A plain
  // cast of the last two would be undefined behaviour in C++.
  EXPECT_EQ(core::saturate_to_i32(12.9), 12);
  EXPECT_EQ(core::saturate_to_i32(-1e12), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(core::saturate_to_i32(std::nan("")), 0);

  domain::Transaction tx;
  tx.meter_start = 1000;
  tx.limit_type = domain::ChargeLimitKind::Soc;
  tx.limit_value = 80;
  tx.current_soc = 79;
  EXPECT_FALSE(core::charging_limit_reached(tx));
  tx.current_soc = 80;
  EXPECT_TRUE(core::charging_limit_reached(tx));
  // The numbers still match, 80 against 80, but an amount limit must not be measured against the
  // state of charge. No price or later meter value is set on `tx`, so it does not count as
  // reached.
  tx.limit_type = domain::ChargeLimitKind::Amount;
  EXPECT_FALSE(core::charging_limit_reached(tx));
}

// Masking depends on the key beside the value: the AuthorizationKey entry is hidden, while the
// interval next to it stays readable. Text that is not JSON is still searched for credentials
// inside a URL.
TEST(FrameLog, MasksSecretsAndBoundsTheLength) {
  EXPECT_EQ(
      loggable_frame(
          R"([3,"CS-1",{"configurationKey":[{"key":"AuthorizationKey","readonly":false,"value":"s3cret"},{"key":"HeartbeatInterval","readonly":false,"value":"300"}]}])"),
      R"([3,"CS-1",{"configurationKey":[{"key":"AuthorizationKey","readonly":false,"value":"****"},{"key":"HeartbeatInterval","readonly":false,"value":"300"}]}])");
  EXPECT_EQ(loggable_frame(R"(not json ftp://user:pw@host/x)"), "not json ftp://****@host/x");
  // The bound applies to the frame's own bytes; the mark for the cut is added on top. Its size is
  // computed because the character takes several bytes in UTF-8.
  EXPECT_EQ(loggable_frame(std::string(5000, 'x')).size(), kMaxLoggedFrameBytes + std::string("…").size());
}

}  // namespace
}  // namespace radu::application::charging::handlers::ocpp_v16
