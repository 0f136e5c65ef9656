// OCPP 2.0.1 identity, device and status datatypes, and the authorisation verdict the
// central system writes: the ID token with its additional info, OCSP request data, the
// device-model addresses (EVSE, component, variable), status details, the station
// description with its modem, message content, IdTokenInfoType and the local-list entry.
// Each record reads in object and array form and writes (json::to_json / to_text).
// Records are plain values; their readers and writers keep no state (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v201/enums.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::ocpp_v201 {

// Declares value structs for identity, device and status data, each paired with a constexpr
// json_describe overload that ties JSON keys to member pointers. The json::tag parameter carries
// only the record type, so argument-dependent lookup finds the right overload from radu::json
// without a record instance. Larger records hold smaller ones by value, which is why
// AdditionalInfoType precedes IdTokenType and EVSEType precedes ComponentType. A new field needs
// both a struct member and a json::member entry, because the compiler does not notice a missing
// entry.
struct AdditionalInfoType {
  std::string additional_id_token{};
  std::string type{};
  friend bool operator==(const AdditionalInfoType&, const AdditionalInfoType&) = default;
};
constexpr auto json_describe(json::tag<AdditionalInfoType>) {
  using T = AdditionalInfoType;
  return json::record("AdditionalInfoType", json::member("additionalIdToken", &T::additional_id_token),
                      json::member("type", &T::type));
}

// Equality compares the token text, its type and the additional info together, so the same text
// under two token types gives two different values. String comparison is exact: "ab12" and "AB12"
// differ.
struct IdTokenType {
  std::string id_token{};
  IdTokenEnumType type{};
  // No list and an empty list are distinct states and compare unequal. Where both are present, the
  // order of the entries also counts in the comparison.
  std::optional<std::vector<AdditionalInfoType>> additional_info{};
  friend bool operator==(const IdTokenType&, const IdTokenType&) = default;
};
constexpr auto json_describe(json::tag<IdTokenType>) {
  using T = IdTokenType;
  return json::record("IdTokenType", json::member("idToken", &T::id_token), json::member("type", &T::type),
                      json::member("additionalInfo", &T::additional_info));
}

struct MessageContentType {
  MessageFormatEnumType format{};
  std::optional<std::string> language{};
  std::string content{};
  friend bool operator==(const MessageContentType&, const MessageContentType&) = default;
};
constexpr auto json_describe(json::tag<MessageContentType>) {
  using T = MessageContentType;
  return json::record("MessageContentType", json::member("format", &T::format), json::member("language", &T::language),
                      json::member("content", &T::content));
}

// Only the status is held directly; the other fields are optional, so a default-constructed
// verdict has a status of underlying value zero and nothing else. Set the status explicitly rather
// than relying on that default.
struct IdTokenInfoType {
  AuthorizationStatusEnumType status{};
  std::optional<time::UtcDateTime> cache_expiry_date_time{};
  // An engaged value of 0 is not the same as no priority. Test has_value() or compare with
  // nullopt, since testing the number alone would merge the two.
  std::optional<std::int32_t> charging_priority{};
  std::optional<std::string> language1{};
  std::optional<std::vector<std::int32_t>> evse_id{};
  std::optional<std::string> language2{};
  std::optional<IdTokenType> group_id_token{};
  std::optional<MessageContentType> personal_message{};
  friend bool operator==(const IdTokenInfoType&, const IdTokenInfoType&) = default;
};
constexpr auto json_describe(json::tag<IdTokenInfoType>) {
  using T = IdTokenInfoType;
  // The expiry time names the DateTime201 codec explicitly, while the other members leave the
  // codec to the default of json::member. Dropping the template argument would no longer select
  // the 2.0.1 date-time handling for this key.
  return json::record("IdTokenInfoType", json::member("status", &T::status),
                      json::member<json::DateTime201>("cacheExpiryDateTime", &T::cache_expiry_date_time),
                      json::member("chargingPriority", &T::charging_priority), json::member("language1", &T::language1),
                      json::member("evseId", &T::evse_id), json::member("language2", &T::language2),
                      json::member("groupIdToken", &T::group_id_token),
                      json::member("personalMessage", &T::personal_message));
}

// The optional verdict is declared before the token it belongs to. Positional aggregate
// initialisation therefore takes the verdict first, and designated initialisers must follow the
// same order.
struct AuthorizationDataType {
  std::optional<IdTokenInfoType> id_token_info{};
  IdTokenType id_token{};
  friend bool operator==(const AuthorizationDataType&, const AuthorizationDataType&) = default;
};
constexpr auto json_describe(json::tag<AuthorizationDataType>) {
  using T = AuthorizationDataType;
  return json::record("AuthorizationDataType", json::member("idTokenInfo", &T::id_token_info),
                      json::member("idToken", &T::id_token));
}

struct ModemType {
  std::optional<std::string> iccid{};
  std::optional<std::string> imsi{};
  friend bool operator==(const ModemType&, const ModemType&) = default;
};
constexpr auto json_describe(json::tag<ModemType>) {
  using T = ModemType;
  return json::record("ModemType", json::member("iccid", &T::iccid), json::member("imsi", &T::imsi));
}

// The modem is a nested optional whose own two fields are optional as well. An engaged but empty
// ModemType differs from no modem, so check the outer optional before reading iccid or imsi.
struct ChargingStationType {
  std::optional<std::string> serial_number{};
  std::string model{};
  std::string vendor_name{};
  std::optional<std::string> firmware_version{};
  std::optional<ModemType> modem{};
  friend bool operator==(const ChargingStationType&, const ChargingStationType&) = default;
};
constexpr auto json_describe(json::tag<ChargingStationType>) {
  using T = ChargingStationType;
  return json::record("ChargingStationType", json::member("serialNumber", &T::serial_number),
                      json::member("model", &T::model), json::member("vendorName", &T::vendor_name),
                      json::member("firmwareVersion", &T::firmware_version), json::member("modem", &T::modem));
}

// A default-constructed value has id 0 and no connector. Connector 0 and no connector are
// different addresses under operator==, so {1, nullopt} does not equal {1, 0}.
struct EVSEType {
  std::int32_t id{};
  std::optional<std::int32_t> connector_id{};
  friend bool operator==(const EVSEType&, const EVSEType&) = default;
};
constexpr auto json_describe(json::tag<EVSEType>) {
  using T = EVSEType;
  return json::record("EVSEType", json::member("id", &T::id), json::member("connectorId", &T::connector_id));
}

// Name, instance and EVSE all take part in equality, so components that share a name but sit on
// different EVSEs stay distinct when compared.
struct ComponentType {
  std::string name{};
  std::optional<std::string> instance{};
  std::optional<EVSEType> evse{};
  friend bool operator==(const ComponentType&, const ComponentType&) = default;
};
constexpr auto json_describe(json::tag<ComponentType>) {
  using T = ComponentType;
  return json::record("ComponentType", json::member("name", &T::name), json::member("instance", &T::instance),
                      json::member("evse", &T::evse));
}

struct OCSPRequestDataType {
  HashAlgorithmEnumType hash_algorithm{};
  std::string issuer_name_hash{};
  std::string issuer_key_hash{};
  std::string serial_number{};
  std::string responder_url{};
  friend bool operator==(const OCSPRequestDataType&, const OCSPRequestDataType&) = default;
};
constexpr auto json_describe(json::tag<OCSPRequestDataType>) {
  using T = OCSPRequestDataType;
  // The last key is spelled "responderURL", with capitals, and does not follow the usual
  // camel-case form of responder_url. Keys are literal strings, so a rename of the C++ member
  // leaves the wire name unchanged.
  return json::record("OCSPRequestDataType", json::member("hashAlgorithm", &T::hash_algorithm),
                      json::member("issuerNameHash", &T::issuer_name_hash),
                      json::member("issuerKeyHash", &T::issuer_key_hash),
                      json::member("serialNumber", &T::serial_number), json::member("responderURL", &T::responder_url));
}

// Here additional_info is plain text, whereas the member of the same name in IdTokenType is a list
// of records.
struct StatusInfoType {
  std::string reason_code{};
  std::optional<std::string> additional_info{};
  friend bool operator==(const StatusInfoType&, const StatusInfoType&) = default;
};
constexpr auto json_describe(json::tag<StatusInfoType>) {
  using T = StatusInfoType;
  return json::record("StatusInfoType", json::member("reasonCode", &T::reason_code),
                      json::member("additionalInfo", &T::additional_info));
}

// A variable without an instance is not equal to one whose instance is an empty string; keep the
// optional disengaged when there is no instance.
struct VariableType {
  std::string name{};
  std::optional<std::string> instance{};
  friend bool operator==(const VariableType&, const VariableType&) = default;
};
constexpr auto json_describe(json::tag<VariableType>) {
  using T = VariableType;
  return json::record("VariableType", json::member("name", &T::name), json::member("instance", &T::instance));
}

}  // namespace radu::ocpp_v201

// Readers and writers compiled once, in identity.cpp.
namespace radu::json {
// These declarations stop each including source file from implicitly instantiating the non-inline
// members of RecordInfo. They follow the json_describe overloads above, and each line needs its
// matching definition in identity.cpp.
extern template struct RecordInfo<ocpp_v201::AdditionalInfoType>;
extern template struct RecordInfo<ocpp_v201::IdTokenType>;
extern template struct RecordInfo<ocpp_v201::MessageContentType>;
extern template struct RecordInfo<ocpp_v201::IdTokenInfoType>;
extern template struct RecordInfo<ocpp_v201::AuthorizationDataType>;
extern template struct RecordInfo<ocpp_v201::ModemType>;
extern template struct RecordInfo<ocpp_v201::ChargingStationType>;
extern template struct RecordInfo<ocpp_v201::EVSEType>;
extern template struct RecordInfo<ocpp_v201::ComponentType>;
extern template struct RecordInfo<ocpp_v201::OCSPRequestDataType>;
extern template struct RecordInfo<ocpp_v201::StatusInfoType>;
extern template struct RecordInfo<ocpp_v201::VariableType>;
}  // namespace radu::json
