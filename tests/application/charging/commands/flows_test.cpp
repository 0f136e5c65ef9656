// The dispatcher's flows against a test station of each version: the exact payload each
// module sends, the reduction of the reply, and each flow's own refusals and failures.
#include <gtest/gtest.h>

#include "application/charging/commands/test_station.hpp"
#include "application/charging/commands/v201/monitoring_data.hpp"
#include "shared/log/capture.hpp"

namespace radu::application::charging::commands::test {
namespace {

using Flows = CommandFixture;
using ocpp_v16::MessageTrigger;

TEST_F(Flows, RemoteStopNamesTheTransactionInEachVersionsForm) {
  struct Case {
    OcppVersion version;
    std::int32_t id;
    std::optional<std::string> station_id;
    const char* action;
    const char* payload;
  };
  const Case cases[] = {
      {OcppVersion::V16, 42, std::nullopt, "RemoteStopTransaction", R"({"transactionId":42})"},
      {OcppVersion::V16, 42, "tx-9", "RemoteStopTransaction", R"({"transactionId":42})"},
      {OcppVersion::V201, -7, std::nullopt, "RequestStopTransaction", R"({"transactionId":"-7"})"},
      {OcppVersion::V201, 42, "tx-9", "RequestStopTransaction", R"({"transactionId":"tx-9"})"},
  };
  for (const auto& c : cases) {
    auto rx = connect("CP1", c.version);
    auto result = start(dispatcher->remote_stop("CP1", c.id, c.station_id));
    auto w = next_wire_call(rx);
    EXPECT_EQ(w.call.action, c.action);
    EXPECT_EQ(w.payload_text, c.payload);
    answer("CP1", w.call, R"({"status":"Rejected"})");
    ASSERT_TRUE(*result && **result);
    EXPECT_EQ(***result, "Rejected");
    registry->force_unregister("CP1");
  }
}

TEST_F(Flows, TriggerMessageMapsTheNameAndTheConnectorPerVersion) {
  struct Case {
    OcppVersion version;
    MessageTrigger trigger;
    std::optional<std::uint32_t> connector;
    const char* payload;
  };
  const Case cases[] = {
      {OcppVersion::V16, MessageTrigger::StatusNotification, 2u,
       R"({"requestedMessage":"StatusNotification","connectorId":2})"},
      {OcppVersion::V16, MessageTrigger::Heartbeat, std::nullopt, R"({"requestedMessage":"Heartbeat"})"},
      {OcppVersion::V201, MessageTrigger::StatusNotification, 2u,
       R"({"requestedMessage":"StatusNotification","evse":{"id":2}})"},
      {OcppVersion::V201, MessageTrigger::DiagnosticsStatusNotification, std::nullopt,
       R"({"requestedMessage":"LogStatusNotification"})"},
      {OcppVersion::V201, MessageTrigger::MeterValues, 4294967295u,
       R"({"requestedMessage":"MeterValues","evse":{"id":-1}})"},
  };
  for (const auto& c : cases) {
    auto rx = connect("CP1", c.version);
    auto result = start(dispatcher->trigger_message("CP1", c.trigger, c.connector));
    auto w = next_wire_call(rx);
    EXPECT_EQ(w.call.action, "TriggerMessage");
    EXPECT_EQ(w.payload_text, c.payload);
    answer("CP1", w.call, R"({"status":"NotImplemented"})");
    ASSERT_TRUE(*result && **result);
    EXPECT_EQ(***result, "NotImplemented");
    registry->force_unregister("CP1");
  }
}

TEST_F(Flows, DiagnosticsAsksEachVersionInItsOwnTermsAndCountsOnlySuccesses) {
  DiagnosticsRequest full{"ftp://user:secret@host/up",
                          3,
                          60,
                          time::UtcDateTime::from_unix(1704085200),  // 2024-01-01T05:00:00Z
                          time::UtcDateTime::from_unix(1704088800, 500'000'000),
                          "SecurityLog"};
  clock.set(time::UtcDateTime::from_unix(1'700'000'123));

  auto rx16 = connect("A", OcppVersion::V16);
  log::Capture capture;
  auto a = start(dispatcher->get_diagnostics("A", full));
  auto w = next_wire_call(rx16);
  EXPECT_EQ(w.call.action, "GetDiagnostics");
  EXPECT_EQ(w.payload_text, R"({"location":"ftp://user:secret@host/up","retries":3,"retryInterval":60,)"
                            R"("startTime":"2024-01-01T05:00:00Z","stopTime":"2024-01-01T06:00:00.500Z"})");
  answer("A", w.call, "{}");
  ASSERT_TRUE(*a && **a);
  // No file name: nothing to upload, not an accepted upload.
  EXPECT_EQ(***a, (DiagnosticsResult{"NothingToUpload", std::nullopt}));
  auto line = capture.find("v1.6 GetDiagnostics");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].field("location"), "ftp://****@host/up");

  auto rx201 = connect("B", OcppVersion::V201);
  auto b = start(dispatcher->get_diagnostics("B", full));
  w = next_wire_call(rx201);
  EXPECT_EQ(w.call.action, "GetLog");
  EXPECT_EQ(w.payload_text, R"({"logType":"SecurityLog","requestId":1700000123,"retries":3,"retryInterval":60,)"
                            R"("log":{"remoteLocation":"ftp://user:secret@host/up",)"
                            R"("oldestTimestamp":"2024-01-01T05:00:00.000Z",)"
                            R"("latestTimestamp":"2024-01-01T06:00:00.500Z"}})");
  answer("B", w.call, R"({"status":"AcceptedCanceled","filename":"log.zip"})");
  ASSERT_TRUE(*b && **b);
  EXPECT_EQ(***b, (DiagnosticsResult{"AcceptedCanceled", "log.zip"}));
  line = capture.find("v2.0.1 GetLog");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].field("location"), "ftp://****@host/up");
  EXPECT_EQ(line[0].field("log_type"), "SecurityLog");

  // the minimal request in the same second: the next id of the run's counter; another
  // log type text, and a failure that is not counted
  const double before = commands_total("get_diagnostics");
  auto c = start(dispatcher->get_diagnostics("B", DiagnosticsRequest{"http://h/x", {}, {}, {}, {}, "securitylog"}));
  w = next_wire_call(rx201);
  EXPECT_EQ(w.payload_text,
            R"({"logType":"DiagnosticsLog","requestId":1700000124,"log":{"remoteLocation":"http://h/x"}})");
  answer_error("B", w.call, "InternalError", "");
  ASSERT_TRUE(*c && !**c);
  EXPECT_EQ(commands_total("get_diagnostics"), before);
}

TEST_F(Flows, ChargingProfileIsReadAsTheVersionsRecordAndSentAsReadBack) {
  auto rx16 = connect("A", OcppVersion::V16);
  const char* profile16 = R"({"chargingProfileId":5,"stackLevel":1,"chargingProfilePurpose":"TxDefaultProfile",)"
                          R"("chargingProfileKind":"Absolute","extra":true,"chargingSchedule":{"chargingRateUnit":"W",)"
                          R"("chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}})";
  auto a = start(dispatcher->set_charging_profile("A", 1, *json::parse(profile16)));
  auto w = next_wire_call(rx16);
  EXPECT_EQ(w.call.action, "SetChargingProfile");
  EXPECT_EQ(
      w.payload_text,
      R"({"connectorId":1,"csChargingProfiles":{"chargingProfileId":5,"stackLevel":1,)"
      R"("chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Absolute",)"
      R"("chargingSchedule":{"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}}})");
  answer("A", w.call, R"({"status":"NotSupported"})");
  ASSERT_TRUE(*a && **a);
  EXPECT_EQ((**a)->status, "NotSupported");
  // The profile that was sent, as its stored copy takes it.
  EXPECT_EQ((**a)->profile,
            (SentProfile{5, 1, "TxDefaultProfile", "Absolute", std::nullopt, std::nullopt, std::nullopt,
                         R"({"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]})"}));

  // a profile that does not read: refused as the caller's, nothing sent, nothing counted
  auto rx201 = connect("B", OcppVersion::V201);
  const double before = commands_total("set_charging_profile");
  struct Bad {
    const char* id;
    const char* profile;
    const char* prefix;
  };
  const Bad bad[] = {
      {"A",
       R"({"chargingProfileId":5,"stackLevel":1,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute"})",
       "Invalid v1.6 ChargingProfile JSON: missing field `chargingSchedule`"},
      {"B", "null", "Invalid v2.0.1 ChargingProfile JSON: "},
      {"B",
       R"({"chargingProfileId":5,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile",)"
       R"("chargingProfileKind":"Absolute","chargingSchedule":[{"id":1,"chargingRateUnit":"W",)"
       R"("chargingSchedulePeriod":[{"startPeriod":0,"limit":10}]}]})",
       "Invalid v2.0.1 ChargingProfile JSON: missing field `id`"},
      // a stack level its stored copy could not hold
      {"A",
       R"({"chargingProfileId":5,"stackLevel":3000000000,"chargingProfilePurpose":"TxDefaultProfile",)"
       R"("chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"W","chargingSchedulePeriod":[]}})",
       "Invalid v1.6 ChargingProfile JSON: stackLevel must be at most 2147483647"},
  };
  for (const auto& c : bad) {
    auto r = start(dispatcher->set_charging_profile(c.id, 0, *json::parse(c.profile)));
    ASSERT_TRUE(*r && !**r);
    // The caller's body is at fault: the reader's text alone, kind InvalidRequest.
    EXPECT_EQ((*r)->error().kind(), CommandError::Kind::InvalidRequest);
    EXPECT_TRUE((*r)->error().to_string().starts_with(c.prefix)) << (*r)->error().to_string();
  }
  EXPECT_TRUE(nothing_queued(rx16));
  EXPECT_TRUE(nothing_queued(rx201));
  EXPECT_EQ(commands_total("set_charging_profile"), before);
}

TEST_F(Flows, VariablesAreAddressedByNamesAloneAndComeBackInTheStationsOrder) {
  auto rx = connect("CP1", OcppVersion::V201);
  auto got = start(dispatcher->get_variables(
      "CP1", {{"OCPPCommCtrlr", "HeartbeatInterval"}, {"SecurityCtrlr", "BasicAuthPassword"}}));
  auto w = next_wire_call(rx);
  EXPECT_EQ(w.call.action, "GetVariables");
  EXPECT_EQ(w.payload_text,
            R"({"getVariableData":[{"component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"}},)"
            R"({"component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]})");
  answer(
      "CP1", w.call,
      R"({"getVariableResult":[)"
      R"({"attributeStatus":"UnknownVariable","component":{"name":"SecurityCtrlr","instance":"2"},"variable":{"name":"BasicAuthPassword"}},)"
      R"({"attributeStatus":"Accepted","attributeValue":"300","component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"}}]})");
  ASSERT_TRUE(*got && **got);
  EXPECT_EQ(***got,
            (std::vector<VariableReading>{{"SecurityCtrlr", "BasicAuthPassword", "UnknownVariable", std::nullopt},
                                          {"OCPPCommCtrlr", "HeartbeatInterval", "Accepted", "300"}}));

  auto set = start(dispatcher->set_variables("CP1", {{"C", "V", "1"}}));
  w = next_wire_call(rx);
  EXPECT_EQ(w.call.action, "SetVariables");
  EXPECT_EQ(w.payload_text,
            R"({"setVariableData":[{"attributeValue":"1","component":{"name":"C"},"variable":{"name":"V"}}]})");
  answer(
      "CP1", w.call,
      R"({"setVariableResult":[{"attributeStatus":"RebootRequired","component":{"name":"C"},"variable":{"name":"V"}}]})");
  ASSERT_TRUE(*set && **set);
  EXPECT_EQ(***set, (std::vector<VariableSetting>{{"C", "V", "RebootRequired"}}));

  // an empty list is sent as an empty array; a status in another case does not read
  auto empty = start(dispatcher->get_variables("CP1", {}));
  w = next_wire_call(rx);
  EXPECT_EQ(w.payload_text, R"({"getVariableData":[]})");
  answer("CP1", w.call,
         R"({"getVariableResult":[{"attributeStatus":"accepted","component":{"name":"C"},"variable":{"name":"V"}}]})");
  ASSERT_TRUE(*empty && !**empty);
  EXPECT_TRUE((*empty)->error().to_string().starts_with("Invalid response: Failed to parse response: "));
}

TEST_F(Flows, ConfigurationKeysAreSentAsGivenAndSecretValuesNeverLogged) {
  auto rx = connect("CP1", OcppVersion::V16);
  log::Capture capture;
  auto changed = start(dispatcher->change_configuration("CP1", "AuthorizationKey", "hunter2"));
  auto w = next_wire_call(rx);
  EXPECT_EQ(w.call.action, "ChangeConfiguration");
  EXPECT_EQ(w.payload_text, R"({"key":"AuthorizationKey","value":"hunter2"})");
  answer("CP1", w.call, R"({"status":"RebootRequired"})");
  ASSERT_TRUE(*changed && **changed);
  EXPECT_EQ(***changed, "RebootRequired");
  auto line = capture.find("v1.6 ChangeConfiguration");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].field("value"), "****");
  EXPECT_EQ(line[0].field("key"), "AuthorizationKey");

  auto plain = start(dispatcher->change_configuration("CP1", "HeartbeatInterval", "60"));
  answer("CP1", next_call(rx), R"({"status":"Accepted"})");
  EXPECT_EQ(capture.find("v1.6 ChangeConfiguration").back().field("value"), "60");
  ASSERT_TRUE(*plain && **plain);

  auto all = start(dispatcher->get_configuration("CP1", std::nullopt));
  w = next_wire_call(rx);
  EXPECT_EQ(w.payload_text, "{}");
  answer("CP1", w.call,
         R"({"configurationKey":[{"key":"B","readonly":true},{"key":"A","readonly":false,"value":"1"}],)"
         R"("unknownKey":["X"]})");
  ASSERT_TRUE(*all && **all);
  EXPECT_EQ(***all, (ConfigurationReport{{{"B", std::nullopt, true}, {"A", "1", false}}, {"X"}}));

  auto some = start(dispatcher->get_configuration("CP1", std::vector<std::string>{"A", "", "B"}));
  w = next_wire_call(rx);
  EXPECT_EQ(w.payload_text, R"({"key":["A","","B"]})");
  answer("CP1", w.call, "{}");
  ASSERT_TRUE(*some && **some);
  EXPECT_EQ(***some, ConfigurationReport{});

  auto bad = start(dispatcher->change_configuration("CP1", "K", "V"));
  answer("CP1", next_call(rx), R"({"status":"accepted"})");
  ASSERT_TRUE(*bad && !**bad);
}

TEST_F(Flows, VersionOnlyFlowsRefuseTheOtherVersionWithoutSending) {
  auto rx16 = connect("A", OcppVersion::V16);
  auto rx201 = connect("B", OcppVersion::V201);
  auto a = start(dispatcher->set_variables("A", {{"C", "V", "1"}}));
  auto b = start(dispatcher->change_configuration("B", "K", "V"));
  ASSERT_TRUE(*a && !**a);
  EXPECT_EQ((*a)->error().to_string(),
            "Unsupported version: SetVariables is not available in OCPP 1.6. Use "
            "ChangeConfiguration instead.");
  ASSERT_TRUE(*b && !**b);
  EXPECT_EQ((*b)->error().to_string(),
            "Unsupported version: ChangeConfiguration is not available in OCPP 2.0.1. Use "
            "SetVariables instead.");
  EXPECT_TRUE(nothing_queued(rx16));
  EXPECT_TRUE(nothing_queued(rx201));
}

TEST(MonitoringData, DescriptorsBecomeSetMonitoringDataInOrder) {
  const MonitorDescriptor descriptors[] = {
      {"EVSE", "Power", "Delta", 0.1, 200, true, 7},
      {"EVSE", "Current", "UpperThreshold", 12.5, 1, std::nullopt, std::nullopt},
      {"C", "V", "PeriodicClockAligned", -3, 9, false, std::nullopt},
  };
  auto out = v201::to_set_monitoring_data(descriptors);
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ(json::to_text((*out)[0], json::Order::Declaration),
            R"({"id":7,"transaction":true,"value":0.1000000000000000055511151231,"type":"Delta","severity":200,)"
            R"("component":{"name":"EVSE"},"variable":{"name":"Power"}})");
  EXPECT_EQ(
      json::to_text((*out)[1], json::Order::Declaration),
      R"({"value":12.5,"type":"UpperThreshold","severity":1,"component":{"name":"EVSE"},"variable":{"name":"Current"}})");
  EXPECT_EQ((*out)[2].type, ocpp_v201::MonitorEnumType::PeriodicClockAligned);
  EXPECT_EQ((*out)[2].value.to_string(), "-3");
  // One descriptor that cannot be sent refuses the whole list.
  const MonitorDescriptor bad[] = {descriptors[0], {"C", "V", "Periodic ", 1, 0, std::nullopt, std::nullopt}};
  auto refused = v201::to_set_monitoring_data(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Unknown monitor type 'Periodic ': expected one of UpperThreshold, LowerThreshold, Delta, Periodic, "
            "PeriodicClockAligned");
}

}  // namespace
}  // namespace radu::application::charging::commands::test
