// The OCPP 2.0.1 actions by the side that sends them: those that only the central system
// sends (DataTransfer, which both sides send, is not one of them) and those that a
// station sends. The 2.0.1 message handling asks these tables about a station CALL whose
// action it does not serve, to tell a protocol error and a standard station message it
// has no handler for from an unknown action. Pure functions over constant tables: no
// state, no allocation, any thread.
#pragma once

#include <array>
#include <string_view>

namespace radu::ocpp_v201 {

// The 39 action names, as OCPP 2.0.1 spells them.
inline constexpr std::array<std::string_view, 39> kRaduInitiatedActions = {
    "CancelReservation",
    "CertificateSigned",
    "ChangeAvailability",
    "ClearCache",
    "ClearChargingProfile",
    "ClearDisplayMessage",
    "ClearVariableMonitoring",
    "CostUpdated",
    "CustomerInformation",
    "DeleteCertificate",
    "GetBaseReport",
    "GetChargingProfiles",
    "GetCompositeSchedule",
    "GetDisplayMessages",
    "GetInstalledCertificateIds",
    "GetLocalListVersion",
    "GetLog",
    "GetMonitoringReport",
    "GetReport",
    "GetTransactionStatus",
    "GetVariables",
    "InstallCertificate",
    "PublishFirmware",
    "RequestStartTransaction",
    "RequestStopTransaction",
    "ReserveNow",
    "Reset",
    "SendLocalList",
    "SetChargingProfile",
    "SetDisplayMessage",
    "SetMonitoringBase",
    "SetMonitoringLevel",
    "SetNetworkProfile",
    "SetVariableMonitoring",
    "SetVariables",
    "TriggerMessage",
    "UnlockConnector",
    "UnpublishFirmware",
    "UpdateFirmware",
};

// True exactly when `action` is one of kRaduInitiatedActions: same length, same bytes
// (case-sensitive, nothing trimmed). The empty text and every other text give false.
[[nodiscard]] bool is_radu_initiated_action_v201(std::string_view action) noexcept;

// The OCPP 2.0.1 actions that a charging station sends to the central system (DataTransfer
// included), each with whether its response record has a required member. A station
// message that the central system does not serve can still be acknowledged with `{}`
// when its response requires nothing; one whose response needs members it cannot fill
// has no valid empty answer.
struct StationAction {
  std::string_view name;
  bool reply_has_required_members;
};

// The 25 station-to-central-system actions, as OCPP 2.0.1 spells them.
inline constexpr std::array<StationAction, 25> kStationActions = {{
    {"Authorize", true},         // idTokenInfo
    {"BootNotification", true},  // currentTime, interval, status
    {"ClearedChargingLimit", false},
    {"DataTransfer", true},  // status
    {"FirmwareStatusNotification", false},
    {"Get15118EVCertificate", true},  // status, exiResponse
    {"GetCertificateStatus", true},   // status
    {"Heartbeat", true},              // currentTime
    {"LogStatusNotification", false},
    {"MeterValues", false},
    {"NotifyChargingLimit", false},
    {"NotifyCustomerInformation", false},
    {"NotifyDisplayMessages", false},
    {"NotifyEVChargingNeeds", true},     // status
    {"NotifyEVChargingSchedule", true},  // status
    {"NotifyEvent", false},
    {"NotifyMonitoringReport", false},
    {"NotifyReport", false},
    {"PublishFirmwareStatusNotification", false},
    {"ReportChargingProfiles", false},
    {"ReservationStatusUpdate", false},
    {"SecurityEventNotification", false},
    {"SignCertificate", true},  // status
    {"StatusNotification", false},
    {"TransactionEvent", false},
}};

// The entry of kStationActions named exactly `action` (case-sensitive), or null.
[[nodiscard]] const StationAction* find_station_action_v201(std::string_view action) noexcept;

}  // namespace radu::ocpp_v201
