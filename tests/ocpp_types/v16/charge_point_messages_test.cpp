// Reading the calls that OCPP 1.6 charge points send (object form).
#include <gtest/gtest.h>

#include <string>

#include "helpers.hpp"

namespace radu::ocpp_v16 {
namespace {

using testing::read;
using testing::read_error;
using testing::utc;

// The required members alone, with reservationId left out.
constexpr const char* kStart =
    R"({"connectorId": 1, "idTag": "A1", "meterStart": 0, "timestamp": "2024-01-01T00:00:00Z"})";

TEST(ChargePointMessagesV16, StartTransactionReadsItsMembers) {
  auto r = read<StartTransactionRequest>(kStart);
  ASSERT_TRUE(r) << r.error().message();
  // The left-out reservationId reads as nullopt, and the meter start of 0 is kept as a value of
  // its own.
  EXPECT_EQ(*r, (StartTransactionRequest{1, "A1", 0, std::nullopt, utc(2024, 1, 1)}));

  // A null optional member, an unknown member of any shape and an offset date-time.
  auto r2 = read<StartTransactionRequest>(
      R"({"connectorId": 1, "idTag": "A1", "meterStart": 0, "reservationId": null,
          "vendorExtra": {"x": [1, 2]}, "timestamp": "2024-01-01T05:00:00+05:00"})");
  ASSERT_TRUE(r2) << r2.error().message();
  // Comparing with the first result covers the three variations at once: 05:00 at +05:00 is
  // midnight UTC, the null reservationId equals the one left out, and the vendor's nested object
  // leaves no trace.
  EXPECT_EQ(*r2, *r);

  // The two integers sit at the edges of their types: 4294967295 is the largest u32 and
  // -2147483648 the smallest i32. The empty idTag shows that reading sets no minimum length, so
  // code that needs a tag must check for it itself.
  auto r3 = read<StartTransactionRequest>(
      R"({"connectorId": 4294967295, "idTag": "", "meterStart": -2147483648, "reservationId": 7,
          "timestamp": "2024-05-01 10:00:00 UTC"})");
  ASSERT_TRUE(r3) << r3.error().message();
  EXPECT_EQ(r3->connector_id, 4294967295u);
  EXPECT_EQ(r3->meter_start, -2147483648);
  EXPECT_EQ(r3->reservation_id, 7);
  // The zone name may be set apart from the time by a space.
  EXPECT_EQ(r3->timestamp, utc(2024, 5, 1, 10));
}

// Integer widths and kinds of StartTransaction's members.
TEST(ChargePointMessagesV16, StartTransactionMemberFailures) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Two kinds of number trouble give different messages. A value of another JSON kind names the
  // expected type, as "1" does with u32. A number that the type cannot take gives just "invalid
  // number": -1 for a u32, 2147483648 as one more than the largest i32, and also 1.0, 150.0 and
  // 1.5e1, which are whole in value but not written as integers.
  const Case cases[] = {
      {R"({"connectorId": "1", "idTag": "A", "meterStart": 0, "timestamp": "2024-01-01T00:00:00Z"})",
       "invalid type: string \"1\", expected u32"},
      {R"({"connectorId": 1.0, "idTag": "A", "meterStart": 0, "timestamp": "2024-01-01T00:00:00Z"})", "invalid number"},
      {R"({"connectorId": -1, "idTag": "A", "meterStart": 0, "timestamp": "2024-01-01T00:00:00Z"})", "invalid number"},
      {R"({"connectorId": 1, "idTag": "A", "meterStart": 150.0, "timestamp": "2024-01-01T00:00:00Z"})",
       "invalid number"},
      {R"({"connectorId": 1, "idTag": "A", "meterStart": 1.5e1, "timestamp": "2024-01-01T00:00:00Z"})",
       "invalid number"},
      {R"({"connectorId": 1, "idTag": "A", "meterStart": 2147483648, "timestamp": "2024-01-01T00:00:00Z"})",
       "invalid number"},
      {R"({"connectorId": 1, "idTag": "A", "meterStart": "0", "timestamp": "2024-01-01T00:00:00Z"})",
       "invalid type: string \"0\", expected i32"},
      {R"({"connectorId": 1, "idTag": null, "meterStart": 0, "timestamp": "2024-01-01T00:00:00Z"})",
       "invalid type: null, expected a string"},
      {R"({"connectorId": 1, "idTag": "A", "meterStart": 0, "timestamp": 5})",
       "invalid type: number, expected an RFC 3339 formatted date and time string"},
      {R"({"connectorId": 1, "idTag": "A", "meterStart": 0, "timestamp": "2024-01-01T00:00:00"})",
       "premature end of input"},
      {R"({"connectorId": 1, "idTag": "A", "meterStart": 0, "timestamp": "2024-02-30T00:00:00Z"})",
       "input is out of range"},
      {R"({"connectorId": 1, "meterStart": 0})", "missing field `idTag`"},
      {R"({"connectorID": 1, "idTag": "A", "meterStart": 0, "timestamp": "2024-01-01T00:00:00Z"})",
       "missing field `connectorId`"},
      // Present members are read first, in name order.
      {R"({"connectorId": "x", "meterStart": 0})", "invalid type: string \"x\", expected u32"},
      {R"({"timestamp": "bad", "connectorId": -1, "idTag": "A", "meterStart": 0})", "invalid number"},
      {"null", "invalid type: null, expected struct StartTransactionRequest"},
      {R"("abc")", "invalid type: string \"abc\", expected struct StartTransactionRequest"},
  };
  for (const auto& c : cases) {
    // The same message is expected from several inputs, so the JSON is streamed to tell which case
    // failed.
    EXPECT_EQ(read_error<StartTransactionRequest>(c.json), c.error) << c.json;
  }
}

// A repeated member is not an error, and the values are not combined: 5 is dropped and 7 stays.
TEST(ChargePointMessagesV16, RepeatedMemberKeepsTheLastValue) {
  auto r = read<StartTransactionRequest>(
      R"({"connectorId": 1, "idTag": "A", "meterStart": 5, "meterStart": 7,
          "timestamp": "2024-01-01T00:00:00Z"})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->meter_start, 7);
}

TEST(ChargePointMessagesV16, AuthorizeAndBootNotification) {
  // An empty tag is still a present one, so it reads, while the empty object below fails.
  EXPECT_EQ(read<AuthorizeRequest>(R"({"idTag": ""})"), AuthorizeRequest{""});
  EXPECT_EQ(read_error<AuthorizeRequest>("{}"), "missing field `idTag`");
  // Member names are matched with their case. "IdTag" counts as an unknown member and is skipped,
  // so the error speaks of the missing idTag and not of the misspelled one.
  EXPECT_EQ(read_error<AuthorizeRequest>(R"({"IdTag": "A"})"), "missing field `idTag`");

  auto boot = read<BootNotificationRequest>(
      R"({"chargePointVendor": "V", "chargePointModel": "M", "iccid": null, "imsi": "1",
          "chargeBoxSerialNumber": "B", "chargePointSerialNumber": "C", "firmwareVersion": "F",
          "meterSerialNumber": "MS", "meterType": "MT"})");
  ASSERT_TRUE(boot) << boot.error().message();
  // The expected record is filled in declaration order, which is not the order of the JSON: serial
  // number of the box, model, serial number of the charge point, vendor, firmware, iccid, imsi,
  // meter serial number, meter type. The distinct values would show a member that landed in its
  // neighbour.
  EXPECT_EQ(*boot, (BootNotificationRequest{"B", "M", "C", "V", "F", std::nullopt, "1", "MS", "MT"}));
  // Both model and vendor are missing, and one error is reported: the model's. Once the model is
  // there, the vendor's turn comes in the next check.
  EXPECT_EQ(read_error<BootNotificationRequest>("{}"), "missing field `chargePointModel`");
  EXPECT_EQ(read_error<BootNotificationRequest>(R"({"chargePointModel": "M"})"), "missing field `chargePointVendor`");
}

// The payload is carried as text and not parsed. JSON inside it must come as a quoted string,
// whose escapes are undone once: {\"a\":1} in the message becomes {"a":1} in the record.
TEST(ChargePointMessagesV16, DataTransferDataIsText) {
  auto r = read<DataTransferRequest>(R"({"vendorId": "V", "messageId": "M", "data": "{\"a\":1}"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (DataTransferRequest{"V", "M", R"({"a":1})"}));
  EXPECT_EQ(read<DataTransferRequest>(R"({"vendorId": "V"})"), (DataTransferRequest{"V", std::nullopt, std::nullopt}));
  // An object, an array or a number in place of the text is refused, not turned into text, and the
  // whole call fails with it although data is optional.
  EXPECT_EQ(read_error<DataTransferRequest>(R"({"vendorId": "V", "data": {"a": 1}})"),
            "invalid type: map, expected a string");
  EXPECT_EQ(read_error<DataTransferRequest>(R"({"vendorId": "V", "data": [1]})"),
            "invalid type: sequence, expected a string");
  EXPECT_EQ(read_error<DataTransferRequest>(R"({"vendorId": "V", "data": 5})"),
            "invalid type: number, expected a string");
}

TEST(ChargePointMessagesV16, StatusNotifications) {
  auto r = read<StatusNotificationRequest>(
      R"({"connectorId": 0, "errorCode": "NoError", "status": "SuspendedEVSE",
          "timestamp": null, "info": null, "vendorId": null})");
  ASSERT_TRUE(r) << r.error().message();
  // The members not named in the initializer keep their defaults, so this also checks that the
  // explicit nulls for timestamp, info and vendorId read as absent. Connector 0, which OCPP 1.6
  // uses for the charge point as a whole, is a valid value.
  EXPECT_EQ(*r, (StatusNotificationRequest{.connector_id = 0,
                                           .error_code = ChargePointErrorCode::NoError,
                                           .status = ChargePointStatus::SuspendedEVSE}));
  EXPECT_EQ(read_error<StatusNotificationRequest>(R"({"connectorId": 1, "status": "Available"})"),
            "missing field `errorCode`");
  // The connector id is unsigned, so -1 fails as a number and not as a missing or unknown
  // connector.
  EXPECT_EQ(
      read_error<StatusNotificationRequest>(R"({"connectorId": -1, "errorCode": "NoError", "status": "Available"})"),
      "invalid number");

  EXPECT_EQ(read<DiagnosticsStatusNotificationRequest>(R"({"status": "UploadFailed"})"),
            DiagnosticsStatusNotificationRequest{DiagnosticsStatus::UploadFailed});
  // An enumeration value may also come as an object with the value's name as its one key and null
  // as its content. It reads the same as the plain text form.
  EXPECT_EQ(read<DiagnosticsStatusNotificationRequest>(R"({"status": {"Uploading": null}})"),
            DiagnosticsStatusNotificationRequest{DiagnosticsStatus::Uploading});
  EXPECT_EQ(read<FirmwareStatusNotificationRequest>(R"({"status": "InstallationFailed"})"),
            FirmwareStatusNotificationRequest{FirmwareStatus::InstallationFailed});
  // Values are matched with their case, so "installed" is not Installed. The message lists the
  // accepted names, and a new status would have to be added to this text too.
  EXPECT_EQ(read_error<FirmwareStatusNotificationRequest>(R"({"status": "installed"})"),
            "unknown variant `installed`, expected one of `Downloaded`, `DownloadFailed`, "
            "`Downloading`, `Idle`, `InstallationFailed`, `Installing`, `Installed`");
}

TEST(ChargePointMessagesV16, SecurityEventNotificationNeedsOnlyItsType) {
  EXPECT_EQ(read<SecurityEventNotificationRequest>(R"({"type": "E1"})"),
            (SecurityEventNotificationRequest{"E1", std::nullopt, std::nullopt}));
  // The timestamp is good, but it does not make up for the missing type. In the array form the
  // optional members need their places even when they are null.
  EXPECT_EQ(read_error<SecurityEventNotificationRequest>(R"({"timestamp": "2024-01-01T00:00:00Z"})"),
            "missing field `type`");
}

TEST(ChargePointMessagesV16, MeterValuesAndTheirSamples) {
  auto r = read<MeterValuesRequest>(R"({
    "connectorId": 2, "transactionId": 5,
    "meterValue": [{"timestamp": "2024-05-01T10:00:00.123456789+0200",
                    "sampledValue": [{"value": "12.5", "context": "Sample.Periodic",
                                      "format": "Raw", "measurand": "Energy.Active.Import.Register",
                                      "phase": "L1-N", "location": "Outlet", "unit": "kWh"},
                                     {"value": "21", "unit": "Celcius"},
                                     {"value": "22", "unit": "Celsius"}]}]})");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->meter_value.size(), 1u);
  const MeterValue& mv = r->meter_value[0];
  // The offset is written without a colon, and 10:00 at +0200 is 08:00 UTC. The nine digits of the
  // fraction are kept to the nanosecond, so rounding to microseconds would fail here.
  EXPECT_EQ(mv.timestamp, utc(2024, 5, 1, 8, 0, 0, 123456789));
  ASSERT_EQ(mv.sampled_value.size(), 3u);
  EXPECT_EQ(mv.sampled_value[0],
            (SampledValue{"12.5", ReadingContext::SamplePeriodic, ValueFormat::Raw,
                          Measurand::EnergyActiveImportRegister, Phase::L1N, Location::Outlet, UnitOfMeasure::KWh}));
  // Both spellings of the unit, "Celcius" and "Celsius", give the same value, so code behind the
  // reader has one case to handle.
  EXPECT_EQ(mv.sampled_value[1].unit, UnitOfMeasure::Celsius);
  EXPECT_EQ(mv.sampled_value[2].unit, UnitOfMeasure::Celsius);

  // An empty list of meter values is accepted, so a reader of the record cannot count on a first
  // element.
  EXPECT_EQ(read<MeterValuesRequest>(R"({"connectorId": 1, "meterValue": []})"),
            (MeterValuesRequest{1, std::nullopt, {}}));
  EXPECT_EQ(read_error<MeterValuesRequest>(R"({"connectorId": 1, "meterValue": null})"),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(read_error<MeterValuesRequest>(R"({"connectorId": 1, "meterValue": {}})"),
            "invalid type: map, expected a sequence");
  // The first two samples are good and the third has a unit but no value. One bad sample fails the
  // whole request, and no partial result is returned.
  EXPECT_EQ(read_error<MeterValuesRequest>(
                R"({"connectorId": 1, "meterValue": [{"timestamp": "2024-05-01T10:00:00Z",
                    "sampledValue": [{"value": "1"}, {"value": "2"}, {"unit": "Wh"}]}]})"),
            "missing field `value`");
  // A sample's value is text even when it looks like a number, so 1 without quotes is refused.
  EXPECT_EQ(read_error<MeterValuesRequest>(
                R"({"connectorId": 1, "meterValue": [{"timestamp": "2024-05-01T10:00:00Z",
                    "sampledValue": [{"value": 1}]}]})"),
            "invalid type: number, expected a string");
}

TEST(ChargePointMessagesV16, StopTransactionOptionalMembers) {
  auto bare =
      read<StopTransactionRequest>(R"({"meterStop": 10, "timestamp": "2024-01-01T00:00:00Z", "transactionId": 3})");
  ASSERT_TRUE(bare) << bare.error().message();
  // The named members are the three required ones. Comparing the whole record also checks that the
  // tag, the reason and the transaction data stay absent.
  EXPECT_EQ(*bare, (StopTransactionRequest{.meter_stop = 10, .timestamp = utc(2024, 1, 1), .transaction_id = 3}));

  auto full = read<StopTransactionRequest>(
      R"({"idTag": "T", "meterStop": 10, "timestamp": "2024-01-01T00:00:00Z", "transactionId": 3,
          "reason": "EVDisconnected", "transactionData": []})");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->id_tag, "T");
  EXPECT_EQ(full->reason, Reason::EVDisconnected);
  // An empty list is present but has no elements, which differs from the null further down. The
  // assertion comes first because the next line looks inside the optional.
  ASSERT_TRUE(full->transaction_data);
  EXPECT_TRUE(full->transaction_data->empty());

  auto null_data = read<StopTransactionRequest>(
      R"({"meterStop": 10, "timestamp": "2024-01-01T00:00:00Z", "transactionId": 3,
          "transactionData": null})");
  ASSERT_TRUE(null_data);
  // Null leaves the optional list absent instead of making an empty one. In MeterValuesRequest,
  // where the list is required, null is an error.
  EXPECT_FALSE(null_data->transaction_data);
  // An unknown reason fails the request though the member is optional: it is not taken as absent,
  // nor turned into Other.
  EXPECT_EQ(read_error<StopTransactionRequest>(
                R"({"meterStop": 10, "timestamp": "2024-01-01T00:00:00Z", "transactionId": 3,
                    "reason": "Unplugged"})"),
            "unknown variant `Unplugged`, expected one of `DeAuthorized`, `EmergencyStop`, "
            "`EVDisconnected`, `HardReset`, `Local`, `Other`, `PowerLoss`, `Reboot`, `Remote`, "
            "`SoftReset`, `UnlockCommand`");
}

}  // namespace
}  // namespace radu::ocpp_v16
