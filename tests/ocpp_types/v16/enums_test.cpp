// Value names, their order and the lookups of the OCPP 1.6 enumerations.
#include <gtest/gtest.h>

#include <string>

#include "helpers.hpp"

namespace radu::ocpp_v16 {
namespace {

using testing::read;
using testing::read_error;

// Checks the name tables of the OCPP 1.6 enumerations from both directions: text to enumerator
// through from_name and the JSON reader, and enumerator to text through name_of, to_text and
// measurand_identifier. Failed lookups are compared by their full error text, which lists the
// accepted names, so adding, renaming or reordering a value changes an expected string here. Other
// tests pin numeric values, because several tables and loops rely on an enumerator's value being
// its position in the list. The tests share no state and can run in any order.
template <class E>
std::string lookup_error(std::string_view text) {
  auto r = json::from_name<E>(text);
  // The marker keeps a lookup that unexpectedly succeeds from reaching error(), and since it
  // matches no expected message, the comparison then fails visibly.
  return r ? "<found>" : r.error().message();
}

// The unknown-variant error lists every accepted name in declaration order, so it
// shows the whole table of an enumeration at once.
TEST(EnumsV16, ExpectedNamesFollowTheDeclarationOrder) {
  // One row pairs the message a lookup produced with the one it should have produced. Both are
  // plain strings because the enumeration type differs from row to row and is already gone once
  // lookup_error has returned.
  struct Case {
    std::string got;
    std::string want;
  };
  // Each lookup text is chosen to miss, often narrowly: wrong case (`celsius`), a cut-off name
  // (`SuspendedEVS`), a missing separator (`L1N`) or a leading space. The wording depends on the
  // table size: two names give "expected `A` or `B`", three or more give "expected one of" and a
  // comma-separated list. The rejected text is echoed unchanged, so the space in ` Accepted` shows
  // up in the message.
  const Case cases[] = {
      {lookup_error<UnitOfMeasure>("celsius"),
       "unknown variant `celsius`, expected one of `Wh`, `kWh`, `varh`, `kvarh`, `W`, `kW`, "
       "`VA`, `kVA`, `var`, `kvar`, `A`, `V`, `Celcius`, `Celsius`, `Fahrenheit`, `K`, "
       "`Percent`"},
      {lookup_error<ChargePointStatus>("SuspendedEVS"),
       "unknown variant `SuspendedEVS`, expected one of `Available`, `Preparing`, `Charging`, "
       "`SuspendedEVSE`, `SuspendedEV`, `Finishing`, `Reserved`, `Unavailable`, `Faulted`"},
      {lookup_error<ChargePointErrorCode>("Broken"),
       "unknown variant `Broken`, expected one of `ConnectorLockFailure`, "
       "`EVCommunicationError`, `GroundFailure`, `HighTemperature`, `InternalError`, "
       "`LocalListConflict`, `NoError`, `OtherError`, `OverCurrentFailure`, `OverVoltage`, "
       "`PowerMeterFailure`, `PowerSwitchFailure`, `ReaderFailure`, `ResetFailure`, "
       "`UnderVoltage`, `WeakSignal`"},
      {lookup_error<Measurand>("EnergyActiveImportRegister"),
       "unknown variant `EnergyActiveImportRegister`, expected one of `Current.Export`, "
       "`Current.Import`, `Current.Offered`, `Energy.Active.Export.Register`, "
       "`Energy.Active.Import.Register`, `Energy.Reactive.Export.Register`, "
       "`Energy.Reactive.Import.Register`, `Energy.Active.Export.Interval`, "
       "`Energy.Active.Import.Interval`, `Energy.Reactive.Export.Interval`, "
       "`Energy.Reactive.Import.Interval`, `Frequency`, `Power.Active.Export`, "
       "`Power.Active.Import`, `Power.Factor`, `Power.Offered`, `Power.Reactive.Export`, "
       "`Power.Reactive.Import`, `RPM`, `SoC`, `Temperature`, `Voltage`"},
      {lookup_error<Phase>("L1N"),
       "unknown variant `L1N`, expected one of `L1`, `L2`, `L3`, `N`, `L1-N`, `L2-N`, `L3-N`, "
       "`L1-L2`, `L2-L3`, `L3-L1`"},
      {lookup_error<ReadingContext>("SamplePeriodic"),
       "unknown variant `SamplePeriodic`, expected one of `Interruption.Begin`, "
       "`Interruption.End`, `Other`, `Sample.Clock`, `Sample.Periodic`, `Transaction.Begin`, "
       "`Transaction.End`, `Trigger`"},
      {lookup_error<Reason>("x"),
       "unknown variant `x`, expected one of `DeAuthorized`, `EmergencyStop`, `EVDisconnected`, "
       "`HardReset`, `Local`, `Other`, `PowerLoss`, `Reboot`, `Remote`, `SoftReset`, "
       "`UnlockCommand`"},
      {lookup_error<FirmwareStatus>("x"),
       "unknown variant `x`, expected one of `Downloaded`, `DownloadFailed`, `Downloading`, "
       "`Idle`, `InstallationFailed`, `Installing`, `Installed`"},
      {lookup_error<DiagnosticsStatus>("x"),
       "unknown variant `x`, expected one of `Idle`, `Uploaded`, `UploadFailed`, `Uploading`"},
      {lookup_error<Location>("x"), "unknown variant `x`, expected one of `Body`, `Cable`, `EV`, `Inlet`, `Outlet`"},
      {lookup_error<ValueFormat>("x"), "unknown variant `x`, expected `Raw` or `SignedData`"},
      {lookup_error<ClearChargingProfileStatus>("Rejected"),
       "unknown variant `Rejected`, expected `Accepted` or `Unknown`"},
      {lookup_error<UpdateStatus>("Done"),
       "unknown variant `Done`, expected one of `Accepted`, `Failed`, `NotSupported`, "
       "`VersionMismatch`"},
      {lookup_error<RemoteStartStopStatus>("accepted"),
       "unknown variant `accepted`, expected `Accepted` or `Rejected`"},
      {lookup_error<RemoteStartStopStatus>(" Accepted"),
       "unknown variant ` Accepted`, expected `Accepted` or `Rejected`"},
      {lookup_error<ResetResponseStatus>("x"), "unknown variant `x`, expected `Accepted` or `Rejected`"},
      {lookup_error<AvailabilityStatus>("x"),
       "unknown variant `x`, expected one of `Accepted`, `Rejected`, `Scheduled`"},
      {lookup_error<CancelReservationStatus>("x"), "unknown variant `x`, expected `Accepted` or `Rejected`"},
      {lookup_error<ChargingProfileStatus>("x"),
       "unknown variant `x`, expected one of `Accepted`, `Rejected`, `NotSupported`"},
      {lookup_error<ClearCacheStatus>("x"), "unknown variant `x`, expected `Accepted` or `Rejected`"},
      {lookup_error<ConfigurationStatus>("x"),
       "unknown variant `x`, expected one of `Accepted`, `Rejected`, `RebootRequired`, "
       "`NotSupported`"},
      {lookup_error<GetCompositeScheduleStatus>("x"), "unknown variant `x`, expected `Accepted` or `Rejected`"},
      {lookup_error<ReservationStatus>("x"),
       "unknown variant `x`, expected one of `Accepted`, `Faulted`, `Occupied`, `Rejected`, "
       "`Unavailable`"},
      {lookup_error<TriggerMessageStatus>("x"),
       "unknown variant `x`, expected one of `Accepted`, `Rejected`, `NotImplemented`"},
      {lookup_error<UnlockStatus>("x"),
       "unknown variant `x`, expected one of `Unlocked`, `UnlockFailed`, `NotSupported`"},
      {lookup_error<DataTransferStatus>("x"),
       "unknown variant `x`, expected one of `Accepted`, `Rejected`, `UnknownMessageId`, "
       "`UnknownVendorId`"},
      {lookup_error<ChargingProfileKindType>("x"),
       "unknown variant `x`, expected one of `Absolute`, `Recurring`, `Relative`"},
      {lookup_error<ChargingProfilePurposeType>("ChargingStationMaxProfile"),
       "unknown variant `ChargingStationMaxProfile`, expected one of `ChargePointMaxProfile`, "
       "`TxDefaultProfile`, `TxProfile`"},
      {lookup_error<ChargingRateUnitType>("kW"), "unknown variant `kW`, expected `W` or `A`"},
      {lookup_error<RecurrencyKindType>("x"), "unknown variant `x`, expected `Daily` or `Weekly`"},
  };
  // EXPECT_EQ rather than ASSERT_EQ lets the loop go on after a mismatch, so one run reports all
  // enumerations whose list differs.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Two table entries, `Celcius` and `Celsius`, lead to one enumerator, so this enumeration has more
// names than distinct values. A position in the name list therefore can't be taken for the
// enumerator's value past that pair.
TEST(EnumsV16, UnitOfMeasureReadsBothSpellingsOfCelsius) {
  EXPECT_EQ(json::from_name<UnitOfMeasure>("Celcius"), UnitOfMeasure::Celsius);
  EXPECT_EQ(json::from_name<UnitOfMeasure>("Celsius"), UnitOfMeasure::Celsius);
  // Counting from zero at `Wh`, `Celcius` is entry 12 and `Celsius` entry 13; the shared
  // enumerator takes the position of the first spelling.
  EXPECT_EQ(static_cast<int>(UnitOfMeasure::Celsius), 12);
  // `Fahrenheit` directly follows the doubled entry, so this would catch a lookup that lands one
  // place off after it.
  EXPECT_EQ(json::from_name<UnitOfMeasure>("Fahrenheit"), UnitOfMeasure::Fahrenheit);
  // Matching is exact for both spellings: changed case and trailing spaces are refused, with no
  // trimming or folding.
  for (const char* bad : {"celsius", "CELCIUS", "Celsius ", "Celcius "}) {
    EXPECT_FALSE(json::from_name<UnitOfMeasure>(bad)) << bad;
  }
  // The 17 names include both Celsius spellings. Together with the first and last name this fixes
  // the extent of the list.
  EXPECT_EQ(json::value_names<UnitOfMeasure>().size(), 17u);
  EXPECT_EQ(json::value_names<UnitOfMeasure>().front(), "Wh");
  EXPECT_EQ(json::value_names<UnitOfMeasure>().back(), "Percent");
}

// Separators belong to the name, and the C++ enumerator spelling is not accepted in its place.
// `RPM` is found while `Rpm`, the enumerator's own identifier, is not.
TEST(EnumsV16, NamesWithDotsAndHyphensAreWholeNames) {
  EXPECT_EQ(json::from_name<Measurand>("Energy.Active.Import.Register"), Measurand::EnergyActiveImportRegister);
  // Position 4 counted from zero: three `Current` names take 0 to 2,
  // `Energy.Active.Export.Register` is 3, and this one follows.
  EXPECT_EQ(static_cast<int>(Measurand::EnergyActiveImportRegister), 4);
  EXPECT_EQ(json::from_name<Measurand>("RPM"), Measurand::Rpm);
  EXPECT_FALSE(json::from_name<Measurand>("Rpm"));
  EXPECT_FALSE(json::from_name<Measurand>("energy.active.import.register"));
  EXPECT_EQ(json::from_name<Phase>("L1-N"), Phase::L1N);
  // `L1`, `L2`, `L3` and `N` fill 0 to 3, so the first combined phase is 4.
  EXPECT_EQ(static_cast<int>(Phase::L1N), 4);
  EXPECT_FALSE(json::from_name<Phase>("l1-n"));
  EXPECT_EQ(json::from_name<ReadingContext>("Transaction.Begin"), ReadingContext::TransactionBegin);
  // `SuspendedEV` is a prefix of `SuspendedEVSE`, and the longer name comes first in the table.
  // Both lookups must compare whole strings; a prefix match would return the wrong status for one
  // of them.
  EXPECT_EQ(json::from_name<ChargePointStatus>("SuspendedEV"), ChargePointStatus::SuspendedEV);
  EXPECT_EQ(json::from_name<ChargePointStatus>("SuspendedEVSE"), ChargePointStatus::SuspendedEVSE);
  EXPECT_EQ(static_cast<int>(ChargePointStatus::SuspendedEV), 4);
  EXPECT_EQ(static_cast<int>(ChargePointStatus::SuspendedEVSE), 3);
  EXPECT_EQ(json::from_name<ChargingRateUnitType>("W"), ChargingRateUnitType::W);
  EXPECT_EQ(json::from_name<ChargingRateUnitType>("A"), ChargingRateUnitType::A);
}

// An enumeration can be read from a bare string or from an object whose single key is the value
// name and whose value is null. The cases cover the ways the object form can go wrong and the JSON
// types that are neither form.
TEST(EnumsV16, JsonFormsOfAnEnumeration) {
  EXPECT_EQ(read<ResetResponseStatus>(R"({"Accepted": null})"), ResetResponseStatus::Accepted);
  EXPECT_EQ(read<RemoteStartStopStatus>(R"("Rejected")"), RemoteStartStopStatus::Rejected);
  struct Case {
    const char* json;
    const char* error;
  };
  // The order of checks shows in the messages. A known key with a non-null value complains about
  // the value ("expected unit"), but `{"Maybe": 1}` complains about the name, so the key is looked
  // up before its value is judged. An empty object and one with two keys get the same message,
  // even when both keys are valid names.
  const Case cases[] = {
      {R"({"Accepted": 1})", "invalid type: number, expected unit"},
      {R"({"Accepted": false})", "invalid type: boolean `false`, expected unit"},
      {R"({"Accepted": "abc"})", "invalid type: string \"abc\", expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"Accepted": null, "Rejected": null})", "invalid value: map, expected map with a single key"},
      {R"({"Maybe": 1})", "unknown variant `Maybe`, expected `Accepted` or `Rejected`"},
      {"1", "invalid type: number, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    // Should a bad text be accepted, read_error returns "<read succeeded>", which equals none of
    // the expected messages; the JSON text is appended to show which case failed.
    EXPECT_EQ(read_error<RemoteStartStopStatus>(c.json), c.error) << c.json;
  }
}

// The fixed pairs come first because the loop skips Rpm and compares the rest against a computed
// text; the literal for Rpm is what covers the exception.
TEST(EnumsV16, MeasurandIdentifiersDropTheDots) {
  EXPECT_EQ(measurand_identifier(Measurand::EnergyActiveImportRegister), "EnergyActiveImportRegister");
  EXPECT_EQ(measurand_identifier(Measurand::PowerReactiveImport), "PowerReactiveImport");
  EXPECT_EQ(measurand_identifier(Measurand::CurrentExport), "CurrentExport");
  EXPECT_EQ(measurand_identifier(Measurand::Rpm), "Rpm");
  EXPECT_EQ(measurand_identifier(Measurand::SoC), "SoC");
  // Every identifier is its value name without dots, except RPM.
  for (std::size_t i = 0; i < json::EnumInfo<Measurand>::value_count; ++i) {
    // Casting the index is sound as long as the enumerators run from zero without gaps, which is
    // why value_count bounds the loop.
    auto m = static_cast<Measurand>(i);
    std::string name(json::name_of(m));
    // Removes all dots, not just the first: `Energy.Active.Import.Register` becomes
    // `EnergyActiveImportRegister`. The copy into a std::string is needed because the erase
    // changes it in place.
    std::erase(name, '.');
    if (m != Measurand::Rpm) {
      EXPECT_EQ(measurand_identifier(m), name);
    }
  }
}

// Covers the writing direction. The raw literals contain the JSON quotes, so the text for Hard is
// six characters long, whereas name_of gives the bare name without quotes.
TEST(EnumsV16, WrittenAsTheirValueNames) {
  EXPECT_EQ(json::to_text(ResetRequestStatus::Hard), R"("Hard")");
  EXPECT_EQ(json::to_text(ResetRequestStatus::Soft), R"("Soft")");
  EXPECT_EQ(json::to_text(ChargingRateUnitType::W), R"("W")");
  EXPECT_EQ(json::to_text(ChargingRateUnitType::A), R"("A")");
  EXPECT_EQ(json::to_text(RegistrationStatus::Pending), R"("Pending")");
  EXPECT_EQ(json::to_text(AuthorizationStatus::ConcurrentTx), R"("ConcurrentTx")");
  EXPECT_EQ(json::to_text(AvailabilityType::Inoperative), R"("Inoperative")");
  EXPECT_EQ(json::to_text(UpdateType::Differential), R"("Differential")");
  EXPECT_EQ(json::to_text(ChargingProfilePurposeType::TxDefaultProfile), R"("TxDefaultProfile")");
  EXPECT_EQ(json::to_text(DataTransferStatus::UnknownVendorId), R"("UnknownVendorId")");
  // Listed in enumerator order, since the index is cast straight to MessageTrigger. A new trigger
  // inserted in the middle would shift the later names and fail here.
  const char* triggers[] = {
      "BootNotification",  "DiagnosticsStatusNotification", "FirmwareStatusNotification", "Heartbeat", "MeterValues",
      "StatusNotification"};
  // The bound repeats the length of the array above and has to change with it; a larger bound
  // would read past its end.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(json::name_of(static_cast<MessageTrigger>(i)), triggers[i]);
  }
  EXPECT_EQ(json::name_of(ChargePointStatus::SuspendedEVSE), "SuspendedEVSE");
}

}  // namespace
}  // namespace radu::ocpp_v16
