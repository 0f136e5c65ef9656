/*
 * Defines what the reservation routes read and write: one request record and three answer records.
 * Each has a json_describe table beside it that gives the JSON names and says how a missing or
 * absent member is treated, so struct and table must change together. The openapi_facts overloads,
 * chosen by the same tag types, add what the tables cannot express. Dates and statuses are plain
 * strings here, so these types check neither their form nor their values.
 */
#pragma once
// The records of the reservation routes (times of ReservationDto are date-time texts,
// +00:00, filled by the endpoint).

#include <cstdint>
#include <optional>
#include <string>

#include "shared/json/record.hpp"

namespace radu::http::openapi {
// Declared without its members, which suffices for the return types below; a caller of
// openapi_facts needs the definition.
struct RecordFacts;
}

namespace radu::http::modules::reservations {

struct CreateReservationRequest {
  std::string charge_point_id;
  // May be left out of the body: default_if_missing then keeps the 0 set here. A body with just
  // the charge point, tag and expiry thus reads as connector 0.
  std::int32_t connector_id = 0;
  std::string id_tag;
  std::optional<std::string> parent_id_tag;
  // Taken as the client wrote it; being read into this record does not show that it is a valid
  // date.
  std::string expiry_date;
};
constexpr auto json_describe(json::tag<CreateReservationRequest>) {
  using T = CreateReservationRequest;
  // The optional parent tag has no null_if_absent, unlike in the answers: that option concerns
  // writing, and this record is a request.
  return json::record("CreateReservationRequest", json::member("charge_point_id", &T::charge_point_id),
                      json::member("connector_id", &T::connector_id, json::default_if_missing),
                      json::member("id_tag", &T::id_tag), json::member("parent_id_tag", &T::parent_id_tag),
                      json::member("expiry_date", &T::expiry_date));
}

struct ReservationDto {
  std::int32_t id = 0;
  std::string charge_point_id;
  std::int32_t connector_id = 0;
  std::string id_tag;
  // Written as null when the reservation has no parent tag, so the key stays in the answer.
  std::optional<std::string> parent_id_tag;
  std::string expiry_date;
  std::string status;
  std::string created_at;
};
constexpr auto json_describe(json::tag<ReservationDto>) {
  using T = ReservationDto;
  return json::record("ReservationDto", json::member("id", &T::id),
                      json::member("charge_point_id", &T::charge_point_id),
                      json::member("connector_id", &T::connector_id), json::member("id_tag", &T::id_tag),
                      json::member("parent_id_tag", &T::parent_id_tag, json::null_if_absent),
                      json::member("expiry_date", &T::expiry_date), json::member("status", &T::status),
                      json::member("created_at", &T::created_at));
}

// The answer to a creation carries the new id beside the outcome, with a message that is null when
// there is nothing to add.
struct CreateReservationResponse {
  std::int32_t reservation_id = 0;
  std::string status;
  std::optional<std::string> message;
};
constexpr auto json_describe(json::tag<CreateReservationResponse>) {
  using T = CreateReservationResponse;
  return json::record("CreateReservationResponse", json::member("reservation_id", &T::reservation_id),
                      json::member("status", &T::status), json::member("message", &T::message, json::null_if_absent));
}

// Has the same outcome members as the creation answer but no id.
struct CancelReservationResponse {
  std::string status;
  std::optional<std::string> message;
};
constexpr auto json_describe(json::tag<CancelReservationResponse>) {
  using T = CancelReservationResponse;
  return json::record("CancelReservationResponse", json::member("status", &T::status),
                      json::member("message", &T::message, json::null_if_absent));
}

// What the API document says of these records beyond their member tables
// (dto_openapi.cpp).
http::openapi::RecordFacts openapi_facts(json::tag<CreateReservationRequest>);
http::openapi::RecordFacts openapi_facts(json::tag<ReservationDto>);
http::openapi::RecordFacts openapi_facts(json::tag<CreateReservationResponse>);
http::openapi::RecordFacts openapi_facts(json::tag<CancelReservationResponse>);

}  // namespace radu::http::modules::reservations
