// The array form: members as elements in declaration order.
#include <gtest/gtest.h>

#include <string>

#include "helpers.hpp"

namespace radu::ocpp_v16 {
namespace {

using testing::read;
using testing::read_error;
using testing::utc;

// Each record's name in reading errors and its element count in the array form.
template <class T>
void expect_record(const std::string& name, std::size_t elements) {
  // A null is neither an object nor an array, so the reader fails before it looks at a member, and
  // the message shows the bare record name.
  EXPECT_EQ(read_error<T>("null"), "invalid type: null, expected struct " + name);
  // An empty array fails at length 0, and the message gives the record's full element count. The
  // noun follows the count: "1 element", but "9 elements".
  EXPECT_EQ(read_error<T>("[]"), "invalid length 0, expected struct " + name + " with " + std::to_string(elements) +
                                     (elements == 1 ? " element" : " elements"));
}

// The counts include optional members, since each has its own position. Adding a member to one of
// these records changes its number here and the array form it accepts. A record whose last member
// may be left out still reports its full count, as ChargingSchedule does with 5.
TEST(ArrayFormV16, NamesAndElementCountsOfEveryReadRecord) {
  expect_record<AuthorizeRequest>("AuthorizeRequest", 1);
  expect_record<BootNotificationRequest>("BootNotificationRequest", 9);
  expect_record<DataTransferRequest>("DataTransferRequest", 3);
  expect_record<DiagnosticsStatusNotificationRequest>("DiagnosticsStatusNotificationRequest", 1);
  expect_record<FirmwareStatusNotificationRequest>("FirmwareStatusNotificationRequest", 1);
  expect_record<MeterValuesRequest>("MeterValuesRequest", 3);
  expect_record<MeterValue>("MeterValue", 2);
  expect_record<SampledValue>("SampledValue", 7);
  expect_record<SecurityEventNotificationRequest>("SecurityEventNotificationRequest", 3);
  expect_record<StartTransactionRequest>("StartTransactionRequest", 5);
  expect_record<StatusNotificationRequest>("StatusNotificationRequest", 7);
  expect_record<StopTransactionRequest>("StopTransactionRequest", 6);
  expect_record<CancelReservationResponse>("CancelReservationResponse", 1);
  expect_record<ChangeAvailabilityResponse>("ChangeAvailabilityResponse", 1);
  expect_record<ChangeConfigurationResponse>("ChangeConfigurationResponse", 1);
  expect_record<ClearCacheResponse>("ClearCacheResponse", 1);
  expect_record<ClearChargingProfileResponse>("ClearChargingProfileResponse", 1);
  expect_record<DataTransferResponse>("DataTransferResponse", 2);
  expect_record<GetCompositeScheduleResponse>("GetCompositeScheduleResponse", 4);
  expect_record<GetConfigurationResponse>("GetConfigurationResponse", 2);
  expect_record<KeyValue>("KeyValue", 3);
  expect_record<GetDiagnosticsResponse>("GetDiagnosticsResponse", 1);
  expect_record<GetLocalListVersionResponse>("GetLocalListVersionResponse", 1);
  expect_record<RemoteStartTransactionResponse>("RemoteStartTransactionResponse", 1);
  expect_record<RemoteStopTransactionResponse>("RemoteStopTransactionResponse", 1);
  expect_record<ReserveNowResponse>("ReserveNowResponse", 1);
  expect_record<ResetResponse>("ResetResponse", 1);
  expect_record<SendLocalListResponse>("SendLocalListResponse", 1);
  expect_record<SetChargingProfileResponse>("SetChargingProfileResponse", 1);
  expect_record<TriggerMessageResponse>("TriggerMessageResponse", 1);
  expect_record<UnlockConnectorResponse>("UnlockConnectorResponse", 1);
  expect_record<ChargingProfile>("ChargingProfile", 9);
  expect_record<ChargingSchedule>("ChargingSchedule", 5);
  expect_record<ChargingSchedulePeriod>("ChargingSchedulePeriod", 3);
}

// Two messages tell the two length errors apart. Too few elements names the record and its full
// count. Too many says "expected fewer elements in array" without naming the record, and gives the
// length of the whole array: five elements for the two of DataTransferResponse report length 5,
// not 3.
TEST(ArrayFormV16, LengthChecks) {
  struct Case {
    std::string got;
    const char* want;
  };
  // The elements are read in order, and the length is judged where they run out or are left over.
  // So [1, null] for MeterValuesRequest reads both elements and then fails at length 2, while [-1,
  // null, []] has the right length and fails on its first element.
  const Case cases[] = {
      {read_error<AuthorizeRequest>("[]"), "invalid length 0, expected struct AuthorizeRequest with 1 element"},
      {read_error<AuthorizeRequest>(R"(["A", "B"])"), "invalid length 2, expected fewer elements in array"},
      {read_error<MeterValuesRequest>("[1, null]"),
       "invalid length 2, expected struct MeterValuesRequest with 3 elements"},
      {read_error<StatusNotificationRequest>("[]"),
       "invalid length 0, expected struct StatusNotificationRequest with 7 elements"},
      {read_error<StatusNotificationRequest>("[1]"),
       "invalid length 1, expected struct StatusNotificationRequest with 7 elements"},
      {read_error<GetLocalListVersionResponse>("[]"),
       "invalid length 0, expected struct GetLocalListVersionResponse with 1 element"},
      {read_error<ResetResponse>("[]"), "invalid length 0, expected struct ResetResponse with 1 element"},
      {read_error<ResetResponse>(R"(["Accepted", 1])"), "invalid length 2, expected fewer elements in array"},
      {read_error<DataTransferResponse>(R"(["Accepted", null, 1, 2, 3])"),
       "invalid length 5, expected fewer elements in array"},
      // A bad member comes before the surplus.
      {read_error<ResetResponse>(R"(["Done", 1])"), "unknown variant `Done`, expected `Accepted` or `Rejected`"},
      {read_error<MeterValuesRequest>("[-1, null, []]"), "invalid number"},
      {read_error<BootNotificationRequest>("[]"),
       "invalid length 0, expected struct BootNotificationRequest with 9 elements"},
      {read_error<StopTransactionRequest>("[]"),
       "invalid length 0, expected struct StopTransactionRequest with 6 elements"},
      {read_error<SampledValue>("[]"), "invalid length 0, expected struct SampledValue with 7 elements"},
      {read_error<ChargingProfile>("[]"), "invalid length 0, expected struct ChargingProfile with 9 elements"},
      {read_error<GetCompositeScheduleResponse>("[]"),
       "invalid length 0, expected struct GetCompositeScheduleResponse with 4 elements"},
      {read_error<KeyValue>(R"([null, true, null])"), "invalid type: null, expected a string"},
  };
  // A failure prints both texts, and the expected one mostly names the record, so no extra label
  // is streamed here.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ArrayFormV16, MembersByPosition) {
  // A record with one member still needs the brackets around it in this form.
  EXPECT_EQ(read<AuthorizeRequest>(R"(["A1"])"), AuthorizeRequest{"A1"});
  // The null holds the place of transactionId. Without it the empty list would move to the second
  // position and be read as the transaction id.
  EXPECT_EQ(read<MeterValuesRequest>("[1, null, []]"), (MeterValuesRequest{1, std::nullopt, {}}));

  // The relaxed 1.6 date-time forms give one instant.
  for (const char* ts : {"2024-05-01T10:00:00+05:00", "2024-05-01 05:00:00Z", "2024-05-01T05:00:00UTC"}) {
    // The three texts differ in offset, separator and zone name: 10:00 at +05:00 is 05:00 UTC, the
    // second has a space for the T, and the third ends in UTC for the Z. The raw string opens the
    // quote before the timestamp, and the last piece closes it and the array.
    auto r = read<StartTransactionRequest>(std::string(R"([3, "TAG", 100, null, ")") + ts + "\"]");
    ASSERT_TRUE(r) << ts << ": " << r.error().message();
    EXPECT_EQ(*r, (StartTransactionRequest{3, "TAG", 100, std::nullopt, utc(2024, 5, 1, 5)})) << ts;
  }

  // Model and vendor stand second and fourth of the nine positions. The nulls around them are
  // needed to keep them there.
  auto boot = read<BootNotificationRequest>(R"([null, "Model", null, "Vendor", null, null, null, null, null])");
  ASSERT_TRUE(boot) << boot.error().message();
  EXPECT_EQ(boot->charge_point_model, "Model");
  EXPECT_EQ(boot->charge_point_vendor, "Vendor");

  // The vendor id and the vendor error code are both texts at the end of the record, so swapping
  // them would still read without an error. Different values let the two checks below notice it.
  auto status = read<StatusNotificationRequest>(R"([2, "NoError", null, "Charging", null, "VendorX", "E42"])");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->vendor_id, "VendorX");
  EXPECT_EQ(status->vendor_error_code, "E42");
}

// Being optional lets an element be null, not absent. The same record in the object form is
// satisfied with its type alone, so the two forms differ in what may be left out.
TEST(ArrayFormV16, SecurityEventNotificationNeedsEveryElement) {
  EXPECT_EQ(read<SecurityEventNotificationRequest>(R"(["E", null, null])"),
            (SecurityEventNotificationRequest{"E", std::nullopt, std::nullopt}));
  EXPECT_EQ(read_error<SecurityEventNotificationRequest>(R"(["E", null])"),
            "invalid length 2, expected struct SecurityEventNotificationRequest with 3 elements");
}

// Only the last member of ChargingSchedule may be left out of its array.
TEST(ArrayFormV16, ChargingScheduleMinChargingRateMayBeMissing) {
  // Four elements end with the period list, and the fifth, the minimum charging rate, is taken as
  // absent. An empty period list is accepted as it stands.
  auto four = read<ChargingSchedule>(R"([null, null, "W", []])");
  ASSERT_TRUE(four) << four.error().message();
  EXPECT_EQ(four->charging_rate_unit, ChargingRateUnitType::W);
  EXPECT_TRUE(four->charging_schedule_period.empty());
  EXPECT_FALSE(four->min_charging_rate);
  // With three elements it is the required period list that is missing. The message still asks for
  // 5 elements, although four would have been enough.
  EXPECT_EQ(read_error<ChargingSchedule>(R"([null, null, "W"])"),
            "invalid length 3, expected struct ChargingSchedule with 5 elements");
  // Here 6 is read as the minimum charging rate in the fifth position, and 7 is the surplus that
  // makes the length 6.
  EXPECT_EQ(read_error<ChargingSchedule>(R"([null, null, "W", [], 6, 7])"),
            "invalid length 6, expected fewer elements in array");
  // Left out of the object form, the member is absent as any optional member.
  auto obj = read<ChargingSchedule>(R"({"chargingRateUnit": "A", "chargingSchedulePeriod": []})");
  // The object names its members, so both leading nulls of the array form can be left out here as
  // well.
  ASSERT_TRUE(obj);
  EXPECT_FALSE(obj->min_charging_rate);
  // Every other record needs all its elements, optional or not.
  EXPECT_EQ(read_error<ChargingSchedulePeriod>("[0, 16]"),
            "invalid length 2, expected struct ChargingSchedulePeriod with 3 elements");
}

// The choice of form is made anew for each record, not once per message. The outer request is an
// array, its first meter value is an array holding one sample as an object and one as an array,
// and its second meter value is an object holding an array sample.
TEST(ArrayFormV16, FormsMixAtAnyDepth) {
  auto r = read<MeterValuesRequest>(R"([1, 7, [
      ["2024-05-01T10:00:00Z", [{"value": "1"}, ["2", null, null, null, null, null, null]]],
      {"timestamp": "2024-05-01T10:00:01Z", "sampledValue": [["3", "Trigger", "SignedData",
                                                             "Voltage", "L2", "Inlet", "V"]]}]])");
  // The reading error is streamed because a failure could come from one of several nested records,
  // and the result must not be used after it.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->transaction_id, 7);
  ASSERT_EQ(r->meter_value.size(), 2u);
  EXPECT_EQ(r->meter_value[0].sampled_value.size(), 2u);
  EXPECT_EQ(r->meter_value[0].sampled_value[1].value, "2");
  // Seven different values, one for each position, so that two members read in the wrong order
  // cannot compare equal. The order is value, context, format, measurand, phase, location, unit.
  EXPECT_EQ(r->meter_value[1].sampled_value[0],
            (SampledValue{"3", ReadingContext::Trigger, ValueFormat::SignedData, Measurand::Voltage, Phase::L2,
                          Location::Inlet, UnitOfMeasure::V}));

  // The outer brackets are the response, the next ones its two lists, and the innermost ones a
  // KeyValue. The second list holds plain texts, so "U" has no brackets of its own.
  auto cfg = read<GetConfigurationResponse>(R"([[["K", false, "v"]], ["U"]])");
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->configuration_key->at(0), (KeyValue{"K", false, "v"}));
  EXPECT_EQ(cfg->unknown_key->at(0), "U");
  // The error comes from the inner record: KeyValue has two of its three elements. The outer
  // response has both of its own, and its name does not appear.
  EXPECT_EQ(read_error<GetConfigurationResponse>(R"([[["K", false]], null])"),
            "invalid length 2, expected struct KeyValue with 3 elements");
}

// A value that is neither an object nor an array is reported by its JSON kind. Booleans and
// strings are quoted in the message, while a number is given by kind alone, so 5 does not show up.
TEST(ArrayFormV16, NonRecordValues) {
  EXPECT_EQ(read_error<StopTransactionRequest>("5"), "invalid type: number, expected struct StopTransactionRequest");
  EXPECT_EQ(read_error<ChargingProfile>("false"), "invalid type: boolean `false`, expected struct ChargingProfile");
  // The fourth position holds a nested record, so the message names ChargingSchedule rather than
  // the response around it.
  EXPECT_EQ(read_error<GetCompositeScheduleResponse>(R"(["Accepted", 1, null, "x"])"),
            "invalid type: string \"x\", expected struct ChargingSchedule");
  // Null stands for an absent optional member, as for the transaction id here, but it does not
  // stand for an empty list: the third element must be a sequence.
  EXPECT_EQ(read_error<MeterValuesRequest>("[1, null, null]"), "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace radu::ocpp_v16
