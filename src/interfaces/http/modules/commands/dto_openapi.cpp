// What the API document adds to the command records' member tables: descriptions, and
// the 32-bit format of the numbers the records read wider (a value outside 32 bits is
// refused with 400, so the document names the range the routes take). Also the device
// report records, which the report route answers with.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/charging/services/device_report_store.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::commands {

namespace {

using openapi::described_field;
using openapi::FieldFacts;
using openapi::RecordFacts;

// A widened number read as a signed 32-bit one, with its description.
FieldFacts command_int32_field(std::string_view name, std::string_view description) {
  // Builds the ordinary described field first and then sets its format, so the description is
  // kept. For instance, command_int32_field("evse_id", ...) yields the facts of evse_id with
  // format "int32". This changes the document alone; the refusal of larger numbers happens where
  // the request is handled.
  FieldFacts f = described_field(name, description);
  f.format = std::string("int32");
  return f;
}

// Shared by all the facts in this file, including those of the two application namespaces below.
// Both arguments are taken by value and moved into the result, and leaving out the second gives a
// record description without field entries. Members of RecordFacts other than these two keep their
// defaults.
RecordFacts command_facts(std::string description, std::vector<FieldFacts> fields = {}) {
  RecordFacts r;
  r.description = std::move(description);
  r.fields = std::move(fields);
  return r;
}

}  // namespace

// --- firmware, diagnostics, transaction status --------------------------------------------

RecordFacts openapi_facts(json::tag<UpdateFirmwareRequest>) {
  // The first argument of described_field is the JSON name from the record's json_describe table,
  // not the C++ field. It is an ordinary string, so renaming a member there means changing it here
  // by hand.
  return command_facts(
      "UpdateFirmware request body.",
      {described_field("location", "URI of the firmware image."),
       described_field("retrieve_date", "Date/time at which the charge point should retrieve the firmware (ISO 8601)."),
       described_field("retries", "Number of retries."),
       described_field("retry_interval", "Interval between retries in seconds.")});
}

RecordFacts openapi_facts(json::tag<UpdateFirmwareResponse>) { return command_facts("UpdateFirmware response."); }

RecordFacts openapi_facts(json::tag<GetDiagnosticsRequest>) {
  // The log_type text is a raw literal so that its quotes need no escapes. Such a literal ends at
  // the first closing parenthesis directly followed by a quote, so a text containing that pair
  // needs a custom delimiter.
  return command_facts("GetDiagnostics / GetLog request body.",
                       {described_field("location", "URI where the charge point should upload diagnostics."),
                        described_field("retries", "Number of retries."),
                        described_field("retry_interval", "Interval between retries in seconds."),
                        described_field("start_time", "Oldest timestamp for the requested log (ISO 8601)."),
                        described_field("stop_time", "Latest timestamp for the requested log (ISO 8601)."),
                        described_field("log_type", R"(Log type (v2.0.1 only): "DiagnosticsLog" or "SecurityLog".)")});
}

RecordFacts openapi_facts(json::tag<GetTransactionStatusRequest>) {
  return command_facts(
      "GetTransactionStatus request body (v2.0.1 only).",
      {described_field("transaction_id", "Transaction ID to query (optional \u2014 omit to query all).")});
}

// --- local list ---------------------------------------------------------------------------

RecordFacts openapi_facts(json::tag<SendLocalListRequest>) {
  // The adjacent literals join into one string. The double line break separates the summary from
  // the longer text, and the single one merely wraps it.
  return command_facts(
      "SendLocalList request body.\n\nSends a full or differential update of the local authorization list\n"
      "to the charge point. Works with both OCPP 1.6 and 2.0.1.",
      {described_field("list_version", "The version number of the list after this update."),
       described_field("update_type", R"(Update type: "Full" or "Differential".)"),
       described_field("local_authorization_list", "Authorization entries. Empty for Full = clear list.")});
}

RecordFacts openapi_facts(json::tag<SendLocalListResponse>) { return command_facts("SendLocalList response."); }

// --- base report and monitoring -------------------------------------------------------------

RecordFacts openapi_facts(json::tag<GetBaseReportRequest>) {
  // The three names are documentation: report_base is a plain string in the record, so a change to
  // the accepted words has to be made both here and where the endpoint interprets them.
  return command_facts(
      "GetBaseReport request body.",
      {described_field("report_base",
                       R"(Report type: "ConfigurationInventory", "FullInventory", or "SummaryInventory".)")});
}

RecordFacts openapi_facts(json::tag<GetBaseReportResponse>) {
  // Describes request_id and leaves status without a text. The route written into this description
  // is a literal copy, so it must be changed by hand if the report route or its query parameter is
  // renamed.
  return command_facts(
      "GetBaseReport response.",
      {described_field("request_id",
                       "The request_id used to track the report.\n"
                       "Use GET /charge-points/{id}/report?request_id={request_id} to retrieve parts.")});
}

RecordFacts openapi_facts(json::tag<GetVariablesRequest>) {
  // States the minimum of one variable as prose; these facts do not turn it into a check on the
  // list.
  return command_facts("GetVariables request body (v2.0.1 only).",
                       {described_field("variables", "The variables to read; at least one.")});
}

RecordFacts openapi_facts(json::tag<GetVariablesResponse>) {
  // No field entries, because the list says nothing beyond the record's description; the meaning
  // of status and value is given once, under VariableReading.
  return command_facts("GetVariables response: one result per variable asked for.");
}

RecordFacts openapi_facts(json::tag<SetVariablesRequest>) {
  // Shares the JSON name "variables" with the read request, but the facts are chosen by record
  // type, so the two descriptions do not collide.
  return command_facts("SetVariables request body (v2.0.1 only).",
                       {described_field("variables", "The variables to set, with their values; at least one.")});
}

RecordFacts openapi_facts(json::tag<SetVariablesResponse>) {
  return command_facts("SetVariables response: one result per variable set.");
}

RecordFacts openapi_facts(json::tag<SetVariableMonitoringRequest>) {
  // The descriptor fields are explained under MonitorDescriptor, which is the element type of this
  // body's list.
  return command_facts("SetVariableMonitoring request body (v2.0.1 only).");
}

RecordFacts openapi_facts(json::tag<SetVariableMonitoringResponse>) {
  return command_facts("SetVariableMonitoring response.");
}

RecordFacts openapi_facts(json::tag<ClearVariableMonitoringRequest>) {
  // The ids are those of monitors already set on the station, as reported in monitor_id of a
  // set-monitoring result.
  return command_facts("ClearVariableMonitoring request body (v2.0.1 only).",
                       {described_field("ids", "List of monitor IDs to clear.")});
}

RecordFacts openapi_facts(json::tag<ClearVariableMonitoringResponse>) {
  return command_facts("ClearVariableMonitoring response.");
}

RecordFacts openapi_facts(json::tag<SetMonitoringBaseRequest>) {
  // Same arrangement as report_base: the words are listed for the reader, while the record accepts
  // free text.
  return command_facts(
      "SetMonitoringBase request body (v2.0.1 only).",
      {described_field("monitoring_base", R"(Monitoring base: "All", "FactoryDefault", or "HardWiredOnly".)")});
}

RecordFacts openapi_facts(json::tag<SetMonitoringBaseResponse>) { return command_facts("SetMonitoringBase response."); }

// --- charging profiles and the composite schedule ---------------------------------------------

RecordFacts openapi_facts(json::tag<SetChargingProfileRequest>) {
  // evse_id uses plain described_field here, so no int32 format is added, unlike evse_id in the
  // clear and get requests below. The profile is documented as an object whose shape depends on
  // the station's OCPP version, since one body serves both.
  return command_facts(
      "SetChargingProfile request body (v1.6 + v2.0.1).\n\n"
      "The `charging_profile` field accepts a raw JSON object matching the\n"
      "OCPP version-specific ChargingProfile schema.",
      {described_field("evse_id", "EVSE/Connector ID (0 = station-wide)."),
       described_field("charging_profile", "Full ChargingProfile as a JSON object (OCPP 1.6 or 2.0.1 schema).")});
}

RecordFacts openapi_facts(json::tag<ClearChargingProfileRequest>) {
  // Only evse_id gets the int32 format: the record reads it wider, so 2147483648 fits the record
  // but lies outside the documented range. Zero is a real value here, meaning the entire station,
  // and is not the same as leaving the filter out.
  return command_facts("ClearChargingProfile request body (v2.0.1 only).",
                       {described_field("charging_profile_id", "Clear a specific profile by ID."),
                        command_int32_field("evse_id", "EVSE ID (0 = entire station)."),
                        described_field("charging_profile_purpose", "Filter by charging profile purpose."),
                        described_field("stack_level", "Filter by stack level.")});
}

RecordFacts openapi_facts(json::tag<ChargingProfileDto>) {
  return command_facts("A stored charging profile DTO (from DB).");
}

RecordFacts openapi_facts(json::tag<ChargingProfileListResponse>) {
  return command_facts("Response for listing stored charging profiles.");
}

RecordFacts openapi_facts(json::tag<GetChargingProfilesHttpRequest>) {
  // The HTTP answer does not contain the profiles. The station sends them later in
  // ReportChargingProfiles messages, and request_id is what links those to this request, so a
  // caller should choose one it can recognise.
  return command_facts(
      "GetChargingProfiles request body (v2.0.1 only).\n\n"
      "Instructs the charge point to report its installed charging profiles.",
      {described_field("request_id", "Request ID to correlate with the asynchronous ReportChargingProfiles responses."),
       command_int32_field("evse_id", "EVSE ID filter (optional)."),
       described_field("purpose", "Filter by charging profile purpose."),
       described_field("stack_level", "Filter by stack level."),
       described_field("profile_ids", "Filter by specific profile IDs.")});
}

RecordFacts openapi_facts(json::tag<GetChargingProfilesHttpResponse>) {
  // "NoProfiles" is an ordinary outcome, a station with nothing that matches the filters, and is
  // documented beside "Accepted" and not as an error.
  return command_facts(
      "GetChargingProfiles response.",
      {described_field("status", R"(Status returned by the charge point ("Accepted" or "NoProfiles").)")});
}

RecordFacts openapi_facts(json::tag<GetCompositeScheduleRequest>) {
  // connector_id gets the explicit int32 format for the same reason as evse_id above. Zero selects
  // the grid connection, not a missing connector.
  return command_facts(
      "GetCompositeSchedule request body.",
      {command_int32_field("connector_id", "Connector/EVSE ID (0 = grid connection)."),
       described_field("duration", "Duration in seconds for the requested schedule."),
       described_field("charging_rate_unit", R"(Optional charging rate unit: "W" (Watts) or "A" (Amps).)")});
}

RecordFacts openapi_facts(json::tag<GetCompositeScheduleResponse>) {
  // One record serves both OCPP versions: connector_id and schedule_start are documented for 1.6
  // alone, so clients of a 2.0.1 station should not count on them.
  return command_facts("GetCompositeSchedule response.",
                       {described_field("schedule", "The composite schedule as a JSON object (version-specific)."),
                        described_field("connector_id", "Connector ID (v1.6 only)."),
                        described_field("schedule_start", "Schedule start time as ISO 8601 string (v1.6 only).")});
}

}  // namespace radu::http::modules::commands

// The command records that the routes use as they are (dto.hpp).
namespace radu::application::charging::commands {

using http::modules::commands::command_facts;
using http::openapi::described_field;
using http::openapi::RecordFacts;

RecordFacts openapi_facts(json::tag<VariableSelector>) {
  // command_facts sits in an unnamed namespace, so the using-declaration above can reach it in
  // this source file alone; moving these overloads to another file would need a helper there too.
  return command_facts("A device model variable to read.",
                       {described_field("component", "Component name (e.g. OCPPCommCtrlr)."),
                        described_field("variable", "Variable name within the component.")});
}

RecordFacts openapi_facts(json::tag<VariableAssignment>) {
  // "As text" matters to callers: a number or boolean to be set is written as a string, whatever
  // type the variable has on the station.
  return command_facts("A device model variable to set.",
                       {described_field("component", "Component name (e.g. OCPPCommCtrlr)."),
                        described_field("variable", "Variable name within the component."),
                        described_field("value", "The value to set, as text.")});
}

RecordFacts openapi_facts(json::tag<VariableReading>) {
  // component and variable carry no text here because they echo the request. The value is
  // documented as present when the station gave one, so a reader should look at status first.
  return command_facts("The station's result for one variable read.",
                       {described_field("status", "The station's GetVariableStatus (Accepted, Rejected, "
                                                  "UnknownComponent, UnknownVariable, NotSupportedAttributeType)."),
                        described_field("value", "The value, when the station gave one.")});
}

RecordFacts openapi_facts(json::tag<VariableSetting>) {
  // RebootRequired is the one status here that a read does not have: the station took the value,
  // but it needs a restart to apply it.
  return command_facts("The station's result for one variable set.",
                       {described_field("status", "The station's SetVariableStatus (Accepted, Rejected, "
                                                  "UnknownComponent, UnknownVariable, NotSupportedAttributeType, "
                                                  "RebootRequired).")});
}

RecordFacts openapi_facts(json::tag<DiagnosticsResult>) {
  // status mixes words from two sources. An OCPP 1.6 diagnostics answer has no status of its own,
  // so it becomes Accepted when a file name came and NothingToUpload when none did; a 2.0.1
  // station's GetLog status is reported under its own word.
  return command_facts(
      "GetDiagnostics / GetLog response.",
      {described_field("status",
                       "Accepted: the station uploads the named file; NothingToUpload: an OCPP 1.6 station answered "
                       "without a file name (it has no diagnostics to upload); otherwise the station's GetLog "
                       "status (Rejected, AcceptedCanceled)."),
       described_field("filename", "The file the station uploads, when it named one.")});
}

RecordFacts openapi_facts(json::tag<TransactionStatusResult>) {
  // The two indicators are independent: a transaction can have ended while messages about it still
  // wait in the station's queue.
  return command_facts("GetTransactionStatus response.",
                       {described_field("ongoing_indicator", "Whether the transaction is still ongoing."),
                        described_field("messages_in_queue", "Whether the station has queued messages to deliver.")});
}

RecordFacts openapi_facts(json::tag<LocalListEntry>) {
  return command_facts(
      "A single authorization entry to add to the local list.",
      {described_field("id_tag", "The RFID / IdTag identifier (1\u201320 chars for v1.6, up to 36 for v2.0.1)."),
       described_field("status", "Authorization status: Accepted, Blocked, Expired, Invalid. Defaults to Accepted."),
       described_field("expiry_date", "ISO 8601 expiry date-time (optional)."),
       described_field("parent_id_tag", "Parent IdTag (v1.6 only, ignored in v2.0.1).")});
}

RecordFacts openapi_facts(json::tag<MonitorDescriptor>) {
  return command_facts(
      "A single monitor descriptor for SetVariableMonitoring.",
      {described_field("component", R"(Component name (e.g. "EVSE", "Connector").)"),
       described_field("variable", "Variable name within the component."),
       described_field(
           "monitor_type",
           R"(Monitor type: "UpperThreshold", "LowerThreshold", "Delta", "Periodic", "PeriodicClockAligned".)"),
       described_field("value", "Threshold / delta / period value."),
       described_field("severity", "Severity (0\u20139). 0 = Danger, 9 = Informational."),
       described_field("transaction", "Whether the monitor applies only during a transaction."),
       described_field("id", "Existing monitor ID to update (optional).")});
}

RecordFacts openapi_facts(json::tag<MonitoringResult>) { return command_facts("A single monitoring-set result."); }

RecordFacts openapi_facts(json::tag<ClearMonitoringResult>) { return command_facts("A single clear-monitor result."); }

RecordFacts openapi_facts(json::tag<ConfigurationEntry>) { return command_facts("Single configuration key-value"); }

RecordFacts openapi_facts(json::tag<ConfigurationReport>) { return command_facts("GetConfiguration response"); }

}  // namespace radu::application::charging::commands

namespace radu::application::charging::services {

using http::openapi::RecordFacts;

RecordFacts openapi_facts(json::tag<VariableAttributeEntry>) {
  // This namespace imports just RecordFacts, so the helpers are named in full. described_field is
  // reachable under the commands namespace because of the using-declaration in its unnamed
  // namespace.
  return http::modules::commands::command_facts(
      "A single variable attribute entry.",
      {http::modules::commands::described_field("type", "Attribute type: Actual, Target, MinSet, MaxSet."),
       http::modules::commands::described_field("value", "The value."),
       http::modules::commands::described_field("mutability", "Mutability: ReadOnly, WriteOnly, ReadWrite.")});
}

RecordFacts openapi_facts(json::tag<ReportVariable>) {
  using http::openapi::described_field;
  // Flattened means that the component, its place and the variable stand side by side in one
  // entry. A variable on connector 2 of EVSE 1 has evse_id 1 and connector_id 2, while one that
  // belongs to the whole station has neither. Its several values, such as Actual and Target, are
  // in attributes.
  return http::modules::commands::command_facts(
      "A single variable report entry (flattened from ReportDataType).",
      {described_field("component", R"(Component name (e.g. "EVSE", "Connector", "ChargingStation").)"),
       described_field("component_instance", "Component instance, if any."),
       described_field("evse_id", "EVSE ID, if the variable is scoped to an EVSE."),
       described_field("connector_id", "Connector ID within the EVSE, if applicable."),
       described_field("variable", "Variable name."),
       described_field("variable_instance", "Variable instance, if any."),
       described_field("attributes", "Attribute values (type \u2192 value)."),
       described_field("data_type", "Data type (string, integer, boolean, etc.) from VariableCharacteristics."),
       described_field("unit", "Unit of measurement.")});
}

RecordFacts openapi_facts(json::tag<DeviceReport>) {
  using http::openapi::described_field;
  // A report arrives in parts, so this record can be read before it is complete: in_progress tells
  // whether variables may still grow, and completed_at belongs to the part that arrives with
  // tbc=false. charge_point_id and request_id together say which request the report answers.
  return http::modules::commands::command_facts(
      "Aggregated device report for a single GetBaseReport request.",
      {described_field("charge_point_id", "The charge point ID."),
       described_field("request_id", "The request ID from GetBaseReport."),
       described_field("started_at", "When the first report part was received."),
       described_field("completed_at", "When the last report part was received (tbc=false)."),
       described_field("in_progress", "Whether the report is still being received."),
       described_field("parts_received", "Total number of parts received."),
       described_field("variables", "All variables reported.")});
}

}  // namespace radu::application::charging::services
