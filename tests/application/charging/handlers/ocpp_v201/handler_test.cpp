// The OCPP 2.0.1 handling over real repositories on a temporary database: frame repair,
// the CALLERRORs OCPP-J requires, and the station messages with their stored rows and
// events.
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "application/charging/handlers/ocpp_v201/dispatch.hpp"

#include <gtest/gtest.h>

#include "application/charging/handlers/handler_fixture.hpp"  // tests/ include root
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"
#include "shared/log/capture.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {
namespace {

using testing::HandlerTest;

// The tests send 2.0.1 frames as station CP201 and check replies, stored rows, events, log lines
// and the commands recorded by the channel. The two static helpers build TransactionEvent payloads
// from pieces of JSON text, so a test spells out only what matters to it.
class V201HandlerTest : public HandlerTest<OcppV201Handler> {
 protected:
  std::unique_ptr<OcppV201Handler> make_handler() override {
    auto ctx = std::make_shared<HandlerContext>();
    ctx->charge_point_id = "CP201";
    ctx->service = service_;
    ctx->repositories = provider_;
    ctx->commands = channel_;
    ctx->events = bus_;
    // The report store runs on the fixture's clock and is reachable by tests through the handler's
    // context. Each handler built here gets an empty store of its own.
    ctx->reports = services::DeviceReportStore::create(*clock_);
    ctx->timers = &timers_;
    return std::make_unique<OcppV201Handler>(ctx);
  }
  // `extra` is spliced in right after the evse object, so it must be empty or begin with a comma.
  // The timestamp is the same in every event; a test that needs time to pass moves `clock_`
  // instead.
  static std::string tx_event(const std::string& type, const std::string& station_tx, int evse,
                              const std::string& extra) {
    return R"({"eventType":")" + type +
           R"(","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized",)"
           R"("seqNo":0,"transactionInfo":{"transactionId":")" +
           station_tx + R"("},"evse":{"id":)" + std::to_string(evse) + "}" + extra + "}";
  }
  // Brings its own leading comma, to serve as `extra` above. The value goes in unquoted, as 2.0.1
  // sends readings as numbers where 1.6 uses strings, and no measurand is given, so it counts as
  // energy.
  static std::string energy(const std::string& value, const std::string& unit) {
    return R"(,"meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[{"value":)" + value +
           R"(,"unitOfMeasure":{"unit":")" + unit + R"("}}]}])";
  }
};

TEST_F(V201HandlerTest, RepairsShortAnswerFramesAndRefusesWhatCannotBeRead) {
  log::Capture capture(log::Level::warn, std::string(kHandlerTarget));
  EXPECT_EQ(send(R"([3,"CS-1"])"), std::nullopt);
  EXPECT_EQ(send(R"([3,"CS-4",null])"), std::nullopt);  // a well-formed frame: passed on as it is
  EXPECT_EQ(send(R"([4,"CS-7"])"), std::nullopt);
  EXPECT_EQ(send(R"([4,"CS-3","GenericError"])"), std::nullopt);
  EXPECT_EQ(send(R"([4,"CS-5","GenericError","boom",{"x":1}])"), std::nullopt);
  // CS-7 shows two spaces because its code is empty. The details object of CS-5 does not appear,
  // since the channel interface takes just a code and a description.
  EXPECT_EQ(channel_->answers,
            (std::vector<std::string>{"CP201 CS-1 {}", "CP201 CS-4 null", "CP201 CS-7  []",
                                      "CP201 CS-3 GenericError []", "CP201 CS-5 GenericError [boom]"}));
  EXPECT_EQ(
      capture.find("V201 sanitizer: CallError missing errorCode for \"CS-7\", passed on without a code").size(),
      1u);
  // What still does not read is answered as OCPP-J says (the frame handler's test has the
  // whole table), with the lines of a failed read.
  for (auto [bad, answer] : {std::pair{R"([2,"x","Heartbeat"])", R"([4,"x","FormatViolation",)"},
                             {"[5,\"x\",{}]", R"([4,"x","MessageTypeNotSupported",)"},
                             {"{}", R"([4,"-1","FormatViolation",)"},
                             {"[]", R"([4,"-1","FormatViolation",)"},
                             {R"(["2","x","Heartbeat",{}])", R"([4,"x","MessageTypeNotSupported",)"},
                             {"not json", R"([4,"-1","FormatViolation",)"}}) {
    // A second capture per frame keeps the counts separate, so the two lines can be compared as an
    // exact list: first the plain read fails, then the read after repair.
    log::Capture one(log::Level::warn, std::string(kHandlerTarget));
    // Only the start is compared, up to the comma after the code, because the description is not
    // fixed here. The id is returned where it could be read, as "x", and replaced by "-1" where
    // not. A missing reply becomes empty text and fails.
    EXPECT_TRUE(send(bad).value_or("").starts_with(answer)) << bad;
    EXPECT_EQ(one.messages(), (std::vector<std::string>{"V201 standard parser failed, trying fallback sanitizer...",
                                                        "V201 failed to parse OCPP message even after sanitization"}))
        << bad;
  }
  // Still the five answers from above: none of the refused frames reached the command channel, not
  // even the one with type 5.
  EXPECT_EQ(channel_->answers.size(), 5u);
}

TEST_F(V201HandlerTest, CallsWithoutAHandlerOrAReadablePayloadGetTheCallErrorsOcppJRequires) {
  struct Case {
    std::string action, payload, reply;
  };
  // The names decide first. The "[]" sent with ReservationStatusUpdate would be no valid payload,
  // yet the answer is an empty result, and "logStatusNotification" differs from a known action in
  // one capital and is unknown.
  const Case cases[] = {
      {"heartbeat", "{}", R"([4,"m1","NotImplemented","Unknown action",{}])"},
      {"InventedNotification", "{}", R"([4,"m1","NotImplemented","Unknown action",{}])"},
      {"RequestStartTransaction", "{}", R"([4,"m1","NotSupported","Action is sent only by the central system",{}])"},
      // Station messages of the standard without a handler: an empty response is valid
      // for the first, not for the others. The payload is not read.
      {"LogStatusNotification", R"({"status":"Uploaded","requestId":7})", R"([3,"m1",{}])"},
      {"ReservationStatusUpdate", "[]", R"([3,"m1",{}])"},
      {"NotifyEVChargingNeeds", "{}", R"([4,"m1","NotSupported","Action is not supported",{}])"},
      {"Get15118EVCertificate", "{}", R"([4,"m1","NotSupported","Action is not supported",{}])"},
      {"logStatusNotification", "{}", R"([4,"m1","NotImplemented","Unknown action",{}])"},
  };
  for (const auto& c : cases) {
    log::Capture capture(log::Level::info);
    EXPECT_EQ(call(c.action, c.payload), c.reply) << c.action;
    // Only the central system's own actions are logged as a protocol error.
    const bool central = c.action == "RequestStartTransaction";
    // An action of the standard without a handler is only not handled: INFO, not ERROR.
    const bool standard = c.reply == R"([3,"m1",{}])" || c.reply.find("Action is not supported") != std::string::npos;
    // The condition reads as (central || standard) ? 0 : 1, so the "Unknown" line is expected for
    // the three names that are in no version of the list: the two lower-case spellings and the
    // invented one.
    EXPECT_EQ(capture.find("Unknown OCPP 2.0.1 action").size(), central || standard ? 0u : 1u) << c.action;
    EXPECT_EQ(capture.find("V201: Station message not handled").size(), standard ? 1u : 0u) << c.action;
  }

  // An unreadable payload: the code for what was wrong with it, the reader's text, and the
  // ERROR line.
  for (auto [action, payload, line, code] :
       {std::tuple{"BootNotification", R"({"reason":null,"chargingStation":{"model":"M","vendorName":"V"}})",
                   "V201: Failed to deserialize BootNotificationRequest", "TypeConstraintViolation"},
        {"BootNotification", R"({"chargingStation":"M"})", "V201: Failed to deserialize BootNotificationRequest",
         "TypeConstraintViolation"},
        {"StatusNotification",
         R"({"timestamp":"2024-01-01T00:00:00Z","connectorStatus":"Charging","evseId":1,"connectorId":1})",
         "V201: Failed to parse StatusNotification", "PropertyConstraintViolation"},
        {"StatusNotification",
         R"({"timestamp":"2024-01-01T00:00:00Z","connectorStatus":"Faulted","evseId":2147483648,"connectorId":1})",
         "V201: Failed to parse StatusNotification", "PropertyConstraintViolation"},
        {"Authorize", "{}", "V201: Failed to parse Authorize", "OccurrenceConstraintViolation"}}) {
    // Opened anew for each case, so the single expected line belongs to this message. The cases
    // show that `reason` may be absent but not null, that 2147483648 is refused as a value and not
    // as a type, and that 2.0.1 spells Occurrence with two r, unlike the 1.6 code.
    log::Capture capture(log::Level::error);
    auto reply = json::parse(call(action, payload));
    ASSERT_TRUE(reply) << action;
    const auto& items = reply->as_array();
    ASSERT_EQ(items.size(), 5u) << action;
    EXPECT_EQ(items[2].as_string(), code) << action << ": " << items[3].as_string();
    EXPECT_FALSE(items[3].as_string().empty()) << action;
    auto errors = capture.find(line);
    ASSERT_EQ(errors.size(), 1u) << action;
    // The log line carries the same text that the station receives as description, so a reply can
    // be matched to its line in the log.
    EXPECT_EQ(errors[0].field("error"), items[3].as_string());
    EXPECT_EQ(errors[0].field("charge_point_id"), "CP201");
  }
}

// An EVSE id is never negative: such a message is unreadable, nothing is stored or
// published for it.
TEST_F(V201HandlerTest, NegativeEvseIdsAreAPropertyConstraintViolationNamingTheMember) {
  // The station and its connector must exist beforehand, or the check that the status is still
  // Available would have no row to look at.
  add_priced_charge_point("CP201", 150);
  struct Case {
    std::string action, payload, line, description;
  };
  // The description names the member by its path in the payload, `evse.id` for the nested one.
  // -2147483648 still fits 32 bits, so it is the lower bound of 0 that refuses it and not an
  // overflow.
  const Case cases[] = {
      {"StatusNotification",
       R"({"timestamp":"2024-01-01T00:00:00Z","connectorStatus":"Faulted","evseId":-1,"connectorId":1})",
       "V201: Failed to parse StatusNotification", "evseId -1 is out of range (at least 0)"},
      {"MeterValues", R"({"evseId":-2147483648,"meterValue":[]})", "V201: Failed to parse MeterValues",
       "evseId -2147483648 is out of range (at least 0)"},
      {"TransactionEvent", tx_event("Started", "st-N", -3, ""), "V201: Failed to parse TransactionEvent",
       "evse.id -3 is out of range (at least 0)"},
  };
  for (const auto& c : cases) {
    log::Capture capture(log::Level::error);
    EXPECT_EQ(call(c.action, c.payload), R"([4,"m1","PropertyConstraintViolation",")" + c.description + R"(",{}])")
        << c.action;
    const auto errors = capture.find(c.line);
    ASSERT_EQ(errors.size(), 1u) << c.action;
    EXPECT_EQ(errors[0].field("error"), c.description);
  }
  // The refused message said Faulted; had it been applied, this row would have changed.
  EXPECT_EQ(value("SELECT status FROM connectors WHERE charge_point_id = 'CP201'"), "Available");
  EXPECT_EQ(value("SELECT COUNT(*) FROM transactions"), "0");
  // EVSE 0 (the whole station) is still read.
  EXPECT_EQ(call("MeterValues", R"({"evseId":0,"meterValue":[]})"), R"([3,"m1",{}])");
  // The subscriber has been open since SetUp, so an event from the refused StatusNotification
  // would be read here first, ahead of the one for EVSE 0.
  EXPECT_EQ(event_types(1), (std::vector<std::string>{"meter_values_received"}));
}

// The calls run in the order of a station's first contact, and the event list at the end depends
// on it. The first status message is sent on purpose before the boot that stores the station.
TEST_F(V201HandlerTest, StationMessagesStoreWhatTheyReportAndPublishTheirEvents) {
  // An unknown station's StatusNotification stores nothing but still publishes.
  EXPECT_EQ(call("StatusNotification",
                 R"({"timestamp":"2024-01-01T00:00:00Z","connectorStatus":"Available","evseId":1,"connectorId":1})"),
            R"([3,"m1",{}])");
  EXPECT_EQ(value("SELECT COUNT(*) FROM charge_points"), "0");

  auto boot = call("BootNotification", R"({"chargingStation":{"model":"M1","vendorName":"V1","serialNumber":"S1",)"
                                       R"("modem":{"iccid":"IC"}}})");
  EXPECT_EQ(boot, R"([3,"m1",{"currentTime":")" + time::format_ocpp201(clock_->now()) +
                      R"(","interval":300,"status":"Accepted"}])");
  // The boot gave no imsi, so the column is NULL; without COALESCE the joined text would be NULL
  // as well and hide the other columns.
  EXPECT_EQ(value("SELECT vendor || '/' || model || '/' || serial_number || '/' || iccid || '/' || "
                  "COALESCE(imsi, 'none') || '/' || ocpp_version || '/' || status FROM charge_points "
                  "WHERE id = 'CP201'"),
            "V1/M1/S1/IC/none/V201/Online");

  // Parsing and writing out only the third element compares the payload without the frame around
  // it.
  auto heartbeat = json::parse(call("Heartbeat", "{}"));
  ASSERT_TRUE(heartbeat);
  EXPECT_EQ(json::to_string(heartbeat->as_array()[2]),
            R"({"currentTime":")" + time::format_ocpp201(clock_->now()) + R"("})");

  EXPECT_EQ(call("StatusNotification",
                 R"({"timestamp":"2024-01-01T00:00:00Z","connectorStatus":"Occupied","evseId":2,"connectorId":1})"),
            R"([3,"m1",{}])");
  // The row is found under connector_id 2, which is the evseId of the message and not its
  // connectorId 1. The 2.0.1 state Occupied is stored as Charging.
  EXPECT_EQ(value("SELECT status FROM connectors WHERE charge_point_id = 'CP201' AND connector_id = 2"), "Charging");

  // 'Weird' is no status the protocol knows; the row checks that such a value leads to Invalid and
  // is not passed to the station.
  exec(
      "INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES "
      "('GOOD', 'Accepted', 1, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'), "
      "('ODD', 'Weird', 1, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  for (auto [token, status] :
       {std::pair{"GOOD", "Accepted"}, {"NOPE", "Invalid"}, {"", "Invalid"}, {"ODD", "Invalid"}}) {
    EXPECT_EQ(call("Authorize", std::string(R"({"idToken":{"idToken":")") + token +
                                    R"(","type":"ISO14443"},)"
                                    R"("certificate":"C"})"),
              std::string(R"([3,"m1",{"idTokenInfo":{"status":")") + status + R"("}}])")
        << token;
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM id_tags"), "2");  // Authorize never registers a tag

  // The station's data may be any JSON value.
  for (const char* data : {R"("x")", R"({"k":[1,2]})", "7", "null"}) {
    EXPECT_EQ(call("DataTransfer", std::string(R"({"vendorId":"any","data":)") + data + "}"),
              R"([3,"m1",{"status":"Accepted"}])")
        << data;
  }
  EXPECT_EQ(call("FirmwareStatusNotification", R"({"status":"Installed"})"), R"([3,"m1",{}])");

  // One result is published per Authorize, refused tokens included, which makes four. The first
  // entry comes from the status message of the station that was not yet stored.
  EXPECT_EQ(event_types(8),
            (std::vector<std::string>{"connector_status_changed", "boot_notification", "heartbeat_received",
                                      "connector_status_changed", "authorization_result", "authorization_result",
                                      "authorization_result", "authorization_result"}));
}

TEST_F(V201HandlerTest, NotifyEventPublishesDeviceAlertsAndNotifyReportPartsAreAssembled) {
  namespace ev = domain::events;
  // The capture is limited to the dispatch code's own lines from INFO up, and stays open for the
  // whole test, so every count below covers all messages sent so far.
  log::Capture capture(log::Level::info, std::string(kDispatchTarget));
  EXPECT_EQ(
      call(
          "NotifyEvent",
          R"({"generatedAt":"2024-03-01T10:00:00Z","seqNo":0,"eventData":[)"
          R"({"eventId":1,"timestamp":"2024-03-01T09:59:00Z","trigger":"Alerting","actualValue":"Faulted",)"
          R"("eventNotificationType":"HardWiredNotification","component":{"name":"Connector"},"variable":{"name":"Problem"}},)"
          R"({"eventId":2,"timestamp":"2024-03-01T09:59:30Z","trigger":"Delta","actualValue":"OK","cleared":true,)"
          R"("techCode":"T1","transactionId":"st-9","eventNotificationType":"CustomMonitor",)"
          R"("component":{"name":"EVSE"},"variable":{"name":"Power"},"variableMonitoringId":4}]})"),
      R"([3,"m1",{}])");
  EXPECT_EQ(capture.find("V201 NotifyEvent received (2 event(s))").size(), 1u);
  EXPECT_EQ(capture.find("V201 device event: Connector / Problem = Faulted").size(), 1u);
  EXPECT_EQ(capture.find("Event cleared").size(), 1u);
  // One NotifyEvent with two entries in eventData gives two alerts, in the order of the entries.
  auto alerts = events(2);
  ASSERT_EQ(alerts.size(), 2u);
  // `std::get` throws if the event is of another kind, which fails the test. The second entry is
  // inspected because it fills the optional members.
  const auto& second = std::get<ev::DeviceAlert>(alerts[1].value);
  EXPECT_EQ(second.event_id, 2);
  EXPECT_EQ(second.trigger, "Delta");
  EXPECT_EQ(second.event_notification_type, "CustomMonitor");
  // The message has no severity, and it stays absent and is not replaced by a default.
  EXPECT_FALSE(second.severity);
  EXPECT_EQ(second.cleared, ev::Nullable<bool>(true));
  EXPECT_EQ(second.transaction_id, ev::Nullable<std::string>(std::string("st-9")));

  const std::string part =
      R"({"requestId":7,"generatedAt":"2024-03-01T10:00:00Z","seqNo":%S,"tbc":%T,"reportData":[)"
      R"({"component":{"name":"EVSE","evse":{"id":1,"connectorId":2}},"variable":{"name":"V%S"},)"
      R"("variableAttribute":[{"value":"1"},{"type":"Target","mutability":"ReadWrite"}],)"
      R"("variableCharacteristics":{"dataType":"dateTime","unit":"s","supportsMonitoring":false}}]})";
  // `%S` occurs twice, as the sequence number and in the variable's name, so part 2 reports a
  // variable V2. The loop ends because the digits put in contain no new `%S`; `%T` occurs once.
  auto nth = [&](int seq, bool tbc) {
    std::string p = part;
    for (std::size_t at; (at = p.find("%S")) != std::string::npos;) p.replace(at, 2, std::to_string(seq));
    p.replace(p.find("%T"), 2, tbc ? "true" : "false");
    return p;
  };
  handler_->context()->reports->begin_report("CP201", 7);  // as GetBaseReport does before it sends
  EXPECT_EQ(call("NotifyReport", nth(0, true)), R"([3,"m1",{}])");
  EXPECT_EQ(call("NotifyReport", nth(1, true)), R"([3,"m1",{}])");
  // The two parts so far said that more would follow, so the report must not be announced as
  // complete yet.
  EXPECT_TRUE(capture.find("V201 NotifyReport complete — full report assembled").empty());
  EXPECT_EQ(call("NotifyReport", nth(2, false)), R"([3,"m1",{}])");
  auto done = capture.find("V201 NotifyReport complete — full report assembled");
  ASSERT_EQ(done.size(), 1u);
  // Three parts with one variable each: both totals are 3, and the sequence numbers count from 0.
  EXPECT_EQ(done[0].field("total_parts"), "3");
  EXPECT_EQ(done[0].field("total_variables"), "3");
  EXPECT_EQ(capture.find("V201 NotifyReport received (part 2, final)").size(), 1u);
  auto report = handler_->context()->reports->get_report("CP201", 7);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->in_progress);
  ASSERT_EQ(report->variables.size(), 3u);
  // The last variable came with the final part, so its presence shows that this part was stored
  // before the report was closed.
  const auto& v = report->variables[2];
  EXPECT_EQ(v.variable, "V2");
  EXPECT_EQ(v.evse_id, 1);
  EXPECT_EQ(v.connector_id, 2);
  // The store has its own spelling of the data type: "dateTime" on the wire becomes "Datetime".
  EXPECT_EQ(v.data_type, "Datetime");
  EXPECT_EQ(v.unit, "s");
  ASSERT_EQ(v.attributes.size(), 2u);
  // An attribute sent without a type is stored as "Actual". What the station left out, here the
  // mutability and below the value, stays nullopt and does not turn into empty text.
  EXPECT_EQ(v.attributes[0], (services::VariableAttributeEntry{"Actual", "1", std::nullopt}));
  EXPECT_EQ(v.attributes[1], (services::VariableAttributeEntry{"Target", std::nullopt, "ReadWrite"}));

  // A report nobody asked for is answered and not kept.
  EXPECT_EQ(call("NotifyReport", R"({"requestId":8,"generatedAt":"2024-03-01T10:00:00Z","seqNo":0})"),
            R"([3,"m1",{}])");
  EXPECT_FALSE(handler_->context()->reports->get_report("CP201", 8));
  auto dropped = capture.find(kLogUnrequestedReport);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].level, log::Level::info);
  EXPECT_EQ(dropped[0].field("request_id"), "8");
}

// Two transactions run on EVSE 1 at once, so the EVSE alone cannot tell them apart and the
// station's own id must. The test ends the older one and then sends readings that carry no id at
// all.
TEST_F(V201HandlerTest, TransactionIsFoundByTheStationIdBilledOnceAndPublished) {
  namespace ev = domain::events;
  add_priced_charge_point("CP201", 150);
  const std::string accepted = R"([3,"m1",{"idTokenInfo":{"status":"Accepted"}}])";
  const std::string started =
      tx_event("Started", "st-A", 1, R"(,"idToken":{"idToken":"TAG-A","type":"ISO14443"})" + energy("1000", "Wh"));
  EXPECT_EQ(call("TransactionEvent", started), accepted);
  EXPECT_EQ(call("TransactionEvent", started), accepted);  // repeated: nothing new
  // This event has no token: it is accepted and stored under the tag "unknown". 0.5 kWh become a
  // start value of 500 Wh.
  EXPECT_EQ(call("TransactionEvent", tx_event("Started", "st-B", 1, energy("0.5", "kWh"))), accepted);
  EXPECT_EQ(
      value("SELECT group_concat(id || ':' || station_transaction_id || ':' || id_tag || ':' || meter_start, ' ') "
            "FROM transactions"),
      "1:st-A:TAG-A:1000 2:st-B:unknown:500");

  // Updated and Ended of the older transaction on the same EVSE reach it, not the newer one.
  EXPECT_EQ(call("TransactionEvent", tx_event("Updated", "st-A", 1, energy("5000", "Wh"))), R"([3,"m1",{}])");
  // COALESCE is needed because SQLite's group_concat skips NULLs; the second transaction would
  // simply be missing from the text.
  EXPECT_EQ(value("SELECT group_concat(COALESCE(last_meter_value, 'none'), ' ') FROM transactions"), "5000 none");
  clock_->advance(std::chrono::minutes(30));
  EXPECT_EQ(call("TransactionEvent", tx_event("Ended", "st-A", 1, energy("13.345", "kWh"))), R"([3,"m1",{}])");
  // 13345 - 1000 = 12345 Wh at 150 per kWh is 1851.75, stored as 1851, so the part below the
  // smallest unit is cut off. The 30 minutes add nothing, as no minute price was set.
  EXPECT_EQ(value("SELECT status || ':' || meter_stop || ':' || total_cost || ':' || currency FROM transactions "
                  "WHERE id = 1"),
            "Completed:13345:1851:UZS");
  EXPECT_EQ(value("SELECT status FROM transactions WHERE id = 2"), "Active");
  EXPECT_EQ(call("TransactionEvent", tx_event("Ended", "st-A", 1, energy("20", "kWh"))), R"([3,"m1",{}])");
  // The second Ended reported 20 kWh for a transaction already closed. It gets a normal answer,
  // but the totals still hold the 12345 Wh of the first one.
  EXPECT_EQ(value("SELECT total_energy_wh || '/' || total_transaction_count FROM connectors WHERE connector_id = 1"),
            "12345/1");

  // MeterValues attaches to the active transaction of the EVSE (the remaining one).
  log::Capture parsed(log::Level::info, std::string(kDispatchTarget));
  EXPECT_EQ(
      call("MeterValues",
           R"({"evseId":1,"meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[)"
           R"({"value":3.5,"unitOfMeasure":{"unit":"kWh"}},{"value":7.2,"measurand":"Power.Active.Import",)"
           R"("unitOfMeasure":{"unit":"kW"}},{"value":55.7,"measurand":"SoC"},{"value":230,"measurand":"Voltage"},)"
           R"({"value":16,"measurand":"Current.Import"}]}]})"),
      R"([3,"m1",{}])");
  // 3.5 kWh are stored as 3500 Wh, and a charge state of 55.7 is cut to 55, while the log line
  // below keeps the fraction.
  EXPECT_EQ(value("SELECT last_meter_value || '/' || current_soc FROM transactions WHERE id = 2"), "3500/55");
  auto readings = parsed.find("V201 MeterValues parsed");
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].field("energy_wh"), "Some(3500.0)");
  EXPECT_EQ(readings[0].field("power_w"), "Some(7200.0)");
  EXPECT_EQ(readings[0].field("soc"), "Some(55.7)");
  // Other measurands are named by their identifiers, without the dots of the wire name.
  std::vector<std::string> unhandled;
  for (const auto& e : parsed.find("V201: Unhandled measurand")) unhandled.push_back(e.field("measurand").value_or(""));
  EXPECT_EQ(unhandled, (std::vector<std::string>{"Voltage", "CurrentImport"}));

  // The repeated Started and the repeated Ended publish nothing: either would push the events
  // after it out of place, the last being the one for MeterValues.
  auto all = events(6);
  std::vector<std::string> types;
  for (const auto& e : all) types.emplace_back(e.event_type());
  EXPECT_EQ(types, (std::vector<std::string>{"transaction_started", "transaction_started", "meter_values_received",
                                             "transaction_billed", "transaction_stopped", "meter_values_received"}));
  const auto& billed = std::get<ev::TransactionBilled>(all.at(3).value);
  EXPECT_EQ(billed.transaction_id, 1);
  EXPECT_DOUBLE_EQ(billed.energy_kwh, 12.345);
  // Events carry money in whole currency units, the table in hundredths: the stored 1851 becomes
  // 18.51 here, and the price of 150 becomes 1.5 below.
  EXPECT_DOUBLE_EQ(billed.energy_cost, 18.51);
  EXPECT_DOUBLE_EQ(billed.total_cost, 18.51);
  EXPECT_DOUBLE_EQ(billed.price_per_kwh.value_or(0), 1.5);
  const auto& stopped = std::get<ev::TransactionStopped>(all.at(4).value);
  EXPECT_FALSE(stopped.id_tag);  // the Ended event carried no token
  EXPECT_EQ(stopped.meter_stop, 13345);
  EXPECT_DOUBLE_EQ(stopped.total_cost, 18.51);
  const auto& meter = std::get<ev::MeterValuesReceived>(all.at(5).value);
  EXPECT_EQ(meter.transaction_id, ev::Nullable<std::int32_t>(2));
  // Consumption is counted from the transaction's own start value: 3500 - 500 = 3000 Wh.
  EXPECT_EQ(meter.energy_consumed_wh, ev::Nullable<double>(3000.0));
  EXPECT_EQ(meter.power_w, ev::Nullable<double>(7200.0));
}


// With unknown tags rejected, a Started event with a token that is not stored is answered
// Invalid and the token is not registered; Authorize says Invalid too.
TEST_F(V201HandlerTest, UnknownTokensRejectedAreInvalidAndNotRegistered) {
  add_priced_charge_point("CP201", 150);
  service_->set_reject_unknown_id_tags(true);
  EXPECT_EQ(call("Authorize", R"({"idToken":{"idToken":"STRANGER","type":"ISO14443"}})"),
            R"([3,"m1",{"idTokenInfo":{"status":"Invalid"}}])");
  // The reply has just the token's status. 2.0.1 returns no transaction number, because the
  // station has chosen the id st-U itself.
  EXPECT_EQ(call("TransactionEvent",
                 tx_event("Started", "st-U", 1, R"(,"idToken":{"idToken":"STRANGER","type":"ISO14443"})")),
            R"([3,"m1",{"idTokenInfo":{"status":"Invalid"}}])");
  EXPECT_EQ(value("SELECT count(*) FROM id_tags WHERE id_tag = 'STRANGER'"), "0");
}

// A session is billed at the prices in force when it started (energy, started minutes,
// the fee); a price change between Started and Ended does not reach it.
TEST_F(V201HandlerTest, PricesAreFixedAtTheStartAndBilledAsEnergyTimeAndFee) {
  add_priced_charge_point("CP201", 1370);
  auto cps = provider_->charge_points();
  ASSERT_TRUE(await(cps->update_connector_pricing("CP201", 1, 1370, "UZS", {50, 300})));
  const std::string accepted = R"([3,"m1",{"idTokenInfo":{"status":"Accepted"}}])";
  EXPECT_EQ(call("TransactionEvent", tx_event("Started", "st-P", 1,
                                              R"(,"idToken":{"idToken":"TAG-P","type":"ISO14443"})" + energy("0", "Wh"))),
            accepted);
  ASSERT_TRUE(await(cps->update_connector_pricing("CP201", 1, 2000, "USD", {999, 999})));
  // 45 minutes and 30 seconds make 46 started minutes. Both events carry the same timestamp, so
  // the billed time comes from the service's clock.
  clock_->advance(std::chrono::minutes(45) + std::chrono::seconds(30));
  EXPECT_EQ(call("TransactionEvent", tx_event("Ended", "st-P", 1, energy("1", "kWh"))), R"([3,"m1",{}])");
  // 1 kWh costs 1370, 46 minutes at 50 cost 2300, and the fee is 300, together 3970 in the
  // currency of the start.
  EXPECT_EQ(value("SELECT energy_cost || '/' || time_cost || '/' || session_fee || '/' || total_cost || '/' || "
                  "currency || '/' || billing_status FROM transactions WHERE id = 1"),
            "1370/2300/300/3970/UZS/Calculated");
}
// A station that reboots counts its transaction ids anew: an id whose transaction ended
// starts a new transaction, and Updated and Ended reach the newest one. An Ended event
// without meter values stops at the last meter value an Updated event stored.
TEST_F(V201HandlerTest, StationIdUsedAgainAfterItsTransactionEndedStartsANewOne) {
  add_priced_charge_point("CP201", 150);
  const std::string accepted = R"([3,"m1",{"idTokenInfo":{"status":"Accepted"}}])";
  const std::string started = tx_event("Started", "st-R", 1, energy("1000", "Wh"));
  EXPECT_EQ(call("TransactionEvent", started), accepted);
  EXPECT_EQ(call("TransactionEvent", tx_event("Ended", "st-R", 1, energy("2000", "Wh"))), R"([3,"m1",{}])");
  // The very same text that would be a repetition while st-R is active opens a second row now that
  // the first is completed.
  EXPECT_EQ(call("TransactionEvent", started), accepted);  // after the reboot
  EXPECT_EQ(call("TransactionEvent", tx_event("Updated", "st-R", 1, energy("7000", "Wh"))), R"([3,"m1",{}])");
  EXPECT_EQ(call("TransactionEvent", tx_event("Ended", "st-R", 1, "")), R"([3,"m1",{}])");
  // The first transaction used 2000 - 1000 = 1000 Wh, which is 150. The second took its stop value
  // 7000 from the Updated event: 6000 Wh, which is 900.
  EXPECT_EQ(value("SELECT group_concat(id || ':' || status || ':' || meter_stop || ':' || total_cost, ' ') "
                  "FROM transactions WHERE station_transaction_id = 'st-R'"),
            "1:Completed:2000:150 2:Completed:7000:900");
}

// The transaction and its station id are one write: when the station id cannot be
// stored, no transaction is left behind and the start is answered InternalError, for the
// station to send it again.
TEST_F(V201HandlerTest, AStartedWhoseStationIdCannotBeStoredLeavesNoTransaction) {
  add_priced_charge_point("CP201", 150);
  // One trigger refuses a new row with this id, the other a later update that adds it, so the test
  // holds whichever way the id is written. RAISE(ABORT) undoes only the failing statement; a row
  // inserted by an earlier statement would remain unless the caller rolls back.
  for (const char* when : {"INSERT", "UPDATE OF station_transaction_id"}) {
    exec(std::string("CREATE TRIGGER refuse_") + (when[0] == 'I' ? "insert" : "update") + " BEFORE " + when +
         " ON transactions WHEN NEW.station_transaction_id = 'st-BAD' "
         "BEGIN SELECT RAISE(ABORT, 'station id refused'); END");
  }
  log::Capture capture(log::Level::error, std::string(kDispatchTarget));
  EXPECT_EQ(call("TransactionEvent", tx_event("Started", "st-BAD", 1, energy("1000", "Wh"))),
            R"([4,"m1","InternalError","The transaction start could not be stored",{}])");
  EXPECT_EQ(value("SELECT count(*) FROM transactions"), "0");
  EXPECT_EQ(capture.find("V201: Failed to start transaction").size(), 1u);
}

TEST_F(V201HandlerTest, ReachedEnergyLimitSendsRequestStopWithTheStationId) {
  add_priced_charge_point("CP201");
  log::Capture capture(log::Level::warn, std::string(kDispatchTarget));
  // As in 1.6, the limit waits for the next start on this EVSE. With a start at 1000 Wh and 10 kWh
  // allowed, 10999 is one Wh short and 11000 reaches it.
  service_->set_pending_charging_limit("CP201", 1, {domain::ChargeLimitKind::Energy, 10, "ORD"});
  EXPECT_EQ(call("TransactionEvent", tx_event("Started", "st-L", 1, energy("1000", "Wh"))),
            R"([3,"m1",{"idTokenInfo":{"status":"Accepted"}}])");
  EXPECT_EQ(value("SELECT external_order_id FROM transactions"), "ORD");
  EXPECT_EQ(call("TransactionEvent", tx_event("Updated", "st-L", 1, energy("10999", "Wh"))), R"([3,"m1",{}])");
  EXPECT_EQ(call("TransactionEvent", tx_event("Updated", "st-L", 1, energy("11000", "Wh"))), R"([3,"m1",{}])");
  auto drain = [&]() -> boost::asio::awaitable<void> {
    // Three events are due, one for the start and one for each of the two readings.
    for (int i = 0; i < 3; ++i) (void)co_await sub_->recv();
  };
  await(drain());
  auto reached = capture.find("V201: Charging limit reached! Sending RequestStopTransaction.");
  ASSERT_EQ(reached.size(), 1u);
  EXPECT_EQ(reached[0].field("limit_type"), "Some(Energy)");
  EXPECT_EQ(reached[0].field("limit_value"), "Some(10.0)");
  // The handler may send from a task of its own, and the channel writes its list under this mutex.
  std::lock_guard lock(channel_->mutex);
  // The command names the transaction by the station's id as a string, whereas the 1.6 command
  // carries the row number.
  EXPECT_EQ(channel_->sent, (std::vector<std::string>{R"(CP201 RequestStopTransaction {"transactionId":"st-L"})"}));
}

// A station sending 10 parts of 10,000 variables of 300 bytes for 4 request ids, two of
// them asked for: the parts of the others are answered and dropped, the store stays
// within its budget, and once the station is gone for the retention nothing is held.
TEST_F(V201HandlerTest, ReportPartsStayWithinTheBudgetAndGoAfterTheStationLeaves) {
  services::DeviceReportLimits limits;  // the defaults of a server run
  auto store = services::DeviceReportStore::create(*clock_, limits);
  // A copy of the fixture's context keeps the same service, repositories and bus, and only the
  // report store is exchanged. The fixture's own handler stays on its old store and does not count
  // as a connection to this one.
  auto ctx = std::make_shared<HandlerContext>(*handler_->context());
  ctx->reports = store;
  auto handler = std::make_unique<OcppV201Handler>(ctx);
  // Only 1 and 3 are announced. Request ids 0 and 2 are used by the parts below without having
  // been asked for.
  store->begin_report("CP201", 1);
  store->begin_report("CP201", 3);
  const std::string value(300, 'x');
  std::string variables;
  // 10,000 values of 300 bytes are 3,000,000 bytes of values in each part, before names and JSON
  // are counted.
  for (int i = 0; i < 10'000; ++i) {
    if (i) variables += ',';
    variables += R"({"component":{"name":"C"},"variable":{"name":"V)" + std::to_string(i) +
                 R"("},"variableAttribute":[{"value":")" + value + R"("}]})";
  }
  log::Capture capture(log::Level::info, std::string(kDispatchTarget));
  for (int part = 0; part < 10; ++part) {
    // The ids run 0, 1, 2, 3 and start over, with `part / 4` as the sequence number within each.
    // Request 1 gets parts 1, 5 and 9, request 3 gets parts 3 and 7.
    const int request_id = part % 4;
    const std::string payload = R"({"requestId":)" + std::to_string(request_id) +
                                R"(,"generatedAt":"2024-03-01T10:00:00Z","seqNo":)" + std::to_string(part / 4) +
                                R"(,"tbc":true,"reportData":[)" + variables + "]}";
    EXPECT_EQ(await(handler->handle_message(R"([2,"n)" + std::to_string(part) + R"(","NotifyReport",)" + payload +
                                            "]")),
              R"([3,"n)" + std::to_string(part) + R"(",{}])");
    // Checked after each part and not just at the end, so that going over the budget and trimming
    // later would be noticed.
    EXPECT_LE(store->bytes_of("CP201"), limits.per_station_bytes) << "part " << part;
    EXPECT_LE(store->bytes(), limits.total_bytes);
  }
  EXPECT_FALSE(store->get_report("CP201", 0));
  EXPECT_FALSE(store->get_report("CP201", 2));
  EXPECT_EQ(capture.find(kLogUnrequestedReport).size(), 5u);  // parts 0, 2, 4, 6, 8
  EXPECT_GT(store->bytes_of("CP201"), limits.per_station_bytes / 2);  // what was asked for is kept, up to the budget

  // The handler must be gone before the clock moves, since the retention is counted from the
  // station's departure. Advancing by exactly that time is enough for the report data to be
  // dropped.
  handler.reset();  // the station's connection ends
  clock_->advance(limits.departed_retention);
  // The result counts stations, not reports: CP201 had two requests open and is dropped as one.
  EXPECT_EQ(store->drop_departed(), 1u);
  EXPECT_EQ(store->bytes(), 0u);
}

}  // namespace
}  // namespace radu::application::charging::handlers::ocpp_v201
