#pragma once
// The arguments and results of the dispatcher's methods that are more than one value.
// Plain values, independent of the OCPP version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json/value.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::application::charging::commands {

struct DiagnosticsRequest {
  std::string location;
  std::optional<std::int32_t> retries;
  std::optional<std::int32_t> retry_interval;
  std::optional<time::UtcDateTime> start_time;
  std::optional<time::UtcDateTime> stop_time;
  std::optional<std::string> log_type;  // 2.0.1 only
};
// The status of a 1.6 GetDiagnostics answered without a file name.
inline constexpr std::string_view kNothingToUploadStatus = "NothingToUpload";
struct DiagnosticsResult {
  std::string status;
  std::optional<std::string> filename;
  bool operator==(const DiagnosticsResult&) const = default;
};

struct VariableSelector {
  std::string component;
  std::string variable;
};
struct VariableAssignment {
  std::string component;
  std::string variable;
  std::string value;
};
struct VariableReading {
  std::string component;
  std::string variable;
  std::string status;
  std::optional<std::string> value;
  bool operator==(const VariableReading&) const = default;
};
struct VariableSetting {
  std::string component;
  std::string variable;
  std::string status;
  bool operator==(const VariableSetting&) const = default;
};

struct ConfigurationEntry {
  std::string key;
  std::optional<std::string> value;
  bool readonly = false;
  bool operator==(const ConfigurationEntry&) const = default;
};
struct ConfigurationReport {
  std::vector<ConfigurationEntry> configuration;
  std::vector<std::string> unknown_keys;
  bool operator==(const ConfigurationReport&) const = default;
};

// A REST monitor descriptor, turned into a 2.0.1 SetMonitoringDataType by
// `v201::to_set_monitoring_data`.
struct MonitorDescriptor {
  std::string component;
  std::string variable;
  std::string monitor_type;
  double value = 0;
  std::uint8_t severity = 0;
  std::optional<bool> transaction;
  std::optional<std::int32_t> id;
};

// One entry of a local authorisation list as the caller gave it: `status` and
// `expiry_date` are read by the version's conversion (local_list.hpp).
struct LocalListEntry {
  std::string id_tag;
  std::optional<std::string> status;
  std::optional<std::string> expiry_date;
  std::optional<std::string> parent_id_tag;
};

// One entry of a 2.0.1 SetVariableMonitoring reply: names and value names as they came.
struct MonitoringResult {
  std::string component;
  std::string variable;
  std::string status;
  std::optional<std::int32_t> monitor_id;
  std::string monitor_type;
  bool operator==(const MonitoringResult&) const = default;
};
// One entry of a 2.0.1 ClearVariableMonitoring reply.
struct ClearMonitoringResult {
  std::int32_t id = 0;
  std::string status;
  bool operator==(const ClearMonitoringResult&) const = default;
};

}  // namespace radu::application::charging::commands

// --- charging profiles on the station and the composite schedule ---------------------------

#include "shared/json/value.hpp"

namespace radu::application::charging::commands {

// A charging profile purpose in either version's terms: the 1.6 ChargePointMaxProfile and
// the 2.0.1 ChargingStationMaxProfile are one purpose (StationMax). ExternalConstraints has
// no 1.6 form.
enum class ProfilePurpose : std::uint8_t { ExternalConstraints, StationMax, TxDefault, Tx };

// The unit of a requested schedule.
enum class RateUnit : std::uint8_t { W, A };

// What ClearChargingProfile asks the station to clear; absent members narrow nothing.
struct ClearProfileCriteria {
  std::optional<std::int32_t> charging_profile_id;
  std::optional<std::int32_t> evse_id;  // the connector (1.6) or EVSE (2.0.1); 0: the station
  std::optional<ProfilePurpose> purpose;
  std::optional<std::int32_t> stack_level;
};
struct ClearProfileResult {
  std::string status;
  std::optional<std::string> purpose_sent;  // the version's OCPP name of the purpose sent
  bool operator==(const ClearProfileResult&) const = default;
};

// GetChargingProfiles (2.0.1): the report's filters.
struct ProfileReportCriteria {
  std::int32_t request_id = 0;
  std::optional<std::int32_t> evse_id;
  std::optional<ProfilePurpose> purpose;
  std::optional<std::int32_t> stack_level;
  std::optional<std::vector<std::int32_t>> profile_ids;  // never empty
};

// The reply of GetCompositeSchedule. `schedule` is the reply's schedule object as the
// version writes it; `connector_id` and `schedule_start` come from a 1.6 reply only.
struct CompositeSchedule {
  std::string status;
  std::optional<json::Value> schedule;
  std::optional<std::int32_t> connector_id;
  std::optional<time::UtcDateTime> schedule_start;
  bool operator==(const CompositeSchedule&) const = default;
};

// --- remote start, availability, data transfer, transaction status ----------------------

// The availability a REST caller asks for (OCPP lists the same names the other way round).
enum class Availability : std::uint8_t { Operative, Inoperative };

// A DataTransfer reply: its status name and its data (absent when the reply had none or
// null; a text for 1.6, any JSON value for 2.0.1).
struct DataTransferResult {
  std::string status;
  std::optional<json::Value> data;
  bool operator==(const DataTransferResult&) const = default;
};

// A GetTransactionStatus reply's two flags, unchanged.
struct TransactionStatusResult {
  std::optional<bool> ongoing_indicator;
  bool messages_in_queue = false;
  bool operator==(const TransactionStatusResult&) const = default;
};

}  // namespace radu::application::charging::commands
