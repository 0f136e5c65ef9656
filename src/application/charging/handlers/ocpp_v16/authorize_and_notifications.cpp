// Authorize, DataTransfer, the firmware, diagnostics and security notifications and the
// security extension's log and signed-firmware notifications and certificate signing.
#include <utility>

#include "application/charging/handlers/core/transaction_stops.hpp"
#include "application/charging/handlers/ocpp_v16/dispatch.hpp"
#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"
#include "shared/time/format.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
namespace ev = domain::events;
// Each handler has its own log target, used for its normal lines and handed to read_or_log for a
// payload that cannot be read.
constexpr std::string_view kAuthorizeTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_authorize";
constexpr std::string_view kDataTransferTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_data_transfer";
constexpr std::string_view kFirmwareTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_firmware_status_notification";
constexpr std::string_view kDiagnosticsTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_diagnostics_status_notification";
constexpr std::string_view kSecurityTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_security_event_notification";
constexpr std::string_view kLogStatusTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_log_status_notification";
constexpr std::string_view kSignedFirmwareTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_signed_firmware_status_notification";
constexpr std::string_view kSignCertificateTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_sign_certificate";

// Reads the payload into the typed request, consuming it, and passes the result through
// logged_read with the text "Failed to parse " and the action's name. The handlers return
// unreadable_payload on an error, before they touch a field of the request.
template <class Request>
json::Result<Request> read_or_log(const HandlerContext& ctx, std::string_view target, std::string_view action,
                                  json::Value payload) {
  return logged_read(json::from_json<Request>(std::move(payload)), target,
                     std::string("Failed to parse ") + std::string(action), ctx.charge_point_id);
}

// Optional values are logged in a debug form: abc becomes Some("abc") and an absent one None.
std::string debug_opt(const std::optional<std::string>& v) { return v ? "Some(\"" + *v + "\")" : "None"; }
// The numeric form has no quotes: 7 becomes Some(7).
std::string request_id_text(const std::optional<std::int32_t>& v) {
  return v ? "Some(" + std::to_string(*v) + ")" : "None";
}
}  // namespace

::radu::ocpp_v16::AuthorizationStatus authorization_status(const std::optional<std::string>& text) {
  // Fixes the reply type to the 1.6 enumeration and leaves the mapping from text to status to
  // tag_reply_status.
  return tag_reply_status<::radu::ocpp_v16::AuthorizationStatus>(text);
}

// Looks the tag up in storage, publishes the outcome as an event and replies with the same status.
// ctx is held by value, so the context stays alive while the coroutine waits for the storage.
boost::asio::awaitable<CallReply> handle_authorize(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<::radu::ocpp_v16::AuthorizeRequest>(*ctx, kAuthorizeTarget, "Authorize", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  log::info(kAuthorizeTarget, "Authorize", {{"charge_point_id", ctx->charge_point_id}, {"id_tag", req->id_tag}});
  // The lookup can give a status text, no text, a database error or another error; only the
  // database error ends in an error reply, the rest lead to a status.
  auto found = co_await ctx->repositories->id_tags()->authorize(req->id_tag);
  // A status that the storage could not read is no status: the station asks again.
  if (!found && found.error().is_database_error()) {
    // Two lines are written: this ERROR with the cause, then the WARN from tag_not_read. Returning
    // here also keeps the event below from announcing a status that was not read.
    log::error(kAuthorizeTarget, "Failed to look up id_tag for Authorize",
               {{"charge_point_id", ctx->charge_point_id}, {"error", found.error().to_string()}});
    co_return core::tag_not_read(kAuthorizeTarget, "", {{"charge_point_id", ctx->charge_point_id}});
  }
  // An error that is not a database error counts as having no status text, so it takes the same
  // path as a lookup that succeeded without one.
  const auto status = authorization_status(found ? *found : std::nullopt);
  // Event and reply are both built from status, so subscribers and the station are told the same
  // thing. The event is published before the reply is returned.
  ctx->events->publish(
      ev::AuthorizationResult{ctx->charge_point_id, req->id_tag, std::string(json::name_of(status)), ctx->now()});
  // Only the status is filled in; the two members of IdTagInfo before it stay empty.
  co_return json::to_json(::radu::ocpp_v16::AuthorizeResponse{::radu::ocpp_v16::IdTagInfo{{}, {}, status}});
}

// Accepts each readable transfer, whatever its vendor and message id, which are logged; nothing is
// stored or passed on.
boost::asio::awaitable<CallReply> handle_data_transfer(ContextPtr ctx, json::Value payload) {
  auto req =
      read_or_log<::radu::ocpp_v16::DataTransferRequest>(*ctx, kDataTransferTarget, "DataTransfer", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  log::info(kDataTransferTarget, "DataTransfer",
            {{"charge_point_id", ctx->charge_point_id},
             {"vendor_id", req->vendor_id},
             {"message_id", debug_opt(req->message_id)}});
  co_return json::to_json(::radu::ocpp_v16::DataTransferResponse{::radu::ocpp_v16::DataTransferStatus::Accepted, {}});
}

// The status is only logged: nothing is stored or published, and the empty object is the
// acknowledgement.
boost::asio::awaitable<CallReply> handle_firmware_status_notification(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<::radu::ocpp_v16::FirmwareStatusNotificationRequest>(
      *ctx, kFirmwareTarget, "FirmwareStatusNotification", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  log::info(kFirmwareTarget, "FirmwareStatusNotification",
            {{"charge_point_id", ctx->charge_point_id}, {"status", json::name_of(req->status)}});
  co_return empty_object();
}

// Works like the firmware notification: a readable status is logged and acknowledged, and an
// unreadable payload gets an error instead of the empty object.
boost::asio::awaitable<CallReply> handle_diagnostics_status_notification(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<::radu::ocpp_v16::DiagnosticsStatusNotificationRequest>(
      *ctx, kDiagnosticsTarget, "DiagnosticsStatusNotification", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  log::info(kDiagnosticsTarget, "DiagnosticsStatusNotification",
            {{"charge_point_id", ctx->charge_point_id}, {"status", json::name_of(req->status)}});
  co_return empty_object();
}

boost::asio::awaitable<CallReply> handle_security_event_notification(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<::radu::ocpp_v16::SecurityEventNotificationRequest>(
      *ctx, kSecurityTarget, "SecurityEventNotification", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  // The request may come without a timestamp, which is then logged as None; a present one is
  // written in the 1.6 time format inside Some().
  const std::string timestamp = req->timestamp ? "Some(" + time::format_ocpp16(*req->timestamp) + ")" : "None";
  log::info(kSecurityTarget, "SecurityEventNotification",
            {{"charge_point_id", ctx->charge_point_id}, {"event_type", req->type}, {"timestamp", timestamp}});
  co_return empty_object();
}

// Acknowledges the status without looking up the request it belongs to; request_id is optional and
// appears only in the log line.
boost::asio::awaitable<CallReply> handle_log_status_notification(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<::radu::ocpp_v16::LogStatusNotificationRequest>(*ctx, kLogStatusTarget,
                                                                         "LogStatusNotification", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  log::info(kLogStatusTarget, "LogStatusNotification",
            {{"charge_point_id", ctx->charge_point_id},
             {"status", json::name_of(req->status)},
             {"request_id", request_id_text(req->request_id)}});
  co_return empty_object();
}

// Takes the same path as the log status: the optional request_id is logged, and no stored state is
// changed.
boost::asio::awaitable<CallReply> handle_signed_firmware_status_notification(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<::radu::ocpp_v16::SignedFirmwareStatusNotificationRequest>(
      *ctx, kSignedFirmwareTarget, "SignedFirmwareStatusNotification", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  log::info(kSignedFirmwareTarget, "SignedFirmwareStatusNotification",
            {{"charge_point_id", ctx->charge_point_id},
             {"status", json::name_of(req->status)},
             {"request_id", request_id_text(req->request_id)}});
  co_return empty_object();
}

// No certificate is signed here: the request is refused, which the station may retry later.
boost::asio::awaitable<CallReply> handle_sign_certificate(ContextPtr ctx, json::Value payload) {
  // The payload is read even though the answer is fixed, so a malformed request gets an error and
  // not Rejected.
  auto req = read_or_log<::radu::ocpp_v16::SignCertificateRequest>(*ctx, kSignCertificateTarget, "SignCertificate",
                                                                   std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  // The size of the signing request is logged, not its text, so the line does not grow with what
  // the station sends.
  log::info(kSignCertificateTarget, kLogSignCertificateRejected,
            {{"charge_point_id", ctx->charge_point_id}, {"csr_bytes", req->csr.size()}});
  co_return json::to_json(::radu::ocpp_v16::SignCertificateResponse{::radu::ocpp_v16::GenericStatus::Rejected});
}

}  // namespace radu::application::charging::handlers::ocpp_v16
