/*
 * Joins the 1.6 action handlers, the answer to unrouted actions, the repair rules, the log texts
 * and the reading error codes into one constant table. The shared frame handling works from that
 * table: an action found among the routes goes to its handler coroutine, and any other ends in the
 * unrouted function, which gets the action name but no payload. Nothing here changes after
 * compilation, so connections share the table without locking.
 */
#include "application/charging/handlers/ocpp_v16/dispatch.hpp"

#include <array>
#include <utility>

#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "ocpp_types/v16/action_set.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
constexpr std::string_view kReceivedRaw = "Received raw message: ";
constexpr std::string_view kStandardFailed = "Standard parser failed, trying fallback sanitizer...";
constexpr std::string_view kStillFailed = "Failed to parse OCPP message even after sanitization";
constexpr std::string_view kFallbackOk = "Fallback parser succeeded";
// Only the start of the warning: the message id and the rest of the text follow it, so the
// trailing space has to stay.
constexpr std::string_view kSanitizerMissingCode = "Sanitizer: CallError missing errorCode for ";

// The count is written out, so a new action needs both a row and a higher number. One row too many
// does not compile, while a count above the rows leaves value-initialised entries at the end.
constexpr std::array<core::ActionRoute, 14> kRoutes{{
    {"BootNotification", &handle_boot_notification},
    {"Heartbeat", &handle_heartbeat},
    {"StatusNotification", &handle_status_notification},
    {"Authorize", &handle_authorize},
    {"StartTransaction", &handle_start_transaction},
    {"MeterValues", &handle_meter_values},
    {"StopTransaction", &handle_stop_transaction},
    {"DataTransfer", &handle_data_transfer},
    {"FirmwareStatusNotification", &handle_firmware_status_notification},
    {"DiagnosticsStatusNotification", &handle_diagnostics_status_notification},
    {"SecurityEventNotification", &handle_security_event_notification},
    {"LogStatusNotification", &handle_log_status_notification},
    {"SignedFirmwareStatusNotification", &handle_signed_firmware_status_notification},
    {"SignCertificate", &handle_sign_certificate},
}};

// Both branches refuse the call and differ in log level and error code. For example,
// "bootnotification" matches no route because of its letter case and is answered NotImplemented.
CallReply unrouted_ocpp16_call(const HandlerContext& ctx, std::string_view action) {
  if (::radu::ocpp_v16::is_radu_initiated_action_v16(action)) {
    log::warn(kDispatchTarget, kLogCentralSystemAction, {{"charge_point_id", ctx.charge_point_id}, {"action", action}});
    return CallErrorReply{std::string(kNotSupported), std::string(kCentralSystemActionDescription)};
  }
  log::error(kDispatchTarget, kLogUnknownAction, {{"charge_point_id", ctx.charge_point_id}, {"action", action}});
  return CallErrorReply{std::string(kNotImplemented), std::string(kUnknownActionDescription)};
}
}  // namespace

constinit const core::CallTable kCallTable{
    .version = domain::OcppVersion::V16,
    .routes = kRoutes,
    .unrouted = &unrouted_ocpp16_call,
    .repair = core::FrameRepairRules{kHandlerTarget, kSanitizerMissingCode, false},
    .texts = core::FrameTexts{.target = kHandlerTarget,
                              .received_raw = kReceivedRaw,
                              .received_call = "Received Call",
                              .received_call_result = "Received CallResult",
                              .received_call_error = "Received CallError",
                              .read = core::FrameReadTexts{kStandardFailed, kStillFailed, kFallbackOk}},
    .reading = core::ReadingErrorCodes{kFormationViolation, kOccurenceConstraintViolation, kTypeConstraintViolation,
                                       kPropertyConstraintViolation},
};

}  // namespace radu::application::charging::handlers::ocpp_v16
