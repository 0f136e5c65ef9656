// BootNotification, Heartbeat and StatusNotification: keep the stored charge point
// current and announce it on the event bus.
#include <algorithm>
#include <utility>

#include "application/charging/handlers/ocpp_v16/dispatch.hpp"
#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
namespace ev = domain::events;

constexpr std::string_view kBootTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_boot_notification";
constexpr std::string_view kHeartbeatTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_heartbeat";
constexpr std::string_view kStatusTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_status_notification";
constexpr std::string_view kBootParseFailed = "Failed to deserialize BootNotificationRequest";
constexpr std::string_view kStatusParseFailed = "Failed to parse StatusNotification";

// By name: the two enumerations order SuspendedEV and SuspendedEVSE differently.
domain::ConnectorStatus to_connector_status(::radu::ocpp_v16::ChargePointStatus s) {
  // The lookup goes through the protocol's own text for the value, so a numeric cast between the
  // two enumerations must not replace it.
  return domain::connector_status_from_name(json::name_of(s));
}
}  // namespace

// The context and the payload are taken by value, so the coroutine frame holds them across each
// co_await; reference parameters could dangle once the caller has moved on. The registration is
// awaited before the event goes out, and its result does not alter the reply: a payload that reads
// is answered Accepted.
boost::asio::awaitable<CallReply> handle_boot_notification(ContextPtr ctx, json::Value payload) {
  auto req = logged_read(json::from_json<::radu::ocpp_v16::BootNotificationRequest>(std::move(payload)), kBootTarget,
                         kBootParseFailed, ctx->charge_point_id);
  // Leaving here means that an unreadable payload registers nothing and publishes no event.
  if (!req) co_return unreadable_payload(req.error());
  log::info(kBootTarget, "BootNotification",
            {{"charge_point_id", ctx->charge_point_id},
             {"vendor", req->charge_point_vendor},
             {"model", req->charge_point_model}});
  services::ChargePointRegistration reg;
  // The id is the one of the connection, as the payload is not asked for one. The request's fields
  // are copied rather than moved, because the event below reads several of them again.
  reg.charge_point_id = ctx->charge_point_id;
  reg.vendor = req->charge_point_vendor;
  reg.model = req->charge_point_model;
  reg.serial_number = req->charge_point_serial_number;
  reg.firmware_version = req->firmware_version;
  reg.iccid = req->iccid;
  reg.imsi = req->imsi;
  reg.meter_type = req->meter_type;
  reg.meter_serial_number = req->meter_serial_number;
  reg.ocpp_version = domain::OcppVersion::V16;
  (void)co_await ctx->service->register_charge_point(std::move(reg));

  // Read once, after the wait for the registration, so the event and the reply carry the same
  // instant and the storage time does not age it.
  const auto now = ctx->now();
  ctx->events->publish(ev::BootNotification{ctx->charge_point_id, req->charge_point_vendor, req->charge_point_model,
                                            req->charge_point_serial_number, req->firmware_version, "1.6", now});
  // Clamped before the cast, since a negative number would wrap to a huge unsigned one: -1 would
  // become 4294967295 seconds, but gives 0 here, while 300 stays 300.
  const auto interval = static_cast<std::uint32_t>(std::max(0, ctx->service->heartbeat_interval_seconds()));
  co_return json::to_json(
      ::radu::ocpp_v16::BootNotificationResponse{now, interval, ::radu::ocpp_v16::RegistrationStatus::Accepted});
}

// The payload has no name because it is not read, so its content cannot make a heartbeat fail.
boost::asio::awaitable<CallReply> handle_heartbeat(ContextPtr ctx, json::Value) {
  log::info(kHeartbeatTarget, "Heartbeat", {{"charge_point_id", ctx->charge_point_id}});
  (void)co_await ctx->service->record_heartbeat(ctx->charge_point_id);
  const auto now = ctx->now();
  ctx->events->publish(ev::HeartbeatReceived{ctx->charge_point_id, now});
  co_return json::to_json(::radu::ocpp_v16::HeartbeatResponse{now});
}

boost::asio::awaitable<CallReply> handle_status_notification(ContextPtr ctx, json::Value payload) {
  auto req = logged_read(read_connector_request<::radu::ocpp_v16::StatusNotificationRequest>(std::move(payload)),
                         kStatusTarget, kStatusParseFailed, ctx->charge_point_id);
  if (!req) co_return unreadable_payload(req.error());
  // The protocol's names serve both the log and the event, while the service gets the status as
  // the domain's value.
  const auto status_name = json::name_of(req->status);
  const auto error_name = json::name_of(req->error_code);
  log::info(kStatusTarget, "StatusNotification",
            {{"charge_point_id", ctx->charge_point_id},
             {"connector_id", req->connector_id},
             {"status", status_name},
             {"error_code", error_name}});
  (void)co_await ctx->service->update_connector_status(
      ctx->charge_point_id, static_cast<std::int32_t>(req->connector_id), to_connector_status(req->status));
  // The station's own timestamp wins, and the server's clock stands in only when the request has
  // none. The event gets its own strings of the two names.
  ctx->events->publish(ev::ConnectorStatusChanged{ctx->charge_point_id, req->connector_id, std::string(status_name),
                                                  std::string(error_name), req->info,
                                                  req->timestamp.value_or(ctx->now())});
  co_return empty_object();
}

}  // namespace radu::application::charging::handlers::ocpp_v16
