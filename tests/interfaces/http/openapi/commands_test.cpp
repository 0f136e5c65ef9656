// The command records and command operations in the API document: every component and
// every operation as written (key order included), the pairs each collector appends, the
// shared path items, and the stated lengths of the texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "application/charging/services/device_report_store.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/openapi.hpp"
#include "interfaces/http/openapi/answer_check.hpp"
#include "interfaces/http/openapi/document.hpp"
#include "own_answers.hpp"
#include "interfaces/http/openapi/records.hpp"
#include "interfaces/http/openapi/writer.hpp"

namespace radu::http::openapi::commands_cases {
namespace {

namespace cmd = modules::commands;

// Builds the API document on the first call and hands out that same object afterwards, so the
// tests in this program share one instance. The const reference keeps a test from changing what a
// later one reads, and pointers found in the document stay valid until the program ends. Since the
// build happens inside the first test that asks, not during static initialization, an exception
// from ApiDoc::openapi() shows up in that test, and the next call tries the build again.
const Document& doc() {
  static const Document d = ApiDoc::openapi();
  return d;
}

// A component name paired with the exact text write_part must give for it. Both pointers refer to
// string literals, which live for the whole program, so the table owns nothing.
struct Golden {
  const char* name;
  const char* json;
};

// Component schemas as the document writes them.
const Golden kComponents[] = {
    {"RemoteStartRequest",
     R"({"type":"object","required":["id_tag"],"properties":{)"
     R"("connector_id":{"type":["integer","null"],"format":"int32","minimum":0},)"
     R"("external_order_id":{"type":["string","null"]},"id_tag":{"type":"string"},)"
     R"("limit_type":{"type":["string","null"]},"limit_value":{"type":["number","null"],"format":"double"}}})"},
    {"RemoteStopRequest",
     R"({"type":"object","required":["transaction_id"],"properties":{"transaction_id":{"type":"integer","format":"int32"}}})"},
    {"ResetRequest", R"({"type":"object","required":["type"],"properties":{"type":{"type":"string"}}})"},
    {"CommandResponse",
     R"({"type":"object","required":["status"],"properties":{"message":{"type":["string","null"]},"status":{"type":"string"}}})"},
    {"UnlockConnectorRequest", R"({"type":"object","required":["connector_id"],)"
                               R"("properties":{"connector_id":{"type":"integer","format":"int32","minimum":0}}})"},
    {"ChangeAvailabilityRequest",
     R"({"type":"object","required":["connector_id","type"],)"
     R"("properties":{"connector_id":{"type":"integer","format":"int32","minimum":0},"type":{"type":"string"}}})"},
    {"TriggerMessageRequest",
     R"({"type":"object","required":["message"],)"
     R"("properties":{"connector_id":{"type":["integer","null"],"format":"int32","minimum":0},"message":{"type":"string"}}})"},
    {"ChangeConfigurationRequest",
     R"({"type":"object","required":["key","value"],"properties":{"key":{"type":"string"},"value":{"type":"string"}}})"},
    {"ConfigValue",
     R"({"type":"object","description":"Single configuration key-value","required":["key","readonly"],)"
     R"("properties":{"key":{"type":"string"},"readonly":{"type":"boolean"},"value":{"type":["string","null"]}}})"},
    {"ConfigurationResponse",
     R"({"type":"object","description":"GetConfiguration response","required":["configuration","unknown_keys"],)"
     R"("properties":{"configuration":{"type":"array","items":{"$ref":"#/components/schemas/ConfigValue"}},)"
     R"("unknown_keys":{"type":"array","items":{"type":"string"}}}})"},
    {"DataTransferRequest",
     R"({"type":"object","required":["vendor_id"],"properties":{"data":{"type":["string","null"]},)"
     R"("message_id":{"type":["string","null"]},"vendor_id":{"type":"string"}}})"},
    // `data` is what the station sent: a text from 1.6, any JSON value from 2.0.1.
    {"DataTransferResponse",
     R"({"type":"object","required":["status"],"properties":{"data":{},"status":{"type":"string"}}})"},
    {"LocalListVersionResponse",
     R"({"type":"object","required":["list_version"],"properties":{"list_version":{"type":"integer","format":"int32"}}})"},
    {"SendLocalListRequest",
     R"({"type":"object","description":"SendLocalList request body.\n\nSends a full or differential update of the )"
     R"(local authorization list\nto the charge point. Works with both OCPP 1.6 and 2.0.1.",)"
     R"("required":["list_version","update_type"],"properties":{)"
     R"("list_version":{"type":"integer","format":"int32","description":"The version number of the list after this update."},)"
     R"("local_authorization_list":{"type":["array","null"],"items":{"$ref":"#/components/schemas/AuthorizationEntryDto"},)"
     R"("description":"Authorization entries. Empty for Full = clear list."},)"
     R"("update_type":{"type":"string","description":"Update type: \"Full\" or \"Differential\"."}}})"},
    {"SendLocalListResponse", R"({"type":"object","description":"SendLocalList response.","required":["status"],)"
                              R"("properties":{"message":{"type":["string","null"]},"status":{"type":"string"}}})"},
    {"AuthorizationEntryDto",
     R"({"type":"object","description":"A single authorization entry to add to the local list.","required":["id_tag"],)"
     R"("properties":{"expiry_date":{"type":["string","null"],"description":"ISO 8601 expiry date-time (optional)."},)"
     R"("id_tag":{"type":"string","description":"The RFID / IdTag identifier (1–20 chars for v1.6, up to 36 for v2.0.1)."},)"
     R"("parent_id_tag":{"type":["string","null"],"description":"Parent IdTag (v1.6 only, ignored in v2.0.1)."},)"
     R"("status":{"type":["string","null"],)"
     R"("description":"Authorization status: Accepted, Blocked, Expired, Invalid. Defaults to Accepted."}}})"},
    {"UpdateFirmwareRequest",
     R"({"type":"object","description":"UpdateFirmware request body.","required":["location","retrieve_date"],)"
     R"("properties":{"location":{"type":"string","description":"URI of the firmware image."},)"
     R"("retries":{"type":["integer","null"],"format":"int32","description":"Number of retries."},)"
     R"("retrieve_date":{"type":"string",)"
     R"("description":"Date/time at which the charge point should retrieve the firmware (ISO 8601)."},)"
     R"("retry_interval":{"type":["integer","null"],"format":"int32","description":"Interval between retries in seconds."}}})"},
    {"UpdateFirmwareResponse", R"({"type":"object","description":"UpdateFirmware response.","required":["status"],)"
                               R"("properties":{"status":{"type":"string"}}})"},
    {"GetDiagnosticsRequest",
     R"({"type":"object","description":"GetDiagnostics / GetLog request body.","required":["location"],)"
     R"("properties":{"location":{"type":"string","description":"URI where the charge point should upload diagnostics."},)"
     R"("log_type":{"type":["string","null"],)"
     R"("description":"Log type (v2.0.1 only): \"DiagnosticsLog\" or \"SecurityLog\"."},)"
     R"("retries":{"type":["integer","null"],"format":"int32","description":"Number of retries."},)"
     R"("retry_interval":{"type":["integer","null"],"format":"int32","description":"Interval between retries in seconds."},)"
     R"("start_time":{"type":["string","null"],"description":"Oldest timestamp for the requested log (ISO 8601)."},)"
     R"("stop_time":{"type":["string","null"],"description":"Latest timestamp for the requested log (ISO 8601)."}}})"},
    {"GetDiagnosticsResponse",
     R"({"type":"object","description":"GetDiagnostics / GetLog response.","required":["status"],)"
     R"("properties":{"filename":{"type":["string","null"],"description":"The file the station uploads, when it named one."},)"
     R"("status":{"type":"string","description":"Accepted: the station uploads the named file; NothingToUpload: an OCPP 1.6 )"
     R"(station answered without a file name (it has no diagnostics to upload); otherwise the station's GetLog status )"
     R"((Rejected, AcceptedCanceled)."}}})"},
    {"GetBaseReportRequest",
     R"({"type":"object","description":"GetBaseReport request body.","required":["report_base"],)"
     R"("properties":{"report_base":{"type":"string",)"
     R"("description":"Report type: \"ConfigurationInventory\", \"FullInventory\", or \"SummaryInventory\"."}}})"},
    {"GetBaseReportResponse",
     R"({"type":"object","description":"GetBaseReport response.","required":["status","request_id"],)"
     R"("properties":{"request_id":{"type":"integer","format":"int32","description":"The request_id used to track the )"
     R"(report.\nUse GET /charge-points/{id}/report?request_id={request_id} to retrieve parts."},)"
     R"("status":{"type":"string"}}})"},
    {"DeviceReport",
     R"({"type":"object","description":"Aggregated device report for a single GetBaseReport request.",)"
     R"("required":["charge_point_id","request_id","started_at","in_progress","parts_received","variables"],)"
     R"("properties":{"charge_point_id":{"type":"string","description":"The charge point ID."},)"
     R"("completed_at":{"type":["string","null"],"format":"date-time",)"
     R"("description":"When the last report part was received (tbc=false)."},)"
     R"("in_progress":{"type":"boolean","description":"Whether the report is still being received."},)"
     R"("parts_received":{"type":"integer","format":"int32","description":"Total number of parts received."},)"
     R"("request_id":{"type":"integer","format":"int32","description":"The request ID from GetBaseReport."},)"
     R"("started_at":{"type":"string","format":"date-time","description":"When the first report part was received."},)"
     R"("variables":{"type":"array","items":{"$ref":"#/components/schemas/ReportVariable"},)"
     R"("description":"All variables reported."}}})"},
    {"ReportVariable",
     R"({"type":"object","description":"A single variable report entry (flattened from ReportDataType).",)"
     R"("required":["component","variable","attributes"],"properties":{)"
     R"("attributes":{"type":"array","items":{"$ref":"#/components/schemas/VariableAttributeEntry"},)"
     R"("description":"Attribute values (type → value)."},)"
     R"("component":{"type":"string","description":"Component name (e.g. \"EVSE\", \"Connector\", \"ChargingStation\")."},)"
     R"("component_instance":{"type":["string","null"],"description":"Component instance, if any."},)"
     R"("connector_id":{"type":["integer","null"],"format":"int32","description":"Connector ID within the EVSE, if applicable."},)"
     R"("data_type":{"type":["string","null"],)"
     R"("description":"Data type (string, integer, boolean, etc.) from VariableCharacteristics."},)"
     R"("evse_id":{"type":["integer","null"],"format":"int32","description":"EVSE ID, if the variable is scoped to an EVSE."},)"
     R"("unit":{"type":["string","null"],"description":"Unit of measurement."},)"
     R"("variable":{"type":"string","description":"Variable name."},)"
     R"("variable_instance":{"type":["string","null"],"description":"Variable instance, if any."}}})"},
    {"VariableAttributeEntry",
     R"({"type":"object","description":"A single variable attribute entry.","required":["type"],)"
     R"("properties":{"mutability":{"type":["string","null"],"description":"Mutability: ReadOnly, WriteOnly, ReadWrite."},)"
     R"("type":{"type":"string","description":"Attribute type: Actual, Target, MinSet, MaxSet."},)"
     R"("value":{"type":["string","null"],"description":"The value."}}})"},
    {"MonitorDescriptorDto",
     R"({"type":"object","description":"A single monitor descriptor for SetVariableMonitoring.",)"
     R"("required":["component","variable","monitor_type","value","severity"],"properties":{)"
     R"("component":{"type":"string","description":"Component name (e.g. \"EVSE\", \"Connector\")."},)"
     R"("id":{"type":["integer","null"],"format":"int32","description":"Existing monitor ID to update (optional)."},)"
     R"("monitor_type":{"type":"string","description":"Monitor type: \"UpperThreshold\", \"LowerThreshold\", \"Delta\", )"
     R"(\"Periodic\", \"PeriodicClockAligned\"."},)"
     R"("severity":{"type":"integer","format":"int32","description":"Severity (0–9). 0 = Danger, 9 = Informational.",)"
     R"("minimum":0},)"
     R"("transaction":{"type":["boolean","null"],"description":"Whether the monitor applies only during a transaction."},)"
     R"("value":{"type":"number","format":"double","description":"Threshold / delta / period value."},)"
     R"("variable":{"type":"string","description":"Variable name within the component."}}})"},
    {"MonitoringResultDto",
     R"({"type":"object","description":"A single monitoring-set result.",)"
     R"("required":["component","variable","status","monitor_type"],"properties":{"component":{"type":"string"},)"
     R"("monitor_id":{"type":["integer","null"],"format":"int32"},"monitor_type":{"type":"string"},)"
     R"("status":{"type":"string"},"variable":{"type":"string"}}})"},
    {"SetVariableMonitoringRequest",
     R"({"type":"object","description":"SetVariableMonitoring request body (v2.0.1 only).","required":["monitors"],)"
     R"("properties":{"monitors":{"type":"array","items":{"$ref":"#/components/schemas/MonitorDescriptorDto"}}}})"},
    {"SetVariableMonitoringResponse",
     R"({"type":"object","description":"SetVariableMonitoring response.","required":["results"],)"
     R"("properties":{"results":{"type":"array","items":{"$ref":"#/components/schemas/MonitoringResultDto"}}}})"},
    {"SetMonitoringBaseRequest",
     R"({"type":"object","description":"SetMonitoringBase request body (v2.0.1 only).","required":["monitoring_base"],)"
     R"("properties":{"monitoring_base":{"type":"string",)"
     R"("description":"Monitoring base: \"All\", \"FactoryDefault\", or \"HardWiredOnly\"."}}})"},
    {"SetMonitoringBaseResponse",
     R"({"type":"object","description":"SetMonitoringBase response.","required":["status"],)"
     R"("properties":{"status":{"type":"string"}}})"},
    {"ClearVariableMonitoringRequest",
     R"({"type":"object","description":"ClearVariableMonitoring request body (v2.0.1 only).","required":["ids"],)"
     R"("properties":{"ids":{"type":"array","items":{"type":"integer","format":"int32"},)"
     R"("description":"List of monitor IDs to clear."}}})"},
    {"ClearMonitoringResultDto",
     R"({"type":"object","description":"A single clear-monitor result.","required":["id","status"],)"
     R"("properties":{"id":{"type":"integer","format":"int32"},"status":{"type":"string"}}})"},
    {"ClearVariableMonitoringResponse",
     R"({"type":"object","description":"ClearVariableMonitoring response.","required":["results"],)"
     R"("properties":{"results":{"type":"array","items":{"$ref":"#/components/schemas/ClearMonitoringResultDto"}}}})"},
    {"GetTransactionStatusRequest",
     R"({"type":"object","description":"GetTransactionStatus request body (v2.0.1 only).",)"
     R"("properties":{"transaction_id":{"type":["string","null"],)"
     R"("description":"Transaction ID to query (optional — omit to query all)."}}})"},
    {"GetTransactionStatusResponse",
     R"({"type":"object","description":"GetTransactionStatus response.","required":["messages_in_queue"],)"
     R"("properties":{"messages_in_queue":{"type":"boolean","description":"Whether the station has queued messages to deliver."},)"
     R"("ongoing_indicator":{"type":["boolean","null"],"description":"Whether the transaction is still ongoing."}}})"},
    {"SetChargingProfileRequest",
     R"({"type":"object","description":"SetChargingProfile request body (v1.6 + v2.0.1).\n\nThe `charging_profile` )"
     R"(field accepts a raw JSON object matching the\nOCPP version-specific ChargingProfile schema.",)"
     R"("required":["evse_id","charging_profile"],"properties":{)"
     R"("charging_profile":{"description":"Full ChargingProfile as a JSON object (OCPP 1.6 or 2.0.1 schema)."},)"
     R"("evse_id":{"type":"integer","format":"int32","description":"EVSE/Connector ID (0 = station-wide)."}}})"},
    {"ClearChargingProfileRequest",
     R"({"type":"object","description":"ClearChargingProfile request body (v2.0.1 only).","properties":{)"
     R"("charging_profile_id":{"type":["integer","null"],"format":"int32","description":"Clear a specific profile by ID."},)"
     R"("charging_profile_purpose":{"type":["string","null"],"description":"Filter by charging profile purpose."},)"
     R"("evse_id":{"type":["integer","null"],"format":"int32","description":"EVSE ID (0 = entire station)."},)"
     R"("stack_level":{"type":["integer","null"],"format":"int32","description":"Filter by stack level."}}})"},
    {"ChargingProfileDto",
     R"({"type":"object","description":"A stored charging profile DTO (from DB).",)"
     R"("required":["id","charge_point_id","evse_id","profile_id","stack_level","purpose","kind","schedule_json",)"
     R"("is_active","created_at","updated_at"],"properties":{"charge_point_id":{"type":"string"},)"
     R"("created_at":{"type":"string"},"evse_id":{"type":"integer","format":"int32"},)"
     R"("id":{"type":"integer","format":"int32"},"is_active":{"type":"boolean"},"kind":{"type":"string"},)"
     R"("profile_id":{"type":"integer","format":"int32"},"purpose":{"type":"string"},)"
     R"("recurrency_kind":{"type":["string","null"]},"schedule_json":{"type":"string"},)"
     R"("stack_level":{"type":"integer","format":"int32"},"updated_at":{"type":"string"},)"
     R"("valid_from":{"type":["string","null"]},"valid_to":{"type":["string","null"]}}})"},
    {"ChargingProfileListResponse",
     R"({"type":"object","description":"Response for listing stored charging profiles.","required":["profiles"],)"
     R"("properties":{"profiles":{"type":"array","items":{"$ref":"#/components/schemas/ChargingProfileDto"}}}})"},
    {"GetChargingProfilesHttpRequest",
     R"({"type":"object","description":"GetChargingProfiles request body (v2.0.1 only).\n\nInstructs the charge point )"
     R"(to report its installed charging profiles.","required":["request_id"],"properties":{)"
     R"("evse_id":{"type":["integer","null"],"format":"int32","description":"EVSE ID filter (optional)."},)"
     R"("profile_ids":{"type":["array","null"],"items":{"type":"integer","format":"int32"},)"
     R"("description":"Filter by specific profile IDs."},)"
     R"("purpose":{"type":["string","null"],"description":"Filter by charging profile purpose."},)"
     R"("request_id":{"type":"integer","format":"int32",)"
     R"("description":"Request ID to correlate with the asynchronous ReportChargingProfiles responses."},)"
     R"("stack_level":{"type":["integer","null"],"format":"int32","description":"Filter by stack level."}}})"},
    {"GetChargingProfilesHttpResponse",
     R"({"type":"object","description":"GetChargingProfiles response.","required":["status"],)"
     R"("properties":{"status":{"type":"string",)"
     R"("description":"Status returned by the charge point (\"Accepted\" or \"NoProfiles\")."}}})"},
    {"GetCompositeScheduleRequest",
     R"({"type":"object","description":"GetCompositeSchedule request body.","required":["connector_id","duration"],)"
     R"("properties":{"charging_rate_unit":{"type":["string","null"],)"
     R"("description":"Optional charging rate unit: \"W\" (Watts) or \"A\" (Amps)."},)"
     R"("connector_id":{"type":"integer","format":"int32","description":"Connector/EVSE ID (0 = grid connection)."},)"
     R"("duration":{"type":"integer","format":"int32","description":"Duration in seconds for the requested schedule."}}})"},
    {"GetCompositeScheduleResponse",
     R"({"type":"object","description":"GetCompositeSchedule response.","required":["status"],"properties":{)"
     R"("connector_id":{"type":["integer","null"],"format":"int32","description":"Connector ID (v1.6 only)."},)"
     R"("schedule":{"description":"The composite schedule as a JSON object (version-specific)."},)"
     R"("schedule_start":{"type":["string","null"],"description":"Schedule start time as ISO 8601 string (v1.6 only)."},)"
     R"("status":{"type":"string"}}})"},
};

// Looks each table entry up by name and compares its written form, so a renamed property, a
// changed type, a reworded description or a different key order fails here. The lookup goes from
// the table to the document: a component that is only in the document is not noticed, for instance
// GetVariablesRequest, which the operations below refer to but the table does not hold.
TEST(OpenApiCommands, ComponentsGolden) {
  const auto& schemas = doc().components->schemas;
  for (const Golden& g : kComponents) {
    SCOPED_TRACE(g.name);
    const Schema* s = schemas.find(g.name);
    // Stops the whole test, not only this entry, because the next line dereferences the pointer.
    // The entries after a missing component are therefore not compared until it is found again.
    // The trace set above names the component concerned.
    ASSERT_NE(s, nullptr);
    // A mismatch is recorded and the loop goes on, so one run shows the differing components
    // together.
    EXPECT_EQ(write_part(*s), g.json);
  }
  // Guards the table itself, since an entry dropped from it would otherwise just be compared no
  // more. Adding or removing a component means changing this number too.
  EXPECT_EQ(std::size(kComponents), 44u);
}

// Every envelope of a command payload holds the payload's registered schema in place.
TEST(OpenApiCommands, EnvelopesCarryTheirPayloadInPlace) {
  const auto& schemas = doc().components->schemas;
  // The wrapper is compared in full for this one payload. It shows that only `success` is
  // required, that `error` may be null, and that `data` holds the payload's schema written out and
  // not a "$ref" to it. The loop below then needs to look only at `data` for the other payloads.
  EXPECT_EQ(write_part(*schemas.find("ApiResponse_CommandResponse")),
            R"({"type":"object","description":"Standard API response wrapper","required":["success"],"properties":{)"
            R"("data":{"type":"object","required":["status"],"properties":{"message":{"type":["string","null"]},)"
            R"("status":{"type":"string"}}},"error":{"type":["string","null"]},"success":{"type":"boolean"}}})");
  // The payload names without their "ApiResponse_" prefix; the same name finds both the envelope
  // and the bare component. An envelope for a new payload is checked only once its name is added
  // here.
  for (const char* payload :
       {"CommandResponse", "ConfigurationResponse", "LocalListVersionResponse", "SendLocalListResponse",
        "DataTransferResponse", "ChargingProfileListResponse", "GetChargingProfilesHttpResponse",
        "GetCompositeScheduleResponse", "UpdateFirmwareResponse", "GetDiagnosticsResponse", "GetBaseReportResponse",
        "DeviceReport", "SetVariableMonitoringResponse", "SetMonitoringBaseResponse", "ClearVariableMonitoringResponse",
        "GetTransactionStatusResponse"}) {
    SCOPED_TRACE(payload);
    const Schema* env = schemas.find(std::string("ApiResponse_") + payload);
    ASSERT_NE(env, nullptr);
    // Compares the two Schema objects, not their text. Because the envelope carries its own copy
    // of the payload, a change that reached the registered component but not the envelope would
    // leave the document with two versions of one record, and this line would report it.
    EXPECT_EQ(*env->properties.find("data"), *schemas.find(payload));
  }
}

// --- operations ------------------------------------------------------------------------------

const std::string kPathParam =
    R"({"name":"charge_point_id","in":"path","description":"Charge point ID","required":true,"schema":{"type":"string"}})";
// Two separate objects in the array are alternatives in OpenAPI: a request satisfies the operation
// with either the bearer token or the API key. Both names inside a single object would demand the
// two together. The text has no trailing comma because answers() puts it last in the operation.
const std::string kSecurity = R"("security":[{"bearer_auth":[]},{"api_key":[]}])";
// Carries no comma on either side, so that it can end the answers, as in plain(), or be followed
// by a 503, as in the golden of /charging-profile/set. The caller adds the separators.
const std::string kNotConnected = R"("404":{"description":"Not connected"})";

// Gives the requestBody member with its trailing comma, ready to stand between head() and
// answers(). For "ResetRequest" the schema part becomes
// {"$ref":"#/components/schemas/ResetRequest"}. The body is expected to be required in each
// operation that has one, also for ClearChargingProfileRequest, whose properties are all optional:
// a caller then sends {}.
std::string body(const std::string& component) {
  return R"("requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/)" + component +
         R"("}}},"required":true},)";
}
// Gives the 200 answer without a trailing comma, unlike body(), so it can stand alone as the only
// answer, as it does for /firmware/update. The envelope is the full component name, prefix
// included, and is expected as a reference, whereas the envelope component itself holds its
// payload in place.
std::string ok(const std::string& description, const std::string& envelope) {
  return R"("200":{"description":")" + description +
         R"(","content":{"application/json":{"schema":{"$ref":"#/components/schemas/)" + envelope + R"("}}}})";
}
// Opens the operation object and leaves it open after `parameters` and a comma; answers() closes
// it. The pieces passed in bring their own commas: `texts` must end with one, as it stands between
// the tags and operationId, and `extra_param` must begin with one, as it follows the path
// parameter. Left empty, both vanish without a stray comma. For get_config the extra piece starts
// with `,{"name":"keys"`, which makes `keys` the second parameter.
std::string head(const std::string& texts, const std::string& id, const std::string& extra_param = {}) {
  return R"({"tags":["Commands"],)" + texts + R"("operationId":")" + id + R"(","parameters":[)" + kPathParam +
         extra_param + "],";
}
// Ends what head() began: wraps the joined answers, adds the security member and closes the
// operation. The argument must have no comma at its end, and its answers must already be in the
// order the document writes them, which is by rising status code.
std::string answers(const std::string& responses) { return R"("responses":{)" + responses + "}," + kSecurity + "}"; }
// The usual command: the body, "200" with the envelope, the extra answers, "404".
std::string plain(const std::string& id, const std::string& request, const std::string& envelope,
                  const std::string& extra = {}, const std::string& ok_text = "Result", const std::string& texts = {}) {
  // `extra` lands between the 200 and the 404 and must therefore end with a comma. For trigger_msg
  // it is the 400, which gives 200, 400, 404; for reset_charge_point it is empty, which gives 200,
  // 404. An answer after the 404, or an operation with no 404 or no body, does not fit this shape,
  // and its golden is joined from the smaller helpers by hand.
  return head(texts, id) + body(request) + answers(ok(ok_text, envelope) + "," + extra + kNotConnected);
}

// One expected operation, identified by path and method together. The path alone is not enough,
// since /configuration and /report each appear twice in the table.
struct OperationGolden {
  // Only the part after "/api/v1/charge-points/{charge_point_id}"; OperationsGolden puts the
  // prefix in front before it looks the path up.
  const char* path;
  HttpMethod method;
  // Owned text, unlike Golden::json, because the helpers join it at run time and no literal exists
  // to point to.
  std::string json;
};

// Assembles the expected text of the command operations from the helpers above. The order of the
// entries does not matter to the test, which finds each operation by path and method, but the
// order of keys and answers inside an entry does.
std::vector<OperationGolden> operation_goldens() {
  // The envelope for commands that answer with just a status and an optional message. Commands
  // that bring data back name an envelope of their own.
  const std::string cr = "ApiResponse_CommandResponse";
  // Some pieces use the delimiter R"j(...)j" because their text contains a closing parenthesis
  // directly followed by a quote, as in `(default: true)",`. A plain R"(...)" literal would end
  // right there. The same care is needed when a description is changed so that it ends in a
  // parenthesis.
  return {
      {"/remote-start", HttpMethod::Post, plain("remote_start", "RemoteStartRequest", cr)},
      {"/remote-stop", HttpMethod::Post, plain("remote_stop", "RemoteStopRequest", cr)},
      {"/reset", HttpMethod::Post, plain("reset_charge_point", "ResetRequest", cr)},
      {"/unlock-connector", HttpMethod::Post, plain("unlock", "UnlockConnectorRequest", cr)},
      {"/change-availability", HttpMethod::Post, plain("change_avail", "ChangeAvailabilityRequest", cr)},
      {"/trigger-message", HttpMethod::Post,
       plain("trigger_msg", "TriggerMessageRequest", cr, R"("400":{"description":"Unknown message type"},)")},
      {"/configuration", HttpMethod::Get,
       head("", "get_config",
            R"(,{"name":"keys","in":"query","description":"Comma-separated keys","required":false,)"
            R"("schema":{"type":"string"}})") +
           answers(ok("Configuration", "ApiResponse_ConfigurationResponse") + "," + kNotConnected)},
      {"/configuration", HttpMethod::Put, plain("change_config", "ChangeConfigurationRequest", cr)},
      {"/local-list-version", HttpMethod::Get,
       head("", "get_local_list_ver") +
           answers(ok("Local list version", "ApiResponse_LocalListVersionResponse") + "," + kNotConnected)},
      {"/local-list", HttpMethod::Post,
       plain("send_local_list", "SendLocalListRequest", "ApiResponse_SendLocalListResponse",
             R"("400":{"description":"Invalid request"},)")},
      {"/clear-cache", HttpMethod::Post,
       head("", "clear_auth_cache") + answers(ok("Result", cr) + "," + kNotConnected)},
      {"/data-transfer", HttpMethod::Post,
       plain("data_transfer_handler", "DataTransferRequest", "ApiResponse_DataTransferResponse")},
      {"/charging-profile/clear", HttpMethod::Post, plain("clear_charging_profile", "ClearChargingProfileRequest", cr)},
      // The 503 of a profile the station took but that was not stored is the server's own.
      {"/charging-profile/set", HttpMethod::Post,
       head("", "set_charging_profile") + body("SetChargingProfileRequest") +
           answers(ok("Result", cr) + R"(,"400":{"description":"Invalid charging profile JSON"},)" + kNotConnected +
                   R"(,"503":{"description":"Charging profile set on the charge point, but the stored profile )"
                   R"(was not saved"})")},
      {"/charging-profiles", HttpMethod::Get,
       head(R"("summary":"List stored charging profiles for a charge point (from DB).",)", "list_charging_profiles",
            R"j(,{"name":"active_only","in":"query","description":"Return only active profiles (default: true)",)j"
            R"("required":false,"schema":{"type":"boolean"}})") +
           answers(ok("Stored charging profiles", "ApiResponse_ChargingProfileListResponse") +
                   R"(,"503":{"description":"Database error"})")},
      {"/charging-profiles/request", HttpMethod::Post,
       plain("get_charging_profiles_handler", "GetChargingProfilesHttpRequest",
             "ApiResponse_GetChargingProfilesHttpResponse",
             R"j("400":{"description":"Invalid request (empty profile_ids list or invalid filter)"},)j",
             "GetChargingProfiles result",
             R"("summary":"Request the charge point to report its installed charging profiles (v2.0.1 only).",)")},
      {"/composite-schedule", HttpMethod::Post,
       plain("get_composite_schedule", "GetCompositeScheduleRequest", "ApiResponse_GetCompositeScheduleResponse")},
      {"/firmware/update", HttpMethod::Post,
       head(R"("summary":"Instruct a charge point to download and install firmware.",)", "update_firmware") +
           body("UpdateFirmwareRequest") +
           answers(ok("Firmware update accepted", "ApiResponse_UpdateFirmwareResponse"))},
      {"/diagnostics", HttpMethod::Post,
       head(R"("summary":"Request diagnostics or log upload from a charge point.",)"
            R"("description":"v1.6: sends GetDiagnostics. v2.0.1: sends GetLog.",)",
            "get_diagnostics") +
           body("GetDiagnosticsRequest") +
           answers(ok("Diagnostics request accepted", "ApiResponse_GetDiagnosticsResponse"))},
      {"/report", HttpMethod::Post,
       head(R"("summary":"Request a base report from a v2.0.1 charge point.",)"
            R"("description":"The charge point will asynchronously send NotifyReport messages.\n)"
            R"(Use GET /charge-points/{id}/report to retrieve the assembled report.",)",
            "request_base_report") +
           body("GetBaseReportRequest") +
           answers(ok("Report request accepted", "ApiResponse_GetBaseReportResponse") +
                   R"(,"400":{"description":"Unknown report base, or a charge point on OCPP 1.6"})")},
      {"/report", HttpMethod::Get,
       head(
           R"("summary":"Retrieve the latest device report for a charge point.",)"
           R"("description":"Reports are assembled from NotifyReport messages received after a GetBaseReport command.",)",
           "get_device_report",
           R"(,{"name":"request_id","in":"query","description":"Specific report request_id (optional, defaults to )"
           R"j(latest)","required":false,"schema":{"type":"integer","format":"int32"}})j") +
           answers(ok("Device report", "ApiResponse_DeviceReport"))},
      {"/monitoring/set", HttpMethod::Post,
       plain("set_variable_monitoring_handler", "SetVariableMonitoringRequest",
             "ApiResponse_SetVariableMonitoringResponse",
             R"j("400":{"description":"Invalid request (empty monitors list or invalid monitor)"},)j",
             "Monitoring set results",
             R"("summary":"Configure variable monitors on a charge point (v2.0.1 only).",)"
             R"("description":"Sends a SetVariableMonitoring command with one or more monitor descriptors.",)")},
      {"/monitoring/base", HttpMethod::Post,
       plain("set_monitoring_base_handler", "SetMonitoringBaseRequest", "ApiResponse_SetMonitoringBaseResponse", "",
             "Monitoring base result",
             R"("summary":"Set the monitoring base level on a charge point (v2.0.1 only).",)"
             R"("description":"Controls which monitors are active: All, FactoryDefault, or HardWiredOnly.",)")},
      {"/monitoring/clear", HttpMethod::Post,
       plain("clear_variable_monitoring_handler", "ClearVariableMonitoringRequest",
             "ApiResponse_ClearVariableMonitoringResponse",
             R"j("400":{"description":"Invalid request (empty ids list)"},)j", "Clear monitoring results",
             R"("summary":"Clear variable monitors on a charge point (v2.0.1 only).",)"
             R"("description":"Removes monitors by their IDs.",)")},
      {"/transaction-status", HttpMethod::Post,
       plain("get_transaction_status", "GetTransactionStatusRequest", "ApiResponse_GetTransactionStatusResponse", "",
             "Transaction status",
             R"("summary":"Ask the charge point whether a transaction is ongoing and if messages are queued.",)")},
      {"/variables/get", HttpMethod::Post,
       plain("get_variables", "GetVariablesRequest", "ApiResponse_GetVariablesResponse",
             R"j("400":{"description":"Invalid request (empty variables list), or a charge point on OCPP 1.6"},)j",
             "Variable results",
             R"("summary":"Read device model variables of a charge point (v2.0.1 only).",)"
             R"("description":"Sends GetVariables with the listed components and variables. A charge point on )"
             R"(OCPP 1.6 is refused (its keys are read with GET /charge-points/{id}/configuration).",)")},
      {"/variables/set", HttpMethod::Post,
       plain("set_variables", "SetVariablesRequest", "ApiResponse_SetVariablesResponse",
             R"j("400":{"description":"Invalid request (empty variables list), or a charge point on OCPP 1.6"},)j",
             "Variable results",
             R"("summary":"Set device model variables of a charge point (v2.0.1 only).",)"
             R"("description":"Sends SetVariables with the listed components, variables and values. A charge )"
             R"(point on OCPP 1.6 is refused (its keys are changed with PUT /charge-points/{id}/configuration).",)")},
  };
}

// Writes each operation of the document and compares it with its golden, which covers the tags,
// texts, parameters, body reference, answers and security in one step.
TEST(OpenApiCommands, OperationsGolden) {
  const auto goldens = operation_goldens();
  // Checked before the loop, so a lost or added entry is reported first and ends the test. The
  // same number appears in PathItemsOfTheCommandRoutes, counted there from the document's side;
  // together the two show that the table covers the tagged operations.
  ASSERT_EQ(goldens.size(), 27u);
  for (const auto& g : goldens) {
    const std::string path = std::string("/api/v1/charge-points/{charge_point_id}") + g.path;
    SCOPED_TRACE(path);
    const PathItem* item = doc().paths.find(path);
    ASSERT_NE(item, nullptr);
    // The path item may exist with only its other operation, as /report would if just its GET were
    // registered. The check keeps the next line from reading an empty slot.
    ASSERT_TRUE(item->slot(g.method).has_value());
    // The text compared is that of the result of testing::own_answers, not of the operation taken
    // straight from the document. A golden must therefore list the answers as they stand after
    // that call.
    EXPECT_EQ(write_part(testing::own_answers(*item->slot(g.method))), g.json);
  }
}

// The shared path items hold their two operations; near paths stay apart.
TEST(OpenApiCommands, PathItemsOfTheCommandRoutes) {
  const std::string cp = "/api/v1/charge-points/{charge_point_id}";
  // Lists the operations of one path as "method:operation_id". The order is fixed by the code as
  // get, put, post, delete, and the expected lists must follow it: /report gives its GET before
  // its POST although the table above has them the other way round.
  auto methods = [&](const std::string& tail) {
    std::vector<std::string> out;
    const PathItem* item = doc().paths.find(cp + tail);
    // A path that is not in the document gives an empty list, so the comparison fails with a
    // readable difference and the remaining paths are still checked.
    if (item == nullptr) return out;
    if (item->get) out.push_back("get:" + item->get->operation_id);
    if (item->put) out.push_back("put:" + item->put->operation_id);
    if (item->post) out.push_back("post:" + item->post->operation_id);
    if (item->del) out.push_back("delete:" + item->del->operation_id);
    return out;
  };
  // Two handlers share this path. If registering the second replaced the path item and did not add
  // to it, only one of the two entries would remain. The same holds for /report on the next line.
  EXPECT_EQ(methods("/configuration"), (std::vector<std::string>{"get:get_config", "put:change_config"}));
  EXPECT_EQ(methods("/report"), (std::vector<std::string>{"get:get_device_report", "post:request_base_report"}));
  // The longer path /charging-profiles/request has a POST of its own. Expecting exactly one entry
  // for each shows that neither operation ended up on the other's path.
  EXPECT_EQ(methods("/charging-profiles"), std::vector<std::string>{"get:list_charging_profiles"});
  EXPECT_EQ(methods("/charging-profiles/request"), std::vector<std::string>{"post:get_charging_profiles_handler"});
  EXPECT_EQ(methods("/charging-profile/set"), std::vector<std::string>{"post:set_charging_profile"});
  EXPECT_EQ(methods("/variables/get"), std::vector<std::string>{"post:get_variables"});
  EXPECT_EQ(methods("/variables/set"), std::vector<std::string>{"post:set_variables"});
  // 27 command operations on 25 paths, all tagged "Commands" once.
  std::size_t ops = 0, paths = 0;
  // Counts over the whole document and not over a list in this test, so a command operation
  // registered on an unexpected path is noticed as well.
  for (const auto& [path, item] : doc().paths) {
    // Set once per path however many of its operations match, which is why the totals differ:
    // /report adds two to `ops` but one to `paths`. With /configuration doing the same, 27
    // operations lie on 25 paths.
    bool commands = false;
    for (auto m : {HttpMethod::Get, HttpMethod::Put, HttpMethod::Post, HttpMethod::Delete}) {
      const auto& op = item.slot(m);
      // The tag list must equal exactly one "Commands". An operation with the tag twice, or with a
      // second tag beside it, is not counted and makes the total fall short.
      if (op && op->tags == std::vector<std::string>{"Commands"}) {
        ++ops;
        commands = true;
      }
    }
    if (commands) {
      ++paths;
      // The slash at the end matters: a "Commands" operation placed on the charge point path
      // itself, with nothing behind the id, would fail here. The path is printed, because the
      // totals alone would not tell which one is out of place.
      EXPECT_TRUE(path.starts_with(cp + "/")) << path;
    }
  }
  EXPECT_EQ(ops, 27u);
  EXPECT_EQ(paths, 25u);
}

// Runs one collector on an empty list and returns the names in the order they were appended.
// Repeated names are kept, since the repeats are part of what the test below compares.
std::vector<std::string> names(void (*collector)(SchemaPairs&)) {
  SchemaPairs pairs;
  collector(pairs);
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

// Pins what each collector contributes, name by name. The pattern is the request with its nested
// records, the payload with its nested records, and then the envelope, followed by the payload's
// nested records once more. That is why get_config gives ConfigValue twice: once after
// ConfigurationResponse and once after its envelope. An operation without a body, such as
// clear_auth_cache, starts with the payload.
TEST(OpenApiCommands, CollectorsAppendTheirPairsInOrder) {
  using V = std::vector<std::string>;
  const std::string cr = "CommandResponse";
  const std::string env = "ApiResponse_CommandResponse";
  struct Case {
    // A plain function pointer, so each collector must be a free function that takes the list by
    // reference. It is passed on to names() unchanged.
    void (*collector)(SchemaPairs&);
    V expected;
  };
  const Case cases[] = {
      {&cmd::openapi_schemas_remote_start, {"RemoteStartRequest", cr, env}},
      {&cmd::openapi_schemas_remote_stop, {"RemoteStopRequest", cr, env}},
      {&cmd::openapi_schemas_reset_charge_point, {"ResetRequest", cr, env}},
      {&cmd::openapi_schemas_unlock, {"UnlockConnectorRequest", cr, env}},
      {&cmd::openapi_schemas_change_avail, {"ChangeAvailabilityRequest", cr, env}},
      {&cmd::openapi_schemas_trigger_msg, {"TriggerMessageRequest", cr, env}},
      {&cmd::openapi_schemas_get_config,
       {"ConfigurationResponse", "ConfigValue", "ApiResponse_ConfigurationResponse", "ConfigValue"}},
      {&cmd::openapi_schemas_change_config, {"ChangeConfigurationRequest", cr, env}},
      {&cmd::openapi_schemas_get_local_list_ver, {"LocalListVersionResponse", "ApiResponse_LocalListVersionResponse"}},
      {&cmd::openapi_schemas_send_local_list,
       {"SendLocalListRequest", "AuthorizationEntryDto", "SendLocalListResponse", "ApiResponse_SendLocalListResponse"}},
      {&cmd::openapi_schemas_clear_auth_cache, {cr, env}},
      {&cmd::openapi_schemas_data_transfer_handler,
       {"DataTransferRequest", "DataTransferResponse", "ApiResponse_DataTransferResponse"}},
      {&cmd::openapi_schemas_clear_charging_profile, {"ClearChargingProfileRequest", cr, env}},
      {&cmd::openapi_schemas_set_charging_profile, {"SetChargingProfileRequest", cr, env}},
      {&cmd::openapi_schemas_list_charging_profiles,
       {"ChargingProfileListResponse", "ChargingProfileDto", "ApiResponse_ChargingProfileListResponse",
        "ChargingProfileDto"}},
      {&cmd::openapi_schemas_get_charging_profiles_handler,
       {"GetChargingProfilesHttpRequest", "GetChargingProfilesHttpResponse",
        "ApiResponse_GetChargingProfilesHttpResponse"}},
      {&cmd::openapi_schemas_get_composite_schedule,
       {"GetCompositeScheduleRequest", "GetCompositeScheduleResponse", "ApiResponse_GetCompositeScheduleResponse"}},
      {&cmd::openapi_schemas_update_firmware,
       {"UpdateFirmwareRequest", "UpdateFirmwareResponse", "ApiResponse_UpdateFirmwareResponse"}},
      {&cmd::openapi_schemas_get_diagnostics,
       {"GetDiagnosticsRequest", "GetDiagnosticsResponse", "ApiResponse_GetDiagnosticsResponse"}},
      {&cmd::openapi_schemas_request_base_report,
       {"GetBaseReportRequest", "GetBaseReportResponse", "ApiResponse_GetBaseReportResponse"}},
      {&cmd::openapi_schemas_get_device_report,
       {"DeviceReport", "ReportVariable", "VariableAttributeEntry", "ApiResponse_DeviceReport", "ReportVariable",
        "VariableAttributeEntry"}},
      {&cmd::openapi_schemas_set_variable_monitoring_handler,
       {"SetVariableMonitoringRequest", "MonitorDescriptorDto", "SetVariableMonitoringResponse", "MonitoringResultDto",
        "ApiResponse_SetVariableMonitoringResponse", "MonitoringResultDto"}},
      {&cmd::openapi_schemas_set_monitoring_base_handler,
       {"SetMonitoringBaseRequest", "SetMonitoringBaseResponse", "ApiResponse_SetMonitoringBaseResponse"}},
      {&cmd::openapi_schemas_clear_variable_monitoring_handler,
       {"ClearVariableMonitoringRequest", "ClearVariableMonitoringResponse", "ClearMonitoringResultDto",
        "ApiResponse_ClearVariableMonitoringResponse", "ClearMonitoringResultDto"}},
      {&cmd::openapi_schemas_get_transaction_status,
       {"GetTransactionStatusRequest", "GetTransactionStatusResponse", "ApiResponse_GetTransactionStatusResponse"}},
  };
  // The lists must match in length and order, not just in content. A failure prints both lists,
  // and the first name normally tells which collector is meant.
  for (const Case& c : cases) EXPECT_EQ(names(c.collector), c.expected);
  // A pair repeated by one collector carries the same schema each time.
  SchemaPairs report;
  cmd::openapi_schemas_get_device_report(report);
  // The positions rest on the order checked above: 0 is DeviceReport, 1 ReportVariable, 2
  // VariableAttributeEntry, 3 the envelope, 4 ReportVariable again. Both entries being equal means
  // it makes no difference which of the two is taken for the component of that name. If the
  // collector's order changes, these numbers have to change with it.
  EXPECT_EQ(report[1].second, report[4].second);
}

// The facts of the command records name members of their tables.
TEST(OpenApiCommands, FactsNameMembersOfTheirRecords) {
  namespace svc = application::charging::services;
  // The check is a template over the record type, so each record needs a line of its own. A record
  // that is not listed gets no check from this test, and one that gains facts later should be
  // added here.
  EXPECT_TRUE(facts_fit<cmd::UpdateFirmwareRequest>());
  EXPECT_TRUE(facts_fit<cmd::GetDiagnosticsRequest>());
  EXPECT_TRUE(facts_fit<cmd::GetTransactionStatusRequest>());
  EXPECT_TRUE(facts_fit<cmd::GetTransactionStatusResponse>());
  EXPECT_TRUE(facts_fit<cmd::SendLocalListRequest>());
  EXPECT_TRUE(facts_fit<cmd::AuthorizationEntryDto>());
  EXPECT_TRUE(facts_fit<cmd::GetBaseReportRequest>());
  EXPECT_TRUE(facts_fit<cmd::GetBaseReportResponse>());
  EXPECT_TRUE(facts_fit<cmd::MonitorDescriptorDto>());
  EXPECT_TRUE(facts_fit<cmd::ClearVariableMonitoringRequest>());
  EXPECT_TRUE(facts_fit<cmd::SetMonitoringBaseRequest>());
  EXPECT_TRUE(facts_fit<cmd::SetChargingProfileRequest>());
  EXPECT_TRUE(facts_fit<cmd::ClearChargingProfileRequest>());
  EXPECT_TRUE(facts_fit<cmd::GetChargingProfilesHttpRequest>());
  EXPECT_TRUE(facts_fit<cmd::GetChargingProfilesHttpResponse>());
  EXPECT_TRUE(facts_fit<cmd::GetCompositeScheduleRequest>());
  EXPECT_TRUE(facts_fit<cmd::GetCompositeScheduleResponse>());
  // The report records come from the application layer's service namespace and not from the HTTP
  // module, yet they are written into the document like the others and are checked in the same
  // way.
  EXPECT_TRUE(facts_fit<svc::DeviceReport>());
  EXPECT_TRUE(facts_fit<svc::ReportVariable>());
  EXPECT_TRUE(facts_fit<svc::VariableAttributeEntry>());
}

// The number of characters (code points) of a UTF-8 text.
std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  // In UTF-8 each byte after the first of a character has the form 10xxxxxx, so counting the bytes
  // that do not have it counts the characters. The en dash is E2 80 93: E2 masked with C0 gives C0
  // and counts, while 80 and 93 both give 80 and do not, so three bytes add one. The text is taken
  // to be valid UTF-8; malformed input is not detected.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Checks the texts as the Schema and Operation objects hold them, before any JSON escaping. A line
// break is a single character here, while the goldens above show it as the two characters of its
// escape.
TEST(OpenApiCommands, StatedTextLengths) {
  const auto& s = doc().components->schemas;
  // Returns a copy of one property's description, so the cases below own their texts. Both names
  // must exist in the document, as the lookups are followed directly.
  auto prop = [&](const char* component, const char* property) {
    const Schema& p = *s.find(component)->properties.find(property);
    return p.description;
  };
  struct Case {
    std::string text;
    // Counted in characters, not bytes. The severity text has 46 characters but takes 48 bytes,
    // because its en dash is three bytes long; the size of the string would give the wrong number.
    // A 0 means that no length is stated for this text, and only its line feeds are checked.
    std::size_t length;
    // Counts single line feeds, so a blank line between paragraphs adds two. SendLocalListRequest
    // has one blank line and one further break, which makes 3.
    std::size_t line_feeds;
  };
  // The description of the POST on this path, not of the GET that shares it. It is copied, so the
  // case list does not depend on the document for it.
  const std::string report_text = doc().paths.find("/api/v1/charge-points/{charge_point_id}/report")->post->description;
  const Case cases[] = {
      {s.find("SendLocalListRequest")->description, 153, 3},
      {prop("SendLocalListRequest", "update_type"), 38, 0},
      {prop("AuthorizationEntryDto", "id_tag"), 71, 0},
      {prop("GetDiagnosticsRequest", "log_type"), 58, 0},
      {prop("GetBaseReportRequest", "report_base"), 78, 0},
      {prop("GetBaseReportResponse", "request_id"), 118, 1},
      {prop("ReportVariable", "attributes"), 32, 0},
      {prop("ReportVariable", "component"), 61, 0},
      {prop("MonitorDescriptorDto", "component"), 42, 0},
      {prop("MonitorDescriptorDto", "monitor_type"), 94, 0},
      {prop("MonitorDescriptorDto", "severity"), 46, 0},
      {prop("SetMonitoringBaseRequest", "monitoring_base"), 61, 0},
      {s.find("SetChargingProfileRequest")->description, 0, 3},
      {s.find("GetChargingProfilesHttpRequest")->description, 0, 2},
      {report_text, 133, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.length != 0) {
      EXPECT_EQ(characters(c.text), c.length);
    }
    // std::count returns a signed number. The cast gives both sides the same unsigned type, which
    // avoids a comparison between signed and unsigned; the count itself cannot be negative.
    EXPECT_EQ(static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')), c.line_feeds);
  }
  // The non-ASCII characters are the ones stated, in UTF-8.
  EXPECT_NE(prop("AuthorizationEntryDto", "id_tag")
                .find("1\xE2\x80\x93"
                      "20"),
            std::string::npos);
  // The literal is split after \x93 because a hex escape takes in as many hex digits as follow it.
  // Written in one piece, the "9" would become part of the escape and no longer be the digit of
  // "0–9". The "20" in the check above is split off for the same reason. Searching for the bytes
  // also catches a plain hyphen, which would leave the character count unchanged.
  EXPECT_NE(prop("MonitorDescriptorDto", "severity")
                .find("0\xE2\x80\x93"
                      "9"),
            std::string::npos);
  // No split is needed where a space follows the escape, as a space is not a hex digit and ends
  // it. The same goes for the em dash in the next check.
  EXPECT_NE(prop("ReportVariable", "attributes").find("type \xE2\x86\x92 value"), std::string::npos);
  EXPECT_NE(prop("GetTransactionStatusRequest", "transaction_id").find("optional \xE2\x80\x94 omit"),
            std::string::npos);
}

// Values inside and outside the schemas (bounds, nullability, free JSON), validated against
// the document.
TEST(OpenApiCommands, SchemaEdgesOfTheParts) {
  // One sample body with the verdict expected from the schema of its component.
  struct Case {
    const char* component;
    // A label that also serves as the search key in the report below. It must be unique, and it
    // must not be the ending of another label: with "list null" and "any list null" in the table,
    // a hit for the longer one would count for the shorter one too.
    const char* what;
    const char* body;
    // What the schema accepts, which may be wider than what its description says or what a handler
    // takes. A severity of 10 is valid here although the text speaks of 0 to 9, because the schema
    // has a minimum and no maximum.
    bool valid;
  };
  // The members shared by the two report bodies, without the outer braces. The negative request_id
  // and parts_received are deliberate edge values: both fields are int32 with no minimum, so they
  // must pass.
  const char* report_start = R"("charge_point_id":"CP","request_id":-1,"started_at":"2024-01-01T00:00:00Z",)"
                             R"("in_progress":true,"parts_received":-2)";
  // Adds the last required member and a null completed_at, which the schema allows as that field
  // is either a string or null. An empty `variables` array is enough, since only its presence is
  // required.
  const std::string report_valid = std::string("{") + report_start + R"(,"completed_at":null,"variables":[]})";
  // Differs from the valid body by having no `variables`, and also leaves out completed_at, which
  // is optional. The missing required member is thus the only ground for rejecting it.
  const std::string report_no_variables = std::string("{") + report_start + "}";
  // Most of the pairs here separate rules that are easily confused. A null charging_profile passes
  // because the property has no type, but leaving it out fails because it is required. In
  // profile_ids null may replace the whole list, but not one element, so [1,null] fails. An object
  // as `data` fails in the transfer request, where it is a string or null, and passes in the
  // answer, where the schema is empty. Retries of 2147483648 fail, being one above the largest
  // int32, 2147483647.
  const Case cases[] = {
      {"RemoteStartRequest", "start with id_tag only", R"({"id_tag":"A"})", true},
      {"RemoteStartRequest", "start with nulls",
       R"({"id_tag":"A","connector_id":null,"limit_type":null,)"
       R"("limit_value":null,"external_order_id":null})",
       true},
      {"RemoteStartRequest", "start connector 0, fractional limit",
       R"({"id_tag":"A","connector_id":0,"limit_value":7.5})", true},
      {"RemoteStartRequest", "start without id_tag", R"({"connector_id":1})", false},
      {"RemoteStartRequest", "start negative connector", R"({"id_tag":"A","connector_id":-1})", false},
      {"RemoteStartRequest", "start fractional connector", R"({"id_tag":"A","connector_id":1.5})", false},
      {"RemoteStopRequest", "stop negative transaction", R"({"transaction_id":-5})", true},
      {"ResetRequest", "reset any word", R"({"type":"Whatever"})", true},
      {"ResetRequest", "reset null type", R"({"type":null})", false},
      {"CommandResponse", "answer without status", R"({"message":"m"})", false},
      {"DataTransferRequest", "transfer object data", R"({"vendor_id":"V","data":{"a":1}})", false},
      {"DataTransferResponse", "transfer answer object data", R"({"status":"Accepted","data":{"a":1}})", true},
      {"SendLocalListRequest", "list empty", R"({"list_version":-1,"update_type":"x","local_authorization_list":[]})",
       true},
      {"SendLocalListRequest", "list null",
       R"({"list_version":1,"update_type":"Full","local_authorization_list":null})", true},
      {"SendLocalListRequest", "list without update_type", R"({"list_version":1})", false},
      {"SendLocalListRequest", "list entry without id_tag",
       R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"status":"Accepted"}]})", false},
      {"GetDiagnosticsRequest", "diagnostics retries beyond int32", R"({"location":"x","retries":2147483648})", false},
      {"GetDiagnosticsRequest", "diagnostics any text times", R"({"location":"x","start_time":"soon","retries":0})",
       true},
      {"ClearChargingProfileRequest", "clear empty", "{}", true},
      {"SetChargingProfileRequest", "set null profile", R"({"evse_id":0,"charging_profile":null})", true},
      {"SetChargingProfileRequest", "set without profile", R"({"evse_id":0})", false},
      {"GetChargingProfilesHttpRequest", "report ids with null", R"({"request_id":1,"profile_ids":[1,null]})", false},
      {"GetChargingProfilesHttpRequest", "report ids null", R"({"request_id":1,"profile_ids":null})", true},
      {"ChargingProfileListResponse", "profiles null", R"({"profiles":null})", false},
      {"GetCompositeScheduleRequest", "composite negative", R"({"connector_id":-1,"duration":-60})", true},
      {"GetCompositeScheduleRequest", "composite without duration", R"({"connector_id":1})", false},
      {"GetCompositeScheduleResponse", "composite answer null schedule", R"({"status":"A","schedule":null})", true},
      {"MonitorDescriptorDto", "monitor severity 10",
       R"({"component":"C","variable":"V","monitor_type":"x","value":12.5,"severity":10})", true},
      {"MonitorDescriptorDto", "monitor severity -1",
       R"({"component":"C","variable":"V","monitor_type":"x","value":1,"severity":-1})", false},
      {"ClearVariableMonitoringRequest", "clear negative id", R"({"ids":[-3]})", true},
      {"ClearVariableMonitoringRequest", "clear without ids", "{}", false},
      {"GetTransactionStatusRequest", "status empty", "{}", true},
      {"DeviceReport", "report minimal", report_valid.c_str(), true},
      {"DeviceReport", "report without variables", report_no_variables.c_str(), false},
  };
  std::vector<testing::SchemaAnswer> answers;
  // All bodies are collected first and checked in one call, so the outcome is a single text in
  // which each case has to be found again by its label.
  for (const Case& c : cases) answers.push_back({c.component, c.what, c.body});
  // The two std::string report bodies must still be alive at this point, since their cases hold
  // only c_str() pointers into them. That is why they are named locals and not temporaries inside
  // the table.
  const std::string report = testing::answers_report(answers);
  for (const Case& c : cases) {
    // The colon and space after the label keep a label from matching where it is merely the
    // beginning of a longer one. No hit is read as "accepted".
    const bool reported = report.find(std::string(c.what) + ": ") != std::string::npos;
    // Works in both directions: a body that should pass must not be in the report, and one that
    // should fail must be. Without the second half, a schema that had lost its bounds or its
    // required list would go unnoticed. The complete report is printed on failure, since it holds
    // whatever reasons were given.
    EXPECT_EQ(reported, !c.valid) << c.what << "\n" << report;
  }
}

}  // namespace
}  // namespace radu::http::openapi::commands_cases
