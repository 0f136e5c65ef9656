// BootNotification, Heartbeat, StatusNotification, Authorize, DataTransfer and the
// firmware and security notifications.
#include <algorithm>
#include <limits>
#include <string>

#include "application/charging/handlers/core/transaction_stops.hpp"
#include "application/charging/handlers/ocpp_v201/dispatch.hpp"
#include "domain/events/types.hpp"
#include "ocpp_types/v201/station_messages.hpp"
#include "shared/json/record.hpp"
#include "shared/log/log.hpp"
#include "shared/time/format.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

namespace {
namespace ev = domain::events;
namespace v201 = ::radu::ocpp_v201;

// The version as text for the published boot event; the stored registration takes the enum value
// instead.
constexpr std::string_view kOcppVersionText = "2.0.1";

// Maps the five connector states of 2.0.1 to the domain's states for storage. The published event
// does not use this mapping and keeps the station's own status name.
domain::ConnectorStatus stored_status(v201::ConnectorStatusEnumType s) {
  using In = v201::ConnectorStatusEnumType;
  using Out = domain::ConnectorStatus;
  switch (s) {
    case In::Available: return Out::Available;
    // 2.0.1 says only that the connector is in use, not whether energy flows, so each occupied
    // connector is stored as Charging while the event still says "Occupied".
    case In::Occupied: return Out::Charging;
    case In::Reserved: return Out::Reserved;
    case In::Unavailable: return Out::Unavailable;
    case In::Faulted: return Out::Faulted;
  }
  // Reached only by a value outside the enumerators above, which is then stored as not usable. A
  // new enumerator needs its own case, or it ends here.
  return Out::Unavailable;
}

// Keeps an absent text apart from an empty one in the log: an empty string gives Some("") and a
// missing one None.
std::string debug_opt(const std::optional<std::string>& v) { return v ? "Some(\"" + *v + "\")" : "None"; }
}  // namespace

// Shared with the Started event of a transaction, so that a tag gets the same status in both
// replies.
v201::AuthorizationStatusEnumType authorization_status(const std::optional<std::string>& text) {
  return tag_reply_status<v201::AuthorizationStatusEnumType>(text);
}

// Fills in a missing reason, reads the request, registers the station, announces the boot and
// answers Accepted with the server's time and the heartbeat interval.
boost::asio::awaitable<CallReply> handle_boot_notification(ContextPtr ctx, json::Value payload) {
  // The default has to go in before the payload is moved into the reader. A reason that is
  // present, even an unknown one, is left for the reader to judge, and so is a payload that is not
  // an object.
  if (auto* obj = payload.if_object(); obj && !obj->find("reason")) {
    obj->insert_or_assign("reason", json::Value("PowerUp"));
  }
  auto req = read_or_log<v201::BootNotificationRequest>(*ctx, "V201: Failed to deserialize BootNotificationRequest",
                                                        std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  const auto& station = req->charging_station;
  log::info(kDispatchTarget, "V201 BootNotification",
            {{"charge_point_id", ctx->charge_point_id},
             {"vendor", station.vendor_name},
             {"model", station.model},
             {"reason", json::name_of(req->reason)}});
  services::ChargePointRegistration reg;
  reg.charge_point_id = ctx->charge_point_id;
  reg.vendor = station.vendor_name;
  reg.model = station.model;
  reg.serial_number = station.serial_number;
  reg.firmware_version = station.firmware_version;
  // The SIM identifiers exist only with a modem; without one both keep their default.
  if (station.modem) {
    reg.iccid = station.modem->iccid;
    reg.imsi = station.modem->imsi;
  }
  // The registration is awaited before the boot is announced, but its result is not looked at: the
  // event and the Accepted answer follow either way.
  reg.ocpp_version = domain::OcppVersion::V201;
  (void)co_await ctx->service->register_charge_point(std::move(reg));
  ctx->events->publish(ev::BootNotification{ctx->charge_point_id, station.vendor_name, station.model,
                                            station.serial_number, station.firmware_version,
                                            std::string(kOcppVersionText), ctx->now()});
  // The interval below is held to the range 0 to 65535 before the cast: a setting of 70000 seconds
  // is told as 65535, where the cast alone would give 4464, and a negative one as 0.
  v201::BootNotificationResponse reply;
  reply.current_time = ctx->now();
  // The 2.0.1 record holds the interval in 16 bits: a longer setting is told as the
  // longest interval it can carry.
  reply.interval = static_cast<std::uint16_t>(std::clamp<std::int32_t>(ctx->service->heartbeat_interval_seconds(), 0,
                                                                       std::numeric_limits<std::uint16_t>::max()));
  reply.status = v201::RegistrationStatusEnumType::Accepted;
  co_return json::to_json(reply, json::Order::Declaration);
}

// The payload is not read, so this handler has no answer for an unreadable one. The heartbeat is
// recorded first, then announced, then answered with the server's time.
boost::asio::awaitable<CallReply> handle_heartbeat(ContextPtr ctx, json::Value) {
  log::info(kDispatchTarget, "V201 Heartbeat", {{"charge_point_id", ctx->charge_point_id}});
  (void)co_await ctx->service->record_heartbeat(ctx->charge_point_id);
  // The clock is read here and again for the reply, so the two times may differ slightly.
  ctx->events->publish(ev::HeartbeatReceived{ctx->charge_point_id, ctx->now()});
  co_return json::to_json(v201::HeartbeatResponse{ctx->now()}, json::Order::Declaration);
}

// Stores the mapped status and publishes the original one. Both are filed under the EVSE id; the
// connector id is only logged.
boost::asio::awaitable<CallReply> handle_status_notification(ContextPtr ctx, json::Value payload) {
  // The EVSE check sits between reading and logging, so a refused id takes the same log line and
  // the same answer as a payload that cannot be read. It matters for the unsigned cast below,
  // where -1 would become 4294967295.
  auto req =
      logged_read(refuse_negative_evse(
                      json::from_json<v201::StatusNotificationRequest>(std::move(payload)),
                      [](const v201::StatusNotificationRequest& r) { return std::optional(r.evse_id); }, "evseId"),
                  kDispatchTarget, "V201: Failed to parse StatusNotification", ctx->charge_point_id);
  if (!req) co_return unreadable_payload(req.error());
  log::info(kDispatchTarget, "V201 StatusNotification",
            {{"charge_point_id", ctx->charge_point_id},
             {"evse_id", req->evse_id},
             {"connector_id", req->connector_id},
             {"status", json::name_of(req->connector_status)}});
  (void)co_await ctx->service->update_connector_status(ctx->charge_point_id, req->evse_id,
                                                       stored_status(req->connector_status));
  // Carries the station's timestamp for the change, not the time at which the message arrived.
  ctx->events->publish(ev::ConnectorStatusChanged{ctx->charge_point_id, static_cast<std::uint32_t>(req->evse_id),
                                                  std::string(json::name_of(req->connector_status)), std::nullopt,
                                                  std::nullopt, req->timestamp});
  co_return empty_object();
}

// Looks the token up in the stored tags, announces the resulting status and answers with it. The
// token type is logged but plays no part in the look-up.
boost::asio::awaitable<CallReply> handle_authorize(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<v201::AuthorizeRequest>(*ctx, "V201: Failed to parse Authorize", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  const std::string& token = req->id_token.id_token;
  log::info(kDispatchTarget, "V201 Authorize",
            {{"charge_point_id", ctx->charge_point_id},
             {"id_token", token},
             {"token_type", json::name_of(req->id_token.type)}});
  auto found = co_await ctx->repositories->id_tags()->authorize(token);
  // A status that the storage could not read is no status: the station asks again.
  if (!found && found.error().is_database_error()) {
    log::error(kDispatchTarget, "V201: Failed to look up id_token for Authorize",
               {{"charge_point_id", ctx->charge_point_id}, {"error", found.error().to_string()}});
    // Returns before the publish below, so no authorization result is announced that the storage
    // did not decide.
    co_return core::tag_not_read(kDispatchTarget, "V201: ", {{"charge_point_id", ctx->charge_point_id}});
  }
  // Only errors that are not storage failures get this far. They are passed on as an absent
  // status, just like a look-up that succeeded without finding one.
  const auto status = authorization_status(found ? *found : std::nullopt);
  ctx->events->publish(
      ev::AuthorizationResult{ctx->charge_point_id, token, std::string(json::name_of(status)), ctx->now()});
  v201::AuthorizeResponse reply;
  reply.id_token_info.status = status;
  co_return json::to_json(reply, json::Order::Declaration);
}

// Answers Accepted whatever the vendor and message id are. Those two ids are logged and nothing
// else of the request is used.
boost::asio::awaitable<CallReply> handle_data_transfer(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<v201::DataTransferRequest>(*ctx, "V201: Failed to parse DataTransfer", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  log::info(kDispatchTarget, "V201 DataTransfer",
            {{"charge_point_id", ctx->charge_point_id},
             {"vendor_id", req->vendor_id},
             {"message_id", debug_opt(req->message_id)}});
  v201::DataTransferResponse reply;
  reply.status = v201::DataTransferStatusEnumType::Accepted;
  co_return json::to_json(reply, json::Order::Declaration);
}

// Log only: the reported status is neither stored nor published, and the answer is empty.
boost::asio::awaitable<CallReply> handle_firmware_status_notification(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<v201::FirmwareStatusNotificationRequest>(
      *ctx, "V201: Failed to parse FirmwareStatusNotification", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  // The id is optional, so it is logged as text: 7 becomes Some(7), a missing one None.
  const std::string request_id = req->request_id ? "Some(" + std::to_string(*req->request_id) + ")" : "None";
  log::info(
      kDispatchTarget, "V201 FirmwareStatusNotification",
      {{"charge_point_id", ctx->charge_point_id}, {"status", json::name_of(req->status)}, {"request_id", request_id}});
  co_return empty_object();
}

// Log only, like the firmware status; the time logged is the one the station gave for the event.
boost::asio::awaitable<CallReply> handle_security_event_notification(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<v201::SecurityEventNotificationRequest>(
      *ctx, "V201: Failed to parse SecurityEventNotification", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  const std::string timestamp = time::format_ocpp201(req->timestamp);
  log::info(kDispatchTarget, "V201 SecurityEventNotification",
            {{"charge_point_id", ctx->charge_point_id},
             {"event_type", req->type},
             {"timestamp", timestamp},
             {"tech_info", debug_opt(req->tech_info)}});
  co_return empty_object();
}

// No certificate is signed here: the request is refused, which the station may retry later.
boost::asio::awaitable<CallReply> handle_sign_certificate(ContextPtr ctx, json::Value payload) {
  auto req =
      read_or_log<v201::SignCertificateRequest>(*ctx, "V201: Failed to parse SignCertificate", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  // Only the size of the signing request is logged, not its content.
  log::info(kDispatchTarget, kLogSignCertificateRejected,
            {{"charge_point_id", ctx->charge_point_id}, {"csr_bytes", req->csr.size()}});
  co_return json::to_json(v201::SignCertificateResponse{v201::GenericStatusEnumType::Rejected},
                          json::Order::Declaration);
}

}  // namespace radu::application::charging::handlers::ocpp_v201
