// Real answers of the command routes, over loopback sockets from a station double, each
// validated against its component schema of the served document: one answer of every
// shape the command routes give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../modules/commands/command_routes_fixture.hpp"
#include "interfaces/http/openapi/answer_check.hpp"

namespace radu::http::testing::commands_answers_cases {
namespace {

using verb = beast::http::verb;
using openapi::testing::answers_report;
using openapi::testing::SchemaAnswer;

// One exchange as data: the REST request, the reply the station gives to the call it causes, and
// the schema the REST answer must match. Adding a row to kCases covers a further shape, and the
// expected number of answers at the end of the test has to grow with it.
struct AnswerCase {
  std::string name;
  // Also picks the station: ocpp1.6 goes to CP16, anything else to CP201.
  std::string subprotocol;
  verb method;
  std::string path;  // after /api/v1/charge-points/<station>/
  std::string body;
  // The payload as the station sends it, in the protocol's own member names, not those of the REST
  // answer.
  std::string station_reply;
  std::string component;  // the envelope component the answer must match
};

// Every station answer carries the optional members the REST record can fill, so that the
// schema sees them; `data` of a 2.0.1 data transfer is an object.
const AnswerCase kCases[] = {
    {"CommandResponse", "ocpp1.6", verb::post, "clear-cache", "{}", R"({"status":"Accepted"})",
     "ApiResponse_CommandResponse"},
    {"ConfigurationResponse", "ocpp1.6", verb::get, "configuration?keys=A,B,X", "",
     R"({"configurationKey":[{"key":"A","readonly":true,"value":"1"},{"key":"B","readonly":false}],"unknownKey":["X"]})",
     "ApiResponse_ConfigurationResponse"},
    {"DataTransferText16", "ocpp1.6", verb::post, "data-transfer", R"({"vendor_id":"V","message_id":"M","data":"d"})",
     R"({"status":"Accepted","data":"reply"})", "ApiResponse_DataTransferResponse"},
    {"DataTransferObject201", "ocpp2.0.1", verb::post, "data-transfer", R"({"vendor_id":"V","data":"d"})",
     R"({"status":"Accepted","data":{"k":[1,2]}})", "ApiResponse_DataTransferResponse"},
    {"LocalListVersionResponse", "ocpp1.6", verb::get, "local-list-version", "", R"({"listVersion":5})",
     "ApiResponse_LocalListVersionResponse"},
    {"SendLocalListResponse", "ocpp1.6", verb::post, "local-list", R"({"list_version":1,"update_type":"Full"})",
     R"({"status":"Accepted"})", "ApiResponse_SendLocalListResponse"},
    {"GetChargingProfilesHttpResponse", "ocpp2.0.1", verb::post, "charging-profiles/request",
     R"({"request_id":7,"profile_ids":[1]})", R"({"status":"NoProfiles"})",
     "ApiResponse_GetChargingProfilesHttpResponse"},
    {"ClearChargingProfile", "ocpp2.0.1", verb::post, "charging-profile/clear", R"({"charging_profile_id":5})",
     R"({"status":"Accepted"})", "ApiResponse_CommandResponse"},
    {"CompositeSchedule16", "ocpp1.6", verb::post, "composite-schedule", R"({"connector_id":1,"duration":60})",
     R"({"status":"Accepted","connectorId":1,"scheduleStart":"2024-05-01T10:00:00Z",)"
     R"("chargingSchedule":{"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}})",
     "ApiResponse_GetCompositeScheduleResponse"},
    {"CompositeScheduleRejected16", "ocpp1.6", verb::post, "composite-schedule", R"({"connector_id":0,"duration":60})",
     R"({"status":"Rejected"})", "ApiResponse_GetCompositeScheduleResponse"},
    {"UpdateFirmwareResponse", "ocpp1.6", verb::post, "firmware/update",
     R"({"location":"https://example.com/f.bin","retrieve_date":"2025-01-01T00:00:00Z"})", "{}",
     "ApiResponse_UpdateFirmwareResponse"},
    {"GetDiagnosticsResponse", "ocpp1.6", verb::post, "diagnostics", R"({"location":"ftp://example.com/"})",
     R"({"fileName":"d.zip"})", "ApiResponse_GetDiagnosticsResponse"},
    {"GetBaseReportResponse", "ocpp2.0.1", verb::post, "report", R"({"report_base":"FullInventory"})",
     R"({"status":"Accepted"})", "ApiResponse_GetBaseReportResponse"},
    {"SetVariableMonitoringResponse", "ocpp2.0.1", verb::post, "monitoring/set",
     R"({"monitors":[{"component":"EVSE","variable":"Power","monitor_type":"UpperThreshold","value":12.5,"severity":5}]})",
     R"({"setMonitoringResult":[{"id":3,"status":"Accepted","type":"UpperThreshold","severity":5,)"
     R"("component":{"name":"EVSE"},"variable":{"name":"Power"}},)"
     R"({"status":"Rejected","type":"UpperThreshold","severity":5,"component":{"name":"EVSE"},"variable":{"name":"Power"}}]})",
     "ApiResponse_SetVariableMonitoringResponse"},
    {"SetMonitoringBaseResponse", "ocpp2.0.1", verb::post, "monitoring/base", R"({"monitoring_base":"All"})",
     R"({"status":"Accepted"})", "ApiResponse_SetMonitoringBaseResponse"},
    {"ClearVariableMonitoringResponse", "ocpp2.0.1", verb::post, "monitoring/clear", R"({"ids":[3,-1]})",
     R"({"clearMonitoringResult":[{"id":3,"status":"Accepted"},{"id":-1,"status":"NotFound"}]})",
     "ApiResponse_ClearVariableMonitoringResponse"},
    {"GetTransactionStatusResponse", "ocpp2.0.1", verb::post, "transaction-status", R"({"transaction_id":"T1"})",
     R"({"messagesInQueue":true,"ongoingIndicator":false})", "ApiResponse_GetTransactionStatusResponse"},
};

// Firmware update admits the admin role only: every request goes as an admin.
class CommandAnswers : public CommandRoutesFixture {
 protected:
  // Must run before the first request: it starts the server and leaves an admin's bearer in
  // operator_.
  void start() {
    start_commands();
    operator_ = bearer(Role::Admin);
  }
  // The REST answer of one exchange with the connected station `id`.
  Reply exchange(Station& cp, const std::string& id, const AnswerCase& c) {
    // The REST answer cannot come before the station has replied, and this same thread plays the
    // station. The request therefore runs in the background while the call is taken and answered;
    // a blocking request here would wait for a reply that is never sent.
    auto reply = rest_async(c.method, "/api/v1/charge-points/" + id + "/" + c.path, c.body);
    auto call = cp.next_call();
    cp.reply(call, c.station_reply);
    // Waits for the REST answer, which can be completed now that the station has replied.
    return reply.get();
  }
};

TEST_F(CommandAnswers, EveryShapeMatchesItsComponent) {
  start();
  // One station for each protocol version, both kept open for the whole test, as the later steps
  // go on using them.
  Station v16(ws_port_, "CP16", "ocpp1.6");
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  // ASSERT, because without a connected station the exchanges below would have no call to answer.
  ASSERT_TRUE(connected("CP16"));
  ASSERT_TRUE(connected("CP201"));
  std::vector<SchemaAnswer> answers;
  std::string report_id;
  // Collects the answers first and validates them together at the end; the trace names the case
  // when a check inside the loop fails.
  for (const AnswerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool old = c.subprotocol == "ocpp1.6";
    Reply r = exchange(old ? v16 : v201, old ? "CP16" : "CP201", c);
    EXPECT_EQ(r.status, 200u) << r.body;
    // The case name becomes the label under which the validator reports a mismatch.
    answers.push_back({c.component, c.name, r.body});
    // The station's object travels as it came: the reason the document gives `data` no type.
    if (c.name == "DataTransferObject201") {
      // The outer data belongs to the REST envelope and the inner one is the station's object,
      // which must arrive as an object and not as quoted text.
      EXPECT_NE(r.body.find(R"("data":{"status":"Accepted","data":{"k":[1,2]}})"), std::string::npos) << r.body;
    }
    // The request body holds no id, so the one in the answer is kept: the NotifyReport messages
    // below must carry it to belong to this report. It is kept as JSON text, ready to be pasted
    // into a message and into a query.
    if (c.path == "report")
      report_id = compact(*parse_json(r.body).as_object().find("data")->as_object().find("request_id"));
  }
  // A stored charging profile, listed.
  v16.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  // Stands outside kCases because the listing below depends on it: the station has to accept the
  // profile before it can be listed.
  const AnswerCase set{
      "SetChargingProfile",
      "ocpp1.6",
      verb::post,
      "charging-profile/set",
      R"({"evse_id":1,"charging_profile":{"chargingProfileId":9,"stackLevel":3,)"
      R"("chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Recurring",)"
      R"("recurrencyKind":"Daily","validFrom":"2024-05-01T10:00:00Z","validTo":"2024-06-01T10:00:00Z",)"
      R"("chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16}]}}})",
      R"({"status":"Accepted"})",
      "ApiResponse_CommandResponse"};
  Reply stored = exchange(v16, "CP16", set);
  EXPECT_EQ(stored.status, 200u) << stored.body;
  answers.push_back({set.component, set.name, stored.body});
  // No station reply is prepared for this request, so the list has to come from what the server
  // has stored.
  Reply list = op_get("/api/v1/charge-points/CP16/charging-profiles?active_only=false");
  EXPECT_EQ(list.status, 200u) << list.body;
  // An empty list could match the schema too; finding profile 9 makes sure that an entry is
  // validated.
  EXPECT_NE(list.body.find("\"profile_id\":9"), std::string::npos) << list.body;
  answers.push_back({"ApiResponse_ChargingProfileListResponse", "ListChargingProfiles", list.body});

  // The device report of the base report request above, assembled from two parts.
  ASSERT_FALSE(report_id.empty());
  const std::string& request_id = report_id;
  // The first part announces more with tbc and has sequence number 0. It fills the optional
  // members, such as the instances, the connector and the unit, while its second attribute has a
  // type alone, so the schema meets both full and sparse entries. The station gets an empty object
  // as its confirmation.
  EXPECT_EQ(
      v201.call("NotifyReport",
                R"({"requestId":)" + request_id +
                    R"(,"generatedAt":"2023-11-14T22:13:21Z",)"
                    R"("tbc":true,"seqNo":0,"reportData":[{"component":{"name":"EVSE","instance":"i",)"
                    R"("evse":{"id":1,"connectorId":2}},"variable":{"name":"Power","instance":"v"},)"
                    R"("variableAttribute":[{"value":"11000","mutability":"ReadOnly"},{"type":"MaxSet"}],)"
                    R"("variableCharacteristics":{"dataType":"decimal","unit":"W","supportsMonitoring":true}}]})"),
      "{}");
  // Read between the two parts, so that the schema is also tested on a report still being
  // assembled; without a request_id in the query the open report is expected.
  Reply open = op_get("/api/v1/charge-points/CP201/report");
  EXPECT_EQ(open.status, 200u) << open.body;
  answers.push_back({"ApiResponse_DeviceReport", "DeviceReportInProgress", open.body});
  // The next sequence number without tbc marks the last part. It may carry no data and still
  // completes the report.
  EXPECT_EQ(v201.call("NotifyReport", R"({"requestId":)" + request_id +
                                          R"(,"generatedAt":"2023-11-14T22:13:22Z","seqNo":1,"reportData":[]})"),
            "{}");
  // Asks for the report by its id this time. The completion time must be present, or the same
  // unfinished shape would be validated twice.
  Reply complete = op_get("/api/v1/charge-points/CP201/report?request_id=" + request_id);
  EXPECT_NE(complete.body.find("\"completed_at\""), std::string::npos) << complete.body;
  answers.push_back({"ApiResponse_DeviceReport", "DeviceReportComplete", complete.body});

  // 17 rows of kCases, the stored profile, the profile list and the two report states make 21. The
  // count catches a step that no longer adds its answer.
  EXPECT_EQ(answers.size(), 21u);
  // A single validator run covers all the answers, so the install step and node start once, and a
  // failure lists the mismatches together.
  EXPECT_EQ(answers_report(answers), "");
}

}  // namespace
}  // namespace radu::http::testing::commands_answers_cases
