// Writing the payloads the central system sends: members in name order, absent
// optional members left out, 1.6 date-times, decimals with their own scale.
#include <gtest/gtest.h>

#include <string>

#include "helpers.hpp"

namespace radu::ocpp_v16 {
namespace {

using testing::dec;
using testing::read;
using testing::utc;
using testing::written;

// Every part of this fixture shows up in the expected text of
// ChargingProfilesInNameOrderAtEveryDepth, so a change here needs the same change there. The three
// decimals have different scales (16.0, -0.50 and 6), and only the second period carries a phase
// count, so one schedule covers both a present and an absent optional member.
ChargingSchedule schedule() {
  return ChargingSchedule{
      .duration = 3600,
      .start_schedule = utc(2024, 5, 1, 10),
      .charging_rate_unit = ChargingRateUnitType::A,
      .charging_schedule_period = {{0, dec("16.0"), std::nullopt}, {1800, dec("-0.50"), 1}},
      .min_charging_rate = dec("6"),
  };
}

// Shared by the ordering, read-back and writer-agreement tests below. validFrom falls on a whole
// second and validTo carries 250,000,000 ns, so one record shows both date forms, ending in
// "00:00:00Z" and "00:00:00.250Z". A stack level of 0 must still be written, since zero is a value
// and not an absence.
ChargingProfile profile() {
  return ChargingProfile{
      .charging_profile_id = 7,
      .transaction_id = 42,
      .stack_level = 0,
      .charging_profile_purpose = ChargingProfilePurposeType::TxProfile,
      .charging_profile_kind = ChargingProfileKindType::Recurring,
      .recurrency_kind = RecurrencyKindType::Daily,
      .valid_from = utc(2024, 5, 1),
      .valid_to = utc(2024, 6, 1, 0, 0, 0, 250'000'000),
      .charging_schedule = schedule(),
  };
}

// ClearChargingProfileRequest and GetConfigurationRequest do have members, but all of them are
// optional and unset here. They must vanish rather than appear as null, which leaves the same text
// as a record without members.
TEST(WritersV16, EmptyAndAllAbsentRecordsAreEmptyObjects) {
  EXPECT_EQ(written(ClearChargingProfileRequest{}), "{}");
  EXPECT_EQ(written(ClearCacheRequest{}), "{}");
  EXPECT_EQ(written(GetLocalListVersionRequest{}), "{}");
  EXPECT_EQ(written(GetConfigurationRequest{}), "{}");
  EXPECT_EQ(written(DiagnosticsStatusNotificationResponse{}), "{}");
  EXPECT_EQ(written(FirmwareStatusNotificationResponse{}), "{}");
  EXPECT_EQ(written(MeterValuesResponse{}), "{}");
  EXPECT_EQ(written(StatusNotificationResponse{}), "{}");
  EXPECT_EQ(written(StopTransactionResponse{}), "{}");
  // The tree form is compared too: it must be an object with no members, which is a different
  // value from null or an empty array.
  EXPECT_EQ(json::to_json(ClearCacheRequest{}), json::Value(json::Object()));
}

// The limits are compared as text because 16.0 and 16 are the same number. Passing them through a
// binary floating-point type would lose the trailing zero that tells them apart.
TEST(WritersV16, ChargingSchedulePeriodKeepsTheDecimalScale) {
  EXPECT_EQ(written(ChargingSchedulePeriod{0, dec("16.0"), std::nullopt}), R"({"limit":16.0,"startPeriod":0})");
  EXPECT_EQ(written(ChargingSchedulePeriod{0, dec("16"), std::nullopt}), R"({"limit":16,"startPeriod":0})");
  // Negative numbers pass through unchanged, so the writer does no range check. The phase count
  // lands between limit and startPeriod because members are sorted by name, whatever their place
  // in the braces.
  EXPECT_EQ(written(ChargingSchedulePeriod{-7, dec("-0.50"), 3}),
            R"({"limit":-0.50,"numberPhases":3,"startPeriod":-7})");
  // Read from scientific text, written plain.
  auto r = read<ChargingSchedulePeriod>(R"({"startPeriod": 0, "limit": 1.60e1})");
  // Stops the test here if the read failed, since the next line dereferences the result.
  ASSERT_TRUE(r);
  // The scale comes from digits and exponent together: 1.60 has two decimals and e1 takes one
  // away, leaving 16.0 rather than 16 or 16.00.
  EXPECT_EQ(written(*r), R"({"limit":16.0,"startPeriod":0})");
}

// The fraction has 0, 3, 6 or 9 digits, whichever is the shortest that holds the value exactly.
// 500,000,000 ns gives .500 and not .5, 1,000 ns needs six digits, and 1,500 ns is no whole number
// of microseconds, so it takes all nine.
TEST(WritersV16, DateTimesCarryAFractionOnlyWhenNeeded) {
  struct Case {
    std::uint32_t nanos;
    const char* text;
  };
  const Case cases[] = {
      {0, R"({"location":"ftp://x","startTime":"2024-05-01T10:00:00Z"})"},
      {500'000'000, R"({"location":"ftp://x","startTime":"2024-05-01T10:00:00.500Z"})"},
      {120'000'000, R"({"location":"ftp://x","startTime":"2024-05-01T10:00:00.120Z"})"},
      {1'000, R"({"location":"ftp://x","startTime":"2024-05-01T10:00:00.000001Z"})"},
      {1'500, R"({"location":"ftp://x","startTime":"2024-05-01T10:00:00.000001500Z"})"},
  };
  for (const auto& c : cases) {
    // Naming only these two members leaves the retry and stop-time members absent, so the expected
    // texts hold just location and startTime.
    GetDiagnosticsRequest req{.location = "ftp://x", .start_time = utc(2024, 5, 1, 10, 0, 0, c.nanos)};
    EXPECT_EQ(written(req), c.text);
  }
}

// Every request and reply the central system writes, with all members present and
// with the optional ones absent: member names, name order and value forms.
TEST(WritersV16, WrittenRecords) {
  // Braces without member names fill a struct in the order its members are declared, which need
  // not be the order on the wire. Reordering the members of a struct therefore changes what the
  // rows below mean, and two neighbours of the same type would swap without a compile error.
  const IdTagInfo info{utc(2024, 12, 31, 23, 59, 59), "PARENT", AuthorizationStatus::Accepted};
  const IdTagInfo bare_info{.status = AuthorizationStatus::Blocked};
  struct Case {
    std::string got;
    const char* want;
  };
  // ClearChargingProfileRequest{1, 2, ..., 3} shows the sorting: id is given first but written
  // after connectorId. A present but empty list is written as [], while an absent one leaves its
  // key out, as the GetConfigurationRequest and SendLocalListRequest rows show. Transaction ids
  // are signed (-7, -1), whereas connector id 4294967295, the largest unsigned 32-bit number, must
  // not turn negative. JSON inside a data member stays a string with its quotes escaped.
  const Case cases[] = {
      {written(AuthorizeResponse{info}),
       R"({"idTagInfo":{"expiryDate":"2024-12-31T23:59:59Z","parentIdTag":"PARENT","status":"Accepted"}})"},
      {written(AuthorizeResponse{bare_info}), R"({"idTagInfo":{"status":"Blocked"}})"},
      {written(BootNotificationResponse{utc(2024, 5, 1, 10, 0, 0, 123'456'000), 300, RegistrationStatus::Accepted}),
       R"({"currentTime":"2024-05-01T10:00:00.123456Z","interval":300,"status":"Accepted"})"},
      {written(HeartbeatResponse{utc(2024, 5, 1, 10)}), R"({"currentTime":"2024-05-01T10:00:00Z"})"},
      {written(StartTransactionResponse{bare_info, -7}), R"({"idTagInfo":{"status":"Blocked"},"transactionId":-7})"},
      {written(StopTransactionResponse{info}),
       R"({"idTagInfo":{"expiryDate":"2024-12-31T23:59:59Z","parentIdTag":"PARENT","status":"Accepted"}})"},
      {written(DataTransferResponse{DataTransferStatus::UnknownVendorId, std::nullopt}),
       R"({"status":"UnknownVendorId"})"},
      {written(DataTransferResponse{DataTransferStatus::Accepted, "{\"a\":1}"}),
       R"({"data":"{\"a\":1}","status":"Accepted"})"},
      {written(DataTransferRequest{"Vendor", "Msg", "payload"}),
       R"({"data":"payload","messageId":"Msg","vendorId":"Vendor"})"},
      {written(DataTransferRequest{.vendor_id = "Vendor"}), R"({"vendorId":"Vendor"})"},
      {written(CancelReservationRequest{5}), R"({"reservationId":5})"},
      {written(ChangeAvailabilityRequest{0, AvailabilityType::Inoperative}),
       R"({"connectorId":0,"type":"Inoperative"})"},
      {written(ChangeConfigurationRequest{"HeartbeatInterval", "300"}), R"({"key":"HeartbeatInterval","value":"300"})"},
      {written(ClearChargingProfileRequest{1, 2, ChargingProfilePurposeType::TxDefaultProfile, 3}),
       R"({"chargingProfilePurpose":"TxDefaultProfile","connectorId":2,"id":1,"stackLevel":3})"},
      {written(GetCompositeScheduleRequest{1, 86400, ChargingRateUnitType::W}),
       R"({"chargingRateUnit":"W","connectorId":1,"duration":86400})"},
      {written(GetCompositeScheduleRequest{.connector_id = 0, .duration = 60}), R"({"connectorId":0,"duration":60})"},
      {written(GetConfigurationRequest{std::vector<std::string>{}}), R"({"key":[]})"},
      {written(GetConfigurationRequest{std::vector<std::string>{"A", "B"}}), R"({"key":["A","B"]})"},
      {written(GetDiagnosticsRequest{"ftp://x", 3, 60, utc(2024, 5, 1), utc(2024, 5, 2)}),
       R"({"location":"ftp://x","retries":3,"retryInterval":60,"startTime":"2024-05-01T00:00:00Z","stopTime":"2024-05-02T00:00:00Z"})"},
      {written(RemoteStartTransactionRequest{.id_tag = "TAG"}), R"({"idTag":"TAG"})"},
      {written(RemoteStopTransactionRequest{-1}), R"({"transactionId":-1})"},
      {written(ReserveNowRequest{1, utc(2024, 5, 1, 12), "TAG", "PARENT", 9}),
       R"({"connectorId":1,"expiryDate":"2024-05-01T12:00:00Z","idTag":"TAG","parentIdTag":"PARENT","reservationId":9})"},
      {written(ReserveNowRequest{
           .connector_id = 1, .expiry_date = utc(2024, 5, 1, 12), .id_tag = "TAG", .reservation_id = 9}),
       R"({"connectorId":1,"expiryDate":"2024-05-01T12:00:00Z","idTag":"TAG","reservationId":9})"},
      {written(ResetRequest{ResetRequestStatus::Soft}), R"({"type":"Soft"})"},
      {written(SendLocalListRequest{3, std::vector<AuthorizationData>{{"A", info}, {"B", std::nullopt}},
                                    UpdateType::Differential}),
       R"({"listVersion":3,"localAuthorizationList":[{"idTag":"A","idTagInfo":{"expiryDate":"2024-12-31T23:59:59Z","parentIdTag":"PARENT","status":"Accepted"}},{"idTag":"B"}],"updateType":"Differential"})"},
      {written(SendLocalListRequest{.list_version = 4, .update_type = UpdateType::Full}),
       R"({"listVersion":4,"updateType":"Full"})"},
      {written(SendLocalListRequest{4, std::vector<AuthorizationData>{}, UpdateType::Full}),
       R"({"listVersion":4,"localAuthorizationList":[],"updateType":"Full"})"},
      {written(TriggerMessageRequest{MessageTrigger::StatusNotification, 2}),
       R"({"connectorId":2,"requestedMessage":"StatusNotification"})"},
      {written(TriggerMessageRequest{.requested_message = MessageTrigger::Heartbeat}),
       R"({"requestedMessage":"Heartbeat"})"},
      {written(UnlockConnectorRequest{4294967295u}), R"({"connectorId":4294967295})"},
      {written(UpdateFirmwareRequest{"https://fw", 2, utc(2024, 5, 1), 30}),
       R"({"location":"https://fw","retries":2,"retrieveDate":"2024-05-01T00:00:00Z","retryInterval":30})"},
      {written(UpdateFirmwareRequest{.location = "https://fw", .retrieve_date = utc(2024, 5, 1)}),
       R"({"location":"https://fw","retrieveDate":"2024-05-01T00:00:00Z"})"},
  };
  // The texts were all built while the table was filled, so this loop only compares. A mismatch
  // does not stop it, and the two printed texts show which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(WritersV16, ChargingProfilesInNameOrderAtEveryDepth) {
  // The adjacent literals join into one string without line breaks. The requests below reuse it
  // whole, which proves that a nested profile is written exactly like one on its own.
  const char* want_profile =
      R"({"chargingProfileId":7,"chargingProfileKind":"Recurring","chargingProfilePurpose":"TxProfile",)"
      R"("chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"limit":16.0,"startPeriod":0},)"
      R"({"limit":-0.50,"numberPhases":1,"startPeriod":1800}],"duration":3600,"minChargingRate":6,)"
      R"("startSchedule":"2024-05-01T10:00:00Z"},"recurrencyKind":"Daily","stackLevel":0,"transactionId":42,)"
      R"("validFrom":"2024-05-01T00:00:00Z","validTo":"2024-06-01T00:00:00.250Z"})";
  EXPECT_EQ(written(profile()), want_profile);
  EXPECT_EQ(written(SetChargingProfileRequest{1, profile()}),
            std::string(R"({"connectorId":1,"csChargingProfiles":)") + want_profile + "}");
  // The place of the profile depends on its key: chargingProfile sorts before connectorId, while
  // csChargingProfiles in the request above sorts after it.
  EXPECT_EQ(written(RemoteStartTransactionRequest{2, "TAG", profile()}),
            std::string(R"({"chargingProfile":)") + want_profile + R"(,"connectorId":2,"idTag":"TAG"})");

  // The schedule's period list is not set here and so stays empty. It is no optional member, so it
  // is still written, as "chargingSchedulePeriod":[], while the unset optional members disappear.
  ChargingProfile minimal{.charging_profile_id = 1,
                          .stack_level = 2,
                          .charging_profile_purpose = ChargingProfilePurposeType::ChargePointMaxProfile,
                          .charging_profile_kind = ChargingProfileKindType::Absolute,
                          .charging_schedule = {.charging_rate_unit = ChargingRateUnitType::W}};
  EXPECT_EQ(
      written(minimal),
      R"({"chargingProfileId":1,"chargingProfileKind":"Absolute","chargingProfilePurpose":"ChargePointMaxProfile",)"
      R"("chargingSchedule":{"chargingRateUnit":"W","chargingSchedulePeriod":[]},"stackLevel":2})");
}

// What is written reads back as the same record.
TEST(WritersV16, WrittenProfilesReadBack) {
  auto back = read<ChargingProfile>(written(profile()));
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // successful read.
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, profile());
  // Comparing the text as well would reveal a changed decimal scale, for instance 16.0 coming back
  // as 16, even if record equality went by numeric value.
  EXPECT_EQ(written(*back), written(profile()));
  auto reply = read<DataTransferResponse>(written(DataTransferResponse{DataTransferStatus::Rejected, "x"}));
  ASSERT_TRUE(reply);
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ(*reply, (DataTransferResponse{DataTransferStatus::Rejected, "x"}));
}

// The value writer and the direct text writer give the same text.
TEST(WritersV16, ValueAndTextWritersAgree) {
  // One side builds a json::Value tree and prints it, the other goes through written(). With a
  // nested profile inside, both must agree on order, decimals and dates at each level.
  EXPECT_EQ(json::to_string(json::to_json(SetChargingProfileRequest{1, profile()})),
            written(SetChargingProfileRequest{1, profile()}));
  // This one is compared with a literal, so the tree path is also held to a fixed text and not
  // just to the other writer.
  EXPECT_EQ(json::to_string(json::to_json(BootNotificationResponse{utc(2024, 5, 1), 60, RegistrationStatus::Pending})),
            R"({"currentTime":"2024-05-01T00:00:00Z","interval":60,"status":"Pending"})");
}

}  // namespace
}  // namespace radu::ocpp_v16
