// The command routes over real sockets: REST call -> the exact CALL on the station's
// socket -> the station's reply -> the REST answer, for both OCPP versions, plus the
// frame's failures (not connected, time-out, CALLERROR, unsupported version) and the
// remote stop's follow-up work.
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include <condition_variable>
#include <mutex>

#include "command_routes_fixture.hpp"
#include "interfaces/http/modules/commands/handlers.hpp"
#include "shared/log/capture.hpp"
#include "shared/utils/plain_number.hpp"

namespace radu::http::testing {
namespace {

using verb = beast::http::verb;

class CommandFlows : public CommandRoutesFixture, public ::testing::WithParamInterface<CommandFlow> {};

TEST_P(CommandFlows, RestCallSendsTheExactFrameAndAnswersTheReply) {
  start_commands();
  play(GetParam());
}

// 1 700 000 000: the dispatcher's manual clock, the 2.0.1 log request id.
INSTANTIATE_TEST_SUITE_P(
    Routes, CommandFlows,
    ::testing::Values(
        CommandFlow{"ClearCache16", "ocpp1.6", verb::post, "clear-cache", "", "ClearCache", "{}",
                    R"({"status":"Rejected"})",
                    R"({"success":true,"data":{"status":"Rejected","message":"Authorization cache clear rejected by charge point"}})"},
        CommandFlow{"ClearCache201", "ocpp2.0.1", verb::post, "clear-cache", "", "ClearCache", "{}",
                    R"({"status":"Accepted","statusInfo":{"reasonCode":"x"}})",
                    R"({"success":true,"data":{"status":"Accepted","message":"Authorization cache cleared"}})"},
        CommandFlow{"LocalListVersion16", "ocpp1.6", verb::get, "local-list-version", "", "GetLocalListVersion", "{}",
                    R"({"listVersion":-3})", R"({"success":true,"data":{"list_version":-3}})"},
        CommandFlow{"LocalListVersion201", "ocpp2.0.1", verb::get, "local-list-version", "", "GetLocalListVersion",
                    "{}", R"({"versionNumber":7})", R"({"success":true,"data":{"list_version":7}})"},
        CommandFlow{
            "Trigger16", "ocpp1.6", verb::post, "trigger-message",
            R"({"message":"statusNOTIFICATION","connector_id":2})", "TriggerMessage",
            R"({"requestedMessage":"StatusNotification","connectorId":2})", R"({"status":"NotImplemented"})",
            R"({"success":true,"data":{"status":"NotImplemented","message":"Not implemented by charge point"}})"},
        CommandFlow{"Trigger201", "ocpp2.0.1", verb::post, "trigger-message",
                    R"({"message":"DiagnosticsStatusNotification","connector_id":0})", "TriggerMessage",
                    R"({"requestedMessage":"LogStatusNotification","evse":{"id":0}})", R"({"status":"Accepted"})",
                    R"({"success":true,"data":{"status":"Accepted","message":"Trigger message accepted"}})"},
        CommandFlow{"Diagnostics16", "ocpp1.6", verb::post, "diagnostics",
                    R"({"location":"ftp://u:secret@host/d","retries":-1,"start_time":"2024-01-01T10:00:00+05:00"})",
                    "GetDiagnostics",
                    R"({"location":"ftp://u:secret@host/d","retries":-1,"startTime":"2024-01-01T05:00:00Z"})", "{}",
                    R"({"success":true,"data":{"status":"NothingToUpload"}})"},
        CommandFlow{"Diagnostics16EmptyName", "ocpp1.6", verb::post, "diagnostics", R"({"location":"ftp://h/d"})",
                    "GetDiagnostics", R"({"location":"ftp://h/d"})", R"({"fileName":""})",
                    R"({"success":true,"data":{"status":"NothingToUpload"}})"},
        CommandFlow{"Diagnostics16File", "ocpp1.6", verb::post, "diagnostics", R"({"location":"ftp://h/d"})",
                    "GetDiagnostics", R"({"location":"ftp://h/d"})", R"({"fileName":"diag.zip"})",
                    R"({"success":true,"data":{"status":"Accepted","filename":"diag.zip"}})"},
        CommandFlow{"Diagnostics201", "ocpp2.0.1", verb::post, "diagnostics",
                    R"({"location":"https://h/l","log_type":"securitylog"})", "GetLog",
                    R"({"logType":"DiagnosticsLog","requestId":1700000000,"log":{"remoteLocation":"https://h/l"}})",
                    R"({"status":"AcceptedCanceled","filename":"log.zip"})",
                    R"({"success":true,"data":{"status":"AcceptedCanceled","filename":"log.zip"}})"},
        CommandFlow{
            "GetVariables201", "ocpp2.0.1", verb::post, "variables/get",
            R"({"variables":[{"component":"OCPPCommCtrlr","variable":"HeartbeatInterval"}]})", "GetVariables",
            R"({"getVariableData":[{"component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"}}]})",
            R"({"getVariableResult":[{"attributeStatus":"Accepted","component":{"name":"OCPPCommCtrlr","instance":"i"},"variable":{"name":"HeartbeatInterval"},"attributeValue":"300"},{"attributeStatus":"UnknownVariable","component":{"name":"X"},"variable":{"name":"Y"}}]})",
            R"({"success":true,"data":{"results":[{"component":"OCPPCommCtrlr","variable":"HeartbeatInterval","status":"Accepted","value":"300"},{"component":"X","variable":"Y","status":"UnknownVariable"}]}})"},
        CommandFlow{
            "SetVariables201", "ocpp2.0.1", verb::post, "variables/set",
            R"({"variables":[{"component":"C","variable":"V","value":"1"}]})", "SetVariables",
            R"({"setVariableData":[{"attributeValue":"1","component":{"name":"C"},"variable":{"name":"V"}}]})",
            R"({"setVariableResult":[{"attributeStatus":"RebootRequired","component":{"name":"C"},"variable":{"name":"V"}}]})",
            R"({"success":true,"data":{"results":[{"component":"C","variable":"V","status":"RebootRequired"}]}})"},
        CommandFlow{
            "GetConfiguration16", "ocpp1.6", verb::get, "configuration?keys=%20A%20,B,%C2%A0,", "", "GetConfiguration",
            R"({"key":["A","B","",""]})",
            R"({"configurationKey":[{"key":"A","readonly":true},{"key":"B","readonly":false,"value":"x"}],"unknownKey":["C"]})",
            R"({"success":true,"data":{"configuration":[{"key":"A","value":null,"readonly":true},{"key":"B","value":"x","readonly":false}],"unknown_keys":["C"]}})"},
        CommandFlow{"GetAllConfiguration16", "ocpp1.6", verb::get, "configuration", "", "GetConfiguration", "{}", "{}",
                    R"({"success":true,"data":{"configuration":[],"unknown_keys":[]}})"},
        CommandFlow{
            "ChangeConfiguration16", "ocpp1.6", verb::put, "configuration",
            R"({"key":"AuthorizationKey","value":"s3cr3t"})", "ChangeConfiguration",
            R"({"key":"AuthorizationKey","value":"s3cr3t"})", R"({"status":"Rejected"})",
            R"({"success":true,"data":{"status":"Rejected","message":"Configuration 'AuthorizationKey' update processed"}})"},
        CommandFlow{"ResetHard16", "ocpp1.6", verb::post, "reset", R"({"type":"HARD"})", "Reset", R"({"type":"Hard"})",
                    R"({"status":"Rejected"})",
                    R"({"success":true,"data":{"status":"Rejected","message":"Reset rejected by charge point"}})"},
        CommandFlow{"ResetSoft201", "ocpp2.0.1", verb::post, "reset", R"({"type":"soft"})", "Reset",
                    R"({"type":"OnIdle"})", R"({"status":"Scheduled"})",
                    R"({"success":true,"data":{"status":"Scheduled","message":"Reset scheduled by charge point"}})"},
        CommandFlow{"Unlock16", "ocpp1.6", verb::post, "unlock-connector", R"({"connector_id":0})", "UnlockConnector",
                    R"({"connectorId":0})", R"({"status":"NotSupported"})",
                    R"({"success":true,"data":{"status":"NotSupported","message":"Unlock failed"}})"},
        CommandFlow{"Unlock201", "ocpp2.0.1", verb::post, "unlock-connector", R"({"connector_id":2})",
                    "UnlockConnector", R"({"evseId":2,"connectorId":1})", R"({"status":"Unlocked"})",
                    R"({"success":true,"data":{"status":"Unlocked","message":"Connector unlocked"}})"},
        CommandFlow{
            "SetProfileRejected201", "ocpp2.0.1", verb::post, "charging-profile/set",
            R"({"evse_id":1,"charging_profile":{"id":5,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Absolute","extra":1,"chargingSchedule":[{"id":1,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}]}})",
            "SetChargingProfile",
            R"({"evseId":1,"chargingProfile":{"id":5,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Absolute","chargingSchedule":[{"id":1,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}]}})",
            R"({"status":"Rejected"})",
            R"({"success":true,"data":{"status":"Rejected","message":"Charging profile rejected by station"}})"}),
    command_flow_name);

// The stored copy of an accepted profile is made from the record the station was sent:
// its id, validity and schedule are the ones the station holds, whatever other members
// the caller's JSON carried. A copy that cannot be saved after the station accepted is
// a 500 that says so.
TEST_F(CommandRoutesFixture, AcceptedProfileIsStoredFromTheRecordSent) {
  start_commands();
  Station v16(ws_port_, "CP16", "ocpp1.6");
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP16"));
  ASSERT_TRUE(connected("CP201"));
  // The stored charge points.
  v16.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  v201.call("BootNotification", R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V"}})");
  struct Case {
    std::string name;
    Station* station;
    std::string cp, body, sent, stored, schedule;
  };
  const std::vector<Case> cases = {
      // 1.6: "validFrom" in the relaxed form the 1.6 reader takes, "valid_from" not a member
      {"v16", &v16, "CP16",
       R"({"evse_id":2,"charging_profile":{"chargingProfileId":9,"stackLevel":3,"chargingProfilePurpose":"TxProfile",)"
       R"("chargingProfileKind":"Relative","validFrom":"2024-05-01T10:00:00 +0200","valid_from":"2030-01-01T00:00:00Z",)"
       R"("chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16}]}}})",
       R"({"connectorId":2,"csChargingProfiles":{"chargingProfileId":9,"stackLevel":3,"chargingProfilePurpose":"TxProfile",)"
       R"("chargingProfileKind":"Relative","validFrom":"2024-05-01T08:00:00Z",)"
       R"("chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16}]}}})",
       "9|3|2|TxProfile|Relative|2024-05-01T08:00:00+00:00|1",
       R"({"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16}]})"},
      // 2.0.1: the station is sent "id" 5; "chargingProfileId" is no member of the record
      {"v201", &v201, "CP201",
       R"({"evse_id":1,"charging_profile":{"chargingProfileId":7,"id":5,"stackLevel":0,)"
       R"("chargingProfilePurpose":"ChargingStationMaxProfile","chargingProfileKind":"Absolute",)"
       R"("chargingSchedule":[{"id":1,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}]}})",
       R"({"evseId":1,"chargingProfile":{"id":5,"stackLevel":0,"chargingProfilePurpose":"ChargingStationMaxProfile",)"
       R"("chargingProfileKind":"Absolute","chargingSchedule":[{"id":1,"chargingRateUnit":"W",)"
       R"("chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}]}})",
       "5|0|1|ChargingStationMaxProfile|Absolute||1",
       R"([{"id":1,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = rest_async(verb::post, "/api/v1/charge-points/" + c.cp + "/charging-profile/set", c.body);
    auto call = c.station->next_call();
    EXPECT_EQ(call.action, "SetChargingProfile");
    EXPECT_EQ(compact(call.payload), compact(parse_json(c.sent)));
    c.station->reply(call, R"({"status":"Accepted"})");
    Reply r = reply.get();
    EXPECT_EQ(r.body, R"({"success":true,"data":{"status":"Accepted","message":"Charging profile set"}})");
    const std::string where = " FROM charging_profiles WHERE charge_point_id = '" + c.cp + "'";
    EXPECT_EQ(
        sql("SELECT profile_id || '|' || stack_level || '|' || evse_id || '|' || purpose || '|' || kind || '|' || "
            "ifnull(valid_from, '') || '|' || is_active" +
            where),
        c.stored);
    EXPECT_EQ(sql("SELECT schedule_json" + where), c.schedule);
  }

  // A profile the version's reader refuses is the caller's fault: 400 with the reader's
  // text; nothing sent, counted or stored.
  const double sets = commands_total("set_charging_profile");
  struct Refused {
    std::string cp, profile, error;
  };
  const Refused refused[] = {
      {"CP16",
       R"({"stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute",)"
       R"("chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[]}})",
       "Invalid v1.6 ChargingProfile JSON: missing field `chargingProfileId`"},
      {"CP201", "null", "Invalid v2.0.1 ChargingProfile JSON: "},
  };
  for (const Refused& c : refused) {
    Reply r = op_post("/api/v1/charge-points/" + c.cp + "/charging-profile/set",
                      R"({"evse_id":1,"charging_profile":)" + c.profile + "}");
    EXPECT_EQ(r.status, 400u) << r.body;
    EXPECT_TRUE(r.body.starts_with(R"({"success":false,"data":null,"error":")" + c.error)) << r.body;
  }
  EXPECT_EQ(commands_total("set_charging_profile"), sets);
  EXPECT_EQ(sender_->pending_count(), 0u);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM charging_profiles"), "2");

  // The station accepted, the copy cannot be written.
  sql("CREATE TRIGGER no_insert BEFORE INSERT ON charging_profiles BEGIN SELECT RAISE(ABORT, 'read only'); END");
  log::Capture capture(log::Level::warn, "kovalta_radu::interfaces::http::modules::commands");
  auto reply = rest_async(verb::post, "/api/v1/charge-points/CP201/charging-profile/set", cases[1].body);
  v201.reply(v201.next_call(), R"({"status":"Accepted"})");
  Reply r = reply.get();
  EXPECT_EQ(r.status, 503u);
  EXPECT_TRUE(r.body.starts_with(R"({"success":false,"data":null,"error":"Charging profile set on the charge point, )"
                                 R"(but the stored profile was not saved: Validation: Database error: )"))
      << r.body;
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_TRUE(capture.messages()[0].starts_with("Failed to save charging profile to DB: ")) << capture.messages()[0];
  EXPECT_EQ(sql("SELECT COUNT(*) FROM charging_profiles"), "2");
}

// The frame's failures, each on its own route.
TEST_F(CommandRoutesFixture, FrameFailuresAnswerTheirStatusAndText) {
  start_commands();
  Station v16(ws_port_, "CP16", "ocpp1.6");
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP16"));
  ASSERT_TRUE(connected("CP201"));

  // Not connected: 404, nothing counted; a body that does not read is refused first.
  const double cleared = commands_total("clear_cache");
  Reply missing = op_post("/api/v1/charge-points/NOPE/clear-cache", "{}");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"success":false,"data":null,"error":"Charge point 'NOPE' is not connected"})");
  EXPECT_EQ(op_post("/api/v1/charge-points/NOPE/trigger-message", R"({"connector_id":1})").status, 422u);
  EXPECT_EQ(op_post("/api/v1/charge-points/NOPE/trigger-message", R"({"message":"nope"})").status, 404u);
  EXPECT_EQ(commands_total("clear_cache"), cleared);

  // Time-out (the sender's manual timer), counted.
  auto timed = rest_async(verb::post, "/api/v1/charge-points/CP16/clear-cache");
  EXPECT_EQ(v16.next_call().action, "ClearCache");
  expire_commands();
  Reply t = timed.get();
  EXPECT_EQ(t.status, 500u);
  EXPECT_EQ(t.body, R"({"success":false,"data":null,"error":"Response timeout"})");
  EXPECT_EQ(t.header("Retry-After"), "<none>");
  EXPECT_EQ(commands_total("clear_cache"), cleared + 1);

  // CALLERROR.
  auto failed = rest_async(verb::get, "/api/v1/charge-points/CP201/local-list-version");
  v201.reply_error(v201.next_call(), "NotSupported", "no list");
  EXPECT_EQ(failed.get().body, R"({"success":false,"data":null,"error":"CallError NotSupported: no list"})");
  // A CALLERROR without a code is not given one, also one the server had to complete.
  auto no_code = rest_async(verb::get, "/api/v1/charge-points/CP16/local-list-version");
  v16.reply_error(v16.next_call(), "", "no code here");
  Reply nc = no_code.get();
  EXPECT_EQ(nc.status, 500u);
  EXPECT_EQ(nc.body, R"({"success":false,"data":null,"error":"CallError without a code: no code here"})");
  auto short_error = rest_async(verb::get, "/api/v1/charge-points/CP201/local-list-version");
  v201.send_text("[4,\"" + v201.next_call().id + "\"]");
  EXPECT_EQ(short_error.get().body, R"({"success":false,"data":null,"error":"CallError without a code"})");

  // An unreadable reply.
  auto odd = rest_async(verb::post, "/api/v1/charge-points/CP16/trigger-message", R"({"message":"heartbeat"})");
  v16.reply(v16.next_call(), R"({"status":"accepted"})");
  Reply o = odd.get();
  EXPECT_EQ(o.status, 500u);
  EXPECT_NE(o.body.find(R"("error":"Invalid response: Failed to parse response: )"), std::string::npos) << o.body;

  // Unsupported versions: nothing sent, counted.
  const double gets = commands_total("get_variables");
  Reply refused =
      op_post("/api/v1/charge-points/CP16/variables/get", R"({"variables":[{"component":"C","variable":"V"}]})");
  EXPECT_EQ(refused.status, 400u);  // the caller's mistake
  EXPECT_EQ(
      refused.body,
      R"({"success":false,"data":null,"error":"Unsupported version: GetVariables is not available in OCPP 1.6. Use GetConfiguration instead."})");
  EXPECT_EQ(commands_total("get_variables"), gets + 1);
  Reply no_config = op_get("/api/v1/charge-points/CP201/configuration");
  EXPECT_EQ(no_config.status, 400u);
  EXPECT_EQ(
      no_config.body,
      R"({"success":false,"data":null,"error":"Unsupported version: GetConfiguration is not available in OCPP 2.0.1. Use GetVariables instead."})");

  // The flows' own input checks, after the pre-check; nothing sent.
  struct Refusal {
    std::string path, body, error;
  };
  const Refusal refusals[] = {
      {"trigger-message", R"({"message":" Heartbeat"})", "Unknown message trigger:  Heartbeat"},
      {"trigger-message", R"({"message":"LogStatusNotification"})", "Unknown message trigger: LogStatusNotification"},
      {"trigger-message", R"({"message":"Heartbeat","connector_id":2147483648})",
       "connector_id 2147483648 is out of range (at most 2147483647)"},
      {"reset", R"({"type":"reboot"})", "Unknown reset type 'reboot': expected one of hard, soft"},
      {"reset", R"({"type":"hard "})", "Unknown reset type 'hard ': expected one of hard, soft"},
      {"unlock-connector", R"({"connector_id":4294967295})",
       "connector_id 4294967295 is out of range (at most 2147483647)"},
      {"diagnostics", R"({"location":"x","start_time":"2024-01-01"})", "Invalid start_time: premature end of input"},
      {"diagnostics", R"({"location":"x","start_time":"2024-01-01X10:00:00Z","stop_time":"bad"})",
       "Invalid start_time: input contains invalid characters"},
      {"diagnostics", R"({"location":"x","stop_time":"2024-13-01T00:00:00Z"})",
       "Invalid stop_time: input is out of range"},
  };
  for (const auto& c : refusals) {
    Reply r = op_post("/api/v1/charge-points/CP201/" + c.path, c.body);
    EXPECT_EQ(r.status, 400u) << c.body;
    EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":")" + c.error + R"("})") << c.body;
  }
  EXPECT_EQ(sender_->pending_count(), 0u);
}

// A 2.0.1 station's own messages that have no handler here: acknowledged with `{}` when
// their response requires no member (the LogStatusNotification that follows a GetLog
// among them), refused as not supported when it does; an action the standard does not
// define stays not implemented.
TEST_F(CommandRoutesFixture, TwoZeroOneStationMessagesWithoutAHandlerAreAnsweredAsTheirResponsesAllow) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP1"));
  auto reply = rest_async(verb::post, "/api/v1/charge-points/CP1/diagnostics",
                          R"({"location":"https://h/l","log_type":"securitylog"})");
  auto call = cp.next_call();
  EXPECT_EQ(call.action, "GetLog");
  cp.reply(call, R"({"status":"Accepted","filename":"log.zip"})");
  EXPECT_EQ(reply.get().status, 200u);

  log::Capture capture(log::Level::error);
  log::Capture not_handled(log::Level::info);
  const std::string not_supported = R"(,"NotSupported","Action is not supported",{}])";
  const std::string not_implemented = R"(,"NotImplemented","Unknown action",{}])";
  const std::pair<const char*, const char*> acknowledged[] = {
      {"LogStatusNotification", R"({"status":"Uploading","requestId":1700000000})"},
      {"LogStatusNotification", R"({"status":"Uploaded","requestId":1700000000})"},
      {"ClearedChargingLimit", R"({"chargingLimitSource":"EMS","evseId":1})"},
      {"NotifyChargingLimit", R"({"chargingLimit":{"chargingLimitSource":"EMS"},"evseId":1})"},
      {"NotifyCustomerInformation", R"({"data":"none","seqNo":0,"generatedAt":"2024-01-01T00:00:00Z","requestId":2})"},
      {"NotifyDisplayMessages", R"({"requestId":3})"},
      {"PublishFirmwareStatusNotification", R"({"status":"Published","location":["https://h/f"]})"},
      {"ReservationStatusUpdate", R"({"reservationId":4,"reservationUpdateStatus":"Expired"})"},
  };
  for (const auto& [action, payload] : acknowledged) EXPECT_EQ(cp.call(action, payload), "{}") << action;
  const std::pair<const char*, const std::string*> refused[] = {
      {"NotifyEVChargingNeeds", &not_supported},  {"NotifyEVChargingSchedule", &not_supported},
      {"GetCertificateStatus", &not_supported},   {"Get15118EVCertificate", &not_supported},
      {"NotifySomethingInvented", &not_implemented},
  };
  for (const auto& [action, ending] : refused) {
    const std::string answer = cp.call(action, "{}");
    EXPECT_TRUE(answer.starts_with("[4,\"") && answer.ends_with(*ending)) << action << ": " << answer;
  }
  // Only the invented action is an error; the standard's own messages are not handled, which
  // is logged at INFO.
  EXPECT_EQ(capture.find("Unknown OCPP 2.0.1 action").size(), 1u);
  EXPECT_EQ(not_handled.find("V201: Station message not handled").size(),
            std::size(acknowledged) + std::size(refused) - 1);
  // The connection still serves the station.
  EXPECT_NE(cp.call("Heartbeat", "{}").find("currentTime"), std::string::npos);
}

// Certificate signing is refused in both versions (no certificate is signed here), and
// the 1.6 security extension's notifications are acknowledged; none is an ERROR line.
TEST_F(CommandRoutesFixture, SecurityExtensionMessagesAreAnsweredInBothVersions) {
  start_commands();
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  Station v16(ws_port_, "CP16", "ocpp1.6");
  ASSERT_TRUE(connected("CP201") && connected("CP16"));
  log::Capture errors(log::Level::error);
  log::Capture info(log::Level::info);
  const std::string csr = R"({"csr":"-----BEGIN CERTIFICATE REQUEST-----"})";
  EXPECT_EQ(v201.call("SignCertificate", csr), R"({"status":"Rejected"})");
  EXPECT_EQ(v16.call("SignCertificate", csr), R"({"status":"Rejected"})");
  EXPECT_EQ(v16.call("LogStatusNotification", R"({"status":"Uploaded","requestId":3})"), "{}");
  EXPECT_EQ(v16.call("SignedFirmwareStatusNotification", R"({"status":"InvalidSignature","requestId":4})"), "{}");
  EXPECT_TRUE(errors.events().empty()) << ::testing::PrintToString(errors.messages());
  EXPECT_EQ(info.find("V201: SignCertificate rejected: certificate signing is not available").size(), 1u);
  EXPECT_EQ(info.find("SignCertificate rejected: certificate signing is not available").size(), 1u);
  auto logged = info.find("LogStatusNotification");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].field("status"), "Uploaded");
  auto firmware = info.find("SignedFirmwareStatusNotification");
  ASSERT_EQ(firmware.size(), 1u);
  EXPECT_EQ(firmware[0].field("status"), "InvalidSignature");
  // A payload that does not read is refused as any other.
  v16.send_text(R"([2,"b1","LogStatusNotification",{"status":"Bogus"}])");
  const std::string bad = v16.read_text();
  EXPECT_TRUE(bad.starts_with(R"([4,"b1","PropertyConstraintViolation",")")) << bad;
}

// --- one call at a time --------------------------------------------------------------------

// The station has not answered and no other CALL reached it: a Heartbeat it sends now is
// answered before anything else the server wrote to it.
bool nothing_else_was_sent(Station& cp) { return cp.call("Heartbeat", "{}").find("currentTime") != std::string::npos; }

// Four REST commands at once to a station that takes 2 s over each answer: it gets their
// CALLs one after another, each only once the one before is answered, and every REST call
// gets the answer to its own CALL.
TEST_F(CommandRoutesFixture, AStationGetsOneCallAtATimeAndEachCallerItsOwnAnswer) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 4; ++i) {
    replies.push_back(rest_async(verb::post, "/api/v1/charge-points/CP1/data-transfer",
                                 R"({"vendor_id":"V","message_id":"m)" + std::to_string(i) + R"("})"));
  }
  ASSERT_TRUE(timers_.wait_for_sleeps_beyond(3)) << "not every call reached the sender";
  for (std::size_t k = 0; k < 4; ++k) {
    StationCall call = cp.next_call();
    ASSERT_EQ(call.action, "DataTransfer");
    EXPECT_EQ(sender_->waiting_count("CP1"), 3 - k);
    EXPECT_TRUE(nothing_else_was_sent(cp)) << "a second CALL while " << call.id << " is unanswered";
    timers_.advance(std::chrono::seconds(2));  // the station's time over its answer
    const std::string message = call.payload.as_object().find("messageId")->as_string();
    cp.reply(call, R"({"status":"Accepted","data":"for )" + message + R"("})");
  }
  for (int i = 0; i < 4; ++i) {
    Reply r = replies[i].get();
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"success":true,"data":{"status":"Accepted","data":"for m)" + std::to_string(i) + R"("}})");
  }
  EXPECT_EQ(sender_->pending_count(), 0u);
  EXPECT_EQ(sender_->waiting_count("CP1"), 0u);
}

// Twenty REST commands at once to a station that takes 2 s over each answer: it holds one
// CALL at a time, each written CALL is answered in time, and those whose turn has not
// come 30 s after their request are never sent and say so.
TEST_F(CommandRoutesFixture, TwentyCommandsToASlowStationEachGetTheStationsAnswerOrDidNotTake) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  constexpr int kCommands = 20;
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < kCommands; ++i) {
    replies.push_back(rest_async(verb::post, "/api/v1/charge-points/CP1/data-transfer",
                                 R"({"vendor_id":"V","message_id":"m)" + std::to_string(i) + R"("})"));
    // In request order: each call waits on a timer of its own once it has joined the line.
    ASSERT_TRUE(timers_.wait_for_sleeps_beyond(i)) << "call " << i << " did not reach the sender";
  }
  // 2 s per answer: fifteen answers fill the 30 s of the calls waiting behind them.
  constexpr int kAnswered = 15;
  for (int k = 0; k < kAnswered; ++k) {
    StationCall call = cp.next_call();
    ASSERT_EQ(call.action, "DataTransfer");
    EXPECT_TRUE(nothing_else_was_sent(cp)) << "a second CALL while " << call.id << " is unanswered";
    timers_.advance(std::chrono::seconds(2));  // the station's time over its answer
    if (k + 1 == kAnswered) {
      // The wait bound of the later calls passes with this answer still to come.
      for (int i = kAnswered; i < kCommands; ++i) {
        Reply r = replies[i].get();
        EXPECT_EQ(r.status, 503u) << r.body;
        EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":"Charge point CP1 did not take the command: )" +
                              std::to_string(i) + R"( commands before it"})");
      }
    }
    const std::string message = call.payload.as_object().find("messageId")->as_string();
    cp.reply(call, R"({"status":"Accepted","data":"for )" + message + R"("})");
  }
  for (int i = 0; i < kAnswered; ++i) {
    Reply r = replies[i].get();
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"success":true,"data":{"status":"Accepted","data":"for m)" + std::to_string(i) + R"("}})");
  }
  EXPECT_TRUE(nothing_else_was_sent(cp)) << "a call was sent after its wait bound";
  EXPECT_EQ(sender_->pending_count(), 0u);
  EXPECT_EQ(sender_->waiting_count("CP1"), 0u);
}

// A station that never answers: after its first time-out it gets the next CALL, and only
// that one, which has its own 30 s from then; a call whose turn has not come 30 s after
// its request is never sent.
TEST_F(CommandRoutesFixture, ASilentStationGetsItsNextCallOnlyAfterATimeOutOneAtATime) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP1"));
  const std::string timeout = R"({"success":false,"data":null,"error":"Response timeout"})";
  auto first = rest_async(verb::post, "/api/v1/charge-points/CP1/clear-cache");
  ASSERT_TRUE(timers_.wait_for_sleeps_beyond(0));
  EXPECT_EQ(cp.next_call().action, "ClearCache");  // never answered
  timers_.advance(std::chrono::seconds(10));
  auto second = rest_async(verb::post, "/api/v1/charge-points/CP1/clear-cache");
  ASSERT_TRUE(timers_.wait_for_sleeps_beyond(1));
  auto third = rest_async(verb::post, "/api/v1/charge-points/CP1/clear-cache");
  ASSERT_TRUE(timers_.wait_for_sleeps_beyond(2));
  EXPECT_TRUE(nothing_else_was_sent(cp));

  timers_.advance(std::chrono::seconds(20));  // 30 s after the first CALL
  Reply r = first.get();
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, timeout);
  EXPECT_EQ(cp.next_call().action, "ClearCache");  // the second, only now
  EXPECT_TRUE(nothing_else_was_sent(cp));
  EXPECT_EQ(sender_->waiting_count("CP1"), 1u);

  timers_.advance(std::chrono::seconds(10));  // 30 s after the two later requests
  r = third.get();
  EXPECT_EQ(r.status, 503u);
  EXPECT_EQ(r.body,
            R"({"success":false,"data":null,"error":"Charge point CP1 did not take the command: 2 commands before it"})");
  EXPECT_EQ(r.header("Retry-After"), "1");  // never sent: asked again, it may go
  EXPECT_TRUE(nothing_else_was_sent(cp)) << "a call was sent after its wait bound";
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the second CALL ended before its own 30 s";

  timers_.advance(std::chrono::seconds(20));  // 30 s after the second CALL
  EXPECT_EQ(second.get().body, timeout);
  EXPECT_TRUE(nothing_else_was_sent(cp));
  EXPECT_EQ(sender_->pending_count(), 0u);
  EXPECT_EQ(sender_->waiting_count("CP1"), 0u);
}

// Past the bound of waiting calls a caller is refused at once; a disconnect ends the
// waiting calls as it ends the one sent.
TEST_F(CommandRoutesFixture, ABusyStationRefusesMoreCallsAndADisconnectEndsTheWaitingOnes) {
  max_waiting_commands_ = 1;
  start_commands();
  auto cp = std::make_unique<Station>(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  auto sent = rest_async(verb::post, "/api/v1/charge-points/CP1/clear-cache");
  EXPECT_EQ(cp->next_call().action, "ClearCache");
  auto waiting = rest_async(verb::post, "/api/v1/charge-points/CP1/unlock-connector", R"({"connector_id":1})");
  ASSERT_TRUE(timers_.wait_for_sleeps_beyond(1));
  const double resets = commands_total("reset");
  Reply busy = op_post("/api/v1/charge-points/CP1/reset", R"({"type":"soft"})");
  EXPECT_EQ(busy.status, 503u);
  EXPECT_EQ(busy.body, R"({"success":false,"data":null,"error":"Charge point CP1 is busy: 1 commands waiting"})");
  EXPECT_EQ(busy.header("Retry-After"), "1");
  EXPECT_EQ(commands_total("reset"), resets + 1);  // counted like every other failed command
  EXPECT_TRUE(nothing_else_was_sent(*cp));

  cp.reset();  // the station goes away
  const std::string closed = R"({"success":false,"data":null,"error":"Invalid response: Channel closed"})";
  EXPECT_EQ(sent.get().body, closed);
  EXPECT_EQ(waiting.get().body, closed);
  EXPECT_EQ(sender_->pending_count(), 0u);
  EXPECT_EQ(sender_->waiting_count("CP1"), 0u);
}

// --- the budget of waiting commands -----------------------------------------------------------

// Many REST requests at once, each on its own connection from a chosen loopback address,
// all driven by one client thread: for more waiting callers than threads are worth.
class ManyRequests {
 public:
  explicit ManyRequests(unsigned short port) : port_(port) {}
  ~ManyRequests() { io_.stop(); }

  void post(std::string target, std::string body, std::string authorization, std::string from) {
    asio::co_spawn(io_.context(), exchange(std::move(target), std::move(body), std::move(authorization), std::move(from)),
                   asio::detached);
  }
  // Waits until `n` answers have come; false when they never do.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    return came_.wait_for(lock, radu::test::kTestPatience, [&] { return answers_.size() >= n; });
  }
  std::vector<Reply> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::size_t answered() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  asio::awaitable<void> exchange(std::string target, std::string body, std::string authorization, std::string from) {
    Reply r;
    try {
      tcp::socket socket(co_await asio::this_coro::executor);
      socket.open(tcp::v4());
      socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
      co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), asio::use_awaitable);
      beast::http::request<beast::http::string_body> req{beast::http::verb::post, target, 11};
      req.set(beast::http::field::host, "localhost");
      req.set("Authorization", authorization);
      req.set("Content-Type", "application/json");
      req.body() = std::move(body);
      req.prepare_payload();
      co_await beast::http::async_write(socket, req, asio::use_awaitable);
      beast::flat_buffer buffer;
      beast::http::response<beast::http::string_body> res;
      co_await beast::http::async_read(socket, buffer, res, asio::use_awaitable);
      r.status = res.result_int();
      r.body = res.body();
    } catch (const std::exception& e) {
      r.body = std::string("client error: ") + e.what();
    }
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(r));
    came_.notify_all();
  }

  unsigned short port_;
  radu::test::IoThreads io_{1};
  mutable std::mutex mutex_;
  std::condition_variable came_;
  std::vector<Reply> answers_;
};

// 40 commands of 0.5 MB to each of 10 stations that never answer: what waits stays within
// the 64 MiB budget (the rest is refused with 503 at once), and a command to another
// station still passes.
TEST_F(CommandRoutesFixture, WaitingCommandsOfSilentStationsStayWithinTheBudgetAndOthersStillPass) {
  start_commands();
  constexpr int kStations = 10;
  constexpr int kPerStation = 40;
  std::vector<std::unique_ptr<Station>> silent;
  for (int s = 0; s < kStations; ++s) {
    silent.push_back(std::make_unique<Station>(ws_port_, "S" + std::to_string(s), "ocpp1.6"));
    ASSERT_TRUE(connected("S" + std::to_string(s)));
  }
  Station other(ws_port_, "OTHER", "ocpp1.6");
  ASSERT_TRUE(connected("OTHER"));

  const std::string body = R"({"vendor_id":"V","data":")" + std::string(512 * 1024, 'd') + R"("})";
  auto waiting = [&] {
    std::size_t n = 0;
    for (int s = 0; s < kStations; ++s) n += sender_->waiting_count("S" + std::to_string(s));
    return n;
  };
  {
    ManyRequests many(port_);
    for (int i = 0; i < kPerStation; ++i) {
      for (int s = 0; s < kStations; ++s) {
        // One client address per station keeps each within the per-address request rate.
        many.post("/api/v1/charge-points/S" + std::to_string(s) + "/data-transfer", body, operator_,
                  "127.0.0." + std::to_string(10 + s));
      }
    }
    // Every command is answered, waits, or is the one its station holds.
    ASSERT_TRUE(command_routes_eventually([&] {
      return many.answered() + waiting() + sender_->pending_count() == std::size_t{kStations * kPerStation};
    })) << many.answered() << " answered, " << waiting() << " waiting, " << sender_->pending_count() << " sent";
    constexpr std::size_t kBudget = application::charging::commands::kDefaultWaitingCommandBudgetBytes;
    const std::size_t held = sender_->waiting_bytes();
    EXPECT_LE(held, kBudget);
    EXPECT_GT(held + body.size(), kBudget) << "refused while there was room";
    EXPECT_EQ(sender_->pending_count(), std::size_t{kStations});
    std::size_t over_budget = 0;
    for (const Reply& r : many.answers()) {
      EXPECT_EQ(r.status, 503u) << r.body.substr(0, 200);
      if (r.body == R"({"success":false,"data":null,"error":")" +
                        application::charging::commands::budget_full_text(kBudget) + R"("})") {
        ++over_budget;
      } else {
        EXPECT_TRUE(r.body.find("is busy: 32 commands waiting") != std::string::npos) << r.body.substr(0, 200);
      }
    }
    EXPECT_GT(over_budget, 0u);

    // Another station's command is written at once and answered.
    auto cleared = rest_async(verb::post, "/api/v1/charge-points/OTHER/clear-cache");
    StationCall call = other.next_call();
    EXPECT_EQ(call.action, "ClearCache");
    other.reply(call, R"({"status":"Accepted"})");
    EXPECT_EQ(cleared.get().status, 200u);

    // Each silent station holds exactly one CALL.
    for (auto& station : silent) {
      EXPECT_EQ(station->next_call().action, "DataTransfer");
      EXPECT_TRUE(nothing_else_was_sent(*station));
    }
    // Their time passes: the sent ones time out, the waiting ones are not taken, and
    // nothing is held any more.
    const std::size_t held_calls = waiting();
    timers_.advance(std::chrono::seconds(30));
    ASSERT_TRUE(many.wait_for(std::size_t{kStations * kPerStation}));
    std::size_t timed_out = 0, not_taken = 0;
    for (const Reply& r : many.answers()) {
      timed_out += r.body == R"({"success":false,"data":null,"error":"Response timeout"})" ? 1 : 0;
      not_taken += r.body.find("did not take the command") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(timed_out, std::size_t{kStations});
    EXPECT_EQ(not_taken, held_calls);
  }
  EXPECT_EQ(sender_->waiting_bytes(), 0u);
  EXPECT_EQ(sender_->pending_count(), 0u);
}

// --- remote stop ------------------------------------------------------------------------------

class RemoteStop : public CommandRoutesFixture {
 protected:
  // The server's clock starts at 2024-01-01T12:00:00Z; the stations' clocks, in the
  // timestamps they send, are two hours behind it.
  void start_commands() {
    service_clock_ = server_clock_;
    CommandRoutesFixture::start_commands();
  }
  std::shared_ptr<time::ManualClock> server_clock_ =
      std::make_shared<time::ManualClock>(time::UtcDateTime::from_unix(1'704'110'400));

  // A 1.6 station with a running transaction on connector 1 (price 1000 per kWh, meter
  // start 1000, last meter value 1800); gives the transaction id.
  std::string run_transaction(Station& cp, const std::string& id) {
    EXPECT_NE(cp.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted"),
              std::string::npos);
    cp.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})");
    sql("UPDATE connectors SET price_per_kwh = 1000 WHERE charge_point_id = '" + id + "'");
    const std::string started = cp.call(
        "StartTransaction", R"({"connectorId":1,"idTag":"TAG","meterStart":1000,"timestamp":"2024-01-01T10:00:00Z"})");
    auto tx = parse_json(started);
    const std::string tx_id(tx.as_object().find("transactionId")->as_number().text());
    cp.call("MeterValues",
            R"({"connectorId":1,"transactionId":)" + tx_id +
                R"(,"meterValue":[{"timestamp":"2024-01-01T10:30:00Z","sampledValue":[{"value":"1800"}]}]})");
    return tx_id;
  }
};

TEST_F(RemoteStop, AcceptedStopClosesAtTheLastMeterValueAndTheStationsReportReplacesIt) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  const std::string tx = run_transaction(cp, "CP1");
  auto events = events_->subscribe();

  auto reply = rest_async(verb::post, "/api/v1/charge-points/CP1/remote-stop", R"({"transaction_id":)" + tx + "}");
  auto call = cp.next_call();
  EXPECT_EQ(call.action, "RemoteStopTransaction");
  EXPECT_EQ(compact(call.payload), R"({"transactionId":)" + tx + "}");
  cp.reply(call, R"({"status":"Accepted"})");
  Reply r = reply.get();
  EXPECT_EQ(r.body, R"({"success":true,"data":{"status":"Accepted","message":"Remote stop accepted"}})");
  const std::string row =
      "SELECT status || '|' || meter_stop || '|' || stop_reason || '|' || total_cost || '|' || "
      "billing_status FROM transactions WHERE id = " +
      tx;
  EXPECT_EQ(sql(row), "Completed|1800|RemoteStop|800|Calculated");
  EXPECT_EQ(sql("SELECT total_energy_wh || '|' || total_amount FROM connectors WHERE charge_point_id = 'CP1'"),
            "800|800");

  // The station's own report an hour later: its meter value replaces the provisional
  // one, billed again, the totals by the difference; a repeat changes nothing. The stop
  // time is the server's at the report, not the station's timestamp (two hours behind,
  // before the stored start).
  server_clock_->advance(std::chrono::hours(1));
  const std::string stop =
      R"({"transactionId":)" + tx + R"(,"meterStop":3500,"timestamp":"2024-01-01T11:00:00Z","reason":"Remote"})";
  EXPECT_NE(cp.call("StopTransaction", stop).find("Accepted"), std::string::npos);
  EXPECT_EQ(sql(row), "Completed|3500|Remote|2500|Calculated");
  EXPECT_EQ(sql("SELECT started_at || ' ' || stopped_at FROM transactions WHERE id = " + tx),
            "2024-01-01T12:00:00+00:00 2024-01-01T13:00:00+00:00");
  EXPECT_NE(cp.call("StopTransaction", stop).find("Accepted"), std::string::npos);
  EXPECT_EQ(sql(row), "Completed|3500|Remote|2500|Calculated");
  EXPECT_EQ(sql("SELECT total_energy_wh || '|' || total_amount || '|' || total_transaction_count || '|' || "
                "shift_amount FROM connectors WHERE charge_point_id = 'CP1'"),
            "2500|2500|1|2500");

  // Events: billed and stopped after the remote stop, then again after the station's report.
  std::vector<std::string> seen;
  asio::io_context io;
  while (seen.size() < 4) {
    auto e = radu::test::run(io, events.recv());
    ASSERT_TRUE(e);
    const auto& v = e->event.value;
    if (auto* b = std::get_if<domain::events::TransactionBilled>(&v)) {
      seen.push_back("billed " + utils::plain_number(b->total_cost) + " over " +
                     utils::plain_number(b->duration_minutes) + " min");
    }
    if (auto* s = std::get_if<domain::events::TransactionStopped>(&v))
      seen.push_back("stopped " + std::to_string(s->meter_stop));
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"billed 8 over 0 min", "stopped 1800", "billed 25 over 60 min", "stopped 3500"}));
}

// A transaction that its station stopped before the accepted remote stop is left as the
// station stopped it, and the answer says so.
TEST_F(RemoteStop, AcceptedStopOfATransactionItsStationAlreadyStoppedSaysSo) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  const std::string tx = run_transaction(cp, "CP1");
  EXPECT_NE(cp.call("StopTransaction", R"({"transactionId":)" + tx +
                                           R"(,"meterStop":2500,"timestamp":"2024-01-01T10:40:00Z","reason":"Local"})")
                .find("Accepted"),
            std::string::npos);
  const std::string row =
      "SELECT status || '|' || meter_stop || '|' || stop_reason || '|' || total_cost || '|' || billing_status "
      "FROM transactions WHERE id = " +
      tx;
  EXPECT_EQ(sql(row), "Completed|2500|Local|1500|Calculated");
  auto events = events_->subscribe();

  auto reply = rest_async(verb::post, "/api/v1/charge-points/CP1/remote-stop", R"({"transaction_id":)" + tx + "}");
  cp.reply(cp.next_call(), R"({"status":"Accepted"})");
  EXPECT_EQ(reply.get().body,
            R"({"success":true,"data":{"status":"Accepted","message":"Transaction )" + tx + R"( already stopped"}})");
  EXPECT_EQ(sql(row), "Completed|2500|Local|1500|Calculated");
  // Nothing billed or announced: the next event on the bus is the heartbeat's.
  cp.call("Heartbeat", "{}");
  asio::io_context io;
  auto e = radu::test::run(io, events.recv());
  ASSERT_TRUE(e);
  EXPECT_TRUE(std::holds_alternative<domain::events::HeartbeatReceived>(e->event.value));
}

TEST_F(RemoteStop, OnlyATransactionOfThePathsChargePointIsNamed) {
  start_commands();
  Station cp1(ws_port_, "CP1", "ocpp1.6");
  Station cp2(ws_port_, "CP2", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  ASSERT_TRUE(connected("CP2"));
  const std::string tx = run_transaction(cp1, "CP1");
  for (const std::string& body : {R"({"transaction_id":)" + tx + "}", std::string(R"({"transaction_id":999})")}) {
    const std::string id = body.find("999") != std::string::npos ? "999" : tx;
    Reply r = op_post("/api/v1/charge-points/CP2/remote-stop", body);
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":"Not found: Transaction with id=)" + id + R"("})");
  }
  EXPECT_EQ(sender_->pending_count(), 0u);
  EXPECT_EQ(sql("SELECT status FROM transactions WHERE id = " + tx), "Active");

  // Rejected: answered, nothing changed.
  auto reply = rest_async(verb::post, "/api/v1/charge-points/CP1/remote-stop", R"({"transaction_id":)" + tx + "}");
  cp1.reply(cp1.next_call(), R"({"status":"Rejected"})");
  EXPECT_EQ(reply.get().body,
            R"({"success":true,"data":{"status":"Rejected","message":"Remote stop rejected by charge point"}})");
  EXPECT_EQ(sql("SELECT status FROM transactions WHERE id = " + tx), "Active");
}

TEST_F(RemoteStop, TwoZeroOneStationIsAskedByItsOwnTransactionId) {
  start_commands();
  Station cp(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP201"));
  cp.call("BootNotification", R"({"chargingStation":{"model":"M","vendorName":"V"},"reason":"PowerUp"})");
  cp.call("StatusNotification",
          R"({"timestamp":"2024-01-01T10:00:00Z","connectorStatus":"Occupied","evseId":1,"connectorId":1})");
  cp.call("TransactionEvent", R"({"eventType":"Started","timestamp":"2024-01-01T10:00:00Z","triggerReason":"Authorized",
      "seqNo":0,"transactionInfo":{"transactionId":"st-77"},"evse":{"id":1,"connectorId":1},
      "idToken":{"idToken":"TAG","type":"ISO14443"},
      "meterValue":[{"timestamp":"2024-01-01T10:00:00Z","sampledValue":[{"value":100}]}]})");
  const std::string tx = sql("SELECT id FROM transactions WHERE charge_point_id = 'CP201'");
  auto reply = rest_async(verb::post, "/api/v1/charge-points/CP201/remote-stop", R"({"transaction_id":)" + tx + "}");
  auto call = cp.next_call();
  EXPECT_EQ(call.action, "RequestStopTransaction");
  EXPECT_EQ(compact(call.payload), R"({"transactionId":"st-77"})");
  cp.reply(call, R"({"status":"Accepted"})");
  EXPECT_EQ(reply.get().status, 200u);
  EXPECT_EQ(sql("SELECT status || '|' || meter_stop || '|' || stop_reason FROM transactions WHERE id = " + tx),
            "Completed|100|RemoteStop");
  // The station's Ended event twenty minutes later replaces the provisional close; its
  // stop time is the server's at the event, not the station's timestamp (two hours
  // behind, before the stored start).
  server_clock_->advance(std::chrono::minutes(20));
  auto events = events_->subscribe();
  cp.call("TransactionEvent", R"({"eventType":"Ended","timestamp":"2024-01-01T10:20:00Z","triggerReason":"RemoteStop",
      "seqNo":1,"transactionInfo":{"transactionId":"st-77","stoppedReason":"Remote"},"evse":{"id":1,"connectorId":1},
      "meterValue":[{"timestamp":"2024-01-01T10:20:00Z","sampledValue":[{"value":900}]}]})");
  EXPECT_EQ(sql("SELECT status || '|' || meter_stop || '|' || stop_reason FROM transactions WHERE id = " + tx),
            "Completed|900|Remote");
  EXPECT_EQ(sql("SELECT started_at || ' ' || stopped_at FROM transactions WHERE id = " + tx),
            "2024-01-01T12:00:00+00:00 2024-01-01T12:20:00+00:00");
  std::optional<double> billed_minutes;
  asio::io_context io;
  for (bool stopped = false; !stopped;) {
    auto e = radu::test::run(io, events.recv());
    ASSERT_TRUE(e);
    if (auto* b = std::get_if<domain::events::TransactionBilled>(&e->event.value)) billed_minutes = b->duration_minutes;
    stopped = std::holds_alternative<domain::events::TransactionStopped>(e->event.value);
  }
  EXPECT_EQ(billed_minutes, std::optional(20.0));
}

// --- a resent 1.6 start ---------------------------------------------------------------------

// A 1.6 charge point that sends a StartTransaction again because it did not get the
// reply (its connection dropped, or it resends on the same one) is answered with the
// transaction that start opened: one transaction, one id, listed, announced, counted and
// billed once.
constexpr const char* kRepeatedStart =
    R"({"connectorId":1,"idTag":"TAG","meterStart":1000,"timestamp":"2024-01-01T10:00:00Z"})";

double transactions_started_total() {
  return metrics::counter("ocpp_transactions_total", {{"status", "started"}}).Value();
}

// The session registry's clock in these tests: moved past the reconnection debounce
// once the dropped connection is gone (it outlives every registry that reads it).
time::ManualClock& registry_clock() {
  static time::ManualClock clock;
  return clock;
}

class RepeatedStart : public CommandRoutesFixture {
 protected:
  void start_commands() {
    registry_ = application::charging::session::SessionRegistry::create(registry_clock());
    CommandRoutesFixture::start_commands();
  }
  // Boots CP1 with connector 1 priced at 1000 per kWh.
  void boot(Station& cp) {
    EXPECT_NE(cp.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted"),
              std::string::npos);
    cp.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Preparing"})");
    sql("UPDATE connectors SET price_per_kwh = 1000 WHERE charge_point_id = 'CP1'");
  }
};

TEST_F(RepeatedStart, StartResentOnTheSameOrANewConnectionIsTheTransactionItOpened) {
  start_commands();
  auto events = events_->subscribe();
  const double started_before = transactions_started_total();

  std::string first;
  {
    Station cp(ws_port_, "CP1", "ocpp1.6");
    ASSERT_TRUE(connected("CP1"));
    boot(cp);
    first = cp.call("StartTransaction", kRepeatedStart);
    ASSERT_TRUE(first.starts_with(R"({"idTagInfo":{"status":"Accepted"},"transactionId":)")) << first;
    EXPECT_EQ(cp.call("StartTransaction", kRepeatedStart), first);
  }  // the connection drops
  ASSERT_TRUE(command_routes_eventually([&] { return !registry_->is_connected("CP1"); }));
  registry_clock().advance(std::chrono::minutes(1));
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  EXPECT_EQ(cp.call("StartTransaction", kRepeatedStart), first);
  const std::string tx(parse_json(first).as_object().find("transactionId")->as_number().text());

  EXPECT_EQ(sql("SELECT COUNT(*) || '|' || MAX(id) FROM transactions"), "1|" + tx);
  Reply active = op_get("/api/v1/charge-points/CP1/transactions/active");
  EXPECT_EQ(active.status, 200u) << active.body;
  auto listed = parse_json(active.body);
  ASSERT_TRUE(listed.as_object().find("data")->is_array()) << active.body;
  EXPECT_EQ(listed.as_object().find("data")->as_array().size(), 1u) << active.body;

  // A start that differs (another timestamp) is another transaction.
  const std::string other = cp.call(
      "StartTransaction", R"({"connectorId":1,"idTag":"TAG","meterStart":1000,"timestamp":"2024-01-01T10:00:01Z"})");
  EXPECT_NE(other, first);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transactions"), "2");

  EXPECT_NE(cp.call("StopTransaction",
                    R"({"transactionId":)" + tx + R"(,"meterStop":3000,"timestamp":"2024-01-01T11:00:00Z"})")
                .find("Accepted"),
            std::string::npos);
  EXPECT_EQ(sql("SELECT status || '|' || total_cost FROM transactions WHERE id = " + tx), "Completed|2000");
  EXPECT_EQ(sql("SELECT total_energy_wh || '|' || total_amount || '|' || total_transaction_count FROM connectors "
                "WHERE charge_point_id = 'CP1' AND connector_id = 1"),
            "2000|2000|1");

  // Announced once: the first start, then (the differing start aside) its stop.
  std::vector<std::int32_t> started;
  asio::io_context io;
  for (bool stopped = false; !stopped;) {
    auto e = radu::test::run(io, events.recv());
    ASSERT_TRUE(e);
    if (auto* s = std::get_if<domain::events::TransactionStarted>(&e->event.value))
      started.push_back(s->transaction_id);
    stopped = std::holds_alternative<domain::events::TransactionStopped>(e->event.value);
  }
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(std::to_string(started.front()), tx);
  EXPECT_EQ(started.size(), 2u);  // the first start and the differing one
  EXPECT_EQ(transactions_started_total() - started_before, 2.0);
}

TEST(CommandKeys, ConfigurationKeysSplitAtEveryCommaAndTrimUnicodeSpace) {
  using modules::commands::split_configuration_keys;
  EXPECT_EQ(split_configuration_keys(std::nullopt), std::nullopt);
  EXPECT_EQ(*split_configuration_keys(std::string()), std::vector<std::string>{""});
  EXPECT_EQ(*split_configuration_keys(std::string("a,,b,")), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(*split_configuration_keys(std::string("\u3000 x\u00a0\t,\u2009y\u2028")),
            (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(*split_configuration_keys(std::string("\u00e9,\u00e0")), (std::vector<std::string>{"\u00e9", "\u00e0"}));
}

}  // namespace
}  // namespace radu::http::testing
