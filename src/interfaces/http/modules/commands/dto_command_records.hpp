#pragma once
// The command records (application/charging/commands/command_records.hpp) that the remote
// command routes read or answer as they are: their member tables and API document facts,
// and the routes' names for the configuration records.

#include "application/charging/commands/command_records.hpp"
#include "shared/json/record.hpp"
#include "shared/json/value.hpp"

// The command records (application/charging/commands/command_records.hpp) that the routes
// read or answer as they are, with no REST record of their own. Their member tables, and
// their API document facts (below), are declared in the records'
// namespace, where argument-dependent lookup finds them; each table names its record as
// the API document does, and the routes' namespace below has that name as an alias.
namespace radu::application::charging::commands {

constexpr auto json_describe(json::tag<DataTransferResult>) {
  using T = DataTransferResult;
  return json::record("DataTransferResponse", json::member("status", &T::status), json::member("data", &T::data));
}

constexpr auto json_describe(json::tag<TransactionStatusResult>) {
  using T = TransactionStatusResult;
  return json::record("GetTransactionStatusResponse", json::member("ongoing_indicator", &T::ongoing_indicator),
                      json::member("messages_in_queue", &T::messages_in_queue));
}

constexpr auto json_describe(json::tag<LocalListEntry>) {
  using T = LocalListEntry;
  return json::record("AuthorizationEntryDto", json::member("id_tag", &T::id_tag), json::member("status", &T::status),
                      json::member("expiry_date", &T::expiry_date), json::member("parent_id_tag", &T::parent_id_tag));
}

constexpr auto json_describe(json::tag<DiagnosticsResult>) {
  using T = DiagnosticsResult;
  return json::record("GetDiagnosticsResponse", json::member("status", &T::status),
                      json::member("filename", &T::filename));
}

constexpr auto json_describe(json::tag<VariableSelector>) {
  using T = VariableSelector;
  return json::record("VariableSelector", json::member("component", &T::component),
                      json::member("variable", &T::variable));
}

constexpr auto json_describe(json::tag<VariableAssignment>) {
  using T = VariableAssignment;
  return json::record("VariableAssignment", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("value", &T::value));
}

constexpr auto json_describe(json::tag<MonitorDescriptor>) {
  using T = MonitorDescriptor;
  return json::record("MonitorDescriptorDto", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("monitor_type", &T::monitor_type),
                      json::member("value", &T::value), json::member("severity", &T::severity),
                      json::member("transaction", &T::transaction), json::member("id", &T::id));
}

constexpr auto json_describe(json::tag<VariableReading>) {
  using T = VariableReading;
  return json::record("GetVariableResultDto", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("status", &T::status),
                      json::member("value", &T::value));
}

constexpr auto json_describe(json::tag<VariableSetting>) {
  using T = VariableSetting;
  return json::record("SetVariableResultDto", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("status", &T::status));
}

constexpr auto json_describe(json::tag<MonitoringResult>) {
  using T = MonitoringResult;
  return json::record("MonitoringResultDto", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("status", &T::status),
                      json::member("monitor_id", &T::monitor_id), json::member("monitor_type", &T::monitor_type));
}

constexpr auto json_describe(json::tag<ClearMonitoringResult>) {
  using T = ClearMonitoringResult;
  return json::record("ClearMonitoringResultDto", json::member("id", &T::id), json::member("status", &T::status));
}

// One key: `value` is written as null when the station reported none.
constexpr auto json_describe(json::tag<ConfigurationEntry>) {
  using T = ConfigurationEntry;
  return json::record("ConfigValue", json::member("key", &T::key),
                      json::member("value", &T::value, json::null_if_absent), json::member("readonly", &T::readonly));
}

constexpr auto json_describe(json::tag<ConfigurationReport>) {
  using T = ConfigurationReport;
  return json::record("ConfigurationResponse", json::member("configuration", &T::configuration),
                      json::member("unknown_keys", &T::unknown_keys));
}

}  // namespace radu::application::charging::commands

namespace radu::http::modules::commands {

using ConfigValue = application::charging::commands::ConfigurationEntry;

using ConfigurationResponse = application::charging::commands::ConfigurationReport;

}  // namespace radu::http::modules::commands

namespace radu::http::openapi {
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::application::charging::commands {

// The API document's facts of the command records the routes use as they are, defined
// with the routes' other facts (dto_openapi.cpp).
http::openapi::RecordFacts openapi_facts(json::tag<TransactionStatusResult>);
http::openapi::RecordFacts openapi_facts(json::tag<LocalListEntry>);
http::openapi::RecordFacts openapi_facts(json::tag<DiagnosticsResult>);
http::openapi::RecordFacts openapi_facts(json::tag<MonitorDescriptor>);
http::openapi::RecordFacts openapi_facts(json::tag<MonitoringResult>);
http::openapi::RecordFacts openapi_facts(json::tag<ClearMonitoringResult>);
http::openapi::RecordFacts openapi_facts(json::tag<ConfigurationEntry>);
http::openapi::RecordFacts openapi_facts(json::tag<ConfigurationReport>);
http::openapi::RecordFacts openapi_facts(json::tag<VariableSelector>);
http::openapi::RecordFacts openapi_facts(json::tag<VariableAssignment>);
http::openapi::RecordFacts openapi_facts(json::tag<VariableReading>);
http::openapi::RecordFacts openapi_facts(json::tag<VariableSetting>);

}  // namespace radu::application::charging::commands
