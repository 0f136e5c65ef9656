/*
 * Defines the constant table that drives the 2.0.1 handling: which handler answers which action,
 * what happens to an action without one, and the texts and error codes used for frames and
 * payloads. An action found among the routes goes to its handler, and any other goes to the
 * fallback function, which picks its reply from the action's name alone.
 */
#include "application/charging/handlers/ocpp_v201/dispatch.hpp"

#include <array>

#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "ocpp_types/v201/actions.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

namespace {
constexpr std::string_view kReceivedRaw = "V201 received raw message: ";
constexpr std::string_view kStandardFailed = "V201 standard parser failed, trying fallback sanitizer...";
constexpr std::string_view kStillFailed = "V201 failed to parse OCPP message even after sanitization";
constexpr std::string_view kFallbackOk = "V201 fallback parser succeeded";
constexpr std::string_view kSanitizerMissingCode = "V201 sanitizer: CallError missing errorCode for ";

// The count must match the list: a fifteenth route does not compile until it is raised. An action
// added here no longer reaches the fallback below, so its new handler takes over the whole answer.
constexpr std::array<core::ActionRoute, 14> kRoutes{{
    {"BootNotification", &handle_boot_notification},
    {"Heartbeat", &handle_heartbeat},
    {"StatusNotification", &handle_status_notification},
    {"Authorize", &handle_authorize},
    {"MeterValues", &handle_meter_values},
    {"TransactionEvent", &handle_transaction_event},
    {"NotifyEvent", &handle_notify_event},
    {"NotifyReport", &handle_notify_report},
    {"NotifyMonitoringReport", &handle_notify_monitoring_report},
    {"ReportChargingProfiles", &handle_report_charging_profiles},
    {"DataTransfer", &handle_data_transfer},
    {"FirmwareStatusNotification", &handle_firmware_status_notification},
    {"SecurityEventNotification", &handle_security_event_notification},
    {"SignCertificate", &handle_sign_certificate},
}};

// The checks run from the central system's actions to the station's and then to unknown names, and
// the first match decides. For example, a station that sends "Reset" gets NotSupported from the
// first check, and a made-up name passes both checks and gets NotImplemented.
CallReply unrouted_ocpp201_call(const HandlerContext& ctx, std::string_view action) {
  if (::radu::ocpp_v201::is_radu_initiated_action_v201(action)) {
    log::warn(kDispatchTarget, kLogCentralSystemAction, {{"charge_point_id", ctx.charge_point_id}, {"action", action}});
    return CallErrorReply{std::string(kNotSupported), std::string(kCentralSystemActionDescription)};
  }
  // A station message of the standard without a handler here: acknowledged when its
  // response requires nothing (a station may retry a refused one for ever), refused as
  // not supported when an empty response would be invalid. Its payload is not read. A
  // healthy station sends these: nothing for an operator to do.
  if (const auto* standard = ::radu::ocpp_v201::find_station_action_v201(action)) {
    // The lookup gives a null pointer for a name it does not know, so the entry is read only
    // inside this branch.
    log::info(kDispatchTarget, kLogNotHandled, {{"charge_point_id", ctx.charge_point_id}, {"action", action}});
    if (!standard->reply_has_required_members) return empty_object();
    return CallErrorReply{std::string(kNotSupported), std::string(kUnsupportedStationActionDescription)};
  }
  // Only a name that neither lookup recognised gets this far, which is why it is logged as an
  // error, unlike the two cases above.
  log::error(kDispatchTarget, kLogUnknownAction, {{"charge_point_id", ctx.charge_point_id}, {"action", action}});
  return CallErrorReply{std::string(kNotImplemented), std::string(kUnknownActionDescription)};
}
}  // namespace

// constinit makes the compiler refuse a table that needs run-time initialization, so code that
// runs during static start-up cannot see it half built. The extern declaration in the header gives
// this const object external linkage, which the handler needs to refer to it. The nested texts and
// codes are filled by position and are all string views, so two swapped entries would still
// compile and show up only as a wrong log line or error code.
constinit const core::CallTable kCallTable{
    .version = domain::OcppVersion::V201,
    .routes = kRoutes,
    .unrouted = &unrouted_ocpp201_call,
    .repair = core::FrameRepairRules{kHandlerTarget, kSanitizerMissingCode, true},
    .texts = core::FrameTexts{.target = kHandlerTarget,
                              .received_raw = kReceivedRaw,
                              .received_call = "V201 received Call",
                              .received_call_result = "V201 received CallResult",
                              .received_call_error = "V201 received CallError",
                              .read = core::FrameReadTexts{kStandardFailed, kStillFailed, kFallbackOk}},
    .reading = core::ReadingErrorCodes{kFormatViolation, kOccurrenceConstraintViolation, kTypeConstraintViolation,
                                       kPropertyConstraintViolation},
    .unreadable = core::UnreadableFrameCodes{kFormatViolation, kMessageTypeNotSupported},
};

}  // namespace radu::application::charging::handlers::ocpp_v201
