// The OCPP 2.0.1 actions that only the central system sends (DataTransfer, which both
// sides send, is not one of them). The 2.0.1 message handling asks this check for a
// station CALL whose action it does not serve, to tell a protocol error from an unknown
// action. A pure function over a constant table: no state, no allocation, any thread.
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

}  // namespace radu::ocpp_v201
