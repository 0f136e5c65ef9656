#include "interfaces/http/openapi/operations.hpp"

#include <string>
#include <vector>

#include "application/charging/services/device_report_store.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::openapi {

namespace cmd = modules::commands;
using application::charging::services::DeviceReport;

namespace {
constexpr std::string_view kChargePointId = "charge_point_id";
constexpr std::string_view kChargePointIdText = "Charge point ID";

template <class T>
std::string name() {
  return component_name<T>();
}
}  // namespace


// --- commands without a 404 answer -------------------------------------------------------
// The server refuses these four without credentials like every other command, so they
// declare the same two security alternatives.

Operation openapi_path_update_firmware() {
  Operation op = operation("update_firmware");
  op.summary = "Instruct a charge point to download and install firmware.";
  add_path_param(op, kChargePointId, kChargePointIdText);
  set_json_body(op, name<cmd::UpdateFirmwareRequest>());
  add_response(op, "200", "Firmware update accepted", name<ApiResponse<cmd::UpdateFirmwareResponse>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_update_firmware(SchemaPairs& pairs) {
  collect<cmd::UpdateFirmwareRequest, ApiResponse<cmd::UpdateFirmwareResponse>>(pairs);
}

Operation openapi_path_get_diagnostics() {
  Operation op = operation("get_diagnostics");
  op.summary = "Request diagnostics or log upload from a charge point.";
  op.description = "v1.6: sends GetDiagnostics. v2.0.1: sends GetLog.";
  add_path_param(op, kChargePointId, kChargePointIdText);
  set_json_body(op, name<cmd::GetDiagnosticsRequest>());
  add_response(op, "200", "Diagnostics request accepted", name<ApiResponse<cmd::GetDiagnosticsResponse>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_get_diagnostics(SchemaPairs& pairs) {
  collect<cmd::GetDiagnosticsRequest, ApiResponse<cmd::GetDiagnosticsResponse>>(pairs);
}

Operation openapi_path_request_base_report() {
  Operation op = operation("request_base_report");
  op.summary = "Request a base report from a v2.0.1 charge point.";
  op.description =
      "The charge point will asynchronously send NotifyReport messages.\n"
      "Use GET /charge-points/{id}/report to retrieve the assembled report.";
  add_path_param(op, kChargePointId, kChargePointIdText);
  set_json_body(op, name<cmd::GetBaseReportRequest>());
  add_response(op, "200", "Report request accepted", name<ApiResponse<cmd::GetBaseReportResponse>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_request_base_report(SchemaPairs& pairs) {
  collect<cmd::GetBaseReportRequest, ApiResponse<cmd::GetBaseReportResponse>>(pairs);
}

Operation openapi_path_get_device_report() {
  Operation op = operation("get_device_report");
  op.summary = "Retrieve the latest device report for a charge point.";
  op.description = "Reports are assembled from NotifyReport messages received after a GetBaseReport command.";
  add_path_param(op, kChargePointId, kChargePointIdText);
  add_query_param(op, "request_id", "Specific report request_id (optional, defaults to latest)",
                  of_type(Type::Integer, "int32"));
  add_response(op, "200", "Device report", name<ApiResponse<DeviceReport>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_get_device_report(SchemaPairs& pairs) { collect<ApiResponse<DeviceReport>>(pairs); }

}  // namespace radu::http::openapi
