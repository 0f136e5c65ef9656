// Central-system calls that control a charge point: "RemoteStartTransaction",
// "RemoteStopTransaction", "Reset", "UnlockConnector", "ChangeAvailability",
// "TriggerMessage" and "ClearCache". The requests are written (json::to_json), the
// replies read (json::from_json, object or array form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ocpp_types/v16/charging_profile.hpp"
#include "ocpp_types/v16/enums.hpp"
#include "shared/json/record.hpp"

namespace radu::ocpp_v16 {

// --- RemoteStartTransaction / RemoteStopTransaction ---------------------------------------

struct RemoteStartTransactionRequest {
  // Unset leaves the key out; a set 0 is written as 0, so the two are different requests.
  std::optional<std::uint32_t> connector_id{};
  std::string id_tag{};
  std::optional<ChargingProfile> charging_profile{};
  // The defaulted comparison goes member by member and needs == on each member type,
  // ChargingProfile included; without it the operator would be deleted.
  friend bool operator==(const RemoteStartTransactionRequest&, const RemoteStartTransactionRequest&) = default;
};
constexpr auto json_describe(json::tag<RemoteStartTransactionRequest>) {
  using T = RemoteStartTransactionRequest;
  // Lists the members in struct order, while the writer puts keys in name order: chargingProfile,
  // connectorId, idTag. With only connector 1 and a tag set, the object has two keys, connectorId
  // first.
  return json::record("RemoteStartTransactionRequest", json::member("connectorId", &T::connector_id),
                      json::member("idTag", &T::id_tag), json::member("chargingProfile", &T::charging_profile));
}

// Value-initialised, status is Accepted (0). A default-constructed reply thus looks like a
// success, so use one only after it has been read.
struct RemoteStartTransactionResponse {
  RemoteStartStopStatus status{};
  friend bool operator==(const RemoteStartTransactionResponse&, const RemoteStartTransactionResponse&) = default;
};
constexpr auto json_describe(json::tag<RemoteStartTransactionResponse>) {
  // With a single member, the array form of this reply is a one-element list: ["Accepted"] gives
  // the same record as {"status":"Accepted"}.
  return json::record("RemoteStartTransactionResponse",
                      json::member("status", &RemoteStartTransactionResponse::status));
}

struct RemoteStopTransactionRequest {
  // Signed, so negative ids can be sent as well. It is not optional: left unset, the request names
  // transaction 0.
  std::int32_t transaction_id{};
  friend bool operator==(const RemoteStopTransactionRequest&, const RemoteStopTransactionRequest&) = default;
};
constexpr auto json_describe(json::tag<RemoteStopTransactionRequest>) {
  return json::record("RemoteStopTransactionRequest",
                      json::member("transactionId", &RemoteStopTransactionRequest::transaction_id));
}

struct RemoteStopTransactionResponse {
  // Shares its enum with the start reply but not its struct, so the two replies stay distinct
  // types.
  RemoteStartStopStatus status{};
  friend bool operator==(const RemoteStopTransactionResponse&, const RemoteStopTransactionResponse&) = default;
};
constexpr auto json_describe(json::tag<RemoteStopTransactionResponse>) {
  return json::record("RemoteStopTransactionResponse", json::member("status", &RemoteStopTransactionResponse::status));
}

// --- Reset ------------------------------------------------------------------------------------------

struct ResetRequest {
  // Left unset, this is written as "Hard", the first enumerator.
  ResetRequestStatus type{};
  friend bool operator==(const ResetRequest&, const ResetRequest&) = default;
};
constexpr auto json_describe(json::tag<ResetRequest>) {
  return json::record("ResetRequest", json::member("type", &ResetRequest::type));
}

struct ResetResponse {
  ResetResponseStatus status{};
  friend bool operator==(const ResetResponse&, const ResetResponse&) = default;
};
constexpr auto json_describe(json::tag<ResetResponse>) {
  return json::record("ResetResponse", json::member("status", &ResetResponse::status));
}

// --- UnlockConnector --------------------------------------------------------------------------------

struct UnlockConnectorRequest {
  // Unsigned here, whereas the reservation and smart charging requests use std::int32_t. Passing a
  // negative number wraps it: -1 becomes 4294967295.
  std::uint32_t connector_id{};
  friend bool operator==(const UnlockConnectorRequest&, const UnlockConnectorRequest&) = default;
};
constexpr auto json_describe(json::tag<UnlockConnectorRequest>) {
  return json::record("UnlockConnectorRequest", json::member("connectorId", &UnlockConnectorRequest::connector_id));
}

struct UnlockConnectorResponse {
  // Holds Unlocked when value-initialised, so a reply object that was never filled claims success.
  UnlockStatus status{};
  friend bool operator==(const UnlockConnectorResponse&, const UnlockConnectorResponse&) = default;
};
constexpr auto json_describe(json::tag<UnlockConnectorResponse>) {
  return json::record("UnlockConnectorResponse", json::member("status", &UnlockConnectorResponse::status));
}

// --- ChangeAvailability -----------------------------------------------------------------------------

struct ChangeAvailabilityRequest {
  // Both members are written whether or not they were set: a default-constructed request goes out
  // as {"connectorId":0,"type":"Inoperative"}.
  std::uint32_t connector_id{};
  AvailabilityType type{};
  friend bool operator==(const ChangeAvailabilityRequest&, const ChangeAvailabilityRequest&) = default;
};
constexpr auto json_describe(json::tag<ChangeAvailabilityRequest>) {
  using T = ChangeAvailabilityRequest;
  return json::record("ChangeAvailabilityRequest", json::member("connectorId", &T::connector_id),
                      json::member("type", &T::type));
}

struct ChangeAvailabilityResponse {
  // Scheduled is a third outcome beside Accepted and Rejected, so a plain yes-or-no test on this
  // status loses one of them.
  AvailabilityStatus status{};
  friend bool operator==(const ChangeAvailabilityResponse&, const ChangeAvailabilityResponse&) = default;
};
constexpr auto json_describe(json::tag<ChangeAvailabilityResponse>) {
  return json::record("ChangeAvailabilityResponse", json::member("status", &ChangeAvailabilityResponse::status));
}

// --- TriggerMessage ---------------------------------------------------------------------------------

struct TriggerMessageRequest {
  MessageTrigger requested_message{};
  // Optional, unlike the connector of ChangeAvailability. For StatusNotification on connector 2
  // the output is {"connectorId":2,"requestedMessage":"StatusNotification"}; without a connector
  // only the second key remains.
  std::optional<std::uint32_t> connector_id{};
  friend bool operator==(const TriggerMessageRequest&, const TriggerMessageRequest&) = default;
};
constexpr auto json_describe(json::tag<TriggerMessageRequest>) {
  using T = TriggerMessageRequest;
  // requestedMessage comes first here although connectorId comes first in the written object,
  // because the writer sorts by name.
  return json::record("TriggerMessageRequest", json::member("requestedMessage", &T::requested_message),
                      json::member("connectorId", &T::connector_id));
}

struct TriggerMessageResponse {
  // Tells whether the trigger was taken up; the record has no place for the triggered message
  // itself.
  TriggerMessageStatus status{};
  friend bool operator==(const TriggerMessageResponse&, const TriggerMessageResponse&) = default;
};
constexpr auto json_describe(json::tag<TriggerMessageResponse>) {
  return json::record("TriggerMessageResponse", json::member("status", &TriggerMessageResponse::status));
}

// --- ClearCache -------------------------------------------------------------------------------------

struct ClearCacheRequest {
  // There are no members to compare, so two requests are always equal.
  friend bool operator==(const ClearCacheRequest&, const ClearCacheRequest&) = default;
};
// A record without members still needs its declaration to be writable; it comes out as {}.
constexpr auto json_describe(json::tag<ClearCacheRequest>) { return json::record("ClearCacheRequest"); }

struct ClearCacheResponse {
  // Has its own enum even though the names equal those of ResetResponseStatus, so the compiler
  // rejects a mix-up of the two.
  ClearCacheStatus status{};
  friend bool operator==(const ClearCacheResponse&, const ClearCacheResponse&) = default;
};
constexpr auto json_describe(json::tag<ClearCacheResponse>) {
  return json::record("ClearCacheResponse", json::member("status", &ClearCacheResponse::status));
}

}  // namespace radu::ocpp_v16
