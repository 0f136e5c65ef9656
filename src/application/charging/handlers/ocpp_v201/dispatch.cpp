#include "application/charging/handlers/ocpp_v201/dispatch.hpp"

#include <array>

#include "ocpp_types/v201/actions.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

namespace {
using Handler = boost::asio::awaitable<CallReply> (*)(StatePtr, json::Value);
struct Route {
  std::string_view action;
  Handler handler;
};
constexpr std::array<Route, 13> kRoutes{{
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
}};
}  // namespace

boost::asio::awaitable<CallReply> dispatch_ocpp201_call(StatePtr state, std::string action, json::Value payload) {
  for (const auto& route : kRoutes) {
    if (route.action == action) co_return co_await route.handler(std::move(state), std::move(payload));
  }
  if (::radu::ocpp_v201::is_radu_initiated_action_v201(action)) {
    log::warn(kDispatchTarget, kLogCentralSystemAction,
              {{"charge_point_id", state->charge_point_id}, {"action", action}});
    co_return CallErrorReply{std::string(kNotSupported), std::string(kCentralSystemActionDescription)};
  }
  log::error(kDispatchTarget, kLogUnknownAction, {{"charge_point_id", state->charge_point_id}, {"action", action}});
  // A station message of the standard without a handler here: acknowledged when its
  // response requires nothing (a station may retry a refused one for ever), refused as
  // not supported when an empty response would be invalid. Its payload is not read.
  if (const auto* standard = ::radu::ocpp_v201::find_station_action_v201(action)) {
    if (!standard->reply_has_required_members) co_return empty_object();
    co_return CallErrorReply{std::string(kNotSupported), std::string(kUnsupportedStationActionDescription)};
  }
  co_return CallErrorReply{std::string(kNotImplemented), std::string(kUnknownActionDescription)};
}

}  // namespace radu::application::charging::handlers::ocpp_v201
