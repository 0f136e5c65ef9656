// The name lookups and readers of the enumerations of enums.hpp, compiled once here.
#include "ocpp_types/v201/enums.hpp"

#include <array>
#include <cstddef>

namespace radu::json {
// One definition for each extern template declaration at the end of enums.hpp. A type declared
// there but missing here can fail at link time, while one listed only here is instantiated again
// by every source that uses it, so keep the two lists equal.
template struct EnumInfo<ocpp_v201::AttributeEnumType>;
template struct EnumInfo<ocpp_v201::AuthorizationStatusEnumType>;
template struct EnumInfo<ocpp_v201::AuthorizeCertificateStatusEnumType>;
template struct EnumInfo<ocpp_v201::BootReasonEnumType>;
template struct EnumInfo<ocpp_v201::CancelReservationStatusEnumType>;
template struct EnumInfo<ocpp_v201::ChangeAvailabilityStatusEnumType>;
template struct EnumInfo<ocpp_v201::ChargingLimitSourceEnumType>;
template struct EnumInfo<ocpp_v201::ChargingProfileKindEnumType>;
template struct EnumInfo<ocpp_v201::ChargingProfilePurposeEnumType>;
template struct EnumInfo<ocpp_v201::ChargingProfileStatusEnumType>;
template struct EnumInfo<ocpp_v201::ChargingRateUnitEnumType>;
template struct EnumInfo<ocpp_v201::ChargingStateEnumType>;
template struct EnumInfo<ocpp_v201::ClearCacheStatusEnumType>;
template struct EnumInfo<ocpp_v201::ClearChargingProfileStatusEnumType>;
template struct EnumInfo<ocpp_v201::ClearMonitoringStatusEnumType>;
template struct EnumInfo<ocpp_v201::ConnectorEnumType>;
template struct EnumInfo<ocpp_v201::ConnectorStatusEnumType>;
template struct EnumInfo<ocpp_v201::CostKindEnumType>;
template struct EnumInfo<ocpp_v201::DataEnumType>;
template struct EnumInfo<ocpp_v201::DataTransferStatusEnumType>;
template struct EnumInfo<ocpp_v201::EventNotificationEnumType>;
template struct EnumInfo<ocpp_v201::EventTriggerEnumType>;
template struct EnumInfo<ocpp_v201::FirmwareStatusEnumType>;
template struct EnumInfo<ocpp_v201::GenericDeviceModelStatusEnumType>;
template struct EnumInfo<ocpp_v201::GenericStatusEnumType>;
template struct EnumInfo<ocpp_v201::GetChargingProfileStatusEnumType>;
template struct EnumInfo<ocpp_v201::GetVariableStatusEnumType>;
template struct EnumInfo<ocpp_v201::HashAlgorithmEnumType>;
template struct EnumInfo<ocpp_v201::IdTokenEnumType>;
template struct EnumInfo<ocpp_v201::LocationEnumType>;
template struct EnumInfo<ocpp_v201::LogEnumType>;
template struct EnumInfo<ocpp_v201::LogStatusEnumType>;
// The value_count of this instance is compared below with the size of the identifier table, which
// ties the table to the description in the header.
template struct EnumInfo<ocpp_v201::MeasurandEnumType>;
template struct EnumInfo<ocpp_v201::MessageFormatEnumType>;
template struct EnumInfo<ocpp_v201::MessageTriggerEnumType>;
template struct EnumInfo<ocpp_v201::MonitorEnumType>;
template struct EnumInfo<ocpp_v201::MonitoringBaseEnumType>;
template struct EnumInfo<ocpp_v201::MutabilityEnumType>;
template struct EnumInfo<ocpp_v201::OperationalStatusEnumType>;
template struct EnumInfo<ocpp_v201::PhaseEnumType>;
template struct EnumInfo<ocpp_v201::ReadingContextEnumType>;
template struct EnumInfo<ocpp_v201::ReasonEnumType>;
template struct EnumInfo<ocpp_v201::RecurrencyKindEnumType>;
template struct EnumInfo<ocpp_v201::RegistrationStatusEnumType>;
template struct EnumInfo<ocpp_v201::ReportBaseEnumType>;
template struct EnumInfo<ocpp_v201::RequestStartStopStatusEnumType>;
template struct EnumInfo<ocpp_v201::ReserveNowStatusEnumType>;
template struct EnumInfo<ocpp_v201::ResetEnumType>;
template struct EnumInfo<ocpp_v201::ResetStatusEnumType>;
template struct EnumInfo<ocpp_v201::SendLocalListStatusEnumType>;
template struct EnumInfo<ocpp_v201::SetMonitoringStatusEnumType>;
template struct EnumInfo<ocpp_v201::SetVariableStatusEnumType>;
template struct EnumInfo<ocpp_v201::TransactionEventEnumType>;
template struct EnumInfo<ocpp_v201::TriggerMessageStatusEnumType>;
template struct EnumInfo<ocpp_v201::TriggerReasonEnumType>;
template struct EnumInfo<ocpp_v201::UnlockStatusEnumType>;
template struct EnumInfo<ocpp_v201::UpdateEnumType>;
template struct EnumInfo<ocpp_v201::UpdateFirmwareStatusEnumType>;
}  // namespace radu::json

namespace radu::ocpp_v201 {
namespace {

// The MeasurandEnumType identifiers, in the order of the values.
constexpr std::array<std::string_view, 25> kMeasurandIdentifiers = {
    "CurrentExport",
    "CurrentImport",
    "CurrentOffered",
    "EnergyActiveExportRegister",
    "EnergyActiveImportRegister",
    "EnergyReactiveExportRegister",
    "EnergyReactiveImportRegister",
    "EnergyActiveExportInterval",
    "EnergyActiveImportInterval",
    "EnergyActiveNet",
    "EnergyReactiveExportInterval",
    "EnergyReactiveImportInterval",
    "EnergyReactiveNet",
    "EnergyApparentNet",
    "EnergyApparentImport",
    "EnergyApparentExport",
    "Frequency",
    "PowerActiveExport",
    "PowerActiveImport",
    "PowerFactor",
    "PowerOffered",
    "PowerReactiveExport",
    "PowerReactiveImport",
    "SoC",
    "Voltage",
};
// Catches a measurand added to or removed from one list only. It compares counts and not order, so
// two swapped identifiers would still build and then show the wrong name in a log line.
static_assert(kMeasurandIdentifiers.size() == json::EnumInfo<MeasurandEnumType>::value_count);
// Kept apart from the wire name eMAID, which has to keep its lower-case first letter for reading
// and writing.
constexpr std::string_view kEmaidIdentifier = "EMAID";

}  // namespace

// Turns the value into an index into the parallel table. For example, EnergyActiveNet is value 9
// and picks the tenth entry, whereas its wire name is Energy.Active.Net. The view points at
// constant text, so the caller has nothing to free.
std::string_view diagnostic_name(MeasurandEnumType value) noexcept {
  // A scoped enumeration does not convert to an integer by itself, so the cast is required before
  // indexing.
  auto i = static_cast<std::size_t>(value);
  // The underlying type can hold 0 to 255 while the table ends at 24. A value forced in by a cast,
  // such as 200, gives an empty view and does not read past the table.
  return i < kMeasurandIdentifiers.size() ? kMeasurandIdentifiers[i] : std::string_view();
}

// Replaces one name only and takes every other value from the shared lookup, so a new token type
// needs no edit here as long as its wire name suits the log.
std::string_view diagnostic_name(IdTokenEnumType value) noexcept {
  // The comparison comes first because the shared lookup would return the wire spelling for this
  // value; MacAddress, for instance, goes straight through and keeps its name.
  return value == IdTokenEnumType::eMAID ? kEmaidIdentifier : json::name_of(value);
}

}  // namespace radu::ocpp_v201
