// OCPP 2.0.1 TransactionEvent and MeterValues with the transaction details, meter values,
// sampled values, signed meter values and units of measure they carry, and the replies.
// No schema default is filled in: an absent optional member stays absent.
// Records are plain values; their readers and writers keep no state (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v201/identity.hpp"
#include "shared/json/codec_decimal.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::ocpp_v201 {

// Models metering and transaction events as nested value structs, each followed by its
// json_describe table of wire names and member pointers. Signed data and units sit inside sampled
// values, those inside a timestamped meter value, and meter values inside either a MeterValues or
// a TransactionEvent request. The structs are declared innermost first because an optional member
// needs its type complete. The defaulted == goes down the same nesting, and the extern RecordInfo
// lines at the end cover the inner records as well as the messages.
struct SignedMeterValueType {
  std::string signed_meter_data{};
  std::string signing_method{};
  std::string encoding_method{};
  std::string public_key{};
  friend bool operator==(const SignedMeterValueType&, const SignedMeterValueType&) = default;
};
constexpr auto json_describe(json::tag<SignedMeterValueType>) {
  using T = SignedMeterValueType;
  return json::record("SignedMeterValueType", json::member("signedMeterData", &T::signed_meter_data),
                      json::member("signingMethod", &T::signing_method),
                      json::member("encodingMethod", &T::encoding_method), json::member("publicKey", &T::public_key));
}

struct UnitOfMeasureType {
  std::optional<std::string> unit{};
  // A power of ten in OCPP, not a plain factor: value 12.5 with multiplier 3 and unit Wh is 12500
  // Wh. Absent stands for exponent 0 there, but nothing fills that in, so code that scales a value
  // has to supply it.
  std::optional<std::int32_t> multiplier{};
  friend bool operator==(const UnitOfMeasureType&, const UnitOfMeasureType&) = default;
};
constexpr auto json_describe(json::tag<UnitOfMeasureType>) {
  using T = UnitOfMeasureType;
  return json::record("UnitOfMeasureType", json::member("unit", &T::unit), json::member("multiplier", &T::multiplier));
}

struct SampledValueType {
  // Raw reading, before the multiplier in unit_of_measure is applied. Two samples can be compared
  // as quantities after both are scaled and their units agree.
  decimal::Decimal value;
  std::optional<ReadingContextEnumType> context{};
  // Absence carries a meaning in OCPP: a sample without a measurand is
  // Energy.Active.Import.Register. As it stays nullopt here, code that looks for energy readings
  // must accept both forms, and == treats them as different.
  std::optional<MeasurandEnumType> measurand{};
  std::optional<PhaseEnumType> phase{};
  std::optional<LocationEnumType> location{};
  std::optional<SignedMeterValueType> signed_meter_value{};
  std::optional<UnitOfMeasureType> unit_of_measure{};
  friend bool operator==(const SampledValueType&, const SampledValueType&) = default;
};
constexpr auto json_describe(json::tag<SampledValueType>) {
  using T = SampledValueType;
  return json::record("SampledValueType", json::member("value", &T::value), json::member("context", &T::context),
                      json::member("measurand", &T::measurand), json::member("phase", &T::phase),
                      json::member("location", &T::location), json::member("signedMeterValue", &T::signed_meter_value),
                      json::member("unitOfMeasure", &T::unit_of_measure));
}

struct MeterValueType {
  time::UtcDateTime timestamp;
  // One timestamp covers all the samples in this list, so readings taken at different moments need
  // separate MeterValueType entries.
  std::vector<SampledValueType> sampled_value{};
  friend bool operator==(const MeterValueType&, const MeterValueType&) = default;
};
constexpr auto json_describe(json::tag<MeterValueType>) {
  using T = MeterValueType;
  return json::record("MeterValueType", json::member<json::DateTime201>("timestamp", &T::timestamp),
                      json::member("sampledValue", &T::sampled_value));
}

struct TransactionType {
  std::string transaction_id{};
  std::optional<ChargingStateEnumType> charging_state{};
  // Seconds in OCPP. Absent means not reported, which differs from a reported 0.
  std::optional<std::int32_t> time_spent_charging{};
  // OCPP lets a station omit this when the reason is Local, so an absent value on an ended
  // transaction is not an error in itself.
  std::optional<ReasonEnumType> stopped_reason{};
  // Links the transaction to the remote start request that caused it. Absent means that no such
  // link was given; do not read it as id 0.
  std::optional<std::int32_t> remote_start_id{};
  friend bool operator==(const TransactionType&, const TransactionType&) = default;
};
constexpr auto json_describe(json::tag<TransactionType>) {
  using T = TransactionType;
  return json::record(
      "TransactionType", json::member("transactionId", &T::transaction_id),
      json::member("chargingState", &T::charging_state), json::member("timeSpentCharging", &T::time_spent_charging),
      json::member("stoppedReason", &T::stopped_reason), json::member("remoteStartId", &T::remote_start_id));
}

struct MeterValuesRequest {
  std::int32_t evse_id{};
  // A plain vector, unlike the optional one in TransactionEventRequest: here no list and an empty
  // list cannot be told apart once in the struct.
  std::vector<MeterValueType> meter_value{};
  friend bool operator==(const MeterValuesRequest&, const MeterValuesRequest&) = default;
};
constexpr auto json_describe(json::tag<MeterValuesRequest>) {
  using T = MeterValuesRequest;
  return json::record("MeterValuesRequest", json::member("evseId", &T::evse_id),
                      json::member("meterValue", &T::meter_value));
}

struct MeterValuesResponse {
  friend bool operator==(const MeterValuesResponse&, const MeterValuesResponse&) = default;
};
constexpr auto json_describe(json::tag<MeterValuesResponse>) { return json::record("MeterValuesResponse"); }

struct TransactionEventRequest {
  TransactionEventEnumType event_type{};
  time::UtcDateTime timestamp;
  TriggerReasonEnumType trigger_reason{};
  // Orders the events of one transaction, since they can arrive late after an offline spell. A
  // gap, such as 0, 1, 3, shows that event 2 has not been received.
  std::int32_t seq_no{};
  // Three states: absent, false and true. Testing the optional itself asks whether it is present,
  // so an explicit false passes that test; use value_or(false) to get the flag.
  std::optional<bool> offline{};
  std::optional<std::int32_t> number_of_phases_used{};
  std::optional<std::int32_t> cable_max_current{};
  std::optional<std::int32_t> reservation_id{};
  TransactionType transaction_info{};
  std::optional<IdTokenType> id_token{};
  std::optional<EVSEType> evse{};
  // Optional because an event need not carry readings. Check that it is present before looping,
  // and keep in mind that a present list can still be empty.
  std::optional<std::vector<MeterValueType>> meter_value{};
  friend bool operator==(const TransactionEventRequest&, const TransactionEventRequest&) = default;
};
constexpr auto json_describe(json::tag<TransactionEventRequest>) {
  using T = TransactionEventRequest;
  return json::record(
      "TransactionEventRequest", json::member("eventType", &T::event_type),
      json::member<json::DateTime201>("timestamp", &T::timestamp), json::member("triggerReason", &T::trigger_reason),
      json::member("seqNo", &T::seq_no), json::member("offline", &T::offline),
      json::member("numberOfPhasesUsed", &T::number_of_phases_used),
      json::member("cableMaxCurrent", &T::cable_max_current), json::member("reservationId", &T::reservation_id),
      json::member("transactionInfo", &T::transaction_info), json::member("idToken", &T::id_token),
      json::member("evse", &T::evse), json::member("meterValue", &T::meter_value));
}

struct TransactionEventResponse {
  // Absent and zero differ: in OCPP a cost of 0.00 tells the station that the transaction was
  // free, while leaving it out does not say so. Do not replace a missing cost with zero.
  std::optional<decimal::Decimal> total_cost{};
  // OCPP uses -9 to 9, with higher numbers going first. The field type is far wider and does not
  // hold a value to that range.
  std::optional<std::int32_t> charging_priority{};
  std::optional<IdTokenInfoType> id_token_info{};
  std::optional<MessageContentType> updated_personal_message{};
  friend bool operator==(const TransactionEventResponse&, const TransactionEventResponse&) = default;
};
constexpr auto json_describe(json::tag<TransactionEventResponse>) {
  using T = TransactionEventResponse;
  return json::record("TransactionEventResponse", json::member("totalCost", &T::total_cost),
                      json::member("chargingPriority", &T::charging_priority),
                      json::member("idTokenInfo", &T::id_token_info),
                      json::member("updatedPersonalMessage", &T::updated_personal_message));
}

}  // namespace radu::ocpp_v201

// Readers and writers compiled once, in transactions.cpp.
namespace radu::json {
// Inner records are listed too, not just the messages, so their code is also shared by the sources
// that include this header. Add a new record both here and in the source file.
extern template struct RecordInfo<ocpp_v201::SignedMeterValueType>;
extern template struct RecordInfo<ocpp_v201::UnitOfMeasureType>;
extern template struct RecordInfo<ocpp_v201::SampledValueType>;
extern template struct RecordInfo<ocpp_v201::MeterValueType>;
extern template struct RecordInfo<ocpp_v201::TransactionType>;
extern template struct RecordInfo<ocpp_v201::MeterValuesRequest>;
extern template struct RecordInfo<ocpp_v201::MeterValuesResponse>;
extern template struct RecordInfo<ocpp_v201::TransactionEventRequest>;
extern template struct RecordInfo<ocpp_v201::TransactionEventResponse>;
}  // namespace radu::json
