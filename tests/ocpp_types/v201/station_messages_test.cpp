/*
 * Checks the messages a station starts itself, such as boot, authorization, status and data
 * transfer, together with their replies. Inputs are read through run_cases, error_of or must_read,
 * and replies are built as records and compared with the text from wire. Two subjects get the
 * closest attention: the date-time rule, tested through the timestamp of a status notification,
 * and the data member of DataTransfer, which keeps whatever JSON value it is given. Times are held
 * to the nanosecond in memory but written in whole UTC milliseconds, and several expected values
 * rest on that difference.
 */
#include "ocpp_types/v201/station_messages.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ocpp_types/v201/support.hpp"

namespace radu::ocpp_v201 {
namespace {

using testing::at;
using testing::Case;
using testing::error_of;
using testing::must_read;
using testing::run_cases;
using testing::wire;

TEST(StationMessagesV201, BootNotification) {
  // An empty object reports reason first, and once that is given, chargingStation. The station may
  // be an array inside an array, with nulls in its optional places. A bare null is refused because
  // the request itself is not optional.
  const Case cases[] = {
      {"{}", "missing field `reason`"},
      {R"({"reason": "PowerUp"})", "missing field `chargingStation`"},
      {R"({"reason": "powerUp", "chargingStation": {"model": "M", "vendorName": "V"}})",
       "unknown variant `powerUp`, expected one of `ApplicationReset`, `FirmwareUpdate`, "
       "`LocalReset`, `PowerUp`, `RemoteReset`, `ScheduledReset`, `Triggered`, `Unknown`, "
       "`Watchdog`"},
      {R"({"reason": "PowerUp", "chargingStation": {"model": "M"}})", "missing field `vendorName`"},
      {R"(["PowerUp", [null, "M", "V", "1.0", null]])", "<read>"},
      {R"(null)", "invalid type: null, expected struct BootNotificationRequest"},
  };
  run_cases<BootNotificationRequest>(cases);
  // The unknown customData is skipped and does not disturb the nested station data, down to the
  // modem's imsi.
  auto b = must_read<BootNotificationRequest>(
      R"({"reason": "Triggered", "customData": {"vendorId": "x"},
          "chargingStation": {"model": "M", "vendorName": "V", "modem": {"imsi": "1"}}})");
  EXPECT_EQ(b.reason, BootReasonEnumType::Triggered);
  EXPECT_EQ(b.charging_station.modem->imsi, "1");
}

TEST(StationMessagesV201, BootNotificationReplyWritesMillisecondCurrentTime) {
  // The fraction 123'456'000 ns is written as .123, and the digits below a millisecond are
  // dropped.
  BootNotificationResponse r{.current_time = at(2024, 5, 1, 10, 0, 0, 123'456'000),
                             .interval = 300,
                             .status = RegistrationStatusEnumType::Accepted};
  EXPECT_EQ(wire(r), R"({"currentTime":"2024-05-01T10:00:00.123Z","interval":300,"status":"Accepted"})");
  // The same record is changed and written again: the fraction becomes .000 instead of vanishing,
  // and statusInfo shows up once it is set.
  r.current_time = at(2024, 5, 1, 10, 0, 0);
  r.interval = 65535;
  r.status = RegistrationStatusEnumType::Pending;
  r.status_info = StatusInfoType{.reason_code = "Busy"};
  EXPECT_EQ(wire(r), R"({"currentTime":"2024-05-01T10:00:00.000Z","interval":65535,"status":"Pending",)"
                     R"("statusInfo":{"reasonCode":"Busy"}})");
  // Cutting matters most here: rounding .999999999 up would move the time to the next second.
  EXPECT_EQ(wire(HeartbeatResponse{.current_time = at(2024, 5, 1, 10, 0, 0, 999'999'999)}),
            R"({"currentTime":"2024-05-01T10:00:00.999Z"})");
}

TEST(StationMessagesV201, Authorize) {
  // The token alone is enough; the certificate and the hash data stay empty.
  auto only = must_read<AuthorizeRequest>(R"({"idToken": {"idToken": "A1", "type": "ISO14443"}})");
  EXPECT_FALSE(only.certificate || only.iso15118_certificate_hash_data);
  // An empty hash list is present, not absent, so code that looks at the optional alone would
  // treat it as given.
  auto empty = must_read<AuthorizeRequest>(
      R"({"idToken": {"idToken": "A1", "type": "ISO14443"}, "iso15118CertificateHashData": []})");
  ASSERT_TRUE(empty.iso15118_certificate_hash_data.has_value());
  EXPECT_TRUE(empty.iso15118_certificate_hash_data->empty());
  // The array form puts the required token between two optional places, so both nulls are needed
  // to reach the full length.
  auto arr = must_read<AuthorizeRequest>(R"([null, {"idToken": "A1", "type": "Central"}, null])");
  EXPECT_EQ(arr.id_token.id_token, "A1");
  EXPECT_FALSE(arr.certificate || arr.iso15118_certificate_hash_data);
  EXPECT_EQ(error_of<AuthorizeRequest>(R"({"certificate": "c"})"), "missing field `idToken`");

  // The certificate status is left out until it is set, and then comes first in the text because
  // of its name.
  AuthorizeResponse reply{.certificate_status = std::nullopt,
                          .id_token_info = {.status = AuthorizationStatusEnumType::Blocked}};
  EXPECT_EQ(wire(reply), R"({"idTokenInfo":{"status":"Blocked"}})");
  reply.certificate_status = AuthorizeCertificateStatusEnumType::CertChainError;
  EXPECT_EQ(wire(reply), R"({"certificateStatus":"CertChainError","idTokenInfo":{"status":"Blocked"}})");
}

TEST(StationMessagesV201, StatusNotificationAndTheStrictDateTimeRule) {
  // Both ids are 32-bit integers: the string "1", the fraction form 1.0 and 2147483648 are
  // refused, while a connectorId of 0 is read like other whole numbers.
  const Case cases[] = {
      {R"({"timestamp": "2024-05-01T10:00:00Z", "connectorStatus": "Available", "evseId": "1",
           "connectorId": 1})",
       R"(invalid type: string "1", expected i32)"},
      {R"({"timestamp": "2024-05-01T10:00:00Z", "connectorStatus": "Available", "evseId": 1,
           "connectorId": 1.0})",
       "invalid number"},
      {R"({"timestamp": "2024-05-01T10:00:00Z", "connectorStatus": "Available", "evseId": 1,
           "connectorId": 2147483648})",
       "invalid number"},
      {R"({"timestamp": "2024-05-01T10:00:00Z", "connectorStatus": "Available", "evseId": 1,
           "connectorId": 0})",
       "<read>"},
      {R"([])", "invalid length 0, expected struct StatusNotificationRequest with 4 elements"},
  };
  run_cases<StatusNotificationRequest>(cases);

  // The 2.0.1 date-time rule, through the timestamp of a status notification.
  struct TimeCase {
    // The text carries its own JSON quotes, so a case can also give a bare number such as 20240501
    // to test the wrong type.
    const char* text;
    const char* error;   // "<read>" when the text is read
    std::int64_t nanos;  // the UTC instant when read, nanoseconds after 2024-05-01T00:00Z
  };
  // One hour in nanoseconds, 3600 s times 1'000'000'000, so the table can state instants as hours
  // after midnight.
  constexpr std::int64_t kH = 3'600'000'000'000;
  // Offsets are subtracted: 10:00 at +02:00 is 08:00 UTC, and 10:00 at −01:00 is 11:00 UTC, there
  // written with the Unicode minus sign. A lower-case t or z and a space for the T are accepted.
  // The offset is required and needs its colon, and seconds may not be left out. "yesterday" gives
  // the same message as a text that stops too early, and February 30 has the right form but fails
  // as out of range.
  const TimeCase times[] = {
      {R"("2024-05-01T10:00:00+02:00")", "<read>", 8 * kH},
      {R"("2024-05-01T10:00:00.5Z")", "<read>", 10 * kH + 500'000'000},
      {R"("2024-05-01t10:00:00z")", "<read>", 10 * kH},
      {R"("2024-05-01 10:00:00z")", "<read>", 10 * kH},
      {R"("2024-05-01T10:00:00.123456789−01:00")", "<read>", 11 * kH + 123'456'789},
      {R"("2024-05-01T10:00:00+0200")", "input contains invalid characters", 0},
      {R"("2024-5-01T10:00:00Z")", "input contains invalid characters", 0},
      {R"("2024-05-01 10:00:00 UTC")", "input contains invalid characters", 0},
      {R"("2024-05-01T10:00:00Z ")", "trailing input", 0},
      {R"("2024-05-01T10:00:00")", "premature end of input", 0},
      {R"("2024-05-01T10:00Z")", "premature end of input", 0},
      {R"("yesterday")", "premature end of input", 0},
      {R"("2024-02-30T10:00:00Z")", "input is out of range", 0},
      {R"(20240501)", "invalid type: number, expected a string", 0},
  };
  // Expected values count from this instant, which keeps them small enough to check by hand.
  const auto midnight = at(2024, 5, 1, 0, 0, 0);
  for (const auto& t : times) {
    // The other three members are valid and fixed, so a failure can come from the timestamp alone.
    std::string text = std::string(R"({"connectorStatus": "Faulted", "evseId": 1, "connectorId": 1,)") +
                       R"( "timestamp": )" + t.text + "}";
    auto r = testing::read<StatusNotificationRequest>(text);
    // The marker is compared as a std::string because two char pointers would compare addresses,
    // not characters.
    if (std::string(t.error) == "<read>") {
      // ASSERT ends the test on failure, so the record below is not touched when there is none.
      ASSERT_TRUE(r.has_value()) << t.text << ": " << r.error().message();
      EXPECT_EQ(r->timestamp.unix_nanos() - midnight.unix_nanos(), t.nanos) << t.text;
    } else {
      // The error may be asked for its message just when reading failed, hence ASSERT again before
      // the next line.
      ASSERT_FALSE(r.has_value()) << t.text;
      EXPECT_EQ(r.error().message(), t.error) << t.text;
    }
  }
}

TEST(StationMessagesV201, OffsetIsAppliedAndDroppedAndWrittenBackInUtcMilliseconds) {
  // 10:00 at +05:00 becomes 05:00 UTC. The record keeps all six fraction digits, and just the
  // written text is cut to .123. The offset itself is not stored, so the original spelling cannot
  // be written back.
  auto s = must_read<StatusNotificationRequest>(
      R"({"timestamp": "2024-05-01T10:00:00.123456+05:00", "connectorStatus": "Reserved",
          "evseId": 1, "connectorId": 2})");
  EXPECT_EQ(s.timestamp, at(2024, 5, 1, 5, 0, 0, 123'456'000));
  EXPECT_EQ(wire(s), R"({"connectorId":2,"connectorStatus":"Reserved","evseId":1,)"
                     R"("timestamp":"2024-05-01T05:00:00.123Z"})");
}

TEST(StationMessagesV201, SecurityAndFirmwareNotifications) {
  EXPECT_EQ(error_of<SecurityEventNotificationRequest>(R"({"type": "x"})"), "missing field `timestamp`");
  // The event type is free text, not an enum, so a name like NoSuchEvent is read and kept as it
  // is.
  EXPECT_EQ(
      must_read<SecurityEventNotificationRequest>(R"({"type": "NoSuchEvent", "timestamp": "2024-05-01T10:00:00Z"})")
          .type,
      "NoSuchEvent");
  // A request id given as null and one left out lead to the same empty optional.
  auto a = must_read<FirmwareStatusNotificationRequest>(R"({"status": "Installed"})");
  auto b = must_read<FirmwareStatusNotificationRequest>(R"({"status": "Installed", "requestId": null})");
  EXPECT_FALSE(a.request_id || b.request_id);
  EXPECT_EQ(a.status, FirmwareStatusEnumType::Installed);
}

// The data of a request and of a reply is any JSON value.
TEST(StationMessagesV201, DataTransferDataIsAnyValueBothWays) {
  // An object, a number, a string and null are all accepted as data; the one failure comes from
  // the missing vendorId.
  const Case requests[] = {
      {R"({"vendorId": "V", "data": {"a": 1}})", "<read>"},    {R"({"vendorId": "V", "data": 5})", "<read>"},
      {R"({"vendorId": "V", "data": "{\"a\":1}"})", "<read>"}, {R"({"vendorId": "V", "data": null})", "<read>"},
      {R"({"messageId": "M"})", "missing field `vendorId`"},
  };
  run_cases<DataTransferRequest>(requests);
  // A string that happens to contain JSON stays a string. The reader does not parse it a second
  // time, so the value equals one made from the plain text.
  EXPECT_EQ(must_read<DataTransferRequest>(R"({"vendorId": "V", "data": "{\"a\":1}"})").data,
            json::Value(R"({"a":1})"));
  // Nested arrays and objects come back in compact form with their structure unchanged.
  EXPECT_EQ(wire(must_read<DataTransferRequest>(R"({"vendorId": "V", "data": [1, {"a": true}]})")),
            R"({"data":[1,{"a":true}],"vendorId":"V"})");
  // A null here means no data at all, not a stored null value, so the member would be left out
  // when written.
  EXPECT_FALSE(must_read<DataTransferRequest>(R"({"vendorId": "V", "data": null})").data);
  EXPECT_EQ(wire(DataTransferRequest{.message_id = "M", .data = std::nullopt, .vendor_id = "V"}),
            R"({"messageId":"M","vendorId":"V"})");

  const Case replies[] = {
      {R"({"status": "Accepted", "data": {"a": 1}})", "<read>"},
      {R"({"status": "Accepted", "data": null})", "<read>"},
      {R"({"data": "x"})", "missing field `status`"},
      {R"(["UnknownVendorId", "d", null])", "<read>"},
  };
  // The array case shows the order of the places: status, then data, then statusInfo.
  run_cases<DataTransferResponse>(replies);
  EXPECT_EQ(wire(must_read<DataTransferResponse>(R"({"status": "Accepted", "data": [1, {"a": true}]})")),
            R"({"data":[1,{"a":true}],"status":"Accepted"})");
  EXPECT_FALSE(must_read<DataTransferResponse>(R"({"status": "Accepted", "data": null})").data);
  // The reply is written first with its status alone and then with both optionals filled, which
  // shows that each is added in its place by name.
  DataTransferResponse reply{.status = DataTransferStatusEnumType::UnknownMessageId};
  EXPECT_EQ(wire(reply), R"({"status":"UnknownMessageId"})");
  reply.data = json::Value("x");
  reply.status_info = StatusInfoType{.reason_code = "r", .additional_info = "a"};
  EXPECT_EQ(wire(reply),
            R"({"data":"x","status":"UnknownMessageId","statusInfo":{"additionalInfo":"a","reasonCode":"r"}})");
}

TEST(StationMessagesV201, EmptyRepliesAreEmptyObjects) {
  EXPECT_EQ(wire(StatusNotificationResponse{}), "{}");
  EXPECT_EQ(wire(SecurityEventNotificationResponse{}), "{}");
  EXPECT_EQ(wire(FirmwareStatusNotificationResponse{}), "{}");
  // Even a record without members accepts an array only up to its own length, so a single element
  // is already too many.
  EXPECT_EQ(error_of<StatusNotificationResponse>("[1]"), "invalid length 1, expected fewer elements in array");
}

}  // namespace
}  // namespace radu::ocpp_v201
