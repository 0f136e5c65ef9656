#pragma once
// What the OCPP 2.0.1 action handlers add to the handling both versions share
// (core/context.hpp): the reading error of a 2.0.1 payload and the check of an EVSE id.
//
// A payload that cannot be read is answered with a CALLERROR and the reader's error text:
// "FormatViolation" when it is no JSON object, else "OccurrenceConstraintViolation" (a
// required member missing), "TypeConstraintViolation" (a member of the wrong JSON type) or
// "PropertyConstraintViolation" (a value its type does not allow); a station message of the standard that has no handler and whose
// response needs members is answered "NotSupported" "Action is not supported".
//
// Thread safety: constants and pure functions; any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application/charging/handlers/core/context.hpp"
#include "shared/json/error.hpp"
#include "shared/json/value.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

// The handling both versions share (core/), by its names here.
using namespace core::shared_names;

inline constexpr std::string_view kFormatViolation = "FormatViolation";
inline constexpr std::string_view kOccurrenceConstraintViolation = "OccurrenceConstraintViolation";
inline constexpr std::string_view kTypeConstraintViolation = "TypeConstraintViolation";
inline constexpr std::string_view kPropertyConstraintViolation = "PropertyConstraintViolation";
inline constexpr std::string_view kMessageTypeNotSupported = "MessageTypeNotSupported";
inline constexpr std::string_view kUnsupportedStationActionDescription = "Action is not supported";

// An EVSE id is never negative. A station message whose EVSE id is (at `member`, for
// example "evseId" or "evse.id") is unreadable, a value its type does not allow like any
// other number out of range, instead of being turned into an unsigned connector number in the events:
// "evseId -1 is out of range (at least 0)".
[[nodiscard]] inline json::Error evse_id_out_of_range(std::int32_t evse_id, std::string_view member) {
  return json::Error::custom(std::string(member) + " " + std::to_string(evse_id) + " is out of range (at least 0)");
}
// `read` unless the EVSE id that `evse_of` finds in it is negative.
template <class Request, class EvseOf>
[[nodiscard]] json::Result<Request> refuse_negative_evse(json::Result<Request> read, EvseOf evse_of,
                                                         std::string_view member) {
  if (read) {
    const std::optional<std::int32_t> evse = evse_of(*read);
    if (evse && *evse < 0) return std::unexpected(evse_id_out_of_range(*evse, member));
  }
  return read;
}

}  // namespace radu::application::charging::handlers::ocpp_v201
