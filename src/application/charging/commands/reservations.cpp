// The dispatcher methods of ReserveNow and CancelReservation, with the request and reply
// of each OCPP version.
#include "application/charging/commands/dispatcher.hpp"
#include "ocpp_types/v16/v16.hpp"
#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands {

using boost::asio::awaitable;

// Both versions are given the reservation id, the expiry and the id tag; the parent id tag goes
// into the 1.6 request only. The name of the reply's status is returned whichever it is, so a
// station that turns the reservation down gives a value here, not an error.
awaitable<CommandResult<std::string>> CommandDispatcher::reserve_now(std::string cp, std::int32_t connector_id,
                                                                     time::UtcDateTime expiry, std::string id_tag,
                                                                     std::optional<std::string> parent_id_tag,
                                                                     std::int32_t reservation_id) {
  // The captures refer to this coroutine's parameters, which stay alive because `run` is awaited
  // below.
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) {
      log::info(kV16LogTarget, "v1.6 ReserveNow",
                {{"charge_point_id", cp},
                 {"reservation_id", reservation_id},
                 {"connector_id", connector_id},
                 {"id_tag", id_tag}});
      // The initialisers are positional and must follow the member order of the record. The
      // connector and reservation numbers are both std::int32_t here, so the compiler may not
      // catch a swap.
      ocpp_v16::ReserveNowRequest request{connector_id, expiry, id_tag, parent_id_tag, reservation_id};
      auto reply = co_await call_station<ocpp_v16::ReserveNowResponse>(*sender_, cp, "ReserveNow", request);
      if (!reply) co_return std::unexpected(std::move(reply.error()));
      co_return std::string(json::name_of(reply->status));
    }
    std::optional<std::int32_t> evse_id;
    // Only a positive number names an EVSE: 2 is sent as EVSE 2, while 0 or a negative number
    // leaves the EVSE out. The 1.6 branch sends the number as given.
    if (connector_id > 0) evse_id = connector_id;
    if (evse_id) {
      log::info(
          kV201LogTarget, "v2.0.1 ReserveNow",
          {{"charge_point_id", cp}, {"reservation_id", reservation_id}, {"evse_id", *evse_id}, {"id_tag", id_tag}});
    } else {
      // Logs the text None where the other branch logs the number, so the field is present in both
      // cases.
      log::info(kV201LogTarget, "v2.0.1 ReserveNow",
                {{"charge_point_id", cp}, {"reservation_id", reservation_id}, {"evse_id", "None"}, {"id_tag", id_tag}});
    }
    ocpp_v201::ReserveNowRequest request;
    request.id = reservation_id;
    request.expiry_date_time = expiry;
    request.evse_id = evse_id;
    request.id_token.id_token = id_tag;
    request.id_token.type = ocpp_v201::IdTokenEnumType::Central;
    auto reply = co_await call_station<ocpp_v201::ReserveNowResponse>(*sender_, cp, "ReserveNow", request);
    // A failed call ends here with its own error; `reply` may be dereferenced only after this
    // check.
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return std::string(json::name_of(reply->status));
  };
  co_return co_await run<std::string>(cp, methods::reserve_now, std::move(body));
}

// The reservation id is all that the request carries in either version, so the branches differ
// only in their record types and log lines.
awaitable<CommandResult<std::string>> CommandDispatcher::cancel_reservation(std::string cp,
                                                                            std::int32_t reservation_id) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) {
      log::info(kV16LogTarget, "v1.6 CancelReservation", {{"charge_point_id", cp}, {"reservation_id", reservation_id}});
      auto reply = co_await call_station<ocpp_v16::CancelReservationResponse>(
          *sender_, cp, "CancelReservation", ocpp_v16::CancelReservationRequest{reservation_id});
      if (!reply) co_return std::unexpected(std::move(reply.error()));
      co_return std::string(json::name_of(reply->status));
    }
    log::info(kV201LogTarget, "v2.0.1 CancelReservation",
              {{"charge_point_id", cp}, {"reservation_id", reservation_id}});
    auto reply = co_await call_station<ocpp_v201::CancelReservationResponse>(
        *sender_, cp, "CancelReservation", ocpp_v201::CancelReservationRequest{reservation_id});
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return std::string(json::name_of(reply->status));
  };
  // `cp` is also read inside the body, so it is not moved into `run`.
  co_return co_await run<std::string>(cp, methods::cancel_reservation, std::move(body));
}

}  // namespace radu::application::charging::commands
