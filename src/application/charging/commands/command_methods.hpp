#pragma once
// The table of the dispatcher's methods: per method its metric label (the method's
// name), its "Dispatching" line and the versions it offers with the refusal for the
// others. `CommandDispatcher::run` (dispatcher.hpp) applies an entry.
#include <cstdint>
#include <string_view>

#include "application/charging/commands/command_error.hpp"

namespace radu::application::charging::commands {

// Which session versions a method serves; the others get the method's refusal.
enum class Offered : std::uint8_t {
  Both,
  V16Only,   // every version other than 1.6 is refused
  V201Only,  // 1.6 is refused; every other version takes the 2.0.1 module
};

enum class MetricsRule : std::uint8_t {
  Always,     // every outcome after the version lookup is counted
  OnSuccess,  // only a successful command is counted
};

struct CommandMethod {
  std::string_view label;        // metric label and method name, e.g. "clear_cache"
  std::string_view dispatching;  // the INFO "Dispatching …" text; empty: none
  Offered offered = Offered::Both;
  CommandError::Kind refusal_kind = CommandError::Kind::UnsupportedVersion;
  std::string_view refusal_text{};  // carried by the refusal error
  MetricsRule metrics = MetricsRule::Always;
};

namespace methods {
using K = CommandError::Kind;
// clang-format off
inline constexpr CommandMethod remote_start{"remote_start", "Dispatching RemoteStart"};
inline constexpr CommandMethod remote_stop{"remote_stop", "Dispatching RemoteStop"};
inline constexpr CommandMethod reset{"reset", "Dispatching Reset"};
inline constexpr CommandMethod change_availability{"change_availability", "Dispatching ChangeAvailability"};
inline constexpr CommandMethod change_configuration{"change_configuration", "", Offered::V16Only, K::UnsupportedVersion,
    "ChangeConfiguration is not available in OCPP 2.0.1. Use SetVariables instead."};
inline constexpr CommandMethod get_configuration{"get_configuration", "", Offered::V16Only, K::UnsupportedVersion,
    "GetConfiguration is not available in OCPP 2.0.1. Use GetVariables instead."};
inline constexpr CommandMethod get_variables{"get_variables", "", Offered::V201Only, K::UnsupportedVersion,
    "GetVariables is not available in OCPP 1.6. Use GetConfiguration instead."};
inline constexpr CommandMethod set_variables{"set_variables", "", Offered::V201Only, K::UnsupportedVersion,
    "SetVariables is not available in OCPP 1.6. Use ChangeConfiguration instead."};
inline constexpr CommandMethod clear_cache{"clear_cache", "Dispatching ClearCache"};
inline constexpr CommandMethod data_transfer{"data_transfer", "Dispatching DataTransfer"};
inline constexpr CommandMethod get_local_list_version{"get_local_list_version", "Dispatching GetLocalListVersion"};
inline constexpr CommandMethod send_local_list{"send_local_list", "Dispatching SendLocalList"};
inline constexpr CommandMethod trigger_message{"trigger_message", "Dispatching TriggerMessage"};
inline constexpr CommandMethod unlock_connector{"unlock_connector", "Dispatching UnlockConnector"};
inline constexpr CommandMethod clear_charging_profile{"clear_charging_profile", "Dispatching ClearChargingProfile"};
inline constexpr CommandMethod set_charging_profile{"set_charging_profile", "Dispatching SetChargingProfile"};
inline constexpr CommandMethod get_composite_schedule{"get_composite_schedule", "Dispatching GetCompositeSchedule"};
inline constexpr CommandMethod reserve_now{"reserve_now", "Dispatching ReserveNow"};
inline constexpr CommandMethod cancel_reservation{"cancel_reservation", "Dispatching CancelReservation"};
inline constexpr CommandMethod update_firmware{"update_firmware", "Dispatching UpdateFirmware"};
inline constexpr CommandMethod get_diagnostics{"get_diagnostics", "Dispatching GetDiagnostics/GetLog", Offered::Both,
    K::UnsupportedVersion, "", MetricsRule::OnSuccess};
inline constexpr CommandMethod get_base_report{"get_base_report", "Dispatching GetBaseReport", Offered::V201Only, K::InvalidRequest,
    "GetBaseReport is not supported for OCPP 1.6 charge points"};
inline constexpr CommandMethod set_variable_monitoring{"set_variable_monitoring", "Dispatching SetVariableMonitoring",
    Offered::V201Only, K::UnsupportedVersion, "SetVariableMonitoring is not supported for OCPP 1.6"};
inline constexpr CommandMethod set_monitoring_base{"set_monitoring_base", "Dispatching SetMonitoringBase",
    Offered::V201Only, K::UnsupportedVersion, "SetMonitoringBase is not supported for OCPP 1.6"};
inline constexpr CommandMethod clear_variable_monitoring{"clear_variable_monitoring", "Dispatching ClearVariableMonitoring",
    Offered::V201Only, K::UnsupportedVersion, "ClearVariableMonitoring is not supported for OCPP 1.6"};
inline constexpr CommandMethod get_charging_profiles{"get_charging_profiles", "Dispatching GetChargingProfiles",
    Offered::V201Only, K::UnsupportedVersion, "GetChargingProfiles is not supported for OCPP 1.6"};
inline constexpr CommandMethod get_transaction_status{"get_transaction_status", "Dispatching GetTransactionStatus",
    Offered::V201Only, K::UnsupportedVersion, "GetTransactionStatus is not supported for OCPP 1.6"};
// clang-format on
// Every method: the known labels of the command metrics (declared at 0 from the start).
inline constexpr const CommandMethod* kAll[] = {
    &remote_start,
    &remote_stop,
    &reset,
    &change_availability,
    &change_configuration,
    &get_configuration,
    &get_variables,
    &set_variables,
    &clear_cache,
    &data_transfer,
    &get_local_list_version,
    &send_local_list,
    &trigger_message,
    &unlock_connector,
    &clear_charging_profile,
    &set_charging_profile,
    &get_composite_schedule,
    &reserve_now,
    &cancel_reservation,
    &update_firmware,
    &get_diagnostics,
    &get_base_report,
    &set_variable_monitoring,
    &set_monitoring_base,
    &clear_variable_monitoring,
    &get_charging_profiles,
    &get_transaction_status,
};
}  // namespace methods

}  // namespace radu::application::charging::commands
