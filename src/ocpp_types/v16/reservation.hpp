// Reservations: "ReserveNow" and "CancelReservation". The requests are written, the
// replies read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ocpp_types/v16/enums.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::ocpp_v16 {

// Only the parent tag may be absent. The other members are written even when left at their
// defaults, so the caller has to fill in all four.
struct ReserveNowRequest {
  std::int32_t connector_id{};  // as the operator gave it (0: any connector)
  time::UtcDateTime expiry_date{};
  std::string id_tag{};
  std::optional<std::string> parent_id_tag{};
  // The same signed type as in CancelReservationRequest, so the id used here can be passed there
  // later without conversion.
  std::int32_t reservation_id{};
  friend bool operator==(const ReserveNowRequest&, const ReserveNowRequest&) = default;
};
constexpr auto json_describe(json::tag<ReserveNowRequest>) {
  using T = ReserveNowRequest;
  // json::DateTime16 selects the 1.6 date-time form for expiryDate; the neighbouring members use
  // the default for their type. The declaration order here happens to be name order too, so the
  // written keys follow it.
  return json::record("ReserveNowRequest", json::member("connectorId", &T::connector_id),
                      json::member<json::DateTime16>("expiryDate", &T::expiry_date), json::member("idTag", &T::id_tag),
                      json::member("parentIdTag", &T::parent_id_tag),
                      json::member("reservationId", &T::reservation_id));
}

struct ReserveNowResponse {
  // Has five outcomes; Faulted, Occupied and Unavailable are refusals besides Rejected, so test
  // for Accepted rather than against Rejected.
  ReservationStatus status{};
  friend bool operator==(const ReserveNowResponse&, const ReserveNowResponse&) = default;
};
constexpr auto json_describe(json::tag<ReserveNowResponse>) {
  return json::record("ReserveNowResponse", json::member("status", &ReserveNowResponse::status));
}

// Identifies the reservation by its id alone; connector and tag are not repeated.
struct CancelReservationRequest {
  std::int32_t reservation_id{};
  friend bool operator==(const CancelReservationRequest&, const CancelReservationRequest&) = default;
};
constexpr auto json_describe(json::tag<CancelReservationRequest>) {
  return json::record("CancelReservationRequest",
                      json::member("reservationId", &CancelReservationRequest::reservation_id));
}

struct CancelReservationResponse {
  // Narrower than the ReserveNow status: "Occupied" is not a known name here and ends in the
  // unknown-variant error.
  CancelReservationStatus status{};
  friend bool operator==(const CancelReservationResponse&, const CancelReservationResponse&) = default;
};
constexpr auto json_describe(json::tag<CancelReservationResponse>) {
  return json::record("CancelReservationResponse", json::member("status", &CancelReservationResponse::status));
}

}  // namespace radu::ocpp_v16
