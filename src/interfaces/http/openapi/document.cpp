/*
 * Assembles the OpenAPI document from two constant tables, one row per operation and one per
 * component, each row holding pointers to the functions that build its part. ApiDoc::openapi first
 * builds the operations and files them under their paths, then fills the component schemas from
 * the component rows and after them from the operations' collectors, and adds the security schemes
 * last. The two kinds of entry treat a duplicate differently: the first operation for a path and
 * method stays, while the last schema written under a name wins. No state is kept between calls.
 */
#include "interfaces/http/openapi/document.hpp"

#include <array>

#include "application/charging/services/device_report_store.hpp"
#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/modules/analytics/openapi.hpp"
#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/modules/api_keys/openapi.hpp"
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/modules/auth/openapi.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/charge_points/openapi.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/openapi.hpp"
#include "interfaces/http/modules/health/dto.hpp"
#include "interfaces/http/modules/health/openapi.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/modules/id_tags/openapi.hpp"
#include "interfaces/http/modules/metrics/openapi.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"
#include "interfaces/http/modules/monitoring/openapi.hpp"
#include "interfaces/http/modules/notifications/openapi.hpp"
#include "interfaces/http/modules/reservations/dto.hpp"
#include "interfaces/http/modules/reservations/openapi.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/modules/transactions/openapi.hpp"
#include "interfaces/http/modules/users/dto.hpp"
#include "interfaces/http/modules/users/openapi.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"
#include "interfaces/http/query_records.hpp"

namespace radu::http::openapi {

namespace {

constexpr std::string_view kBearerDescription = "JWT Bearer token";
// Clients learn from the document to send their key under this header name, so it has to be the
// one the authentication layer reads.
constexpr std::string_view kApiKeyHeader = "X-API-Key";
// This text only describes the scope rule to readers; nothing here applies it, so a change of the
// rule needs a change of the wording too. By the text, a key with "charge_points:read" and
// "transactions:read" ranks as viewer, and adding one scope that is neither "admin" nor a read
// scope makes it an operator, up to its owner's role.
constexpr std::string_view kApiKeyDescription =
    "API key (also accepted as the whole Authorization value). Its role follows its scopes: "
    "admin with the scope \"admin\"; viewer when every scope reads one resource "
    "(\"<resource>:read\", e.g. \"charge_points:read\"); operator for any other list, the "
    "empty one included. A key never ranks above its owner's role.";

// Steps 3 and 6: every operation of the REST API, in document order. Deviation from the
// plain registration order's source: the password change is documented under PUT, the
// method the router serves it with. Every route the router serves has a row, but for the
// document and its viewer themselves.
constexpr OperationRow kOperations[] = {
    {1, HttpMethod::Get, "/health", "Health", true, &modules::health::openapi_path_health_check,
     &modules::health::openapi_schemas_health_check},
    {2, HttpMethod::Post, "/api/v1/auth/login", "Authentication", true, &modules::auth::openapi_path_login,
     &modules::auth::openapi_schemas_login},
    {3, HttpMethod::Post, "/api/v1/auth/register", "Authentication", true, &modules::auth::openapi_path_register,
     &modules::auth::openapi_schemas_register},
    {4, HttpMethod::Get, "/api/v1/auth/me", "Authentication", true, &modules::auth::openapi_path_get_current_user,
     &modules::auth::openapi_schemas_get_current_user},
    {5, HttpMethod::Put, "/api/v1/auth/change-password", "Authentication", true,
     &modules::auth::openapi_path_change_password, &modules::auth::openapi_schemas_change_password},
    {6, HttpMethod::Get, "/api/v1/users", "Users", true, &modules::users::openapi_path_list_users,
     &modules::users::openapi_schemas_list_users},
    {7, HttpMethod::Get, "/api/v1/users/{id}", "Users", true, &modules::users::openapi_path_get_user,
     &modules::users::openapi_schemas_get_user},
    {8, HttpMethod::Post, "/api/v1/users", "Users", true, &modules::users::openapi_path_create_user,
     &modules::users::openapi_schemas_create_user},
    {9, HttpMethod::Put, "/api/v1/users/{id}", "Users", true, &modules::users::openapi_path_update_user,
     &modules::users::openapi_schemas_update_user},
    {10, HttpMethod::Delete, "/api/v1/users/{id}", "Users", false, &modules::users::openapi_path_delete_user, nullptr},
    {11, HttpMethod::Post, "/api/v1/api-keys", "API Keys", true, &modules::api_keys::openapi_path_create_api_key,
     &modules::api_keys::openapi_schemas_create_api_key},
    {12, HttpMethod::Get, "/api/v1/api-keys", "API Keys", true, &modules::api_keys::openapi_path_list_api_keys,
     &modules::api_keys::openapi_schemas_list_api_keys},
    {13, HttpMethod::Delete, "/api/v1/api-keys/{id}", "API Keys", false,
     &modules::api_keys::openapi_path_revoke_api_key, nullptr},
    {14, HttpMethod::Get, "/api/v1/id-tags", "IdTags", true, &openapi_path_list_id_tags, &openapi_schemas_list_id_tags},
    {15, HttpMethod::Get, "/api/v1/id-tags/{id_tag}", "IdTags", true, &openapi_path_get_id_tag,
     &openapi_schemas_get_id_tag},
    {16, HttpMethod::Post, "/api/v1/id-tags", "IdTags", true, &openapi_path_create_id_tag,
     &openapi_schemas_create_id_tag},
    {17, HttpMethod::Put, "/api/v1/id-tags/{id_tag}", "IdTags", true, &openapi_path_update_id_tag,
     &openapi_schemas_update_id_tag},
    {18, HttpMethod::Delete, "/api/v1/id-tags/{id_tag}", "IdTags", false, &openapi_path_delete_id_tag, nullptr},
    {19, HttpMethod::Post, "/api/v1/id-tags/{id_tag}/block", "IdTags", true, &openapi_path_block_id_tag,
     &openapi_schemas_block_id_tag},
    {20, HttpMethod::Post, "/api/v1/id-tags/{id_tag}/unblock", "IdTags", true, &openapi_path_unblock_id_tag,
     &openapi_schemas_unblock_id_tag},
    {21, HttpMethod::Get, "/api/v1/charge-points", "Charge Points", true, &openapi_path_list_charge_points,
     &openapi_schemas_list_charge_points},
    {22, HttpMethod::Post, "/api/v1/charge-points", "Charge Points", true, &openapi_path_create_charge_point,
     &openapi_schemas_create_charge_point},
    {23, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}", "Charge Points", true,
     &openapi_path_get_charge_point, &openapi_schemas_get_charge_point},
    {24, HttpMethod::Delete, "/api/v1/charge-points/{charge_point_id}", "Charge Points", false,
     &openapi_path_delete_charge_point, nullptr},
    {25, HttpMethod::Get, "/api/v1/charge-points/stats", "Charge Points", true, &openapi_path_get_charge_point_stats,
     &openapi_schemas_get_charge_point_stats},
    {26, HttpMethod::Get, "/api/v1/charge-points/online", "Charge Points", true,
     &openapi_path_charge_points_get_online_charge_points, &openapi_schemas_charge_points_get_online_charge_points},
    {27, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/connectors", "Connectors", true,
     &openapi_path_list_connectors, &openapi_schemas_list_connectors},
    {28, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}", "Connectors", true,
     &openapi_path_get_connector, &openapi_schemas_get_connector},
    {29, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/connectors", "Connectors", true,
     &openapi_path_create_connector, &openapi_schemas_create_connector},
    {30, HttpMethod::Delete, "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}", "Connectors", false,
     &openapi_path_delete_connector, nullptr},
    {31, HttpMethod::Put, "/api/v1/charge-points/{charge_point_id}/password", "Charge Points", true,
     &openapi_path_set_password, &openapi_schemas_set_password},
    {32, HttpMethod::Delete, "/api/v1/charge-points/{charge_point_id}/password", "Charge Points", true,
     &openapi_path_remove_password, &openapi_schemas_remove_password},
    {33, HttpMethod::Put, "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/pricing", "Connectors",
     true, &openapi_path_update_connector_pricing, &openapi_schemas_update_connector_pricing},
    {34, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/totals", "Connectors",
     true, &openapi_path_get_connector_totals, &openapi_schemas_get_connector_totals},
    {35, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/reset-shift",
     "Connectors", true, &openapi_path_reset_connector_shift, &openapi_schemas_reset_connector_shift},
    {36, HttpMethod::Post, "/api/v1/charge-points/reset-all-shifts", "Connectors", true, &openapi_path_reset_all_shifts,
     &openapi_schemas_reset_all_shifts},
    {37, HttpMethod::Get, "/api/v1/monitoring/heartbeats", "Monitoring", true,
     &modules::monitoring::openapi_path_monitoring_get_heartbeat_statuses,
     &modules::monitoring::openapi_schemas_monitoring_get_heartbeat_statuses},
    {38, HttpMethod::Get, "/api/v1/monitoring/stats", "Monitoring", true,
     &modules::monitoring::openapi_path_monitoring_get_connection_stats,
     &modules::monitoring::openapi_schemas_monitoring_get_connection_stats},
    {39, HttpMethod::Get, "/api/v1/monitoring/online", "Monitoring", true,
     &modules::monitoring::openapi_path_monitoring_get_online_charge_points,
     &modules::monitoring::openapi_schemas_monitoring_get_online_charge_points},
    {40, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/remote-start", "Commands", true,
     &modules::commands::openapi_path_remote_start, &modules::commands::openapi_schemas_remote_start},
    {41, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/remote-stop", "Commands", true,
     &modules::commands::openapi_path_remote_stop, &modules::commands::openapi_schemas_remote_stop},
    {42, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/reset", "Commands", true,
     &modules::commands::openapi_path_reset_charge_point, &modules::commands::openapi_schemas_reset_charge_point},
    {43, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/unlock-connector", "Commands", true,
     &modules::commands::openapi_path_unlock, &modules::commands::openapi_schemas_unlock},
    {44, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/change-availability", "Commands", true,
     &modules::commands::openapi_path_change_avail, &modules::commands::openapi_schemas_change_avail},
    {45, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/trigger-message", "Commands", true,
     &modules::commands::openapi_path_trigger_msg, &modules::commands::openapi_schemas_trigger_msg},
    {46, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/configuration", "Commands", true,
     &modules::commands::openapi_path_get_config, &modules::commands::openapi_schemas_get_config},
    {47, HttpMethod::Put, "/api/v1/charge-points/{charge_point_id}/configuration", "Commands", true,
     &modules::commands::openapi_path_change_config, &modules::commands::openapi_schemas_change_config},
    {48, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/local-list-version", "Commands", true,
     &modules::commands::openapi_path_get_local_list_ver, &modules::commands::openapi_schemas_get_local_list_ver},
    {49, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/local-list", "Commands", true,
     &modules::commands::openapi_path_send_local_list, &modules::commands::openapi_schemas_send_local_list},
    {50, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/clear-cache", "Commands", true,
     &modules::commands::openapi_path_clear_auth_cache, &modules::commands::openapi_schemas_clear_auth_cache},
    {51, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/data-transfer", "Commands", true,
     &modules::commands::openapi_path_data_transfer_handler, &modules::commands::openapi_schemas_data_transfer_handler},
    {52, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/charging-profile/clear", "Commands", true,
     &modules::commands::openapi_path_clear_charging_profile,
     &modules::commands::openapi_schemas_clear_charging_profile},
    {53, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/charging-profile/set", "Commands", true,
     &modules::commands::openapi_path_set_charging_profile, &modules::commands::openapi_schemas_set_charging_profile},
    {54, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/charging-profiles", "Commands", true,
     &modules::commands::openapi_path_list_charging_profiles,
     &modules::commands::openapi_schemas_list_charging_profiles},
    {55, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/charging-profiles/request", "Commands", true,
     &modules::commands::openapi_path_get_charging_profiles_handler,
     &modules::commands::openapi_schemas_get_charging_profiles_handler},
    {56, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/composite-schedule", "Commands", true,
     &modules::commands::openapi_path_get_composite_schedule,
     &modules::commands::openapi_schemas_get_composite_schedule},
    {57, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/firmware/update", "Commands", true,
     &modules::commands::openapi_path_update_firmware, &modules::commands::openapi_schemas_update_firmware},
    {58, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/diagnostics", "Commands", true,
     &modules::commands::openapi_path_get_diagnostics, &modules::commands::openapi_schemas_get_diagnostics},
    {59, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/report", "Commands", true,
     &modules::commands::openapi_path_request_base_report, &modules::commands::openapi_schemas_request_base_report},
    {60, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/report", "Commands", true,
     &modules::commands::openapi_path_get_device_report, &modules::commands::openapi_schemas_get_device_report},
    {61, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/monitoring/set", "Commands", true,
     &modules::commands::openapi_path_set_variable_monitoring_handler,
     &modules::commands::openapi_schemas_set_variable_monitoring_handler},
    {62, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/monitoring/base", "Commands", true,
     &modules::commands::openapi_path_set_monitoring_base_handler,
     &modules::commands::openapi_schemas_set_monitoring_base_handler},
    {63, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/monitoring/clear", "Commands", true,
     &modules::commands::openapi_path_clear_variable_monitoring_handler,
     &modules::commands::openapi_schemas_clear_variable_monitoring_handler},
    {64, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/transaction-status", "Commands", true,
     &modules::commands::openapi_path_get_transaction_status,
     &modules::commands::openapi_schemas_get_transaction_status},
    {65, HttpMethod::Get, "/api/v1/transactions", "Transactions", true, &openapi_path_list_all_transactions,
     &openapi_schemas_list_all_transactions},
    {66, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/transactions", "Transactions", true,
     &openapi_path_list_transactions_for_charge_point, &openapi_schemas_list_transactions_for_charge_point},
    {67, HttpMethod::Get, "/api/v1/transactions/{transaction_id}", "Transactions", true, &openapi_path_get_transaction,
     &openapi_schemas_get_transaction},
    {68, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/transactions/active", "Transactions", true,
     &openapi_path_get_active_transactions, &openapi_schemas_get_active_transactions},
    {69, HttpMethod::Get, "/api/v1/charge-points/{charge_point_id}/transactions/stats", "Transactions", true,
     &openapi_path_get_transaction_stats, &openapi_schemas_get_transaction_stats},
    {70, HttpMethod::Post, "/api/v1/transactions/{transaction_id}/force-stop", "Transactions", true,
     &openapi_path_force_stop_transaction, &openapi_schemas_force_stop_transaction},
    {71, HttpMethod::Post, "/api/v1/reservations", "Reservations", true, &openapi_path_create_reservation,
     &openapi_schemas_create_reservation},
    {72, HttpMethod::Delete, "/api/v1/reservations/{reservation_id}", "Reservations", true,
     &openapi_path_cancel_reservation, &openapi_schemas_cancel_reservation},
    {73, HttpMethod::Get, "/api/v1/reservations", "Reservations", true, &openapi_path_list_reservations,
     &openapi_schemas_list_reservations},
    {74, HttpMethod::Get, "/api/v1/reservations/{reservation_id}", "Reservations", true, &openapi_path_get_reservation,
     &openapi_schemas_get_reservation},
    {75, HttpMethod::Get, "/api/v1/analytics/summary", "Analytics", true, &openapi_path_analytics_summary,
     &openapi_schemas_analytics_summary},
    {76, HttpMethod::Get, "/api/v1/analytics/revenue", "Analytics", true, &openapi_path_analytics_revenue,
     &openapi_schemas_analytics_revenue},
    {77, HttpMethod::Get, "/api/v1/analytics/energy", "Analytics", true, &openapi_path_analytics_energy,
     &openapi_schemas_analytics_energy},
    {78, HttpMethod::Get, "/api/v1/analytics/peak-hours", "Analytics", true, &openapi_path_analytics_peak_hours,
     &openapi_schemas_analytics_peak_hours},
    {79, HttpMethod::Get, "/api/v1/analytics/station-uptime", "Analytics", true, &openapi_path_analytics_station_uptime,
     &openapi_schemas_analytics_station_uptime},
    {80, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/variables/get", "Commands", true,
     &modules::commands::openapi_path_get_variables, &modules::commands::openapi_schemas_get_variables},
    {81, HttpMethod::Post, "/api/v1/charge-points/{charge_point_id}/variables/set", "Commands", true,
     &modules::commands::openapi_path_set_variables, &modules::commands::openapi_schemas_set_variables},
    {82, HttpMethod::Get, "/metrics", "Health", false, &modules::metrics::openapi_path_metrics, nullptr},
    {83, HttpMethod::Get, "/api/v1/notifications/ws", "WebSocket Notifications", false,
     &modules::notifications::openapi_path_notification_ws, nullptr},
    {84, HttpMethod::Get, "/api/v1/transactions/export", "Transactions", false, &openapi_path_export_transactions,
     nullptr},
};

// Gives the member names of a component's type. It is a class template and not a function template
// because C++ does not allow partial specialization of functions, and the ApiResponse envelope
// below needs one. Its static function has the plain signature that a table row can store as a
// pointer.
template <class T>
struct Members {
  static std::vector<std::string> names() { return member_names<T>(); }
};
// An envelope asks for the names of ApiResponse<json::Value>, whatever its payload. For the row
// ApiResponse_String, T is std::string, yet the names come from the json::Value form. This holds
// as long as the envelope's member names do not depend on the payload type; an envelope with other
// members would need its own specialization here.
template <class T>
struct Members<ApiResponse<T>> {
  static std::vector<std::string> names() { return member_names<ApiResponse<json::Value>>(); }
};

// Makes the table row of one component type. The row holds only the name and function pointers, so
// no schema is built until a caller uses them. The name is given by hand and becomes the key in
// the component schemas, whereas operations refer to a type through component_name<T>; the two
// must be equal for the references to reach this entry. The name is kept as a view, so its
// characters must outlive the table, as string literals do.
template <class T>
constexpr ComponentRow row(std::string_view name) {
  // Stays null for a type that is no JsonRecord; openapi() then registers the type's own schema
  // alone.
  void (*collect)(SchemaPairs&) = nullptr;
  // The if constexpr discards the assignment for other types, so referred_schemas<T> is not
  // instantiated for a type outside the concept; with a plain if it would have to compile for each
  // row.
  if constexpr (json::JsonRecord<T>) collect = &referred_schemas<T>;
  return ComponentRow{name, &component_schema<T>, collect, &component_name<T>, &Members<T>::names};
}

// Step 4: the registered components, in registration order.
const ComponentRow kComponents[] = {
    row<http::modules::health::HealthResponse>("HealthResponse"),
    row<http::modules::health::ComponentHealth>("ComponentHealth"),
    row<ApiResponse<std::string>>("ApiResponse_String"),
    row<domain::PaginatedResponse<http::modules::transactions::TransactionDto>>("PaginatedResponse_TransactionDto"),
    row<domain::PaginatedResponse<http::modules::id_tags::IdTagDto>>("PaginatedResponse_IdTagDto"),
    row<domain::PaginatedResponse<http::modules::users::UserDto>>("PaginatedResponse_UserDto"),
    row<http::PaginationParams>("PaginationParams"),
    row<http::modules::auth::LoginRequest>("LoginRequest"),
    row<http::modules::auth::LoginResponse>("LoginResponse"),
    row<http::modules::auth::RegisterRequest>("RegisterRequest"),
    row<http::modules::auth::UserInfo>("UserInfo"),
    row<http::modules::auth::ChangePasswordRequest>("ChangePasswordRequest"),
    row<http::modules::users::UserDto>("UserDto"),
    row<http::modules::users::CreateUserRequest>("CreateUserRequest"),
    row<http::modules::users::UpdateUserRequest>("UpdateUserRequest"),
    row<http::modules::api_keys::CreateApiKeyRequest>("CreateApiKeyRequest"),
    row<http::modules::api_keys::ApiKeyResponse>("ApiKeyResponse"),
    row<http::modules::api_keys::CreatedApiKeyResponse>("CreatedApiKeyResponse"),
    row<http::modules::id_tags::IdTagDto>("IdTagDto"),
    row<http::modules::id_tags::CreateIdTagRequest>("CreateIdTagRequest"),
    row<http::modules::id_tags::UpdateIdTagRequest>("UpdateIdTagRequest"),
    row<http::modules::charge_points::ChargePointDto>("ChargePointDto"),
    row<http::modules::charge_points::ConnectorDto>("ConnectorDto"),
    row<http::modules::charge_points::ChargePointStats>("ChargePointStats"),
    row<http::modules::charge_points::CreateChargePointRequest>("CreateChargePointRequest"),
    row<http::modules::charge_points::SetPasswordRequest>("SetPasswordRequest"),
    row<http::modules::charge_points::SetPasswordResponse>("SetPasswordResponse"),
    row<http::modules::charge_points::UpdateConnectorPricingRequest>("UpdateConnectorPricingRequest"),
    row<http::modules::charge_points::ConnectorTotalsResponse>("ConnectorTotalsResponse"),
    row<http::modules::transactions::TransactionDto>("TransactionDto"),
    row<http::modules::transactions::TransactionStats>("TransactionStats"),
    row<http::modules::monitoring::HeartbeatStatusDto>("HeartbeatStatusDto"),
    row<http::modules::monitoring::ConnectionStatsDto>("ConnectionStatsDto"),
    row<http::modules::commands::RemoteStartRequest>("RemoteStartRequest"),
    row<http::modules::commands::RemoteStopRequest>("RemoteStopRequest"),
    row<http::modules::charge_points::CreateConnectorRequest>("CreateConnectorRequest"),
    row<http::modules::commands::ResetRequest>("ResetRequest"),
    row<http::modules::commands::UnlockConnectorRequest>("UnlockConnectorRequest"),
    row<http::modules::commands::ChangeAvailabilityRequest>("ChangeAvailabilityRequest"),
    row<http::modules::commands::TriggerMessageRequest>("TriggerMessageRequest"),
    row<http::modules::commands::ChangeConfigurationRequest>("ChangeConfigurationRequest"),
    row<http::modules::commands::DataTransferRequest>("DataTransferRequest"),
    row<http::modules::commands::DataTransferResponse>("DataTransferResponse"),
    row<http::modules::commands::LocalListVersionResponse>("LocalListVersionResponse"),
    row<http::modules::commands::SendLocalListRequest>("SendLocalListRequest"),
    row<http::modules::commands::SendLocalListResponse>("SendLocalListResponse"),
    row<http::modules::commands::AuthorizationEntryDto>("AuthorizationEntryDto"),
    row<http::modules::commands::CommandResponse>("CommandResponse"),
    row<http::modules::commands::ConfigValue>("ConfigValue"),
    row<http::modules::commands::ConfigurationResponse>("ConfigurationResponse"),
    row<http::modules::commands::SetChargingProfileRequest>("SetChargingProfileRequest"),
    row<http::modules::commands::ClearChargingProfileRequest>("ClearChargingProfileRequest"),
    row<http::modules::commands::GetChargingProfilesHttpRequest>("GetChargingProfilesHttpRequest"),
    row<http::modules::commands::GetChargingProfilesHttpResponse>("GetChargingProfilesHttpResponse"),
    row<http::modules::commands::ChargingProfileDto>("ChargingProfileDto"),
    row<http::modules::commands::ChargingProfileListResponse>("ChargingProfileListResponse"),
    row<http::modules::commands::GetCompositeScheduleRequest>("GetCompositeScheduleRequest"),
    row<http::modules::commands::GetCompositeScheduleResponse>("GetCompositeScheduleResponse"),
    row<http::modules::commands::UpdateFirmwareRequest>("UpdateFirmwareRequest"),
    row<http::modules::commands::UpdateFirmwareResponse>("UpdateFirmwareResponse"),
    row<http::modules::commands::GetDiagnosticsRequest>("GetDiagnosticsRequest"),
    row<http::modules::commands::GetDiagnosticsResponse>("GetDiagnosticsResponse"),
    row<http::modules::commands::GetBaseReportRequest>("GetBaseReportRequest"),
    row<http::modules::commands::GetBaseReportResponse>("GetBaseReportResponse"),
    row<http::modules::commands::SetVariableMonitoringRequest>("SetVariableMonitoringRequest"),
    row<http::modules::commands::MonitorDescriptorDto>("MonitorDescriptorDto"),
    row<http::modules::commands::MonitoringResultDto>("MonitoringResultDto"),
    row<http::modules::commands::SetVariableMonitoringResponse>("SetVariableMonitoringResponse"),
    row<http::modules::commands::SetMonitoringBaseRequest>("SetMonitoringBaseRequest"),
    row<http::modules::commands::SetMonitoringBaseResponse>("SetMonitoringBaseResponse"),
    row<http::modules::commands::ClearVariableMonitoringRequest>("ClearVariableMonitoringRequest"),
    row<http::modules::commands::ClearMonitoringResultDto>("ClearMonitoringResultDto"),
    row<http::modules::commands::ClearVariableMonitoringResponse>("ClearVariableMonitoringResponse"),
    row<http::modules::commands::GetTransactionStatusRequest>("GetTransactionStatusRequest"),
    row<http::modules::commands::GetTransactionStatusResponse>("GetTransactionStatusResponse"),
    row<http::modules::commands::GetVariablesRequest>("GetVariablesRequest"),
    row<http::modules::commands::VariableSelector>("VariableSelector"),
    row<http::modules::commands::GetVariablesResponse>("GetVariablesResponse"),
    row<http::modules::commands::GetVariableResultDto>("GetVariableResultDto"),
    row<http::modules::commands::SetVariablesRequest>("SetVariablesRequest"),
    row<http::modules::commands::VariableAssignment>("VariableAssignment"),
    row<http::modules::commands::SetVariablesResponse>("SetVariablesResponse"),
    row<http::modules::commands::SetVariableResultDto>("SetVariableResultDto"),
    row<application::charging::services::DeviceReport>("DeviceReport"),
    row<application::charging::services::ReportVariable>("ReportVariable"),
    row<application::charging::services::VariableAttributeEntry>("VariableAttributeEntry"),
    row<application::analytics::AnalyticsSummary>("AnalyticsSummary"),
    row<application::analytics::RevenueResponse>("RevenueResponse"),
    row<application::analytics::RevenueBucket>("RevenueBucket"),
    row<application::analytics::EnergyResponse>("EnergyResponse"),
    row<application::analytics::EnergyBucket>("EnergyBucket"),
    row<application::analytics::PeakHoursResponse>("PeakHoursResponse"),
    row<application::analytics::PeakHourEntry>("PeakHourEntry"),
    row<application::analytics::StationUptimeResponse>("StationUptimeResponse"),
    row<application::analytics::StationUptimeEntry>("StationUptimeEntry"),
    row<application::analytics::MoneyAmount>("MoneyAmount"),
    row<http::modules::reservations::CreateReservationRequest>("CreateReservationRequest"),
    row<http::modules::reservations::CreateReservationResponse>("CreateReservationResponse"),
    row<http::modules::reservations::CancelReservationResponse>("CancelReservationResponse"),
    row<http::modules::reservations::ReservationDto>("ReservationDto"),
};

Info info_block() {
  Info info;
  info.title = std::string(kApiTitle);
  info.version = std::string(kApiVersion);
  info.description = std::string(kApiDescription);
  // The second field of Contact is left empty, so the contact carries just the name and the email.
  info.contact = Contact{std::string(kContactName), {}, std::string(kContactEmail)};
  return info;
}

struct TagText {
  std::string_view name;
  std::string_view description;
};
// The order here is the order of the tags in the document. Each tag that a row of kOperations uses
// has one entry, linked by the equal string alone. Nothing checks this: an operation with a new or
// differently spelled tag would still be registered, but its tag would have no description. The
// tag is chosen by row and not by path: "/api/v1/charge-points/stats" is under Charge Points,
// "/api/v1/charge-points/reset-all-shifts" under Connectors.
constexpr TagText kTags[] = {
    {"Health", "Server health check endpoints"},
    {"Authentication", "User authentication: login (JWT), registration, password change"},
    {"Users", "User management (admin)"},
    {"API Keys", "API key management for programmatic access"},
    {"IdTags", "RFID card and authorization token management (OCPP IdTag)"},
    {"Charge Points", "Charge point CRUD operations"},
    {"Connectors", "Charge point connector management"},
    {"Monitoring", "Real-time monitoring: heartbeat statuses, connection stats"},
    {"Commands", "OCPP 1.6 remote commands to charge points via WebSocket"},
    {"Transactions", "Charging session (transaction) management"},
    {"Reservations", "Connector/EVSE reservation management (ReserveNow / CancelReservation)"},
    {"Analytics", "Dashboard analytics: summary, revenue, energy, peak hours, station uptime"},
    {"WebSocket Notifications", "Real-time event notifications via WebSocket"},
};

// Moves the collected schemas into the map in list order and leaves the list empty. Names may
// repeat on the list, since several types can refer to the same record; the later pair replaces
// the earlier one, so the map ends with one schema per name.
void drain(ByteMap<Schema>& schemas, SchemaPairs& pairs) {
  for (auto& [name, schema] : pairs) register_component(schemas, std::move(name), std::move(schema));
  pairs.clear();
}

}  // namespace

// A view of the table itself and not a copy. The table has static storage, so the span stays valid
// for the whole run, and the rows cannot be changed through it.
std::span<const OperationRow> operation_rows() { return kOperations; }
// The rows come in registration order, which matters to a caller that repeats the registration,
// since a later schema replaces an earlier one of the same name.
std::span<const ComponentRow> component_rows() { return kComponents; }

// Files one operation under its path and method. Rows with the same path share one PathItem: for
// "/api/v1/users/{id}" row 7 creates the item with the GET slot, and rows 9 and 10 find it and
// fill PUT and DELETE. Paths are compared as text, so "/api/v1/charge-points/stats" is an item of
// its own beside "/api/v1/charge-points/{charge_point_id}". The arguments are taken by value and
// moved on, so an operation that the caller moved in is used up even when it is not stored.
void register_operation(ByteMap<PathItem>& paths, std::string path, HttpMethod method, std::vector<std::string> tags,
                        Operation op) {
  // The tag list is optional. It is created only when the builder set none, so tags the builder
  // did set stay in front and the row's tag comes after them. From here on the operation has a
  // list, even if the tags argument is empty.
  if (!op.tags) op.tags.emplace();
  for (auto& t : tags) op.tags->push_back(std::move(t));
  // Looked up before the path is moved into the map below. The pointer goes straight to the stored
  // item, so writing through it changes the map without a second insertion.
  PathItem* stored = paths.find(path);
  if (stored == nullptr) {
    PathItem item;
    item.slot(method) = std::move(op);
    paths.insert_or_assign(std::move(path), std::move(item));
    return;
  }
  auto& slot = stored->slot(method);
  // The first operation for a path and method stays, and a second one is dropped silently. With
  // two rows for GET "/api/v1/users", the document would show the earlier one, with its tags and
  // answers unchanged.
  if (!slot) slot = std::move(op);
}

// Completes a protected operation with the four shared answers, so that the modules' builders need
// not repeat them. It works from the operation's security entries and its present answers, and
// therefore has to run after the builder has set both. For get_user, which brings 200 and 404, all
// four are added; for list_users, which brings 200 and its own 401, only 403, 429 and 503 are.
void add_protected_answers(Operation& op) {
  // An empty security list marks a public operation here, which is left as it is. A builder that
  // does not call require_bearer or require_bearer_or_api_key therefore goes without the four
  // answers as well as without the requirement.
  if (op.security.empty()) return;
  const std::pair<std::string_view, std::string_view> answers[] = {
      {"401", kUnauthorizedAnswer},
      {"403", kForbiddenAnswer},
      {"429", kTooManyRequestsAnswer},
      {"503", kUnavailableAnswer},
  };
  for (const auto& [status, description] : answers) {
    // The operation's own answer wins, since its text or content may be more exact. A route that
    // sends a command can thus keep a 503 of its own with kCommandUnavailableAnswer.
    if (op.responses.contains(status)) continue;
    Response r;
    r.description = std::string(description);
    op.responses.insert_or_assign(std::string(status), std::move(r));
  }
}

// Stores a schema under its component name, replacing one already there. openapi() relies on this:
// the same record may come in through several rows and collectors, and each write ends in the same
// single entry. The order of the writes makes no difference while all sources give the same schema
// for a name; where they differ, the last write stands.
void register_component(ByteMap<Schema>& schemas, std::string name, Schema schema) {
  schemas.insert_or_assign(std::move(name), std::move(schema));
}

// Writes the two security schemes that the operations' requirements refer to by name. It changes
// the document in place and can run twice, as the second run replaces both entries with equal
// ones. It touches only the component block and not the operations, so a route is marked as
// protected by its own builder.
void SecurityAddon::modify(Document& doc) {
  // Without a component block there is no place for the schemes, and none is created here; the
  // caller has to set it up first.
  if (!doc.components) return;
  SecurityScheme bearer;
  bearer.kind = SecuritySchemeKind::Http;
  // This is the name of the HTTP authentication scheme, as sent in the Authorization header, and
  // not the key under which the document stores the entry.
  bearer.scheme = "bearer";
  bearer.bearer_format = "JWT";
  bearer.description = std::string(kBearerDescription);
  // The key has to equal kBearerScheme, the name that require_bearer writes into an operation;
  // with another key those requirements would point to no scheme.
  doc.components->security_schemes.insert_or_assign("bearer_auth", std::move(bearer));
  SecurityScheme key;
  key.kind = SecuritySchemeKind::ApiKey;
  key.in = ParameterIn::Header;
  key.name = std::string(kApiKeyHeader);
  key.description = std::string(kApiKeyDescription);
  // The key has to equal kApiKeyScheme in the same way; of the helpers in builders.cpp, only
  // require_bearer_or_api_key refers to it.
  doc.components->security_schemes.insert_or_assign("api_key", std::move(key));
}

// Builds the whole document from the tables in a fixed order. The schema steps write into one
// component map, so their order decides which schema stays under a shared name: the records
// brought by a component row, then the row's own schema, then what the operations' collectors
// bring. Of an operation row the method, path, tag and the two function pointers are read; the row
// number and the flag play no part here.
Document ApiDoc::openapi() {
  // An empty document and its info block.
  Document doc;
  doc.info = info_block();
  // The path operations, in the order of the operation table.
  ByteMap<PathItem> paths;
  for (const OperationRow& r : kOperations) {
    // A row without a builder adds no path. Its collector, if it has one, still runs in the second
    // loop over the table, which checks only the collect pointer.
    if (r.build == nullptr) continue;
    Operation op = r.build();
    // Has to stand between its two neighbours: it reads the security entries that the builder set,
    // and the next line moves the operation away.
    add_protected_answers(op);
    // The row's path and tag are views, copied here into strings that the document can own. Each
    // row passes exactly one tag, so an operation whose builder sets none ends with a list of one.
    register_operation(paths, std::string(r.path), r.method, {std::string(r.tag)}, std::move(op));
  }
  doc.paths = std::move(paths);
  // The registered components, each after the records its collector brings.
  Components components;
  for (const ComponentRow& r : kComponents) {
    SchemaPairs pairs;
    if (r.collect) r.collect(pairs);
    // Drained before the next line, so that the row's own schema has the last word if the
    // collector brought an entry of the same name.
    drain(components.schemas, pairs);
    // Stored under the name given in the table and not under component_name. A record that an
    // earlier row already brought in is written again when its own row comes up.
    register_component(components.schemas, std::string(r.name), r.schema());
  }
  doc.components = std::move(components);
  // The tags.
  for (const TagText& t : kTags) doc.tags.push_back(Tag{std::string(t.name), std::string(t.description)});
  // The operations' collectors onto one pair list, merged into the component schemas.
  if (!doc.components) doc.components.emplace();
  // One list serves all operations. It brings in types that have no row in kComponents, such as
  // ApiResponse<UserDto>, to which the answers of get_user, create_user and update_user refer;
  // without this step those references would have no schema to reach. All three collect the type,
  // and drain still leaves one entry for it in the map.
  SchemaPairs pairs;
  for (const OperationRow& r : kOperations) {
    // Null where an operation refers to no component, as in row 10, which deletes a user and
    // answers without content.
    if (r.collect) r.collect(pairs);
  }
  drain(doc.components->schemas, pairs);
  // The security schemes.
  SecurityAddon::modify(doc);
  // The texts taken from the tables were copied into strings, so the caller may change this
  // document without touching the tables or the result of another call.
  return doc;
}

}  // namespace radu::http::openapi
