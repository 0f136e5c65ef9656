// The calls an OCPP 1.6 charge point sends ("Authorize", "BootNotification",
// "DataTransfer", "DiagnosticsStatusNotification", "FirmwareStatusNotification",
// "Heartbeat", "MeterValues", "SecurityEventNotification", "StartTransaction",
// "StatusNotification", "StopTransaction", and of the security extension
// "LogStatusNotification", "SignedFirmwareStatusNotification", "SignCertificate") and the replies the central system writes
// to them. The central system also sends "DataTransfer" itself, with the same records.
//
// Requests are read (object or array form, json::from_json<T>); replies are written
// (json::to_json / json::to_text). "Heartbeat" has no request record and
// "SecurityEventNotification" no reply record: both travel as empty objects.
//
// Departures from the published schemas, kept on purpose: "connectorId" of
// MeterValues, StartTransaction and StatusNotification is unsigned (a negative value
// is refused); "timestamp" of SecurityEventNotification is optional; text lengths are
// not limited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v16/authorization.hpp"
#include "ocpp_types/v16/enums.hpp"
#include "ocpp_types/v16/meter_value.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::ocpp_v16 {

// --- Authorize ----------------------------------------------------------------------------

struct AuthorizeRequest {
  std::string id_tag{};
  // Compares member by member in declaration order. In the records below, an absent optional
  // member and a present but empty one count as different.
  friend bool operator==(const AuthorizeRequest&, const AuthorizeRequest&) = default;
};
// The tag lets the record type alone select the overload. The function stays in the record's own
// namespace, where argument-dependent lookup can find it through the tag's template argument.
constexpr auto json_describe(json::tag<AuthorizeRequest>) {
  return json::record("AuthorizeRequest", json::member("idTag", &AuthorizeRequest::id_tag));
}

struct AuthorizeResponse {
  // The verdict is nested: the status sits inside the idTagInfo object, not at the top level of
  // the reply.
  IdTagInfo id_tag_info{};
  friend bool operator==(const AuthorizeResponse&, const AuthorizeResponse&) = default;
};
constexpr auto json_describe(json::tag<AuthorizeResponse>) {
  return json::record("AuthorizeResponse", json::member("idTagInfo", &AuthorizeResponse::id_tag_info));
}

// --- BootNotification ------------------------------------------------------------------------

// Members in alphabetical order of their names (so is the array form).
struct BootNotificationRequest {
  // Only the model and the vendor are required. For the other members absent is a state of its
  // own, so test for it before use.
  std::optional<std::string> charge_box_serial_number{};
  std::string charge_point_model{};
  std::optional<std::string> charge_point_serial_number{};
  std::string charge_point_vendor{};
  std::optional<std::string> firmware_version{};
  std::optional<std::string> iccid{};
  std::optional<std::string> imsi{};
  std::optional<std::string> meter_serial_number{};
  std::optional<std::string> meter_type{};
  friend bool operator==(const BootNotificationRequest&, const BootNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<BootNotificationRequest>) {
  using T = BootNotificationRequest;
  // The order of these entries sets the array form: chargePointModel is the second of nine
  // elements and chargePointVendor the fourth. All nine are texts, so two swapped entries would
  // still compile and read, but with their values exchanged.
  return json::record("BootNotificationRequest", json::member("chargeBoxSerialNumber", &T::charge_box_serial_number),
                      json::member("chargePointModel", &T::charge_point_model),
                      json::member("chargePointSerialNumber", &T::charge_point_serial_number),
                      json::member("chargePointVendor", &T::charge_point_vendor),
                      json::member("firmwareVersion", &T::firmware_version), json::member("iccid", &T::iccid),
                      json::member("imsi", &T::imsi), json::member("meterSerialNumber", &T::meter_serial_number),
                      json::member("meterType", &T::meter_type));
}

struct BootNotificationResponse {
  time::UtcDateTime current_time{};
  // In seconds, by the protocol: 300 asks for a heartbeat every five minutes. When the status is
  // not Accepted, it is the wait before the next BootNotification instead.
  std::uint32_t interval{};
  // Value-initialised, so a reply built without setting it holds the enumeration's zero value. Set
  // it on each path that builds a reply.
  RegistrationStatus status{};
  friend bool operator==(const BootNotificationResponse&, const BootNotificationResponse&) = default;
};
constexpr auto json_describe(json::tag<BootNotificationResponse>) {
  using T = BootNotificationResponse;
  // A time member names its codec, DateTime16, explicitly; the other members are described by
  // their field alone.
  return json::record("BootNotificationResponse", json::member<json::DateTime16>("currentTime", &T::current_time),
                      json::member("interval", &T::interval), json::member("status", &T::status));
}

// --- DataTransfer (either side) ------------------------------------------------------------------

// "data" is a text: a JSON object, array or number there fails to read.
struct DataTransferRequest {
  std::string vendor_id{};
  // When it is absent, the vendor id alone has to tell the receiver how to understand the data.
  std::optional<std::string> message_id{};
  std::optional<std::string> data{};
  friend bool operator==(const DataTransferRequest&, const DataTransferRequest&) = default;
};
constexpr auto json_describe(json::tag<DataTransferRequest>) {
  using T = DataTransferRequest;
  // In the array form ["A", "B", "C"] gives vendor_id A, message_id B and data C.
  return json::record("DataTransferRequest", json::member("vendorId", &T::vendor_id),
                      json::member("messageId", &T::message_id), json::member("data", &T::data));
}

struct DataTransferResponse {
  DataTransferStatus status{};
  // Text here as well, so a structured answer has to be serialised into a string before it is
  // assigned.
  std::optional<std::string> data{};
  friend bool operator==(const DataTransferResponse&, const DataTransferResponse&) = default;
};
constexpr auto json_describe(json::tag<DataTransferResponse>) {
  using T = DataTransferResponse;
  return json::record("DataTransferResponse", json::member("status", &T::status), json::member("data", &T::data));
}

// --- DiagnosticsStatusNotification, FirmwareStatusNotification ----------------------------------

struct DiagnosticsStatusNotificationRequest {
  // No request id comes with the status, and GetDiagnosticsRequest has none either, so a receiver
  // can tie the two together only by the charge point and the order of events.
  DiagnosticsStatus status{};
  friend bool operator==(const DiagnosticsStatusNotificationRequest&,
                         const DiagnosticsStatusNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<DiagnosticsStatusNotificationRequest>) {
  return json::record("DiagnosticsStatusNotificationRequest",
                      json::member("status", &DiagnosticsStatusNotificationRequest::status));
}

struct DiagnosticsStatusNotificationResponse {
  friend bool operator==(const DiagnosticsStatusNotificationResponse&,
                         const DiagnosticsStatusNotificationResponse&) = default;
};
// A record without members describes an empty object. It still has its own type and description,
// so the reply can take the same path as replies with content.
constexpr auto json_describe(json::tag<DiagnosticsStatusNotificationResponse>) {
  return json::record("DiagnosticsStatusNotificationResponse");
}

struct FirmwareStatusNotificationRequest {
  // As with diagnostics, nothing in the call names the UpdateFirmware request it belongs to.
  FirmwareStatus status{};
  friend bool operator==(const FirmwareStatusNotificationRequest&, const FirmwareStatusNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<FirmwareStatusNotificationRequest>) {
  return json::record("FirmwareStatusNotificationRequest",
                      json::member("status", &FirmwareStatusNotificationRequest::status));
}

struct FirmwareStatusNotificationResponse {
  friend bool operator==(const FirmwareStatusNotificationResponse&,
                         const FirmwareStatusNotificationResponse&) = default;
};
constexpr auto json_describe(json::tag<FirmwareStatusNotificationResponse>) {
  return json::record("FirmwareStatusNotificationResponse");
}

// --- Heartbeat --------------------------------------------------------------------------------------

struct HeartbeatResponse {
  // Value-initialised and not optional: whoever builds the reply must fill in the current time,
  // because nothing in the record does. A charge point may set its clock by it.
  time::UtcDateTime current_time{};
  friend bool operator==(const HeartbeatResponse&, const HeartbeatResponse&) = default;
};
constexpr auto json_describe(json::tag<HeartbeatResponse>) {
  return json::record("HeartbeatResponse",
                      json::member<json::DateTime16>("currentTime", &HeartbeatResponse::current_time));
}

// --- MeterValues ------------------------------------------------------------------------------------

struct MeterValuesRequest {
  // By the protocol 0 stands for the main meter and connectors count from 1, so 0 is a meaningful
  // value and not a missing one.
  std::uint32_t connector_id{};
  // Absent when the readings belong to no transaction. Test for presence and not for 0, which is
  // an ordinary value of this type.
  std::optional<std::int32_t> transaction_id{};
  // One call can bring several entries, each with its own time, so a reader has to go through them
  // all.
  std::vector<MeterValue> meter_value{};
  friend bool operator==(const MeterValuesRequest&, const MeterValuesRequest&) = default;
};
constexpr auto json_describe(json::tag<MeterValuesRequest>) {
  using T = MeterValuesRequest;
  // No member is marked default_if_missing, so the array form needs all three elements, even when
  // there is no transaction.
  return json::record("MeterValuesRequest", json::member("connectorId", &T::connector_id),
                      json::member("transactionId", &T::transaction_id), json::member("meterValue", &T::meter_value));
}

struct MeterValuesResponse {
  friend bool operator==(const MeterValuesResponse&, const MeterValuesResponse&) = default;
};
constexpr auto json_describe(json::tag<MeterValuesResponse>) { return json::record("MeterValuesResponse"); }

// --- SecurityEventNotification -------------------------------------------------------------------

// "type" is the event type as the charge point names it, not an enumeration.
struct SecurityEventNotificationRequest {
  std::string type{};
  // Test for presence before use; a receiver that needs a time for the event must otherwise take
  // one from elsewhere, such as the arrival of the call.
  std::optional<time::UtcDateTime> timestamp{};
  std::optional<std::string> tech_info{};
  friend bool operator==(const SecurityEventNotificationRequest&, const SecurityEventNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<SecurityEventNotificationRequest>) {
  using T = SecurityEventNotificationRequest;
  // The codec fixes how the time is written, and the optional field whether there is one; the two
  // are independent.
  return json::record("SecurityEventNotificationRequest", json::member("type", &T::type),
                      json::member<json::DateTime16>("timestamp", &T::timestamp),
                      json::member("techInfo", &T::tech_info));
}

// --- StartTransaction --------------------------------------------------------------------------------

struct StartTransactionRequest {
  std::uint32_t connector_id{};
  std::string id_tag{};
  // A meter reading, not the energy of the session. That is meter_stop of the StopTransaction less
  // this value: 1000 and then 16000 give 15000 Wh, or 15 kWh.
  std::int32_t meter_start{};  // Wh
  // Present when the start uses up a reservation made earlier.
  std::optional<std::int32_t> reservation_id{};
  // The moment the transaction began at the charge point. It can lie well before the call arrives,
  // since a charge point may queue the call while offline.
  time::UtcDateTime timestamp{};
  friend bool operator==(const StartTransactionRequest&, const StartTransactionRequest&) = default;
};
constexpr auto json_describe(json::tag<StartTransactionRequest>) {
  using T = StartTransactionRequest;
  return json::record("StartTransactionRequest", json::member("connectorId", &T::connector_id),
                      json::member("idTag", &T::id_tag), json::member("meterStart", &T::meter_start),
                      json::member("reservationId", &T::reservation_id),
                      json::member<json::DateTime16>("timestamp", &T::timestamp));
}

struct StartTransactionResponse {
  // Not optional, unlike in StopTransactionResponse, so a start reply has a verdict in it even
  // when the tag is refused.
  IdTagInfo id_tag_info{};
  // Chosen by the central system and repeated by the charge point in MeterValues and
  // StopTransaction. It has to identify one transaction and fit a signed 32-bit integer, at most
  // 2147483647.
  std::int32_t transaction_id{};
  friend bool operator==(const StartTransactionResponse&, const StartTransactionResponse&) = default;
};
constexpr auto json_describe(json::tag<StartTransactionResponse>) {
  using T = StartTransactionResponse;
  return json::record("StartTransactionResponse", json::member("idTagInfo", &T::id_tag_info),
                      json::member("transactionId", &T::transaction_id));
}

// --- StatusNotification ----------------------------------------------------------------------------

struct StatusNotificationRequest {
  // By the protocol 0 reports on the charge point as a whole, and 1 and above on a single
  // connector.
  std::uint32_t connector_id{};
  // Required even when nothing is wrong: the protocol has the value NoError for that, so judge by
  // the value and not by its presence.
  ChargePointErrorCode error_code{};
  std::optional<std::string> info{};
  ChargePointStatus status{};
  std::optional<time::UtcDateTime> timestamp{};
  std::optional<std::string> vendor_id{};
  std::optional<std::string> vendor_error_code{};
  friend bool operator==(const StatusNotificationRequest&, const StatusNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<StatusNotificationRequest>) {
  using T = StatusNotificationRequest;
  // vendorId comes before vendorErrorCode, and both are optional texts. Swapping them would still
  // compile and read, but the array form would put each value into the other's field.
  return json::record("StatusNotificationRequest", json::member("connectorId", &T::connector_id),
                      json::member("errorCode", &T::error_code), json::member("info", &T::info),
                      json::member("status", &T::status), json::member<json::DateTime16>("timestamp", &T::timestamp),
                      json::member("vendorId", &T::vendor_id), json::member("vendorErrorCode", &T::vendor_error_code));
}

struct StatusNotificationResponse {
  friend bool operator==(const StatusNotificationResponse&, const StatusNotificationResponse&) = default;
};
constexpr auto json_describe(json::tag<StatusNotificationResponse>) {
  return json::record("StatusNotificationResponse");
}

// --- StopTransaction -------------------------------------------------------------------------------

struct StopTransactionRequest {
  // Absent when the session ends without a tag being presented, for instance after a loss of
  // power, so there may be no tag to check.
  std::optional<std::string> id_tag{};
  // With a negative start value the difference of the two readings can pass the signed 32-bit
  // range, so widen both to 64 bits before subtracting.
  std::int32_t meter_stop{};  // Wh
  time::UtcDateTime timestamp{};
  // The id given out in StartTransactionResponse, and the only member that links this call to its
  // start.
  std::int32_t transaction_id{};
  // By the protocol an absent reason means Local, so do not treat it as unknown.
  std::optional<Reason> reason{};
  // An absent list and a present, empty one are different values; test for presence before
  // looping.
  std::optional<std::vector<MeterValue>> transaction_data{};
  friend bool operator==(const StopTransactionRequest&, const StopTransactionRequest&) = default;
};
constexpr auto json_describe(json::tag<StopTransactionRequest>) {
  using T = StopTransactionRequest;
  // meterStop is the second element of the array form and transactionId the fourth. Both are
  // 32-bit integers, so an exchange of the two would not show as a type error.
  return json::record(
      "StopTransactionRequest", json::member("idTag", &T::id_tag), json::member("meterStop", &T::meter_stop),
      json::member<json::DateTime16>("timestamp", &T::timestamp), json::member("transactionId", &T::transaction_id),
      json::member("reason", &T::reason), json::member("transactionData", &T::transaction_data));
}

// idTagInfo is optional in the record; the replies the central system writes carry it.
struct StopTransactionResponse {
  // Assign a whole IdTagInfo before touching its status: reaching through an empty optional is
  // undefined behaviour.
  std::optional<IdTagInfo> id_tag_info{};
  friend bool operator==(const StopTransactionResponse&, const StopTransactionResponse&) = default;
};
constexpr auto json_describe(json::tag<StopTransactionResponse>) {
  return json::record("StopTransactionResponse", json::member("idTagInfo", &StopTransactionResponse::id_tag_info));
}

// --- The security extension: LogStatusNotification, SignedFirmwareStatusNotification,
// SignCertificate. The two notifications are answered with empty objects.

struct LogStatusNotificationRequest {
  UploadLogStatus status{};
  // Ties the status to the log request that caused it. Absent means no id was given, while 0 is an
  // id like any other.
  std::optional<std::int32_t> request_id{};
  friend bool operator==(const LogStatusNotificationRequest&, const LogStatusNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<LogStatusNotificationRequest>) {
  using T = LogStatusNotificationRequest;
  return json::record("LogStatusNotificationRequest", json::member("status", &T::status),
                      json::member("requestId", &T::request_id));
}

struct SignedFirmwareStatusNotificationRequest {
  SignedFirmwareStatus status{};
  // Links the status to one update request, which the plain FirmwareStatusNotification has no
  // member for.
  std::optional<std::int32_t> request_id{};
  friend bool operator==(const SignedFirmwareStatusNotificationRequest&,
                         const SignedFirmwareStatusNotificationRequest&) = default;
};
constexpr auto json_describe(json::tag<SignedFirmwareStatusNotificationRequest>) {
  using T = SignedFirmwareStatusNotificationRequest;
  return json::record("SignedFirmwareStatusNotificationRequest", json::member("status", &T::status),
                      json::member("requestId", &T::request_id));
}

struct SignCertificateRequest {
  // Held as plain text; reading the record does not parse the signing request, so that is left to
  // the code that uses it.
  std::string csr{};
  friend bool operator==(const SignCertificateRequest&, const SignCertificateRequest&) = default;
};
constexpr auto json_describe(json::tag<SignCertificateRequest>) {
  return json::record("SignCertificateRequest", json::member("csr", &SignCertificateRequest::csr));
}

struct SignCertificateResponse {
  // Tells only whether the request was taken on. The signed certificate is not in this reply; by
  // the protocol it follows in a separate call from the central system.
  GenericStatus status{};
  friend bool operator==(const SignCertificateResponse&, const SignCertificateResponse&) = default;
};
constexpr auto json_describe(json::tag<SignCertificateResponse>) {
  return json::record("SignCertificateResponse", json::member("status", &SignCertificateResponse::status));
}

}  // namespace radu::ocpp_v16
