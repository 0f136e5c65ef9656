// The local list, firmware, base report, device report and monitoring routes over real
// sockets: REST call -> the exact CALL on the station's socket -> the station's reply ->
// the REST answer, the input refusals (nothing sent), the device report assembled from
// the station's NotifyReport parts and the run's request ids.
#include <gtest/gtest.h>

#include "command_routes_fixture.hpp"
#include "interfaces/http/api_response.hpp"
#include "shared/log/capture.hpp"

namespace radu::http::testing {
namespace {

using verb = beast::http::verb;

// Firmware update admits the admin role only: these tests send every request as an
// admin (the role matrix checks who is admitted).
class ReportRoutes : public CommandRoutesFixture {
 protected:
  // Tests call this in place of start_commands(), and before their first request, since requests
  // sent earlier would still carry the fixture's own role.
  void start() {
    start_commands();
    // Replacing operator_ turns the fixture's existing request helpers into admin requests, so no
    // second set of helpers is needed.
    operator_ = bearer(Role::Admin);
  }
};

// Built on ReportRoutes and not directly on the fixture, because the table includes firmware
// updates, which need the admin role that start() sets.
class ReportFlows : public ReportRoutes, public ::testing::WithParamInterface<CommandFlow> {};

// The rows also pin the conversions between the two sides. The expiry 05:00:00+05:00 leaves as
// 00:00:00Z in 1.6, and 12:00:00+02:00 as 10:00:00.000Z in 2.0.1. In the 1.6 list, entry D has an
// expiry and a parent but a null status, and it goes out as a bare idTag. The monitor value 0.1 is
// sent as 0.1000000000000000055511151231, the digits of the nearest double, while 230.5 has an
// exact double and stays short.
TEST_P(ReportFlows, RestCallSendsTheExactFrameAndAnswersTheReply) {
  start();
  play(GetParam());
}

// 1 700 000 000: the dispatcher's manual clock, so the run's first request id.
INSTANTIATE_TEST_SUITE_P(
    Routes, ReportFlows,
    ::testing::Values(
        CommandFlow{
            "LocalList16", "ocpp1.6", "local-list",
            R"({"list_version":3,"update_type":"DIFFERENTIAL","local_authorization_list":[
                {"id_tag":"A"},
                {"id_tag":"B","status":"BLOCKED","expiry_date":"2025-06-01T05:00:00+05:00","parent_id_tag":"P"},
                {"id_tag":"C","status":"Concurrent_Tx"},
                {"id_tag":"D","status":null,"expiry_date":"2025-06-01T12:00:00Z","parent_id_tag":"P"},
                {"id_tag":"E","status":"expired","parent_id_tag":"Q"}]})",
            "SendLocalList",
            R"({"listVersion":3,"localAuthorizationList":[{"idTag":"A"},
                {"idTag":"B","idTagInfo":{"expiryDate":"2025-06-01T00:00:00Z","parentIdTag":"P","status":"Blocked"}},
                {"idTag":"C","idTagInfo":{"status":"ConcurrentTx"}},{"idTag":"D"},
                {"idTag":"E","idTagInfo":{"parentIdTag":"Q","status":"Expired"}}],"updateType":"Differential"})",
            R"({"status":"VersionMismatch"})",
            R"({"success":true,"data":{"status":"VersionMismatch","message":"Local list update failed or not supported"}})"},
        CommandFlow{"LocalList201", "ocpp2.0.1", "local-list",
                    R"({"list_version":4,"update_type":"full","local_authorization_list":[
                {"id_tag":"A","status":"NoCredit","expiry_date":"2025-06-01T12:00:00+02:00","parent_id_tag":"P"},
                {"id_tag":"B"},{"id_tag":"C","status":"ConcurrentTx"},{"id_tag":"D","status":"NotAtThisTime"}]})",
                    "SendLocalList",
                    R"({"versionNumber":4,"updateType":"Full","localAuthorizationList":[
                {"idTokenInfo":{"status":"NoCredit","cacheExpiryDateTime":"2025-06-01T10:00:00.000Z"},"idToken":{"idToken":"A","type":"Central"}},
                {"idToken":{"idToken":"B","type":"Central"}},
                {"idTokenInfo":{"status":"ConcurrentTx"},"idToken":{"idToken":"C","type":"Central"}},
                {"idTokenInfo":{"status":"NotAtThisTime"},"idToken":{"idToken":"D","type":"Central"}}]})",
                    R"({"status":"Accepted","statusInfo":{"reasonCode":"x"}})",
                    R"({"success":true,"data":{"status":"Accepted","message":"Local authorization list updated"}})"},
        CommandFlow{"LocalListWithoutList16", "ocpp1.6", "local-list", R"({"list_version":-1,"update_type":"Full"})",
                    "SendLocalList", R"({"listVersion":-1,"updateType":"Full"})", R"({"status":"Accepted"})",
                    R"({"success":true,"data":{"status":"Accepted","message":"Local authorization list updated"}})"},
        // 2.0.1 has no empty list: a list without entries travels as no list (a full
        // update then empties the station's list); 1.6 sends the empty array.
        CommandFlow{
            "LocalListEmpty201", "ocpp2.0.1", "local-list",
            R"({"list_version":1,"update_type":"Differential","local_authorization_list":[]})", "SendLocalList",
            R"({"versionNumber":1,"updateType":"Differential"})", R"({"status":"Failed"})",
            R"({"success":true,"data":{"status":"Failed","message":"Local list update failed or not supported"}})"},
        CommandFlow{"LocalListFullEmpty201", "ocpp2.0.1", "local-list",
                    R"({"list_version":2,"update_type":"Full","local_authorization_list":[]})", "SendLocalList",
                    R"({"versionNumber":2,"updateType":"Full"})", R"({"status":"Accepted"})",
                    R"({"success":true,"data":{"status":"Accepted","message":"Local authorization list updated"}})"},
        CommandFlow{"LocalListEmpty16", "ocpp1.6", "local-list",
                    R"({"list_version":2,"update_type":"Full","local_authorization_list":[]})", "SendLocalList",
                    R"({"listVersion":2,"localAuthorizationList":[],"updateType":"Full"})", R"({"status":"Accepted"})",
                    R"({"success":true,"data":{"status":"Accepted","message":"Local authorization list updated"}})"},
        CommandFlow{"Firmware16AnyReplyIsAccepted", "ocpp1.6", "firmware/update",
                    R"({"location":"ftp://u:pw@h/fw.bin","retrieve_date":"2024-01-01T10:00:00+05:00"})",
                    "UpdateFirmware", R"({"location":"ftp://u:pw@h/fw.bin","retrieveDate":"2024-01-01T05:00:00Z"})",
                    R"({"status":"Rejected"})", R"({"success":true,"data":{"status":"Accepted"}})"},
        CommandFlow{
            "Firmware201", "ocpp2.0.1", "firmware/update",
            R"({"location":"https://h/fw","retrieve_date":"2024-01-01T10:00:00Z","retries":2,"retry_interval":30})",
            "UpdateFirmware",
            R"({"retries":2,"retryInterval":30,"requestId":1700000000,"firmware":{"location":"https://h/fw","retrieveDateTime":"2024-01-01T10:00:00.000Z"}})",
            R"({"status":"InvalidCertificate"})", R"({"success":true,"data":{"status":"InvalidCertificate"}})"},
        CommandFlow{"BaseReport201", "ocpp2.0.1", "report", R"({"report_base":"SummaryInventory"})", "GetBaseReport",
                    R"({"requestId":1700000000,"reportBase":"SummaryInventory"})", R"({"status":"EmptyResultSet"})",
                    R"({"success":true,"data":{"status":"EmptyResultSet","request_id":1700000000}})"},
        CommandFlow{
            "MonitoringSet201", "ocpp2.0.1", "monitoring/set",
            R"({"monitors":[
                {"component":"EVSE","variable":"Power","monitor_type":"Delta","value":0.1,"severity":200,"transaction":false,"id":7},
                {"component":"C","variable":"V","monitor_type":"UpperThreshold","value":230.5,"severity":9}]})",
            "SetVariableMonitoring",
            R"({"setMonitoringData":[
                {"id":7,"transaction":false,"value":0.1000000000000000055511151231,"type":"Delta","severity":200,"component":{"name":"EVSE"},"variable":{"name":"Power"}},
                {"value":230.5,"type":"UpperThreshold","severity":9,"component":{"name":"C"},"variable":{"name":"V"}}]})",
            R"({"setMonitoringResult":[
                {"id":7,"status":"Accepted","type":"Delta","severity":200,"component":{"name":"EVSE","instance":"i","evse":{"id":1}},"variable":{"name":"Power","instance":"j"},"statusInfo":{"reasonCode":"r"}},
                {"status":"Duplicate","type":"UpperThreshold","severity":9,"component":{"name":"C"},"variable":{"name":"V"}}]})",
            R"({"success":true,"data":{"results":[{"component":"EVSE","variable":"Power","status":"Accepted","monitor_id":7,"monitor_type":"Delta"},{"component":"C","variable":"V","status":"Duplicate","monitor_type":"UpperThreshold"}]}})"},
        CommandFlow{"MonitoringBase201", "ocpp2.0.1", "monitoring/base", R"({"monitoring_base":"HardWiredOnly"})",
                    "SetMonitoringBase", R"({"monitoringBase":"HardWiredOnly"})", R"({"status":"NotSupported"})",
                    R"({"success":true,"data":{"status":"NotSupported"}})"},
        CommandFlow{
            "MonitoringClear201", "ocpp2.0.1", "monitoring/clear", R"({"ids":[3,1]})", "ClearVariableMonitoring",
            R"({"id":[3,1]})",
            R"({"clearMonitoringResult":[{"status":"NotFound","id":3},{"status":"Accepted","id":1,"statusInfo":{"reasonCode":"x"}}]})",
            R"({"success":true,"data":{"results":[{"id":3,"status":"NotFound"},{"id":1,"status":"Accepted"}]}})"}),
    command_flow_name);

// Input checks: each answers before anything reaches the station, which the one
// ClearCache at the end proves (it is the next CALL each station sees).
TEST_F(ReportRoutes, BadInputsAreRefusedBeforeAnythingIsSent) {
  start();
  Station v16(ws_port_, "CP16", "ocpp1.6");
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP16"));
  ASSERT_TRUE(connected("CP201"));
  // The status is kept per row because three kinds occur: 400 for a value the route refuses, 422
  // for a body that cannot be read into its types, and 404 for a charge point without a session.
  struct Refusal {
    std::string cp;
    std::string path;
    std::string body;
    unsigned status;
    std::string error;  // the envelope's error; empty: a plain-text refusal of the body reader
  };
  // Each version has its own words, in the order the error prints them. NoCredit shows the
  // difference: the 2.0.1 flow above sends it, while a 1.6 station's request with it is refused
  // here.
  const std::string v16_words = "accepted, blocked, expired, invalid, concurrenttx";
  const std::string v201_words =
      "accepted, blocked, concurrenttx, expired, invalid, nocredit, notallowedtypeevse, notatthislocation, "
      "notatthistime, unknown";
  // Case is ignored for update types and list statuses, but blanks are not trimmed, so "full " and
  // " blocked" fail. In the monitor list the first entry is valid and the second is not, and the
  // whole request is refused, not sent in part. 4294967295 would become -1 if it were cut to a
  // signed 32-bit number, and 1e30 lies above 2^96, which is about 7.9e28. The last two rows
  // combine an absent session with a bad body to show which check wins.
  const Refusal refusals[] = {
      {"CP16", "local-list", R"({"list_version":1,"update_type":"Partial"})", 400,
       "update_type must be 'Full' or 'Differential'"},
      {"CP201", "local-list", R"({"list_version":1,"update_type":"full "})", 400,
       "update_type must be 'Full' or 'Differential'"},
      {"CP16", "local-list", R"({"list_version":1,"update_type":""})", 400,
       "update_type must be 'Full' or 'Differential'"},
      // A status the version does not have is refused, never sent as Accepted.
      {"CP16", "local-list",
       R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"id_tag":"A","status":"Unknown"}]})", 400,
       "Unknown local list status 'Unknown': expected one of " + v16_words},
      {"CP16", "local-list",
       R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"id_tag":"A","status":"NoCredit"}]})",
       400, "Unknown local list status 'NoCredit': expected one of " + v16_words},
      {"CP201", "local-list",
       R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"id_tag":"A","status":" blocked"}]})",
       400, "Unknown local list status ' blocked': expected one of " + v201_words},
      {"CP201", "local-list",
       R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"id_tag":"A","status":"no_allowed_credit"}]})",
       400, "Unknown local list status 'no_allowed_credit': expected one of " + v201_words},
      {"CP201", "local-list",
       R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"id_tag":"A","status":""}]})", 400,
       "Unknown local list status '': expected one of " + v201_words},
      // An expiry that does not read is refused, with or without a status.
      {"CP16", "local-list",
       R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"id_tag":"A","expiry_date":"2025-06-01T12:00:00"}]})",
       400, "Invalid expiry_date: premature end of input"},
      {"CP201", "local-list",
       R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"id_tag":"A","status":"Accepted","expiry_date":"2025-06-01T12:00:00Z!"}]})",
       400, "Invalid expiry_date: trailing input"},
      {"CP16", "firmware/update", R"({"location":"x","retrieve_date":"2024-01-01T10:00:00"})", 400,
       "Invalid retrieve_date: premature end of input"},
      {"CP201", "firmware/update", R"({"location":"x","retrieve_date":"2024-01-01"})", 400,
       "Invalid retrieve_date: premature end of input"},
      // Option words that the station takes by exact name.
      {"CP201", "report", R"({"report_base":"fullinventory"})", 400,
       "Unknown report base 'fullinventory': expected one of ConfigurationInventory, FullInventory, SummaryInventory"},
      {"CP201", "report", R"({"report_base":""})", 400,
       "Unknown report base '': expected one of ConfigurationInventory, FullInventory, SummaryInventory"},
      {"CP201", "monitoring/base", R"({"monitoring_base":"all"})", 400,
       "Unknown monitoring base 'all': expected one of All, FactoryDefault, HardWiredOnly"},
      {"CP201", "monitoring/set",
       R"({"monitors":[{"component":"C","variable":"V","monitor_type":"Delta","value":1,"severity":0},
                       {"component":"C","variable":"V","monitor_type":"delta","value":1,"severity":0}]})",
       400,
       "Unknown monitor type 'delta': expected one of UpperThreshold, LowerThreshold, Delta, Periodic, "
       "PeriodicClockAligned"},
      // A value the OCPP decimal cannot hold is refused, never sent as 0.
      {"CP201", "monitoring/set",
       R"({"monitors":[{"component":"C","variable":"V","monitor_type":"Delta","value":1e30,"severity":0}]})", 400,
       "value 1e+30 is out of range for an OCPP decimal (a finite magnitude below 2^96)"},
      // Numbers beyond 32 bits never wrap: the body reader refuses them.
      {"CP201", "monitoring/set",
       R"({"monitors":[{"component":"C","variable":"V","monitor_type":"Delta","value":1,"severity":0,"id":2147483648}]})",
       422, ""},
      {"CP201", "monitoring/clear", R"({"ids":[4294967295]})", 422, ""},
      // Lists the station needs at least one item in (2.0.1 schemas) are never sent empty.
      {"CP201", "monitoring/set", R"({"monitors":[]})", 400, "monitors must not be empty"},
      {"CP201", "monitoring/clear", R"({"ids":[]})", 400, "ids must not be empty"},
      {"CP201", "variables/get", R"({"variables":[]})", 400, "variables must not be empty"},
      {"CP201", "variables/set", R"({"variables":[]})", 400, "variables must not be empty"},
      {"CP201", "monitoring/set",
       R"({"monitors":[{"component":"C","variable":"V","monitor_type":"Delta","value":1,"severity":256}]})", 422, ""},
      // The session pre-check comes first.
      {"NOPE", "local-list", R"({"list_version":1,"update_type":"Partial"})", 404,
       "Charge point 'NOPE' is not connected"},
      {"NOPE", "report", R"({"report_base":"nope"})", 404, "Charge point 'NOPE' is not connected"},
  };
  // The requests block without anyone serving the stations, which works only because each row is
  // settled before a CALL goes out.
  for (const auto& c : refusals) {
    Reply r = op_post("/api/v1/charge-points/" + c.cp + "/" + c.path, c.body);
    // The path, the body and the answer are printed on a failure, as the rows share this one line
    // and could not be told apart otherwise.
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << ": " << r.body;
    // The rows with an empty error are the 422 ones, where only the status is checked.
    if (!c.error.empty()) {
      // The whole envelope is compared, so the text must match to the letter, including the order
      // of the listed words.
      EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":")" + c.error + R"("})") << c.body;
    }
  }
  // No report was opened for a refused base report.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP201/report").status, 404u);
  // Both stations are checked, since the table addresses both and a stray CALL would sit unread on
  // just one of the sockets.
  for (Station* s : {&v16, &v201}) {
    auto cleared =
        rest_async(verb::post, std::string("/api/v1/charge-points/") + (s == &v16 ? "CP16" : "CP201") + "/clear-cache");
    // Frames are read in the order they arrived, so a CALL from a refused request would come out
    // here first and fail the check of the action.
    auto call = s->next_call();
    EXPECT_EQ(call.action, "ClearCache");
    s->reply(call, R"({"status":"Accepted"})");
    // The command is completed before the loop moves on, so no request is left waiting when the
    // test ends.
    EXPECT_EQ(cleared.get().status, 200u);
  }
}

// GetBaseReport opens the report before it sends; the station's NotifyReport parts fill
// it; GET report reads it by request id or as the latest. Two requests in one second get
// two request ids.
TEST_F(ReportRoutes, DeviceReportIsAssembledFromTheStationsParts) {
  start();
  Station cp(ws_port_, "CP1", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP1"));

  // Before any request there is no report at all, which is an error and differs from a report that
  // is open and still empty.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP1/report").body,
            R"({"success":false,"data":null,"error":"No device report found for charge point 'CP1'"})");

  // The future stays open across the next checks: the station has its CALL but has not answered,
  // and the report is read in exactly that state.
  auto first = rest_async(verb::post, "/api/v1/charge-points/CP1/report", R"({"report_base":"FullInventory"})");
  auto call = cp.next_call();
  // The id is the manual clock's time in seconds, 1700000000, and the started_at below is the same
  // moment written out, 2023-11-14T22:13:20Z.
  EXPECT_EQ(compact(call.payload), R"({"reportBase":"FullInventory","requestId":1700000000})");
  // Opened before the station answered.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP1/report").body,
            R"({"success":true,"data":{"charge_point_id":"CP1","request_id":1700000000,)"
            R"("started_at":"2023-11-14T22:13:20Z","in_progress":true,"parts_received":0,"variables":[]}})");
  // Answered only now, after the read above. Replying earlier would leave open whether the report
  // began with the request or with the station's consent.
  cp.reply(call, R"({"status":"Accepted"})");
  EXPECT_EQ(first.get().body, R"({"success":true,"data":{"status":"Accepted","request_id":1700000000}})");

  // The same second: the next id.
  auto second =
      rest_async(verb::post, "/api/v1/charge-points/CP1/report", R"({"report_base":"ConfigurationInventory"})");
  call = cp.next_call();
  // The clock has not moved, so the id is the previous one plus 1.
  EXPECT_EQ(compact(call.payload), R"({"reportBase":"ConfigurationInventory","requestId":1700000001})");
  cp.reply(call, R"({"status":"Rejected"})");
  // A rejected request keeps its id and its report. No parts will follow, yet it is the latest
  // report from here on, as the read without an id shows at the end.
  EXPECT_EQ(second.get().body, R"({"success":true,"data":{"status":"Rejected","request_id":1700000001}})");

  // This part names the first request's id although the second is newer, so parts are filed by id
  // and not under the latest report. With tbc set to true, the report stays open. The first
  // attribute has no type and is answered below as Actual, the default in OCPP.
  EXPECT_EQ(
      cp.call("NotifyReport", R"({"requestId":1700000000,"generatedAt":"2023-11-14T22:13:21Z","tbc":true,"seqNo":0,
      "reportData":[{"component":{"name":"EVSE","evse":{"id":1}},"variable":{"name":"Power"},
                     "variableAttribute":[{"value":"11000","mutability":"ReadOnly"},{"type":"MaxSet"}],
                     "variableCharacteristics":{"dataType":"decimal","unit":"W","supportsMonitoring":true}}]})"),
      "{}");
  // Start plus 2.5 seconds is 22:13:22.500, the expected completed_at. It differs from the
  // station's generatedAt of 22:13:22, which shows that completion is timed by the server's own
  // clock.
  clock_.advance(std::chrono::milliseconds(2500));
  // There is no tbc here, which counts as false, so this part closes the report. Its two variables
  // are appended after the one from the first part.
  EXPECT_EQ(cp.call("NotifyReport", R"({"requestId":1700000000,"generatedAt":"2023-11-14T22:13:22Z","seqNo":1,
      "reportData":[{"component":{"name":"Connector","instance":"c","evse":{"id":2,"connectorId":1}},
                     "variable":{"name":"When","instance":"v"},"variableAttribute":[{"type":"Target","value":"x","persistent":true}],
                     "variableCharacteristics":{"dataType":"dateTime","supportsMonitoring":false}},
                    {"component":{"name":"ChargingStation"},"variable":{"name":"Plain"},"variableAttribute":[]}]})"),
            "{}");

  // The data types are written in the API's own spelling: decimal becomes Decimal and dateTime
  // becomes Datetime. The supportsMonitoring and persistent flags are left out of the answer.
  // Optional members appear only when the station sent them, but an empty attribute list is kept,
  // as for Plain.
  const std::string complete =
      R"({"success":true,"data":{"charge_point_id":"CP1","request_id":1700000000,"started_at":"2023-11-14T22:13:20Z",)"
      R"("completed_at":"2023-11-14T22:13:22.500Z","in_progress":false,"parts_received":2,"variables":[)"
      R"({"component":"EVSE","evse_id":1,"variable":"Power","attributes":[{"type":"Actual","value":"11000","mutability":"ReadOnly"},{"type":"MaxSet"}],"data_type":"Decimal","unit":"W"},)"
      R"({"component":"Connector","component_instance":"c","evse_id":2,"connector_id":1,"variable":"When","variable_instance":"v","attributes":[{"type":"Target","value":"x"}],"data_type":"Datetime"},)"
      R"({"component":"ChargingStation","variable":"Plain","attributes":[]}]}})";
  // The id has to be given, because the latest report is by now the rejected one.
  const Reply read = op_get("/api/v1/charge-points/CP1/report?request_id=1700000000");
  EXPECT_EQ(read.body, complete);
  EXPECT_EQ(read.header("Transfer-Encoding"), "chunked");  // written as it is read, never held whole
  // The plus sign is escaped as %2B because a bare one in a query can be read as a space. The
  // signed form must lead to the same report.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP1/report?request_id=%2B1700000000").body, complete);
  // The latest is the second request's, still empty.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP1/report").body,
            R"({"success":true,"data":{"charge_point_id":"CP1","request_id":1700000001,)"
            R"("started_at":"2023-11-14T22:13:20Z","in_progress":true,"parts_received":0,"variables":[]}})");
  // Another charge point's request id, an unknown id, an id that does not read.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP2/report?request_id=1700000000").body,
            R"({"success":false,"data":null,"error":"No device report found for charge point 'CP2'"})");
  // A well-formed number with no report behind it is a 404, while the text on the next line cannot
  // be read as a number and is a 400.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP1/report?request_id=5").status, 404u);
  EXPECT_EQ(op_get("/api/v1/charge-points/CP1/report?request_id=abc").status, 400u);
}

// A report of several parts is written in pieces from the parts the store shares: the
// text is the whole report's, across part and piece boundaries, and readers of one
// report at once each get it whole.
TEST_F(ReportRoutes, AReportIsWrittenToItsReadersInPieces) {
  // No station takes part in this test: the report is put straight into the store, which allows
  // sizes that would be tedious to send as NotifyReport frames.
  start();
  reports_->begin_report("CP1", 9);
  std::vector<application::charging::services::ReportVariable> part;
  // The names run from V0 to V299 so that a lost, repeated or swapped variable changes the text.
  // The values alone come to 300 x 100 = 30,000 characters in this part.
  for (int i = 0; i < 300; ++i) {
    application::charging::services::ReportVariable v;
    v.component = "C";
    v.variable = "V" + std::to_string(i);
    v.attributes.push_back({.type = "Actual", .value = std::string(100, 'x'), .mutability = std::nullopt});
    part.push_back(std::move(v));
  }
  // The last argument is true while more parts follow and false for the final one, like tbc in the
  // station's messages. Assertions are used because the report read below is dereferenced without
  // a check.
  ASSERT_EQ(reports_->add_part("CP1", 9, part, true), application::charging::services::PartOutcome::Stored);
  // A part without variables in the middle is the awkward case for a writer that goes part by
  // part, since it must add neither a doubled comma nor an early end of the array.
  ASSERT_EQ(reports_->add_part("CP1", 9, {}, true), application::charging::services::PartOutcome::Stored);
  // Cuts the list to its first 257 variables, V0 to V256, so the last part has a different length
  // from the first. The report then holds 300 + 0 + 257 = 557 variables.
  part.resize(257);
  ASSERT_EQ(reports_->add_part("CP1", 9, part, false), application::charging::services::PartOutcome::Stored);
  // The reference text is built in one go from the same stored report. The streamed answers must
  // equal it byte for byte, so the test does not depend on where the pieces are cut.
  const std::string whole = api_success(*reports_->get_report("CP1", 9)).body();

  std::vector<std::future<Reply>> readers;
  // All four requests are started before the first answer is collected, so their writing can
  // overlap. Collecting each one inside this loop would turn them into four separate reads.
  for (int i = 0; i < 4; ++i) readers.push_back(rest_async(verb::get, "/api/v1/charge-points/CP1/report", ""));
  for (auto& r : readers) {
    Reply reply = r.get();
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    // The sizes are compared as well, so a cut or doubled piece shows up as two short numbers
    // beside the very long text difference.
    EXPECT_EQ(reply.body.size(), whole.size());
    EXPECT_EQ(reply.body, whole);
  }
  // Reading by id must give the same text as reading the latest, and it must still do so after
  // four readers have been through the report.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP1/report?request_id=9").body, whole);
}

// Base reports and firmware updates share one counter: no two requests of a run share
// an id, however close together; the counter follows the clock when it moves ahead.
TEST_F(ReportRoutes, RequestIdsOfOneRunNeverRepeat) {
  start();
  Station cp(ws_port_, "CP1", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP1"));
  // Sends one request, plays the station's part and returns the id found in the CALL. It has to
  // come from the CALL, because the REST answer of a firmware update does not show it.
  auto request_id_of = [&](const std::string& path, const std::string& body) {
    auto reply = rest_async(verb::post, "/api/v1/charge-points/CP1/" + path, body);
    auto call = cp.next_call();
    // Each request is answered before the next one starts, so the ids below follow the order of
    // the calls without a race.
    cp.reply(call, R"({"status":"Accepted"})");
    EXPECT_EQ(reply.get().status, 200u);
    const json::Value* id = call.payload.as_object().find("requestId");
    return id == nullptr ? std::string("<none>") : compact(*id);
  };
  const std::string firmware = R"({"location":"https://h/fw","retrieve_date":"2024-01-01T10:00:00Z"})";
  const std::string report = R"({"report_base":"FullInventory"})";
  // The clock stands still for three requests, so the ids climb by one from its value. The two
  // kinds alternate, and separate counters would have given 1700000000 twice.
  EXPECT_EQ(request_id_of("firmware/update", firmware), "1700000000");
  EXPECT_EQ(request_id_of("report", report), "1700000001");
  EXPECT_EQ(request_id_of("firmware/update", firmware), "1700000002");
  // The clock now reads 1700000060, while the counter alone would go on with 1700000003. The
  // larger of the two is taken, which is how the ids catch up with the time.
  clock_.advance(std::chrono::seconds(60));
  EXPECT_EQ(request_id_of("report", report), "1700000060");
  // From 2038-01-19T03:14:08Z on the low 32 bits read as a negative number.
  clock_.set(time::UtcDateTime::from_unix(2147483648LL));
  // 2147483648 is 2^31, one more than a signed 32-bit number can hold. Its low 32 bits read as
  // 2147483648 - 4294967296 = -2147483648, and this negative id is sent as it is.
  EXPECT_EQ(request_id_of("report", report), "-2147483648");
}

// The 2.0.1-only flows refuse a 1.6 station without sending, counted under their labels;
// the refused base report still leaves its report open. Each is the caller's mistake, a
// 400: the base report with its own text, the monitoring flows "Unsupported version: …".
TEST_F(ReportRoutes, TwoZeroOneOnlyFlowsRefuseAOnePointSixStation) {
  // The station is connected throughout, so the refusals below come from its version and not from
  // the check for a session.
  start();
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  // The label is the name under which the command counter records the flow, written in snake case
  // unlike the OCPP action in the error text.
  struct Refused {
    std::string path;
    std::string body;
    std::string label;
    unsigned status;
    std::string error;
  };
  // Each body would be accepted for a 2.0.1 station, which leaves the version as the only reason
  // for the refusal.
  const Refused cases[] = {
      {"report", R"({"report_base":"FullInventory"})", "get_base_report", 400,
       "GetBaseReport is not supported for OCPP 1.6 charge points"},
      {"monitoring/set",
       R"({"monitors":[{"component":"C","variable":"V","monitor_type":"Delta","value":1,"severity":0}]})",
       "set_variable_monitoring", 400, "Unsupported version: SetVariableMonitoring is not supported for OCPP 1.6"},
      {"monitoring/base", R"({"monitoring_base":"All"})", "set_monitoring_base", 400,
       "Unsupported version: SetMonitoringBase is not supported for OCPP 1.6"},
      {"monitoring/clear", R"({"ids":[1]})", "clear_variable_monitoring", 400,
       "Unsupported version: ClearVariableMonitoring is not supported for OCPP 1.6"},
  };
  for (const auto& c : cases) {
    // Read anew for each case, so the check after the request is about this one refusal and not
    // about a total.
    const double before = commands_total(c.label);
    Reply r = op_post("/api/v1/charge-points/CP1/" + c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":")" + c.error + R"("})");
    // The count must rise by exactly one: the refusal is recorded, and it is not recorded twice.
    EXPECT_EQ(commands_total(c.label), before + 1) << c.label;
  }
  // The id is opened before the version is found unsuitable, so the refused request leaves a
  // report with no parts that stays in progress. A client therefore cannot tell from this read
  // that the request was refused.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP1/report").body,
            R"({"success":true,"data":{"charge_point_id":"CP1","request_id":1700000000,)"
            R"("started_at":"2023-11-14T22:13:20Z","in_progress":true,"parts_received":0,"variables":[]}})");
  // Nothing reached the station: its next CALL is this one.
  auto cleared = rest_async(verb::post, "/api/v1/charge-points/CP1/clear-cache");
  auto call = cp.next_call();
  // Had one of the refused flows been sent, its action would be read here in place of ClearCache,
  // as frames arrive in order.
  EXPECT_EQ(call.action, "ClearCache");
  cp.reply(call, R"({"status":"Accepted"})");
  EXPECT_EQ(cleared.get().status, 200u);
}

// A firmware location's user:password never reaches the log; a 2.0.1 reply without a
// status is a 500 with the reader's text.
TEST_F(ReportRoutes, FirmwareLocationIsMaskedInTheLog) {
  start();
  Station v16(ws_port_, "CP16", "ocpp1.6");
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP16"));
  ASSERT_TRUE(connected("CP201"));
  // Trace is the most detailed level and no module is named, so the search for the password at the
  // end is as wide as possible. The capture begins after the connections are made, and both
  // updates fall within it.
  log::Capture capture(log::Level::trace);
  const std::string body = R"({"location":"ftp://fw:s3cret@h/fw.bin","retrieve_date":"2024-01-01T10:00:00Z"})";
  auto a = rest_async(verb::post, "/api/v1/charge-points/CP16/firmware/update", body);
  // In 1.6 the reply to UpdateFirmware is an empty object, so there is no status to pass on and
  // the answer says Accepted once the station has replied.
  v16.reply(v16.next_call(), "{}");
  EXPECT_EQ(a.get().body, R"({"success":true,"data":{"status":"Accepted"}})");
  auto b = rest_async(verb::post, "/api/v1/charge-points/CP201/firmware/update", body);
  // In 2.0.1 the status is a required member. With only statusInfo present the reply cannot be
  // read, and it must not fall back to Accepted as the 1.6 flow does.
  v201.reply(v201.next_call(), R"({"statusInfo":{"reasonCode":"x"}})");
  Reply rb = b.get();
  EXPECT_EQ(rb.status, 500u);
  EXPECT_TRUE(
      rb.body.starts_with(R"({"success":false,"data":null,"error":"Invalid response: Failed to parse response: )"))
      << rb.body;
  // Each version logs its own message, so both are looked up; masking in just one of the two flows
  // would otherwise pass unnoticed.
  for (const std::string message : {"v1.6 UpdateFirmware", "v2.0.1 UpdateFirmware"}) {
    auto lines = capture.find(message);
    // Requires exactly one line per message, and stops the test otherwise, because the first entry
    // is read next.
    ASSERT_EQ(lines.size(), 1u) << message;
    // The whole part before the @ is replaced, user name included: fw:s3cret becomes ****. The
    // scheme, host and path stay readable, so the log still shows where the firmware comes from.
    EXPECT_EQ(lines[0].field("location"), "ftp://****@h/fw.bin");
  }
  // All captured lines are searched and not just the two above, since the location could also slip
  // out through another message, such as one that prints the request or the frame.
  for (const auto& line : capture.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

}  // namespace
}  // namespace radu::http::testing
