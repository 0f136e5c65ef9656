#pragma once
// The OCPP 1.6 call table: the actions a charge point sends and their handlers, the
// answer to an action without one and the texts of the 1.6 frame handling, which the
// shared frame handling (core/frame_handler.hpp) runs.
//
// The action picks its handler by exact name (letter case included). An action without a
// handler is answered with a CALLERROR: "NotSupported" when only the central system
// sends it (WARN "Received CS→CP action from charge point (protocol error)"),
// "NotImplemented" otherwise (ERROR "Unknown OCPP 1.6 action"); its payload is not read.
// Never fails: every failure inside a handler is turned into a reply.
//
// Thread safety: the table is a constant; handlers of different connections run at once.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/handlers/core/frame_handler.hpp"
#include "application/charging/handlers/ocpp_v16/context.hpp"
#include "ocpp_types/v16/enums.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

inline constexpr std::string_view kDispatchTarget = "kovalta_radu::application::charging::handlers::ocpp_v16";
inline constexpr std::string_view kLogCentralSystemAction = "Received CS→CP action from charge point (protocol error)";
inline constexpr std::string_view kLogUnknownAction = "Unknown OCPP 1.6 action";
inline constexpr std::string_view kLogSignCertificateRejected =
    "SignCertificate rejected: certificate signing is not available";

// An ID tag's authorization status text as the reply's status: exact names; any other
// text, and no text, is Invalid.
[[nodiscard]] ::radu::ocpp_v16::AuthorizationStatus authorization_status(const std::optional<std::string>& text);

// The table of the 1.6 handling.
extern const core::CallTable kCallTable;

// The action handlers, each taking the context and the CALL's payload.
boost::asio::awaitable<CallReply> handle_boot_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_heartbeat(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_status_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_authorize(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_start_transaction(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_meter_values(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_stop_transaction(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_data_transfer(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_firmware_status_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_diagnostics_status_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_security_event_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_log_status_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_signed_firmware_status_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_sign_certificate(ContextPtr ctx, json::Value payload);

}  // namespace radu::application::charging::handlers::ocpp_v16
