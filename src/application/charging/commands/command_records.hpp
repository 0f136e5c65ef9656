#pragma once
// The arguments and results of the dispatcher's methods that are more than one value.
// Plain values, independent of the OCPP version.
#include <cstdint>
#include <optional>
#include <string>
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
