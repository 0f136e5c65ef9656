// Reading the charge points' replies to central-system calls, and charging profiles.
#include <gtest/gtest.h>

#include <string>

#include "helpers.hpp"

namespace radu::ocpp_v16 {
namespace {

using testing::dec;
using testing::read;
using testing::read_error;
using testing::utc;

// Checks how replies and charging profiles are turned from JSON text into typed records, and what
// error text comes back when they can't be. Replies that carry just a status go through one shared
// template, which runs the same good and bad inputs for each type. The remaining tests handle
// replies with optional members, nested lists and exact decimals, and end with whole charging
// profiles. Two rules recur: a null optional member reads like an absent one, and a record may be
// given as an array of its members in order. The tests are independent of each other.
template <class T>
void expect_status_reply(const char* name, const char* good, auto want) {
  // Adds the type name to failures reported below; without it they would all point at the same
  // lines of this template, whichever reply was being checked.
  SCOPED_TRACE(name);
  // The good value is spliced between two raw literals. With "Rejected" the text is {"status":
  // "Rejected", "extra": [1, {"a": 2}]}, so the same reading also proves that an unknown member,
  // even a nested one, is skipped.
  auto r = read<T>(std::string(R"({"status": ")") + good + R"(", "extra": [1, {"a": 2}]})");
  // A failed ASSERT returns from this function only, so the caller still goes on to the next reply
  // type. It also protects the dereference that follows.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, want);
  EXPECT_EQ(read_error<T>("{}"), "missing field `status`");
  // Member names match exactly: a capital letter or a trailing space makes the member unknown, so
  // it is skipped and the real one is reported missing.
  EXPECT_EQ(read_error<T>(R"({"Status": "Accepted"})"), "missing field `status`");
  EXPECT_EQ(read_error<T>(R"({"status ": "Accepted"})"), "missing field `status`");
  // A search with rfind limited to position 0 is a starts-with test. The tail is left out because
  // the list of accepted names differs between the status types.
  EXPECT_EQ(read_error<T>(R"({"status": "accepted"})").rfind("unknown variant `accepted`, expected ", 0), 0u);
  // An array is read by position, so an empty one is a length error rather than a missing field.
  // The message carries the record's name, which is why callers pass it as text besides the
  // template argument.
  EXPECT_EQ(read_error<T>("[]"), std::string("invalid length 0, expected struct ") + name + " with 1 element");
}

// The name passed must equal the record's name as it appears in the reader's messages. Many rows
// use a status other than Accepted, so a reader that fell back to the first value would be
// noticed.
TEST(RepliesV16, SingleStatusReplies) {
  expect_status_reply<CancelReservationResponse>("CancelReservationResponse", "Rejected",
                                                 CancelReservationStatus::Rejected);
  expect_status_reply<ChangeAvailabilityResponse>("ChangeAvailabilityResponse", "Scheduled",
                                                  AvailabilityStatus::Scheduled);
  expect_status_reply<ChangeConfigurationResponse>("ChangeConfigurationResponse", "RebootRequired",
                                                   ConfigurationStatus::RebootRequired);
  expect_status_reply<ClearCacheResponse>("ClearCacheResponse", "Accepted", ClearCacheStatus::Accepted);
  expect_status_reply<ClearChargingProfileResponse>("ClearChargingProfileResponse", "Unknown",
                                                    ClearChargingProfileStatus::Unknown);
  expect_status_reply<RemoteStartTransactionResponse>("RemoteStartTransactionResponse", "Accepted",
                                                      RemoteStartStopStatus::Accepted);
  expect_status_reply<RemoteStopTransactionResponse>("RemoteStopTransactionResponse", "Rejected",
                                                     RemoteStartStopStatus::Rejected);
  expect_status_reply<ReserveNowResponse>("ReserveNowResponse", "Occupied", ReservationStatus::Occupied);
  expect_status_reply<ResetResponse>("ResetResponse", "Accepted", ResetResponseStatus::Accepted);
  expect_status_reply<SendLocalListResponse>("SendLocalListResponse", "VersionMismatch", UpdateStatus::VersionMismatch);
  expect_status_reply<SetChargingProfileResponse>("SetChargingProfileResponse", "NotSupported",
                                                  ChargingProfileStatus::NotSupported);
  expect_status_reply<TriggerMessageResponse>("TriggerMessageResponse", "NotImplemented",
                                              TriggerMessageStatus::NotImplemented);
  expect_status_reply<UnlockConnectorResponse>("UnlockConnectorResponse", "UnlockFailed", UnlockStatus::UnlockFailed);
}

// The optional data member accepts a string or null. An object is refused rather than kept as raw
// JSON text.
TEST(RepliesV16, DataTransferReply) {
  // The parentheses around the expected record are required: the preprocessor would otherwise
  // split the macro arguments at the comma inside the braces.
  EXPECT_EQ(read<DataTransferResponse>(R"({"status": "Accepted", "data": null})"),
            (DataTransferResponse{DataTransferStatus::Accepted, std::nullopt}));
  EXPECT_EQ(read<DataTransferResponse>(R"({"status": "UnknownMessageId", "data": "x"})"),
            (DataTransferResponse{DataTransferStatus::UnknownMessageId, "x"}));
  EXPECT_EQ(read_error<DataTransferResponse>(R"({"status": "Accepted", "data": {"a": 1}})"),
            "invalid type: map, expected a string");
}

// Both lists are optional, and an empty list is kept apart from an absent one: `[]` gives a
// present, empty vector, while a missing or null member leaves the optional empty.
TEST(RepliesV16, GetConfigurationReply) {
  EXPECT_EQ(read<GetConfigurationResponse>("{}"), GetConfigurationResponse{});
  auto empty = read<GetConfigurationResponse>(R"({"configurationKey": []})");
  ASSERT_TRUE(empty);
  // Tests that the optional is set before the next line looks into it; the emptiness of the vector
  // is a separate question.
  ASSERT_TRUE(empty->configuration_key);
  EXPECT_TRUE(empty->configuration_key->empty());
  EXPECT_FALSE(empty->unknown_key);

  // The two entries deliberately use different forms. The second is an array read in member order
  // as key, readonly and value, with null standing for no value. The empty string among the
  // unknown keys must survive as an element of its own.
  auto r = read<GetConfigurationResponse>(
      R"({"configurationKey": [{"key": "HeartbeatInterval", "readonly": false, "value": "300"},
                               ["MeterValueSampleInterval", true, null]],
          "unknownKey": ["Foo", ""]})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (GetConfigurationResponse{std::vector<KeyValue>{{"HeartbeatInterval", false, "300"},
                                                                {"MeterValueSampleInterval", true, std::nullopt}},
                                          std::vector<std::string>{"Foo", ""}}));
  EXPECT_EQ(read_error<GetConfigurationResponse>(R"({"unknownKey": [1]})"), "invalid type: number, expected a string");
  EXPECT_EQ(read<GetConfigurationResponse>(R"({"configurationKey": null})"), GetConfigurationResponse{});
}

// Key and readonly are required, value is optional, and a boolean must be a JSON boolean: the
// string "true" is not converted.
TEST(RepliesV16, KeyValueMembers) {
  EXPECT_EQ(read<KeyValue>(R"({"key": "K", "readonly": true, "value": null})"), (KeyValue{"K", true, std::nullopt}));
  EXPECT_EQ(read_error<KeyValue>(R"({"key": "K", "readonly": "true"})"),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(read_error<KeyValue>(R"({"key": "K"})"), "missing field `readonly`");
  // Readonly is missing here as well, but the message names key, so the first missing member in
  // declaration order is the one reported.
  EXPECT_EQ(read_error<KeyValue>(R"({"value": "v"})"), "missing field `key`");
  // The wire name is all lower case; `readOnly` counts as an unknown member and doesn't satisfy
  // the requirement.
  EXPECT_EQ(read_error<KeyValue>(R"({"key": "K", "readOnly": true})"), "missing field `readonly`");
}

TEST(RepliesV16, DiagnosticsAndLocalListReplies) {
  EXPECT_EQ(read<GetDiagnosticsResponse>("{}"), GetDiagnosticsResponse{});
  EXPECT_EQ(read<GetDiagnosticsResponse>(R"({"fileName": "diag.zip"})"), GetDiagnosticsResponse{"diag.zip"});
  // A negative version is a valid reading, so the value has to stay signed; a fraction is refused,
  // not rounded.
  EXPECT_EQ(read<GetLocalListVersionResponse>(R"({"listVersion": -1})"), GetLocalListVersionResponse{-1});
  EXPECT_EQ(read_error<GetLocalListVersionResponse>(R"({"listVersion": 1.5})"), "invalid number");
}

// Only the status is required. A rejected reply reads with the schedule absent or null, and both
// give the same record.
TEST(RepliesV16, CompositeScheduleReply) {
  EXPECT_EQ(read<GetCompositeScheduleResponse>(R"({"status": "Rejected"})"),
            GetCompositeScheduleResponse{.status = GetCompositeScheduleStatus::Rejected});
  EXPECT_EQ(read<GetCompositeScheduleResponse>(R"({"status": "Rejected", "chargingSchedule": null})"),
            GetCompositeScheduleResponse{.status = GetCompositeScheduleStatus::Rejected});

  // Connector -1 is taken as it is, with no range check while reading. The two periods give the
  // same amount in different notation, once as a number and once as a string with an exponent.
  auto r = read<GetCompositeScheduleResponse>(
      R"({"status": "Accepted", "connectorId": -1, "scheduleStart": "2024-05-01T10:00:00Z",
          "chargingSchedule": {"duration": 3600, "chargingRateUnit": "A",
                               "chargingSchedulePeriod": [{"startPeriod": 0, "limit": 16.0},
                                                          {"startPeriod": 600, "limit": "1.6e1",
                                                           "numberPhases": 3}],
                               "minChargingRate": 6}})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->connector_id, -1);
  EXPECT_EQ(r->schedule_start, utc(2024, 5, 1, 10));
  ASSERT_TRUE(r->charging_schedule);
  const ChargingSchedule& s = *r->charging_schedule;
  EXPECT_EQ(s.duration, 3600);
  EXPECT_EQ(s.charging_rate_unit, ChargingRateUnitType::A);
  // ASSERT rather than EXPECT, since indexing a shorter vector below would be undefined behaviour.
  ASSERT_EQ(s.charging_schedule_period.size(), 2u);
  // Comparing the text shows the scale as well as the value: 16.0 keeps its trailing zero, while
  // "1.6e1" works out as 1.6 times 10 and prints as 16.
  EXPECT_EQ(s.charging_schedule_period[0].limit.to_string(), "16.0");
  EXPECT_EQ(s.charging_schedule_period[1].limit.to_string(), "16");
  EXPECT_EQ(s.charging_schedule_period[1].number_phases, 3);
  EXPECT_EQ(s.min_charging_rate, dec("6"));
}

// The limit is an exact decimal, read from a number or a decimal string.
TEST(RepliesV16, ChargingSchedulePeriodLimit) {
  // A row describes either a success or a failure, and a null limit selects the failure branch.
  // The error of a successful row is left empty and is not looked at.
  struct Case {
    const char* json;
    const char* limit;  // the decimal's text, or nullptr when reading fails
    const char* error;
  };
  // The numbers are picked to expose a detour through another type. 1.50 must keep its last zero,
  // which a double can't record, and 18446744073709551616 is one more than the largest unsigned
  // 64-bit integer. 1e-6 must print in full as 0.000001. A string that is no number gives "invalid
  // value", whereas null and true give "invalid type".
  const Case cases[] = {
      {R"({"startPeriod": 0, "limit": 32})", "32", ""},
      {R"({"startPeriod": 0, "limit": -5})", "-5", ""},
      {R"({"startPeriod": 0, "limit": "32.5"})", "32.5", ""},
      {R"({"startPeriod": 0, "limit": 1.50})", "1.50", ""},
      {R"({"startPeriod": 0, "limit": 1e-6})", "0.000001", ""},
      {R"({"startPeriod": 0, "limit": 1.6e1})", "16", ""},
      {R"({"startPeriod": 0, "limit": "1.6e1"})", "16", ""},
      {R"({"startPeriod": 0, "limit": 18446744073709551616})", "18446744073709551616", ""},
      {R"({"startPeriod": 0, "limit": null})", nullptr,
       "invalid type: null, expected a Decimal type representing a fixed-point number"},
      {R"({"startPeriod": 0, "limit": "many"})", nullptr,
       "invalid value: string \"many\", expected a Decimal type representing a fixed-point number"},
      {R"({"startPeriod": 0, "limit": true})", nullptr,
       "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
      {R"({"startPeriod": 0})", nullptr, "missing field `limit`"},
      {R"({"limit": 1})", nullptr, "missing field `startPeriod`"},
  };
  for (const auto& c : cases) {
    auto r = read<ChargingSchedulePeriod>(c.json);
    // This picks the branch before the result is touched, so the value is read after a success and
    // the error after a failure. The ASSERT in either branch ends the whole test at the first row
    // that goes the wrong way.
    if (c.limit != nullptr) {
      ASSERT_TRUE(r) << c.json << ": " << r.error().message();
      EXPECT_EQ(r->limit.to_string(), c.limit) << c.json;
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message(), c.error) << c.json;
    }
  }
}

// An empty period list satisfies the required member: its presence is checked, not its length.
TEST(RepliesV16, ChargingScheduleRequiredMembers) {
  auto r = read<ChargingSchedule>(R"({"chargingRateUnit": "W", "chargingSchedulePeriod": []})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->charging_schedule_period.empty());
  EXPECT_FALSE(r->min_charging_rate);
  // Both required members are missing, and the rate unit is reported because it comes first.
  EXPECT_EQ(read_error<ChargingSchedule>(R"({"duration": 5})"), "missing field `chargingRateUnit`");
  // `kW` is a valid UnitOfMeasure name, but the rate unit has its own, shorter table.
  EXPECT_EQ(read_error<ChargingSchedule>(R"({"chargingRateUnit": "kW", "chargingSchedulePeriod": []})"),
            "unknown variant `kW`, expected `W` or `A`");
}

// A minimal valid schedule shared by the profile tests. It is a plain character pointer, so the
// text before it has to be a std::string for + to join them, and the caller adds the profile's
// closing brace.
constexpr const char* kSchedule =
    R"({"chargingRateUnit": "W", "chargingSchedulePeriod": [{"startPeriod": 0, "limit": 11000}]})";

// The profile is read member by member without cross-checks: a Recurring profile with a null
// recurrencyKind is accepted. The id may be negative, while a negative stackLevel is refused as
// "invalid number".
TEST(RepliesV16, ChargingProfileMembers) {
  auto p = read<ChargingProfile>(std::string(R"({"chargingProfileId": -1, "stackLevel": 0,
      "chargingProfilePurpose": "TxDefaultProfile", "chargingProfileKind": "Recurring",
      "recurrencyKind": null, "validFrom": "2024-05-01T00:00:00Z", "chargingSchedule": )") +
                                 kSchedule + "}");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->charging_profile_id, -1);
  EXPECT_FALSE(p->transaction_id);
  EXPECT_EQ(p->charging_profile_purpose, ChargingProfilePurposeType::TxDefaultProfile);
  EXPECT_EQ(p->charging_profile_kind, ChargingProfileKindType::Recurring);
  EXPECT_FALSE(p->recurrency_kind);
  // The time arguments left out of utc default to zero, so this is midnight, matching the text in
  // validFrom.
  EXPECT_EQ(p->valid_from, utc(2024, 5, 1));
  EXPECT_FALSE(p->valid_to);
  // Using at(0) makes an unexpectedly empty list throw, which the test framework reports, instead
  // of reading out of bounds.
  EXPECT_EQ(p->charging_schedule.charging_schedule_period.at(0).limit, dec("11000"));

  EXPECT_EQ(read_error<ChargingProfile>(std::string(R"({"chargingProfileId": 1, "stackLevel": -1,
      "chargingProfilePurpose": "TxProfile", "chargingProfileKind": "Absolute",
      "chargingSchedule": )") + kSchedule +
                                        "}"),
            "invalid number");
  // The schedule is missing too, but the id is earlier in the record and is the one named.
  EXPECT_EQ(read_error<ChargingProfile>(R"({"stackLevel": 0, "chargingProfilePurpose": "TxProfile",
      "chargingProfileKind": "Absolute"})"),
            "missing field `chargingProfileId`");
  EXPECT_EQ(read_error<ChargingProfile>(std::string(R"({"chargingProfileId": 1, "stackLevel": 0,
      "chargingProfilePurpose": "ChargingStationMaxProfile", "chargingProfileKind": "Absolute",
      "chargingSchedule": )") + kSchedule +
                                        "}"),
            "unknown variant `ChargingStationMaxProfile`, expected one of `ChargePointMaxProfile`, "
            "`TxDefaultProfile`, `TxProfile`");
}

// A nested schedule may come in its array form.
TEST(RepliesV16, ChargingProfileWithScheduleAsArray) {
  // The text stops right after the last member name, so each reading below supplies its own form
  // of the schedule and the closing brace of the profile.
  const std::string head = R"({"chargingProfileId": 3, "stackLevel": 1,
      "chargingProfilePurpose": "TxProfile", "chargingProfileKind": "Absolute", "chargingSchedule": )";
  auto as_object = read<ChargingProfile>(head + R"({"duration": 60, "startSchedule": null, "chargingRateUnit": "A",
                 "chargingSchedulePeriod": [{"startPeriod": 0, "limit": 16.0}],
                 "minChargingRate": 6.0}})");
  // Positions stand for duration, startSchedule, chargingRateUnit, chargingSchedulePeriod and
  // minChargingRate, and in the inner array for startPeriod, limit and numberPhases. A null holds
  // the place of an optional member so the later ones don't shift. The object form leaves
  // numberPhases out instead, and both must end up as an empty optional.
  auto as_array = read<ChargingProfile>(head + R"([60, null, "A", [[0, 16.0, null]], 6.0]})");
  ASSERT_TRUE(as_object) << as_object.error().message();
  ASSERT_TRUE(as_array) << as_array.error().message();
  // Comparing whole records covers all members at once; both results were checked above, so the
  // dereferences are valid.
  EXPECT_EQ(*as_object, *as_array);
}

}  // namespace
}  // namespace radu::ocpp_v16
