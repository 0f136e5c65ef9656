/*
 * Holds the 2.0.1 enumerations to their wire names, numeric positions and error texts. The check
 * template walks the name table of one enumeration, turning each name into a value and back into
 * JSON, and the first test applies it to one type after another. Later tests pin single positions,
 * the messages for unknown names and the object form of a value. The last one covers the separate
 * identifiers meant for logs, which can differ from the wire names.
 */
#include "ocpp_types/v201/enums.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ocpp_types/v201/support.hpp"

namespace radu::ocpp_v201 {
namespace {

using testing::error_of;
using testing::wire;

// Every value of E reads from its name and writes that name back; the enumeration has
// `count` values, the first and last of them named as given.
template <class E>
void check(std::size_t count, std::string_view first, std::string_view last) {
  auto names = json::value_names<E>();
  // The checks share these lines for all enumerations, so without the trace a failure would not
  // say which type it came from.
  SCOPED_TRACE(std::string(json::EnumInfo<E>::desc.name));
  // This must come before front(), back() and the indexing below, which are undefined on an empty
  // or shorter table. A failure here leaves only this call, and the caller goes on with the next
  // enumeration.
  ASSERT_EQ(names.size(), count);
  EXPECT_EQ(names.front(), first);
  EXPECT_EQ(names.back(), last);
  for (std::size_t i = 0; i < count; ++i) {
    auto v = json::from_name<E>(names[i]);
    // Guards the dereferences below. The first name that does not read ends the walk for this
    // type.
    ASSERT_TRUE(v.has_value()) << names[i];
    // Ties the enumerator's number to its place in the name table: they start at 0 and run without
    // gaps in the same order. Inserting a value into only one of the two shifts the numbers after
    // it and fails here.
    EXPECT_EQ(static_cast<std::size_t>(*v), i);
    EXPECT_EQ(wire(*v), "\"" + std::string(names[i]) + "\"");
  }
}

TEST(EnumsV201, AllFiftyEightReadAndWriteEveryValueName) {
  // The arguments are the number of values and the first and last names. Names in between are
  // checked against their own position only, and the next test pins some of them by name.
  check<AttributeEnumType>(4, "Actual", "MaxSet");
  check<AuthorizationStatusEnumType>(10, "Accepted", "Unknown");
  check<AuthorizeCertificateStatusEnumType>(7, "Accepted", "ContractCancelled");
  check<BootReasonEnumType>(9, "ApplicationReset", "Watchdog");
  check<CancelReservationStatusEnumType>(2, "Accepted", "Rejected");
  check<ChangeAvailabilityStatusEnumType>(3, "Accepted", "Scheduled");
  check<ChargingLimitSourceEnumType>(4, "EMS", "CSO");
  check<ChargingProfileKindEnumType>(3, "Absolute", "Relative");
  check<ChargingProfilePurposeEnumType>(4, "ChargingStationExternalConstraints", "TxProfile");
  check<ChargingProfileStatusEnumType>(2, "Accepted", "Rejected");
  // The order is that of the table and not of the alphabet, W before A, and the error text for
  // this type lists them the same way.
  check<ChargingRateUnitEnumType>(2, "W", "A");
  check<ChargingStateEnumType>(5, "Charging", "Idle");
  check<ClearCacheStatusEnumType>(2, "Accepted", "Rejected");
  check<ClearChargingProfileStatusEnumType>(2, "Accepted", "Unknown");
  check<ClearMonitoringStatusEnumType>(3, "Accepted", "NotFound");
  // The lower-case first letter is part of the name, as it is in "string" for DataEnumType.
  check<ConnectorEnumType>(22, "cCCS1", "Unknown");
  check<ConnectorStatusEnumType>(5, "Available", "Faulted");
  check<CostKindEnumType>(3, "CarbonDioxideEmission", "RenewableGenerationPercentage");
  check<DataEnumType>(8, "string", "MemberList");
  check<DataTransferStatusEnumType>(4, "Accepted", "UnknownVendorId");
  check<EventNotificationEnumType>(4, "HardWiredNotification", "CustomMonitor");
  check<EventTriggerEnumType>(3, "Alerting", "Periodic");
  check<FirmwareStatusEnumType>(14, "Downloaded", "SignatureVerified");
  check<GenericDeviceModelStatusEnumType>(4, "Accepted", "EmptyResultSet");
  check<GenericStatusEnumType>(2, "Accepted", "Rejected");
  check<GetChargingProfileStatusEnumType>(2, "Accepted", "NoProfiles");
  check<GetVariableStatusEnumType>(5, "Accepted", "NotSupportedAttributeType");
  check<HashAlgorithmEnumType>(3, "SHA256", "SHA512");
  check<IdTokenEnumType>(8, "Central", "NoAuthorization");
  check<LocationEnumType>(5, "Body", "Outlet");
  check<LogEnumType>(2, "DiagnosticsLog", "SecurityLog");
  check<LogStatusEnumType>(3, "Accepted", "AcceptedCanceled");
  // The dots belong to the wire names. An enumerator cannot contain them, so CurrentExport stands
  // for "Current.Export".
  check<MeasurandEnumType>(25, "Current.Export", "Voltage");
  check<MessageFormatEnumType>(4, "ASCII", "UTF8");
  check<MessageTriggerEnumType>(11, "BootNotification", "PublishFirmwareStatusNotification");
  check<MonitorEnumType>(5, "UpperThreshold", "PeriodicClockAligned");
  check<MonitoringBaseEnumType>(3, "All", "HardWiredOnly");
  check<MutabilityEnumType>(3, "ReadOnly", "ReadWrite");
  check<OperationalStatusEnumType>(2, "Inoperative", "Operative");
  check<PhaseEnumType>(10, "L1", "L3-L1");
  check<ReadingContextEnumType>(8, "Interruption.Begin", "Trigger");
  check<ReasonEnumType>(19, "DeAuthorized", "Timeout");
  check<RecurrencyKindEnumType>(2, "Daily", "Weekly");
  check<RegistrationStatusEnumType>(3, "Accepted", "Rejected");
  check<ReportBaseEnumType>(3, "ConfigurationInventory", "SummaryInventory");
  check<RequestStartStopStatusEnumType>(2, "Accepted", "Rejected");
  check<ReserveNowStatusEnumType>(5, "Accepted", "Unavailable");
  check<ResetEnumType>(2, "Immediate", "OnIdle");
  check<ResetStatusEnumType>(3, "Accepted", "Scheduled");
  check<SendLocalListStatusEnumType>(3, "Accepted", "VersionMismatch");
  check<SetMonitoringStatusEnumType>(6, "Accepted", "Duplicate");
  check<SetVariableStatusEnumType>(6, "Accepted", "RebootRequired");
  check<TransactionEventEnumType>(3, "Ended", "Updated");
  check<TriggerMessageStatusEnumType>(3, "Accepted", "NotImplemented");
  check<TriggerReasonEnumType>(21, "Authorized", "ResetCommand");
  check<UnlockStatusEnumType>(4, "Unlocked", "UnknownConnector");
  check<UpdateEnumType>(2, "Differential", "Full");
  check<UpdateFirmwareStatusEnumType>(5, "Accepted", "RevokedCertificate");
}

TEST(EnumsV201, PositionsOfNamesWithDotsHyphensAndLowerCase) {
  EXPECT_EQ(json::from_name<MeasurandEnumType>("Energy.Active.Import.Register"),
            MeasurandEnumType::EnergyActiveImportRegister);
  // Fixed numbers would reveal a reordering made in both the enumeration and its name table, which
  // the walk in check would accept.
  EXPECT_EQ(static_cast<int>(MeasurandEnumType::EnergyActiveImportRegister), 4);
  EXPECT_EQ(static_cast<int>(*json::from_name<MeasurandEnumType>("Energy.Active.Net")), 9);
  EXPECT_EQ(static_cast<int>(*json::from_name<ReadingContextEnumType>("Sample.Periodic")), 4);
  EXPECT_EQ(static_cast<int>(*json::from_name<PhaseEnumType>("L1-N")), 4);
  EXPECT_EQ(static_cast<int>(*json::from_name<DataEnumType>("string")), 0);
  EXPECT_EQ(static_cast<int>(*json::from_name<GetChargingProfileStatusEnumType>("NoProfiles")), 1);
  EXPECT_EQ(json::from_name<IdTokenEnumType>("eMAID"), IdTokenEnumType::eMAID);
  EXPECT_EQ(wire(IdTokenEnumType::eMAID), "\"eMAID\"");
  EXPECT_EQ(wire(ConnectorEnumType::sBS1361), "\"sBS1361\"");
  // Both hyphens of the wire name become underscores in the enumerator, since C++ identifiers
  // cannot hold hyphens.
  EXPECT_EQ(wire(ConnectorEnumType::s309_1P_16A), "\"s309-1P-16A\"");
  // The capitals differ between types: SOC in this reason, but SoC as a measurand on the next
  // line.
  EXPECT_EQ(json::from_name<ReasonEnumType>("SOCLimitReached"), ReasonEnumType::SOCLimitReached);
  EXPECT_EQ(json::from_name<MeasurandEnumType>("SoC"), MeasurandEnumType::SoC);
}

TEST(EnumsV201, UnknownNamesFailListingEveryNameInOrder) {
  // Identifiers, other letter case and the 1.6-only names are no 2.0.1 names.
  for (const char* text : {R"("EnergyActiveNet")", R"("energy.active.net")", R"("Temperature")", R"("RPM")"}) {
    std::string e = error_of<MeasurandEnumType>(text);
    EXPECT_TRUE(e.starts_with("unknown variant `")) << e;
    // The message lists all 25 names, so only its start, the first two names and the last two are
    // compared.
    EXPECT_NE(e.find("expected one of `Current.Export`, `Current.Import`"), std::string::npos) << e;
    EXPECT_TRUE(e.ends_with("`SoC`, `Voltage`")) << e;
  }
  EXPECT_EQ(error_of<ReadingContextEnumType>(R"("other")"),
            "unknown variant `other`, expected one of `Interruption.Begin`, `Interruption.End`, "
            "`Other`, `Sample.Clock`, `Sample.Periodic`, `Transaction.Begin`, `Transaction.End`, "
            "`Trigger`");
  // With exactly two names the message reads "expected `W` or `A`". From three names on it becomes
  // "expected one of" with a comma-separated list.
  EXPECT_EQ(error_of<ChargingRateUnitEnumType>(R"("w")"), "unknown variant `w`, expected `W` or `A`");
  EXPECT_EQ(error_of<ClearChargingProfileStatusEnumType>(R"("Rejected")"),
            "unknown variant `Rejected`, expected `Accepted` or `Unknown`");
  EXPECT_EQ(error_of<EventTriggerEnumType>(R"("Cyclic")"),
            "unknown variant `Cyclic`, expected one of `Alerting`, `Delta`, `Periodic`");
  // The list follows the table: Rejected comes after the three Un... names, so sorting it would
  // break this text.
  EXPECT_EQ(error_of<SetMonitoringStatusEnumType>(R"("x")"),
            "unknown variant `x`, expected one of `Accepted`, `UnknownComponent`, "
            "`UnknownVariable`, `UnsupportedMonitorType`, `Rejected`, `Duplicate`");
  // An empty string is treated like another unknown name and appears as an empty pair of
  // backticks.
  EXPECT_EQ(error_of<MutabilityEnumType>(R"("")"),
            "unknown variant ``, expected one of `ReadOnly`, `WriteOnly`, `ReadWrite`");
  EXPECT_TRUE(error_of<ChargingProfilePurposeEnumType>(R"("ChargePointMaxProfile")").starts_with("unknown variant"));
  EXPECT_TRUE(error_of<IdTokenEnumType>(R"("EMAID")").starts_with("unknown variant"));
  EXPECT_TRUE(error_of<DataEnumType>(R"("String")").starts_with("unknown variant"));
  EXPECT_TRUE(error_of<PhaseEnumType>(R"("L1N")").starts_with("unknown variant"));
  // Nothing is trimmed: the trailing space makes the name unknown and is repeated in the message.
  EXPECT_TRUE(error_of<RequestStartStopStatusEnumType>(R"("Accepted ")").starts_with("unknown variant `Accepted `"));
}

TEST(EnumsV201, SingleKeyObjectForm) {
  // A value may also be written as an object whose single key is the name and whose content is
  // null.
  EXPECT_EQ(testing::must_read<TransactionEventEnumType>(R"({"Ended": null})"), TransactionEventEnumType::Ended);
  EXPECT_EQ(testing::must_read<SetVariableStatusEnumType>(R"({"Accepted": null})"),
            SetVariableStatusEnumType::Accepted);
  // The key is a known name, so what fails is the content: anything but null is refused, here the
  // number 0.
  EXPECT_EQ(error_of<TransactionEventEnumType>(R"({"Ended": 0})"), "invalid type: number, expected unit");
  EXPECT_EQ(error_of<TransactionEventEnumType>("{}"), "invalid value: map, expected map with a single key");
  // Both keys are valid names, so it is their number that fails, with the same message as for no
  // key at all.
  EXPECT_EQ(error_of<SetVariableStatusEnumType>(R"({"Accepted": null, "Rejected": null})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(error_of<SetVariableStatusEnumType>("3"), "invalid type: number, expected string or map");
}

TEST(EnumsV201, DiagnosticIdentifiers) {
  // For measurands the log identifier drops the dots of the wire name: "Energy.Active.Net" becomes
  // "EnergyActiveNet".
  EXPECT_EQ(diagnostic_name(MeasurandEnumType::EnergyActiveNet), "EnergyActiveNet");
  EXPECT_EQ(diagnostic_name(MeasurandEnumType::CurrentExport), "CurrentExport");
  EXPECT_EQ(diagnostic_name(MeasurandEnumType::EnergyApparentImport), "EnergyApparentImport");
  EXPECT_EQ(diagnostic_name(MeasurandEnumType::SoC), "SoC");
  // The log form starts with a capital although both the enumerator and the wire name are written
  // eMAID.
  EXPECT_EQ(diagnostic_name(IdTokenEnumType::eMAID), "EMAID");
  EXPECT_EQ(diagnostic_name(IdTokenEnumType::KeyCode), "KeyCode");
  // Phases keep their hyphen in logs, so the log form cannot be derived from the enumerator L1_N
  // by one common rule.
  EXPECT_EQ(diagnostic_name(PhaseEnumType::L1_N), "L1-N");
  EXPECT_EQ(diagnostic_name(ReasonEnumType::SOCLimitReached), "SOCLimitReached");
  // Identifiers are for log lines only: they do not read.
  EXPECT_FALSE(json::from_name<MeasurandEnumType>("EnergyActiveNet").has_value());
  // Shows that the mapping runs one way: EMAID comes out of diagnostic_name, but only "eMAID" is
  // accepted on reading.
  EXPECT_FALSE(json::from_name<IdTokenEnumType>("EMAID").has_value());
}

}  // namespace
}  // namespace radu::ocpp_v201
