#pragma once
// What the OCPP 1.6 action handlers add to the handling both versions share
// (core/context.hpp): the reading error of a 1.6 payload and the reading of a
// connector number.
//
// A payload that cannot be read is answered with a CALLERROR and the reader's text:
// "FormationViolation" when it is no JSON object, else "OccurenceConstraintViolation" (a
// required member missing; OCPP-J 1.6 spells it so), "TypeConstraintViolation" (a member
// of the wrong JSON type) or "PropertyConstraintViolation" (a value its type does not
// allow).
//
// Thread safety: constants and pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <expected>

#include "application/charging/handlers/core/context.hpp"
#include "shared/json/error.hpp"
#include "shared/json/record.hpp"
#include "shared/json/value.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

// The handling both versions share (core/), by its names here.
using namespace core::shared_names;

inline constexpr std::string_view kFormationViolation = "FormationViolation";
inline constexpr std::string_view kOccurenceConstraintViolation = "OccurenceConstraintViolation";
inline constexpr std::string_view kTypeConstraintViolation = "TypeConstraintViolation";
inline constexpr std::string_view kPropertyConstraintViolation = "PropertyConstraintViolation";

// Connectors are numbered in 32-bit signed integers everywhere behind the handlers; a
// request whose connectorId is above 2147483647 is unreadable (never wrapped to a
// negative number): this is its reader's error.
inline constexpr std::uint32_t kMaxConnectorId = 2147483647u;
[[nodiscard]] inline json::Error connector_id_out_of_range(std::uint32_t connector_id) {
  return json::Error::invalid_value(json::Value(json::Number(connector_id)), "a connector id of at most 2147483647");
}

// Reads a request that carries a `connector_id`, refusing a number beyond kMaxConnectorId.
template <class Request>
[[nodiscard]] json::Result<Request> read_connector_request(json::Value payload) {
  auto req = json::from_json<Request>(std::move(payload));
  if (req && req->connector_id > kMaxConnectorId) return std::unexpected(connector_id_out_of_range(req->connector_id));
  return req;
}

}  // namespace radu::application::charging::handlers::ocpp_v16
