// OCPP 2.0.1 boot, authorisation, status, security, firmware and data-transfer calls of a
// station, with the replies the central system writes to them (and to Heartbeat).
// DataTransferRequest also goes the other way: the central system sends it too.
// Records are plain values; their readers and writers keep no state (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v201/identity.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/json/value.hpp"

namespace radu::ocpp_v201 {

// Gives the station's calls and their replies as structs, and ties each to JSON through a
// json_describe overload beside it. The overload takes a json::tag of the struct, so
// argument-dependent lookup can find it from the json namespace, and returns a table pairing wire
// names with member pointers. The RecordInfo instantiations at the end turn these tables into
// readers and writers. A field added to a struct but not to its table still counts in ==, yet does
// not reach the JSON.
struct AuthorizeRequest {
  std::optional<std::string> certificate{};
  IdTokenType id_token{};
  // Absent and present-but-empty are two different values here: nullopt does not equal an optional
  // holding an empty vector, so code that builds or compares requests must pick one on purpose.
  std::optional<std::vector<OCSPRequestDataType>> iso15118_certificate_hash_data{};
  friend bool operator==(const AuthorizeRequest&, const AuthorizeRequest&) = default;
};
constexpr auto json_describe(json::tag<AuthorizeRequest>) {
  using T = AuthorizeRequest;
  // The strings are the exact JSON names, while the C++ fields are in snake case, so id_token
  // travels as idToken. A misspelt string still compiles and shows up as a member that the other
  // side does not recognise.
  return json::record("AuthorizeRequest", json::member("certificate", &T::certificate),
                      json::member("idToken", &T::id_token),
                      json::member("iso15118CertificateHashData", &T::iso15118_certificate_hash_data));
}

struct AuthorizeResponse {
  // Separate from the verdict on the token, which is in id_token_info. Absent means that the reply
  // says nothing about a certificate, which is not the same as a rejected one.
  std::optional<AuthorizeCertificateStatusEnumType> certificate_status{};
  IdTokenInfoType id_token_info{};
  friend bool operator==(const AuthorizeResponse&, const AuthorizeResponse&) = default;
};
constexpr auto json_describe(json::tag<AuthorizeResponse>) {
  using T = AuthorizeResponse;
  return json::record("AuthorizeResponse", json::member("certificateStatus", &T::certificate_status),
                      json::member("idTokenInfo", &T::id_token_info));
}

struct BootNotificationRequest {
  BootReasonEnumType reason{};
  ChargingStationType charging_station{};
  friend bool operator==(const BootNotificationRequest&, const BootNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<BootNotificationRequest>) {
  using T = BootNotificationRequest;
  return json::record("BootNotificationRequest", json::member("reason", &T::reason),
                      json::member("chargingStation", &T::charging_station));
}

struct BootNotificationResponse {
  // Unlike its neighbours this has no initializer, so what a default-made record holds, or whether
  // one can be made at all, depends on UtcDateTime's own constructors. Set it explicitly when
  // building a reply.
  time::UtcDateTime current_time;
  // Counted in seconds in OCPP. Sixteen unsigned bits hold 0 to 65535, a little over 18 hours; a
  // full day, 86400, does not fit, so narrow from a wider setting with care.
  std::uint16_t interval{};
  // Not optional, so there is no unset state: a reply built without assigning it carries the
  // type's default value as if it had been chosen.
  RegistrationStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const BootNotificationResponse&, const BootNotificationResponse&) = default;
};
constexpr auto json_describe(json::tag<BootNotificationResponse>) {
  using T = BootNotificationResponse;
  // The DateTime201 argument names the JSON form for the time. Members without such an argument
  // leave the form to their field type.
  return json::record("BootNotificationResponse", json::member<json::DateTime201>("currentTime", &T::current_time),
                      json::member("interval", &T::interval), json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// "data" is any JSON value, both ways (null reads as absent).
struct DataTransferRequest {
  std::optional<std::string> message_id{};
  // An optional holding a JSON null is not equal to an empty optional, although reading a null
  // gives the empty one. Leave it empty to mean no data, or a record will not compare equal after
  // a round trip.
  std::optional<json::Value> data{};
  // Required, though declared after the optional members. Brace initialisation without field names
  // follows this declaration order, so the vendor comes third.
  std::string vendor_id{};
  friend bool operator==(const DataTransferRequest&, const DataTransferRequest&) = default;
};
constexpr auto json_describe(json::tag<DataTransferRequest>) {
  using T = DataTransferRequest;
  return json::record("DataTransferRequest", json::member("messageId", &T::message_id), json::member("data", &T::data),
                      json::member("vendorId", &T::vendor_id));
}

// "data" is any JSON value (null reads as absent).
struct DataTransferResponse {
  DataTransferStatusEnumType status{};
  std::optional<json::Value> data{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const DataTransferResponse&, const DataTransferResponse&) = default;
};
constexpr auto json_describe(json::tag<DataTransferResponse>) {
  using T = DataTransferResponse;
  return json::record("DataTransferResponse", json::member("status", &T::status), json::member("data", &T::data),
                      json::member("statusInfo", &T::status_info));
}

struct FirmwareStatusNotificationRequest {
  FirmwareStatusEnumType status{};
  // An update id of 0 and no id at all are distinct: optional(0) does not equal nullopt. Test
  // has_value() before using the number.
  std::optional<std::int32_t> request_id{};
  friend bool operator==(const FirmwareStatusNotificationRequest&, const FirmwareStatusNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<FirmwareStatusNotificationRequest>) {
  using T = FirmwareStatusNotificationRequest;
  return json::record("FirmwareStatusNotificationRequest", json::member("status", &T::status),
                      json::member("requestId", &T::request_id));
}

struct FirmwareStatusNotificationResponse {
  // With no fields to compare, two of these replies are equal whatever the call they answer.
  friend bool operator==(const FirmwareStatusNotificationResponse&,
                         const FirmwareStatusNotificationResponse&) = default;
};
constexpr auto json_describe(json::tag<FirmwareStatusNotificationResponse>) {
  // The empty table is still needed, as RecordInfo is instantiated for this type as for the
  // others. Members that arrive in such a reply are unknown to it and skipped.
  return json::record("FirmwareStatusNotificationResponse");
}

struct HeartbeatResponse {
  time::UtcDateTime current_time;
  friend bool operator==(const HeartbeatResponse&, const HeartbeatResponse&) = default;
};
constexpr auto json_describe(json::tag<HeartbeatResponse>) {
  using T = HeartbeatResponse;
  return json::record("HeartbeatResponse", json::member<json::DateTime201>("currentTime", &T::current_time));
}

struct SecurityEventNotificationRequest {
  // Free text, not an enum, so a station can report event names of its own. Code that branches on
  // it needs a path for names it does not know.
  std::string type{};
  time::UtcDateTime timestamp;
  std::optional<std::string> tech_info{};
  friend bool operator==(const SecurityEventNotificationRequest&, const SecurityEventNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<SecurityEventNotificationRequest>) {
  using T = SecurityEventNotificationRequest;
  return json::record("SecurityEventNotificationRequest", json::member("type", &T::type),
                      json::member<json::DateTime201>("timestamp", &T::timestamp),
                      json::member("techInfo", &T::tech_info));
}

struct SecurityEventNotificationResponse {
  friend bool operator==(const SecurityEventNotificationResponse&, const SecurityEventNotificationResponse&) = default;
};
constexpr auto json_describe(json::tag<SecurityEventNotificationResponse>) {
  return json::record("SecurityEventNotificationResponse");
}

// certificateType is skipped as any other member the record does not have: the answer
// does not depend on it.
struct SignCertificateRequest {
  // The signing request itself, as text. The struct does not check its form; that is left to the
  // code that uses it.
  std::string csr{};
  friend bool operator==(const SignCertificateRequest&, const SignCertificateRequest&) = default;
};
constexpr auto json_describe(json::tag<SignCertificateRequest>) {
  return json::record("SignCertificateRequest", json::member("csr", &SignCertificateRequest::csr));
}

struct SignCertificateResponse {
  // Says whether the request was taken on, not that a certificate exists: in OCPP the signed
  // certificate follows in a separate CertificateSigned call.
  GenericStatusEnumType status{};
  friend bool operator==(const SignCertificateResponse&, const SignCertificateResponse&) = default;
};
constexpr auto json_describe(json::tag<SignCertificateResponse>) {
  return json::record("SignCertificateResponse", json::member("status", &SignCertificateResponse::status));
}

struct StatusNotificationRequest {
  time::UtcDateTime timestamp;
  ConnectorStatusEnumType connector_status{};
  // This and connector_id have the same type, so swapping them in an unnamed brace initialiser
  // compiles. With EVSE 2 and connector 1, the order after the status is 2, 1.
  std::int32_t evse_id{};
  std::int32_t connector_id{};
  friend bool operator==(const StatusNotificationRequest&, const StatusNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<StatusNotificationRequest>) {
  using T = StatusNotificationRequest;
  return json::record("StatusNotificationRequest", json::member<json::DateTime201>("timestamp", &T::timestamp),
                      json::member("connectorStatus", &T::connector_status), json::member("evseId", &T::evse_id),
                      json::member("connectorId", &T::connector_id));
}

struct StatusNotificationResponse {
  friend bool operator==(const StatusNotificationResponse&, const StatusNotificationResponse&) = default;
};
constexpr auto json_describe(json::tag<StatusNotificationResponse>) {
  return json::record("StatusNotificationResponse");
}

}  // namespace radu::ocpp_v201

// Readers and writers compiled once, in station_messages.cpp.
namespace radu::json {
// These stop each includer from instantiating the same code again. They stand after the
// json_describe overloads, so the tables are already declared, and the list has to match the
// definitions in the source file.
extern template struct RecordInfo<ocpp_v201::AuthorizeRequest>;
extern template struct RecordInfo<ocpp_v201::AuthorizeResponse>;
extern template struct RecordInfo<ocpp_v201::BootNotificationRequest>;
extern template struct RecordInfo<ocpp_v201::BootNotificationResponse>;
extern template struct RecordInfo<ocpp_v201::DataTransferRequest>;
extern template struct RecordInfo<ocpp_v201::DataTransferResponse>;
extern template struct RecordInfo<ocpp_v201::FirmwareStatusNotificationRequest>;
extern template struct RecordInfo<ocpp_v201::FirmwareStatusNotificationResponse>;
extern template struct RecordInfo<ocpp_v201::HeartbeatResponse>;
extern template struct RecordInfo<ocpp_v201::SecurityEventNotificationRequest>;
extern template struct RecordInfo<ocpp_v201::SecurityEventNotificationResponse>;
extern template struct RecordInfo<ocpp_v201::SignCertificateRequest>;
extern template struct RecordInfo<ocpp_v201::SignCertificateResponse>;
extern template struct RecordInfo<ocpp_v201::StatusNotificationRequest>;
extern template struct RecordInfo<ocpp_v201::StatusNotificationResponse>;
}  // namespace radu::json
