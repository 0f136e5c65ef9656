#include "application/charging/handlers/ocpp_v16/dispatch.hpp"

#include <array>
#include <utility>

#include "ocpp_types/v16/action_set.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
using Handler = boost::asio::awaitable<CallReply> (*)(ContextPtr, json::Value);
struct Route {
  std::string_view action;
  Handler handler;
};
constexpr std::array<Route, 11> kRoutes{{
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
}};
}  // namespace

boost::asio::awaitable<CallReply> dispatch_ocpp16_call(ContextPtr ctx, std::string action, json::Value payload) {
  for (const auto& route : kRoutes) {
    if (route.action == action) co_return co_await route.handler(std::move(ctx), std::move(payload));
  }
  if (::radu::ocpp_v16::is_radu_initiated_action_v16(action)) {
    log::warn(kDispatchTarget, kLogCentralSystemAction,
              {{"charge_point_id", ctx->charge_point_id}, {"action", action}});
    co_return CallErrorReply{std::string(kNotSupported), std::string(kCentralSystemActionDescription)};
  }
  log::error(kDispatchTarget, kLogUnknownAction, {{"charge_point_id", ctx->charge_point_id}, {"action", action}});
  co_return CallErrorReply{std::string(kNotImplemented), std::string(kUnknownActionDescription)};
}

}  // namespace radu::application::charging::handlers::ocpp_v16
