/*
 * Checks how transaction and meter value records are read from JSON, both as objects with named
 * members and as arrays whose members go by position, and how the replies are written. Refused
 * input goes through error_of or run_cases, which compare the exact failure text, so rewording a
 * message in the JSON reader breaks these tests. Accepted input goes through must_read, and the
 * record it returns is then checked member by member. Replies go through wire, whose text is
 * compared whole, including member order and decimal digits.
 */
#include "ocpp_types/v201/transactions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ocpp_types/v201/support.hpp"

namespace radu::ocpp_v201 {
namespace {

using testing::Case;
using testing::error_of;
using testing::must_read;
using testing::run_cases;
using testing::wire;

// A TransactionEvent object with the four leading members and `rest` appended.
std::string event(const std::string& rest) {
  // No comma follows seqNo, so a non-empty `rest` must bring its own leading comma. An empty
  // `rest` gives a valid object that lacks transactionInfo.
  return R"({"eventType": "Updated", "timestamp": "2024-05-01T10:00:00Z",)"
         R"( "triggerReason": "MeterValuePeriodic", "seqNo": 1)" +
         rest + "}";
}
// Starts with a comma so that it can follow the leading members directly, with more members
// chained after it.
const std::string kInfo = R"(, "transactionInfo": {"transactionId": "T1"})";

TEST(TransactionsV201, TransactionEventObjectForm) {
  // One missing member is reported at a time: eventType for an empty object, then transactionInfo
  // once event("") has supplied the four members before it.
  EXPECT_EQ(error_of<TransactionEventRequest>("{}"), "missing field `eventType`");
  EXPECT_EQ(error_of<TransactionEventRequest>(event("")), "missing field `transactionInfo`");
  EXPECT_EQ(error_of<TransactionEventRequest>(event(kInfo + R"(, "offline": "true")")),
            R"(invalid type: string "true", expected a boolean)");
  // A fraction is refused for the integer seqNo, not rounded, and the failure text names neither
  // the member nor the value.
  EXPECT_EQ(error_of<TransactionEventRequest>(
                R"({"eventType": "Ended", "timestamp": "2024-05-01T10:00:00Z", "triggerReason":
                    "EVDeparted", "seqNo": 1.5, "transactionInfo": {"transactionId": "T"}})"),
            "invalid number");
  // kInfo is left out because this case brings its own transactionInfo; with both, the object
  // would hold that member twice.
  EXPECT_EQ(error_of<TransactionEventRequest>(event(R"(, "transactionInfo": {"transactionId": 42})")),
            "invalid type: number, expected a string");
  // The failure arises two arrays down, in a sampled value with a context but no value. The text
  // names just the innermost member, with no path to it.
  EXPECT_EQ(error_of<TransactionEventRequest>(event(kInfo + R"(, "meterValue": [{"timestamp": "2024-05-01T10:00:00Z",
                            "sampledValue": [{"context": "Trigger"}]}])")),
            "missing field `value`");

  // Null and empty are different: a null offline reads as absent, while an empty meterValue reads
  // as a present list with no elements.
  auto e = must_read<TransactionEventRequest>(event(kInfo + R"(, "offline": null, "meterValue": [],
      "customData": {"vendorId": "V"})"));
  EXPECT_FALSE(e.offline.has_value());
  ASSERT_TRUE(e.meter_value.has_value());
  EXPECT_TRUE(e.meter_value->empty());
  // Reading sets no lower bound on seqNo and no minimum length on transactionId, so -1 and an
  // empty id are both accepted.
  EXPECT_EQ(must_read<TransactionEventRequest>(
                R"({"eventType": "Started", "timestamp": "2024-05-01T10:00:00Z", "triggerReason":
                    "Authorized", "seqNo": -1, "transactionInfo": {"transactionId": ""}})")
                .seq_no,
            -1);
  auto t = must_read<TransactionType>(R"({"transactionId": "T", "stoppedReason": "Local", "chargingState": null})");
  EXPECT_EQ(t.stopped_reason, ReasonEnumType::Local);
  EXPECT_FALSE(t.charging_state.has_value());
}

TEST(TransactionsV201, TransactionEventArrayForm) {
  // Position decides the member here, so an absent optional one still needs its null. This array
  // stops after evse, one short of the twelve, and is refused although meterValue is optional.
  EXPECT_EQ(error_of<TransactionEventRequest>(
                R"(["Updated", "2024-05-01T10:00:00Z", "Trigger", 3, null, null, null, null,
                    {"transactionId": "T"}, null, null])"),
            "invalid length 11, expected struct TransactionEventRequest with 12 elements");
  auto e = must_read<TransactionEventRequest>(
      R"(["Ended", "2024-05-01T10:00:00.250+01:00", "StopAuthorized", 3, null, null, null, null,
          ["T9", "EVConnected", 120, "Remote", null], null, null, null])");
  EXPECT_EQ(e.event_type, TransactionEventEnumType::Ended);
  // The offset is converted to UTC: 10:00:00.250 at +01:00 becomes 09:00:00.250, and .250 of a
  // second is 250,000,000 nanoseconds.
  EXPECT_EQ(e.timestamp, testing::at(2024, 5, 1, 9, 0, 0, 250'000'000));
  EXPECT_EQ(e.transaction_info.transaction_id, "T9");
  EXPECT_EQ(e.transaction_info.stopped_reason, ReasonEnumType::Remote);
  EXPECT_EQ(e.transaction_info.time_spent_charging, 120);
  // The chain tests presence, not value: an offline that held false would count as present and
  // fail the check.
  EXPECT_FALSE(e.offline || e.number_of_phases_used || e.cable_max_current || e.reservation_id || e.id_token ||
               e.evse || e.meter_value);

  // The two forms can be mixed in one message: transactionInfo is an object inside the outer
  // array, while the token, the evse and the meter values are arrays themselves.
  auto full = must_read<TransactionEventRequest>(
      R"(["Updated", "2024-05-01T10:00:00Z", "MeterValueClock", 4, true, 3, 32, 7,
          {"transactionId": "T9"}, ["A", "Central", null], [1, 2],
          [["2024-05-01T10:00:00Z", [["12.345", "Sample.Clock", "Energy.Active.Import.Register",
             "L1-N", "Outlet", ["d", "m", "e", "k"], ["kWh", 3]]]]]])");
  ASSERT_EQ(full.meter_value->size(), 1u);
  // A reference into `full`, so `full` must stay alive and unchanged while sv is used.
  const SampledValueType& sv = (*full.meter_value)[0].sampled_value.at(0);
  EXPECT_EQ(sv.value.to_string(), "12.345");
  EXPECT_EQ(sv.phase, PhaseEnumType::L1_N);
  EXPECT_EQ(sv.unit_of_measure->multiplier, 3);
  // "k" is the last of the four elements, after data, signing method and encoding method; a
  // changed member order in the record would show here.
  EXPECT_EQ(sv.signed_meter_value->public_key, "k");
  EXPECT_EQ(full.evse->connector_id, 2);
}

TEST(TransactionsV201, MeterValuesAndSampledValues) {
  // A required member gives one text when it is missing and another when it is null. Empty lists
  // and a negative evseId are accepted, and the last row repeats the reading in array form.
  const Case requests[] = {
      {R"({"evseId": 1})", "missing field `meterValue`"},
      {R"({"evseId": 1, "meterValue": null})", "invalid type: null, expected a sequence"},
      {R"({"meterValue": []})", "missing field `evseId`"},
      {R"({"evseId": 1, "meterValue": []})", "<read>"},
      {R"({"evseId": -5, "meterValue": []})", "<read>"},
      {R"([0, [{"timestamp": "2024-05-01T10:00:00Z", "sampledValue": []}]])", "<read>"},
  };
  run_cases<MeterValuesRequest>(requests);
  EXPECT_EQ(error_of<MeterValueType>("{}"), "missing field `timestamp`");

  // The rows fail for four reasons: a value of the wrong type, an unknown measurand, text that is
  // no number, and a nested record lacking its last member. The variant list is compared in full
  // and in order, so adding or moving a measurand means changing this text.
  const Case sampled[] = {
      {R"({"value": null})",
       "invalid type: null, expected a Decimal type representing a "
       "fixed-point number"},
      {R"({"value": 1, "measurand": "energy"})",
       "unknown variant `energy`, expected one of `Current.Export`, `Current.Import`, "
       "`Current.Offered`, `Energy.Active.Export.Register`, `Energy.Active.Import.Register`, "
       "`Energy.Reactive.Export.Register`, `Energy.Reactive.Import.Register`, "
       "`Energy.Active.Export.Interval`, `Energy.Active.Import.Interval`, `Energy.Active.Net`, "
       "`Energy.Reactive.Export.Interval`, `Energy.Reactive.Import.Interval`, "
       "`Energy.Reactive.Net`, `Energy.Apparent.Net`, `Energy.Apparent.Import`, "
       "`Energy.Apparent.Export`, `Frequency`, `Power.Active.Export`, `Power.Active.Import`, "
       "`Power.Factor`, `Power.Offered`, `Power.Reactive.Export`, `Power.Reactive.Import`, `SoC`, "
       "`Voltage`"},
      {R"({"value": "abc"})",
       R"(invalid value: string "abc", expected a Decimal type representing a fixed-point number)"},
      {R"({"value": 1, "signedMeterValue": {"signedMeterData": "d", "signingMethod": "m",
           "encodingMethod": "e"}})",
       "missing field `publicKey`"},
  };
  run_cases<SampledValueType>(sampled);
  // A sender may write the value as a JSON number or as a string; the same digits must give equal
  // decimals.
  auto n = must_read<SampledValueType>(R"({"value": 12.345, "measurand": "Energy.Active.Import.Register"})");
  auto s = must_read<SampledValueType>(R"({"value": "12.345"})");
  EXPECT_EQ(n.value, s.value);
  EXPECT_FALSE(s.context || s.measurand || s.phase || s.location || s.unit_of_measure);

  auto none = must_read<UnitOfMeasureType>("{}");
  EXPECT_FALSE(none.unit || none.multiplier);
  auto kwh = must_read<UnitOfMeasureType>(R"({"unit": "kWh", "multiplier": 3})");
  EXPECT_EQ(kwh.unit, "kWh");
  // An empty string counts as present, so the required publicKey is satisfied by "".
  EXPECT_EQ(must_read<SignedMeterValueType>(
                R"({"signedMeterData": "d", "signingMethod": "", "encodingMethod": "e",
                    "publicKey": ""})")
                .public_key,
            "");
}

TEST(TransactionsV201, TransactionEventReplyWritesDecimalScaleAndOmitsAbsentMembers) {
  EXPECT_EQ(wire(TransactionEventResponse{}), "{}");
  EXPECT_EQ(wire(MeterValuesResponse{}), "{}");
  // The scale of the parsed decimal survives writing: 12.50 keeps its final zero and is written as
  // a bare number, not a string.
  TransactionEventResponse r{.total_cost = *decimal::Decimal::parse("12.50")};
  EXPECT_EQ(wire(r), R"({"totalCost":12.50})");
  r.charging_priority = -9;
  r.id_token_info = IdTokenInfoType{.status = AuthorizationStatusEnumType::Accepted};
  r.updated_personal_message =
      MessageContentType{.format = MessageFormatEnumType::URI, .language = "fr", .content = "u"};
  // Members come out in name order, not in the order they were set: chargingPriority precedes
  // totalCost although it was assigned later, and the nested message starts with content.
  EXPECT_EQ(wire(r), R"({"chargingPriority":-9,"idTokenInfo":{"status":"Accepted"},"totalCost":12.50,)"
                     R"("updatedPersonalMessage":{"content":"u","format":"URI","language":"fr"}})");
}

}  // namespace
}  // namespace radu::ocpp_v201
