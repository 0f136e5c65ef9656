#pragma once
// The OCPP 2.0.1 call table: the actions a station sends and their handlers, the answer
// to an action without one and the texts of the 2.0.1 frame handling, which the shared
// frame handling (core/frame_handler.hpp) runs.
//
// The action picks its handler by exact name (letter case included). An action without a
// handler is answered with a CALLERROR "NotSupported" when only the central system
// sends it (WARN "V201: Received RADU→CS action from charging station (protocol error)").
// A station message of the standard without a handler is logged at INFO "V201: Station
// message not handled" and answered: `{}` when its response requires no member
// (LogStatusNotification, ReservationStatusUpdate, ...), "NotSupported" when its response
// needs members that cannot be given (NotifyEVChargingNeeds, ...). An
// action the standard does not define (ocpp_v201::kStationActions) is logged at ERROR
// "Unknown OCPP 2.0.1 action" and answered "NotImplemented". The payload of an action
// without a handler is not read.
// A payload its reader refuses is logged at ERROR and answered with the code for what was
// wrong with it (context.hpp).
// Never fails: every failure inside a handler becomes a reply.
//
// Thread safety: the table is a constant; handlers of different connections run at once.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "application/charging/handlers/core/frame_handler.hpp"
#include "application/charging/handlers/ocpp_v201/context.hpp"
#include "ocpp_types/v201/enums.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

inline constexpr std::string_view kDispatchTarget = "kovalta_radu::application::charging::handlers::ocpp_v201";
inline constexpr std::string_view kLogCentralSystemAction =
    "V201: Received RADU→CS action from charging station (protocol error)";
inline constexpr std::string_view kLogUnknownAction = "Unknown OCPP 2.0.1 action";
inline constexpr std::string_view kLogNotHandled = "V201: Station message not handled";
inline constexpr std::string_view kLogUnrequestedReport =
    "V201 NotifyReport dropped: no report was requested under its request id";
inline constexpr std::string_view kLogSignCertificateRejected =
    "V201: SignCertificate rejected: certificate signing is not available";

// A station message's payload read as `Request`; one that does not read is logged at ERROR
// as `failure` (see logged_read).
template <class Request>
[[nodiscard]] json::Result<Request> read_or_log(const HandlerContext& ctx, std::string_view failure,
                                                json::Value payload) {
  return logged_read(json::from_json<Request>(std::move(payload)), kDispatchTarget, failure, ctx.charge_point_id);
}

// An ID tag's authorization status text as the reply's status: exact names; any other
// text, and no text, is Invalid.
[[nodiscard]] ::radu::ocpp_v201::AuthorizationStatusEnumType authorization_status(
    const std::optional<std::string>& text);

// The table of the 2.0.1 handling.
extern const core::CallTable kCallTable;

boost::asio::awaitable<CallReply> handle_boot_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_heartbeat(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_status_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_authorize(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_meter_values(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_transaction_event(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_notify_event(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_notify_report(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_notify_monitoring_report(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_report_charging_profiles(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_data_transfer(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_firmware_status_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_security_event_notification(ContextPtr ctx, json::Value payload);
boost::asio::awaitable<CallReply> handle_sign_certificate(ContextPtr ctx, json::Value payload);

}  // namespace radu::application::charging::handlers::ocpp_v201
