// The OCPP 2.0.1 enumerations: one declaration each, whose value names (in declaration
// order, the order of the expected-names list of an unknown-variant error) are the wire
// names, matched and written byte for byte. No enumeration accepts a second spelling.
// Every enumeration reads (exact name, or a single-key object whose value is null) and
// writes, whatever direction it travels in; the comment above each says which one the
// system uses. Plain values; thread-safe to use from anywhere.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/json/record.hpp"

namespace radu::ocpp_v201 {

// Read and written.
enum class AttributeEnumType : std::uint8_t { Actual, Target, MinSet, MaxSet };
// The json_describe functions form an overload set selected by the type inside the tag.
// Argument-dependent lookup finds them through that type, so each has to stay in the namespace of
// its enumeration.
constexpr auto json_describe(json::tag<AttributeEnumType>) {
  // Names pair with values by position alone: Actual is 0 and takes the first name after the type
  // name, MaxSet is 3 and takes the fourth. A name inserted in only one of the two lists shifts
  // the pairing of the values behind it, so edit both together.
  return json::enumeration<AttributeEnumType>("AttributeEnumType", "Actual", "Target", "MinSet", "MaxSet");
}

// Written only.
enum class AuthorizationStatusEnumType : std::uint8_t {
  // The first enumerator is 0, which is also what an empty initialiser gives. A status left at
  // that value therefore reads as Accepted and not as Unknown, which is 9, so code that answers
  // should assign it on every path.
  Accepted,
  Blocked,
  ConcurrentTx,
  Expired,
  Invalid,
  NoCredit,
  NotAllowedTypeEVSE,
  NotAtThisLocation,
  NotAtThisTime,
  Unknown
};
constexpr auto json_describe(json::tag<AuthorizationStatusEnumType>) {
  // A new status goes at the same place in both lists. Put after NoCredit, which is 5, it would
  // become 6 and move NotAllowedTypeEVSE to 7 on both sides.
  return json::enumeration<AuthorizationStatusEnumType>(
      "AuthorizationStatusEnumType", "Accepted", "Blocked", "ConcurrentTx", "Expired", "Invalid", "NoCredit",
      "NotAllowedTypeEVSE", "NotAtThisLocation", "NotAtThisTime", "Unknown");
}

// Written only.
enum class AuthorizeCertificateStatusEnumType : std::uint8_t {
  Accepted,
  SignatureError,
  CertificateExpired,
  NoCertificateAvailable,
  CertChainError,
  CertificateRevoked,
  // Spelled with a double l, whereas AcceptedCanceled in the log and firmware answers has a single
  // one. Matching is byte for byte, so do not bring the two spellings into line.
  ContractCancelled
};
constexpr auto json_describe(json::tag<AuthorizeCertificateStatusEnumType>) {
  // A separate type from AuthorizationStatusEnumType although both start with Accepted. Scoped
  // enumerations do not convert to each other, so passing one where the other is expected does not
  // compile.
  return json::enumeration<AuthorizeCertificateStatusEnumType>(
      "AuthorizeCertificateStatusEnumType", "Accepted", "SignatureError", "CertificateExpired",
      "NoCertificateAvailable", "CertChainError", "CertificateRevoked", "ContractCancelled");
}

// Read only.
enum class BootReasonEnumType : std::uint8_t {
  ApplicationReset,
  FirmwareUpdate,
  LocalReset,
  PowerUp,
  RemoteReset,
  ScheduledReset,
  Triggered,
  // An ordinary value that a station may name, not a fallback: a reason text outside the list is
  // an unknown-variant error and does not end up here.
  Unknown,
  Watchdog
};
constexpr auto json_describe(json::tag<BootReasonEnumType>) {
  // Value-initialising this type gives ApplicationReset, 0, not Unknown, 7. Use an optional where
  // the absence of a reason has to be visible.
  return json::enumeration<BootReasonEnumType>("BootReasonEnumType", "ApplicationReset", "FirmwareUpdate", "LocalReset",
                                               "PowerUp", "RemoteReset", "ScheduledReset", "Triggered", "Unknown",
                                               "Watchdog");
}

// Read only.
enum class CancelReservationStatusEnumType : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<CancelReservationStatusEnumType>) {
  // Five enumerations here have exactly the values Accepted and Rejected. They remain distinct
  // types, so the answer to one request cannot be stored by mistake as the answer to another.
  return json::enumeration<CancelReservationStatusEnumType>("CancelReservationStatusEnumType", "Accepted", "Rejected");
}

// Read only.
enum class ChangeAvailabilityStatusEnumType : std::uint8_t { Accepted, Rejected, Scheduled };
constexpr auto json_describe(json::tag<ChangeAvailabilityStatusEnumType>) {
  // Scheduled is a third outcome, value 2. Code that tests only for Accepted would count it as a
  // refusal, and code that tests only for Rejected would count it as done.
  return json::enumeration<ChangeAvailabilityStatusEnumType>("ChangeAvailabilityStatusEnumType", "Accepted", "Rejected",
                                                             "Scheduled");
}

// Read and written.
enum class ChargingLimitSourceEnumType : std::uint8_t { EMS, Other, SO, CSO };
constexpr auto json_describe(json::tag<ChargingLimitSourceEnumType>) {
  // SO is also the tail of CSO, but only whole names match, so the two stay apart. Other is value
  // 1 and not the last one, so do not look for it at the end of the range.
  return json::enumeration<ChargingLimitSourceEnumType>("ChargingLimitSourceEnumType", "EMS", "Other", "SO", "CSO");
}

// Read and written.
enum class ChargingProfileKindEnumType : std::uint8_t { Absolute, Recurring, Relative };
constexpr auto json_describe(json::tag<ChargingProfileKindEnumType>) {
  // Absolute is 0 and so the starting kind of a default-constructed ChargingProfileType.
  return json::enumeration<ChargingProfileKindEnumType>("ChargingProfileKindEnumType", "Absolute", "Recurring",
                                                        "Relative");
}

// Read and written.
enum class ChargingProfilePurposeEnumType : std::uint8_t {
  // Zero, and so the initial purpose in ChargingProfileType. In ChargingProfileCriterionType and
  // ClearChargingProfileType the purpose is optional and starts empty, which keeps "no filter"
  // apart from this value.
  ChargingStationExternalConstraints,
  ChargingStationMaxProfile,
  TxDefaultProfile,
  TxProfile
};
constexpr auto json_describe(json::tag<ChargingProfilePurposeEnumType>) {
  // The purposes have no numeric ranking: TxDefaultProfile is 2 and TxProfile is 3 only because of
  // their place in the list. Code that needs a precedence has to spell it out.
  return json::enumeration<ChargingProfilePurposeEnumType>(
      "ChargingProfilePurposeEnumType", "ChargingStationExternalConstraints", "ChargingStationMaxProfile",
      "TxDefaultProfile", "TxProfile");
}

// Read only.
enum class ChargingProfileStatusEnumType : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<ChargingProfileStatusEnumType>) {
  return json::enumeration<ChargingProfileStatusEnumType>("ChargingProfileStatusEnumType", "Accepted", "Rejected");
}

// Read and written.
enum class ChargingRateUnitEnumType : std::uint8_t { W, A };
constexpr auto json_describe(json::tag<ChargingRateUnitEnumType>) {
  // The unit decides what a schedule limit means: 16 is sixteen watts with W and sixteen amperes
  // with A. W is the zero value, so a builder that forgets the unit gets watts. Lower-case letters
  // do not match.
  return json::enumeration<ChargingRateUnitEnumType>("ChargingRateUnitEnumType", "W", "A");
}

// Read only.
enum class ChargingStateEnumType : std::uint8_t { Charging, EVConnected, SuspendedEV, SuspendedEVSE, Idle };
constexpr auto json_describe(json::tag<ChargingStateEnumType>) {
  // SuspendedEV, 2, is a prefix of SuspendedEVSE, 3. The names are compared whole; a prefix test
  // in calling code would confuse a pause by the vehicle with one by the station.
  return json::enumeration<ChargingStateEnumType>("ChargingStateEnumType", "Charging", "EVConnected", "SuspendedEV",
                                                  "SuspendedEVSE", "Idle");
}

// Read only.
enum class ClearCacheStatusEnumType : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<ClearCacheStatusEnumType>) {
  return json::enumeration<ClearCacheStatusEnumType>("ClearCacheStatusEnumType", "Accepted", "Rejected");
}

// Read only.
enum class ClearChargingProfileStatusEnumType : std::uint8_t { Accepted, Unknown };
constexpr auto json_describe(json::tag<ClearChargingProfileStatusEnumType>) {
  // There is no Rejected here. Unknown has value 1, the number that Rejected has in several other
  // status types, so never compare such answers by their raw numbers.
  return json::enumeration<ClearChargingProfileStatusEnumType>("ClearChargingProfileStatusEnumType", "Accepted",
                                                               "Unknown");
}

// Read only.
enum class ClearMonitoringStatusEnumType : std::uint8_t { Accepted, Rejected, NotFound };
constexpr auto json_describe(json::tag<ClearMonitoringStatusEnumType>) {
  // NotFound is separate from Rejected, so a caller can tell a monitor that does not exist from
  // one that the station refused to clear.
  return json::enumeration<ClearMonitoringStatusEnumType>("ClearMonitoringStatusEnumType", "Accepted", "Rejected",
                                                          "NotFound");
}

// Written only.
enum class ConnectorEnumType : std::uint8_t {
  cCCS1,
  cCCS2,
  cG105,
  cTesla,
  cType1,
  cType2,
  // A hyphen cannot appear in a C++ identifier, so the underscores here stand for hyphens on the
  // wire: value 6 is written s309-1P-16A. The same holds for sCEE_7_7, value 11, which is written
  // sCEE-7-7.
  s309_1P_16A,
  s309_1P_32A,
  s309_3P_16A,
  s309_3P_32A,
  sBS1361,
  sCEE_7_7,
  sType2,
  sType3,
  Other1PhMax16A,
  Other1PhOver16A,
  Other3Ph,
  Pan,
  wInductive,
  wResonant,
  // Undetermined, 20, and Unknown, 21, are two different wire values; neither can stand in for the
  // other.
  Undetermined,
  Unknown
};
constexpr auto json_describe(json::tag<ConnectorEnumType>) {
  // The lower-case first letter of names such as cCCS1, sType2 and wInductive belongs to the wire
  // name. cType2 and sType2 differ in that letter alone, so a comparison must not drop it.
  return json::enumeration<ConnectorEnumType>(
      "ConnectorEnumType", "cCCS1", "cCCS2", "cG105", "cTesla", "cType1", "cType2", "s309-1P-16A", "s309-1P-32A",
      "s309-3P-16A", "s309-3P-32A", "sBS1361", "sCEE-7-7", "sType2", "sType3", "Other1PhMax16A", "Other1PhOver16A",
      "Other3Ph", "Pan", "wInductive", "wResonant", "Undetermined", "Unknown");
}

// Read only.
enum class ConnectorStatusEnumType : std::uint8_t { Available, Occupied, Reserved, Unavailable, Faulted };
constexpr auto json_describe(json::tag<ConnectorStatusEnumType>) {
  // The numbers do not line up with ReserveNowStatusEnumType: Faulted is 4 here and 1 there,
  // Occupied is 1 here and 2 there. Translate between the two with a switch, not a cast.
  return json::enumeration<ConnectorStatusEnumType>("ConnectorStatusEnumType", "Available", "Occupied", "Reserved",
                                                    "Unavailable", "Faulted");
}

// Read and written.
enum class CostKindEnumType : std::uint8_t {
  // The starting value of cost_kind in CostType, so a cost built in code without a kind claims to
  // be about emissions.
  CarbonDioxideEmission,
  RelativePricePercentage,
  RenewableGenerationPercentage
};
constexpr auto json_describe(json::tag<CostKindEnumType>) {
  return json::enumeration<CostKindEnumType>("CostKindEnumType", "CarbonDioxideEmission", "RelativePricePercentage",
                                             "RenewableGenerationPercentage");
}

// Read only.
enum class DataEnumType : std::uint8_t {
  // The lower-case enumerators copy the wire spelling, and none of them is a C++ keyword. As the
  // enumeration is scoped, string has to be written DataEnumType::string and does not clash with
  // std::string.
  string,
  decimal,
  integer,
  dateTime,
  boolean,
  OptionList,
  SequenceList,
  MemberList
};
constexpr auto json_describe(json::tag<DataEnumType>) {
  // The case is mixed on purpose of the protocol: the first five names start in lower case and the
  // last three with a capital. Neither String nor optionList would match.
  return json::enumeration<DataEnumType>("DataEnumType", "string", "decimal", "integer", "dateTime", "boolean",
                                         "OptionList", "SequenceList", "MemberList");
}

// Read and written.
enum class DataTransferStatusEnumType : std::uint8_t { Accepted, Rejected, UnknownMessageId, UnknownVendorId };
constexpr auto json_describe(json::tag<DataTransferStatusEnumType>) {
  // DataTransfer is sent by both sides, which is why this status has to work as a reader and as a
  // writer. UnknownMessageId is 2 and UnknownVendorId is 3, so a caller can tell which of the two
  // was not recognised.
  return json::enumeration<DataTransferStatusEnumType>("DataTransferStatusEnumType", "Accepted", "Rejected",
                                                       "UnknownMessageId", "UnknownVendorId");
}

// Read only.
enum class EventNotificationEnumType : std::uint8_t {
  HardWiredNotification,
  HardWiredMonitor,
  PreconfiguredMonitor,
  CustomMonitor
};
constexpr auto json_describe(json::tag<EventNotificationEnumType>) {
  // HardWiredNotification, 0, and HardWiredMonitor, 1, begin alike but are separate sources of an
  // event; compare the whole value and not a name prefix.
  return json::enumeration<EventNotificationEnumType>("EventNotificationEnumType", "HardWiredNotification",
                                                      "HardWiredMonitor", "PreconfiguredMonitor", "CustomMonitor");
}

// Read only.
enum class EventTriggerEnumType : std::uint8_t { Alerting, Delta, Periodic };
constexpr auto json_describe(json::tag<EventTriggerEnumType>) {
  // Delta and Periodic also occur in MonitorEnumType, but with other numbers: 1 and 2 here, 2 and
  // 3 there. A cast from one type to the other would turn Delta into Periodic or LowerThreshold.
  return json::enumeration<EventTriggerEnumType>("EventTriggerEnumType", "Alerting", "Delta", "Periodic");
}

// Read only.
enum class FirmwareStatusEnumType : std::uint8_t {
  // The numbers do not follow the progress of an update: Downloaded is 0 but Downloading is 2, and
  // Installed is 8 but InstallScheduled is 10. A less-than comparison therefore cannot tell how
  // far a station has got.
  Downloaded,
  DownloadFailed,
  Downloading,
  DownloadScheduled,
  DownloadPaused,
  Idle,
  InstallationFailed,
  Installing,
  Installed,
  InstallRebooting,
  InstallScheduled,
  InstallVerificationFailed,
  InvalidSignature,
  SignatureVerified
};
constexpr auto json_describe(json::tag<FirmwareStatusEnumType>) {
  // Watch the stems when editing: it is InstallationFailed but InstallVerificationFailed and
  // InstallRebooting. A regularised spelling would no longer match what stations send.
  return json::enumeration<FirmwareStatusEnumType>(
      "FirmwareStatusEnumType", "Downloaded", "DownloadFailed", "Downloading", "DownloadScheduled", "DownloadPaused",
      "Idle", "InstallationFailed", "Installing", "Installed", "InstallRebooting", "InstallScheduled",
      "InstallVerificationFailed", "InvalidSignature", "SignatureVerified");
}

// Read only.
enum class GenericDeviceModelStatusEnumType : std::uint8_t { Accepted, Rejected, NotSupported, EmptyResultSet };
constexpr auto json_describe(json::tag<GenericDeviceModelStatusEnumType>) {
  // EmptyResultSet, 3, means that there was nothing to report, which differs from a refusal. A
  // caller that only checks for Accepted would treat an empty result as an error.
  return json::enumeration<GenericDeviceModelStatusEnumType>("GenericDeviceModelStatusEnumType", "Accepted", "Rejected",
                                                             "NotSupported", "EmptyResultSet");
}

// Read only.
enum class GenericStatusEnumType : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<GenericStatusEnumType>) {
  return json::enumeration<GenericStatusEnumType>("GenericStatusEnumType", "Accepted", "Rejected");
}

// Read only.
enum class GetChargingProfileStatusEnumType : std::uint8_t { Accepted, NoProfiles };
constexpr auto json_describe(json::tag<GetChargingProfileStatusEnumType>) {
  // NoProfiles takes the place of a refusal here, so the second value means that nothing matched
  // and not that the request was rejected.
  return json::enumeration<GetChargingProfileStatusEnumType>("GetChargingProfileStatusEnumType", "Accepted",
                                                             "NoProfiles");
}

// Read only.
enum class GetVariableStatusEnumType : std::uint8_t {
  Accepted,
  Rejected,
  UnknownComponent,
  UnknownVariable,
  NotSupportedAttributeType
};
constexpr auto json_describe(json::tag<GetVariableStatusEnumType>) {
  // The five values have the same positions as the first five of SetVariableStatusEnumType, but
  // the types are separate and only the other one has RebootRequired.
  return json::enumeration<GetVariableStatusEnumType>("GetVariableStatusEnumType", "Accepted", "Rejected",
                                                      "UnknownComponent", "UnknownVariable",
                                                      "NotSupportedAttributeType");
}

// Read only.
enum class HashAlgorithmEnumType : std::uint8_t { SHA256, SHA384, SHA512 };
constexpr auto json_describe(json::tag<HashAlgorithmEnumType>) {
  // The names have no hyphen, so SHA-256 does not match SHA256.
  return json::enumeration<HashAlgorithmEnumType>("HashAlgorithmEnumType", "SHA256", "SHA384", "SHA512");
}

// Read and written.
enum class IdTokenEnumType : std::uint8_t {
  Central,
  // The enumerator keeps the unusual case of the wire name. The diagnostic_name overload for this
  // type compares against it and shows the capitalised form in logs, so a renamed enumerator has
  // to be changed there as well.
  eMAID,
  ISO14443,
  ISO15693,
  KeyCode,
  Local,
  MacAddress,
  NoAuthorization
};
constexpr auto json_describe(json::tag<IdTokenEnumType>) {
  return json::enumeration<IdTokenEnumType>("IdTokenEnumType", "Central", "eMAID", "ISO14443", "ISO15693", "KeyCode",
                                            "Local", "MacAddress", "NoAuthorization");
}

// Read only.
enum class LocationEnumType : std::uint8_t { Body, Cable, EV, Inlet, Outlet };
constexpr auto json_describe(json::tag<LocationEnumType>) {
  return json::enumeration<LocationEnumType>("LocationEnumType", "Body", "Cable", "EV", "Inlet", "Outlet");
}

// Written only.
enum class LogEnumType : std::uint8_t { DiagnosticsLog, SecurityLog };
constexpr auto json_describe(json::tag<LogEnumType>) {
  // DiagnosticsLog is the zero value, so a request that needs the security log has to say so
  // explicitly.
  return json::enumeration<LogEnumType>("LogEnumType", "DiagnosticsLog", "SecurityLog");
}

// Read only.
enum class LogStatusEnumType : std::uint8_t { Accepted, Rejected, AcceptedCanceled };
constexpr auto json_describe(json::tag<LogStatusEnumType>) {
  // AcceptedCanceled, 2, is an acceptance too: the new log request was taken and a running one was
  // dropped. Testing for Accepted alone would miss it.
  return json::enumeration<LogStatusEnumType>("LogStatusEnumType", "Accepted", "Rejected", "AcceptedCanceled");
}

// Read only.
enum class MeasurandEnumType : std::uint8_t {
  // Three lists run in parallel for this type: the enumerators, the wire names below and
  // kMeasurandIdentifiers in enums.cpp. A new measurand needs the same position in all three; the
  // assertion there notices a differing count but not a differing order.
  CurrentExport,
  CurrentImport,
  CurrentOffered,
  EnergyActiveExportRegister,
  EnergyActiveImportRegister,
  EnergyReactiveExportRegister,
  EnergyReactiveImportRegister,
  EnergyActiveExportInterval,
  EnergyActiveImportInterval,
  EnergyActiveNet,
  EnergyReactiveExportInterval,
  EnergyReactiveImportInterval,
  EnergyReactiveNet,
  // The apparent-energy group runs Net 13, Import 14, Export 15, while the active and reactive
  // groups put export before import. Keep that order in the name lists.
  EnergyApparentNet,
  EnergyApparentImport,
  EnergyApparentExport,
  Frequency,
  PowerActiveExport,
  PowerActiveImport,
  PowerFactor,
  PowerOffered,
  PowerReactiveExport,
  PowerReactiveImport,
  SoC,
  Voltage
};
constexpr auto json_describe(json::tag<MeasurandEnumType>) {
  // The dots cannot appear in enumerators, so the words are joined there:
  // EnergyActiveImportRegister, value 4, is read from Energy.Active.Import.Register. Single-word
  // names such as Frequency, SoC and Voltage are the same in both.
  return json::enumeration<MeasurandEnumType>(
      "MeasurandEnumType", "Current.Export", "Current.Import", "Current.Offered", "Energy.Active.Export.Register",
      "Energy.Active.Import.Register", "Energy.Reactive.Export.Register", "Energy.Reactive.Import.Register",
      "Energy.Active.Export.Interval", "Energy.Active.Import.Interval", "Energy.Active.Net",
      "Energy.Reactive.Export.Interval", "Energy.Reactive.Import.Interval", "Energy.Reactive.Net",
      "Energy.Apparent.Net", "Energy.Apparent.Import", "Energy.Apparent.Export", "Frequency", "Power.Active.Export",
      "Power.Active.Import", "Power.Factor", "Power.Offered", "Power.Reactive.Export", "Power.Reactive.Import", "SoC",
      "Voltage");
}

// Written only.
enum class MessageFormatEnumType : std::uint8_t { ASCII, HTML, URI, UTF8 };
constexpr auto json_describe(json::tag<MessageFormatEnumType>) {
  // UTF8 is written without a hyphen and is the last value, 3; a format that is left
  // value-initialised is ASCII, so set it when the text has other characters.
  return json::enumeration<MessageFormatEnumType>("MessageFormatEnumType", "ASCII", "HTML", "URI", "UTF8");
}

// Written only.
enum class MessageTriggerEnumType : std::uint8_t {
  BootNotification,
  LogStatusNotification,
  FirmwareStatusNotification,
  Heartbeat,
  MeterValues,
  // Most of these names equal the action that the station then sends, but the three signing
  // triggers do not: the station action table has only SignCertificate. Do not use a trigger name
  // directly as an action name.
  SignChargingStationCertificate,
  SignV2GCertificate,
  StatusNotification,
  TransactionEvent,
  SignCombinedCertificate,
  PublishFirmwareStatusNotification
};
constexpr auto json_describe(json::tag<MessageTriggerEnumType>) {
  return json::enumeration<MessageTriggerEnumType>(
      "MessageTriggerEnumType", "BootNotification", "LogStatusNotification", "FirmwareStatusNotification", "Heartbeat",
      "MeterValues", "SignChargingStationCertificate", "SignV2GCertificate", "StatusNotification", "TransactionEvent",
      "SignCombinedCertificate", "PublishFirmwareStatusNotification");
}

// Read and written.
enum class MonitorEnumType : std::uint8_t { UpperThreshold, LowerThreshold, Delta, Periodic, PeriodicClockAligned };
constexpr auto json_describe(json::tag<MonitorEnumType>) {
  // PeriodicClockAligned, 4, starts with the whole of Periodic, 3. They are separate kinds of
  // monitor, so code that handles periodic ones has to name both.
  return json::enumeration<MonitorEnumType>("MonitorEnumType", "UpperThreshold", "LowerThreshold", "Delta", "Periodic",
                                            "PeriodicClockAligned");
}

// Written only.
enum class MonitoringBaseEnumType : std::uint8_t { All, FactoryDefault, HardWiredOnly };
constexpr auto json_describe(json::tag<MonitoringBaseEnumType>) {
  // All is the zero value and so the base that a value-initialised field selects.
  return json::enumeration<MonitoringBaseEnumType>("MonitoringBaseEnumType", "All", "FactoryDefault", "HardWiredOnly");
}

// Read only.
enum class MutabilityEnumType : std::uint8_t { ReadOnly, WriteOnly, ReadWrite };
constexpr auto json_describe(json::tag<MutabilityEnumType>) {
  // The values are not bit flags: ReadOnly is 0, WriteOnly 1 and ReadWrite 2. A check for readable
  // has to accept 0 and 2, and a check for writable 1 and 2.
  return json::enumeration<MutabilityEnumType>("MutabilityEnumType", "ReadOnly", "WriteOnly", "ReadWrite");
}

// Written only.
enum class OperationalStatusEnumType : std::uint8_t { Inoperative, Operative };
constexpr auto json_describe(json::tag<OperationalStatusEnumType>) {
  // Inoperative is 0, so a value-initialised field asks for the connector or station to be taken
  // out of use. Assign the intended state every time.
  return json::enumeration<OperationalStatusEnumType>("OperationalStatusEnumType", "Inoperative", "Operative");
}

// Read only.
enum class PhaseEnumType : std::uint8_t { L1, L2, L3, N, L1_N, L2_N, L3_N, L1_L2, L2_L3, L3_L1 };
constexpr auto json_describe(json::tag<PhaseEnumType>) {
  // Underscores in the enumerators stand for hyphens: L1_N, value 4, is L1-N on the wire. The last
  // pair is L3-L1 and not L1-L3, and the reversed spelling is not accepted.
  return json::enumeration<PhaseEnumType>("PhaseEnumType", "L1", "L2", "L3", "N", "L1-N", "L2-N", "L3-N", "L1-L2",
                                          "L2-L3", "L3-L1");
}

// Read only.
enum class ReadingContextEnumType : std::uint8_t {
  InterruptionBegin,
  InterruptionEnd,
  Other,
  SampleClock,
  SamplePeriodic,
  TransactionBegin,
  TransactionEnd,
  Trigger
};
constexpr auto json_describe(json::tag<ReadingContextEnumType>) {
  // Two-part contexts have a dot on the wire, so SamplePeriodic, value 4, is read from
  // Sample.Periodic. Other and Trigger are single words and have none.
  return json::enumeration<ReadingContextEnumType>("ReadingContextEnumType", "Interruption.Begin", "Interruption.End",
                                                   "Other", "Sample.Clock", "Sample.Periodic", "Transaction.Begin",
                                                   "Transaction.End", "Trigger");
}

// Read only.
enum class ReasonEnumType : std::uint8_t {
  // Written with a capital A here, while TriggerReasonEnumType has Deauthorized with a small one.
  // Each spelling matches only in its own type, so do not share the text between them.
  DeAuthorized,
  EmergencyStop,
  EnergyLimitReached,
  EVDisconnected,
  GroundFault,
  ImmediateReset,
  Local,
  LocalOutOfCredit,
  MasterPass,
  Other,
  OvercurrentFault,
  PowerLoss,
  PowerQuality,
  Reboot,
  Remote,
  // SOC is all capitals in this name, whereas the measurand is SoC; the exact match needs both as
  // they stand.
  SOCLimitReached,
  StoppedByEV,
  TimeLimitReached,
  Timeout
};
constexpr auto json_describe(json::tag<ReasonEnumType>) {
  // Local, 6, is a prefix of LocalOutOfCredit, 7, and both Timeout, 18, and TimeLimitReached, 17,
  // exist. Compare values and not parts of their names when grouping stop reasons.
  return json::enumeration<ReasonEnumType>(
      "ReasonEnumType", "DeAuthorized", "EmergencyStop", "EnergyLimitReached", "EVDisconnected", "GroundFault",
      "ImmediateReset", "Local", "LocalOutOfCredit", "MasterPass", "Other", "OvercurrentFault", "PowerLoss",
      "PowerQuality", "Reboot", "Remote", "SOCLimitReached", "StoppedByEV", "TimeLimitReached", "Timeout");
}

// Read and written.
enum class RecurrencyKindEnumType : std::uint8_t { Daily, Weekly };
constexpr auto json_describe(json::tag<RecurrencyKindEnumType>) {
  // Weekly is 1. The field in ChargingProfileType is optional, so a profile without recurrence is
  // empty there and not Daily.
  return json::enumeration<RecurrencyKindEnumType>("RecurrencyKindEnumType", "Daily", "Weekly");
}

// Written only.
enum class RegistrationStatusEnumType : std::uint8_t { Accepted, Pending, Rejected };
constexpr auto json_describe(json::tag<RegistrationStatusEnumType>) {
  // Pending takes value 1, which pushes Rejected to 2, unlike the status types where Rejected is
  // 1. Accepted is the zero value, so a registration answer left unset would admit the station.
  return json::enumeration<RegistrationStatusEnumType>("RegistrationStatusEnumType", "Accepted", "Pending", "Rejected");
}

// Written only.
enum class ReportBaseEnumType : std::uint8_t { ConfigurationInventory, FullInventory, SummaryInventory };
constexpr auto json_describe(json::tag<ReportBaseEnumType>) {
  return json::enumeration<ReportBaseEnumType>("ReportBaseEnumType", "ConfigurationInventory", "FullInventory",
                                               "SummaryInventory");
}

// Read only.
enum class RequestStartStopStatusEnumType : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<RequestStartStopStatusEnumType>) {
  // One answer type serves both the request to start and the request to stop a transaction; the
  // value alone does not say which was answered.
  return json::enumeration<RequestStartStopStatusEnumType>("RequestStartStopStatusEnumType", "Accepted", "Rejected");
}

// Read only.
enum class ReserveNowStatusEnumType : std::uint8_t { Accepted, Faulted, Occupied, Rejected, Unavailable };
constexpr auto json_describe(json::tag<ReserveNowStatusEnumType>) {
  // Only Accepted means that a reservation was made; the other four each give a reason why not, so
  // Occupied and Faulted need no separate Rejected.
  return json::enumeration<ReserveNowStatusEnumType>("ReserveNowStatusEnumType", "Accepted", "Faulted", "Occupied",
                                                     "Rejected", "Unavailable");
}

// Written only.
enum class ResetEnumType : std::uint8_t { Immediate, OnIdle };
constexpr auto json_describe(json::tag<ResetEnumType>) {
  // Immediate is 0, so a reset request left at its initial value does not wait for running
  // transactions. Choose OnIdle explicitly.
  return json::enumeration<ResetEnumType>("ResetEnumType", "Immediate", "OnIdle");
}

// Read only.
enum class ResetStatusEnumType : std::uint8_t { Accepted, Rejected, Scheduled };
constexpr auto json_describe(json::tag<ResetStatusEnumType>) {
  // Has the same three values as ChangeAvailabilityStatusEnumType. Scheduled means that the reset
  // is still to come, so do not take it as already carried out.
  return json::enumeration<ResetStatusEnumType>("ResetStatusEnumType", "Accepted", "Rejected", "Scheduled");
}

// Read only.
enum class SendLocalListStatusEnumType : std::uint8_t { Accepted, Failed, VersionMismatch };
constexpr auto json_describe(json::tag<SendLocalListStatusEnumType>) {
  // Refusal is called Failed here, not Rejected. VersionMismatch is kept apart so that the sender
  // can tell a list whose version does not fit from other failures.
  return json::enumeration<SendLocalListStatusEnumType>("SendLocalListStatusEnumType", "Accepted", "Failed",
                                                        "VersionMismatch");
}

// Read only.
enum class SetMonitoringStatusEnumType : std::uint8_t {
  Accepted,
  UnknownComponent,
  UnknownVariable,
  UnsupportedMonitorType,
  Rejected,
  Duplicate
};
constexpr auto json_describe(json::tag<SetMonitoringStatusEnumType>) {
  // Rejected is 4 here but 1 in SetVariableStatusEnumType, since the more specific causes come
  // first. Duplicate, 5, exists only in this type.
  return json::enumeration<SetMonitoringStatusEnumType>("SetMonitoringStatusEnumType", "Accepted", "UnknownComponent",
                                                        "UnknownVariable", "UnsupportedMonitorType", "Rejected",
                                                        "Duplicate");
}

// Read only.
enum class SetVariableStatusEnumType : std::uint8_t {
  Accepted,
  Rejected,
  UnknownComponent,
  UnknownVariable,
  NotSupportedAttributeType,
  RebootRequired
};
constexpr auto json_describe(json::tag<SetVariableStatusEnumType>) {
  // RebootRequired, 5, is not a refusal: the new value was taken but needs a restart to apply.
  // Code that counts only Accepted as success has to decide about it separately.
  return json::enumeration<SetVariableStatusEnumType>("SetVariableStatusEnumType", "Accepted", "Rejected",
                                                      "UnknownComponent", "UnknownVariable",
                                                      "NotSupportedAttributeType", "RebootRequired");
}

// Read only.
enum class TransactionEventEnumType : std::uint8_t { Ended, Started, Updated };
constexpr auto json_describe(json::tag<TransactionEventEnumType>) {
  // The order is alphabetical and not that of a transaction's life: Ended is 0, Started 1, Updated
  // 2. Neither sorting by value nor a zero default gives a sensible first event.
  return json::enumeration<TransactionEventEnumType>("TransactionEventEnumType", "Ended", "Started", "Updated");
}

// Read only.
enum class TriggerMessageStatusEnumType : std::uint8_t { Accepted, Rejected, NotImplemented };
constexpr auto json_describe(json::tag<TriggerMessageStatusEnumType>) {
  // NotImplemented, 2, tells a trigger the station does not support from one that it refuses at
  // the moment, Rejected, so repeating the request makes sense only for the latter.
  return json::enumeration<TriggerMessageStatusEnumType>("TriggerMessageStatusEnumType", "Accepted", "Rejected",
                                                         "NotImplemented");
}

// Read only.
enum class TriggerReasonEnumType : std::uint8_t {
  Authorized,
  CablePluggedIn,
  ChargingRateChanged,
  ChargingStateChanged,
  // A small a after De, unlike DeAuthorized in ReasonEnumType; the two lists are matched
  // independently.
  Deauthorized,
  EnergyLimitReached,
  EVCommunicationLost,
  EVConnectTimeout,
  MeterValueClock,
  MeterValuePeriodic,
  TimeLimitReached,
  Trigger,
  UnlockCommand,
  StopAuthorized,
  EVDeparted,
  EVDetected,
  RemoteStop,
  RemoteStart,
  AbnormalCondition,
  SignedDataReceived,
  ResetCommand
};
constexpr auto json_describe(json::tag<TriggerReasonEnumType>) {
  // Related causes are not adjacent or in time order: Authorized is 0 and StopAuthorized 13,
  // RemoteStop is 16 and RemoteStart 17. Test for the values themselves, not for a range.
  return json::enumeration<TriggerReasonEnumType>(
      "TriggerReasonEnumType", "Authorized", "CablePluggedIn", "ChargingRateChanged", "ChargingStateChanged",
      "Deauthorized", "EnergyLimitReached", "EVCommunicationLost", "EVConnectTimeout", "MeterValueClock",
      "MeterValuePeriodic", "TimeLimitReached", "Trigger", "UnlockCommand", "StopAuthorized", "EVDeparted",
      "EVDetected", "RemoteStop", "RemoteStart", "AbnormalCondition", "SignedDataReceived", "ResetCommand");
}

// Read only.
enum class UnlockStatusEnumType : std::uint8_t {
  Unlocked,
  UnlockFailed,
  OngoingAuthorizedTransaction,
  UnknownConnector
};
constexpr auto json_describe(json::tag<UnlockStatusEnumType>) {
  // Success is called Unlocked, and there is no Accepted in this type. UnlockFailed,
  // OngoingAuthorizedTransaction and UnknownConnector are three different reasons for the
  // connector not being released.
  return json::enumeration<UnlockStatusEnumType>("UnlockStatusEnumType", "Unlocked", "UnlockFailed",
                                                 "OngoingAuthorizedTransaction", "UnknownConnector");
}

// Written only.
enum class UpdateEnumType : std::uint8_t { Differential, Full };
constexpr auto json_describe(json::tag<UpdateEnumType>) {
  // Differential is the zero value, so an update that should replace the whole list has to set
  // Full.
  return json::enumeration<UpdateEnumType>("UpdateEnumType", "Differential", "Full");
}

// Read only.
enum class UpdateFirmwareStatusEnumType : std::uint8_t {
  Accepted,
  Rejected,
  AcceptedCanceled,
  InvalidCertificate,
  RevokedCertificate
};
constexpr auto json_describe(json::tag<UpdateFirmwareStatusEnumType>) {
  // AcceptedCanceled, 2, counts as an acceptance next to Accepted, as in LogStatusEnumType. The
  // two certificate outcomes, 3 and 4, are refusals with their own cause.
  return json::enumeration<UpdateFirmwareStatusEnumType>("UpdateFirmwareStatusEnumType", "Accepted", "Rejected",
                                                         "AcceptedCanceled", "InvalidCertificate",
                                                         "RevokedCertificate");
}

// The identifier a log line shows for a value: its value name, except that the
// MeasurandEnumType names lose their dots ("EnergyActiveNet") and IdTokenEnumType's
// "eMAID" shows as "EMAID". Never read back; the wire always carries the value name.
template <json::JsonEnum E>
[[nodiscard]] std::string_view diagnostic_name(E value) noexcept {
  // The general case needs no table, because the wire name already serves as the log name. The
  // constraint keeps types without a JSON enumeration description out of this overload.
  return json::name_of(value);
}
// For an exact argument match C++ prefers a plain function to a template, so a call with this type
// comes here. The declaration has to be visible at the call, or the template would show the dotted
// wire name.
[[nodiscard]] std::string_view diagnostic_name(MeasurandEnumType value) noexcept;
// Chosen over the template in the same way; only one of its values differs from the wire name.
[[nodiscard]] std::string_view diagnostic_name(IdTokenEnumType value) noexcept;

}  // namespace radu::ocpp_v201

// Name lookups and readers compiled once, in enums.cpp.
namespace radu::json {
// Every enumeration described above needs a line here and a matching one in enums.cpp. The
// declarations follow the json_describe functions, which the instantiations depend on, and reopen
// radu::json because that is the template's own namespace.
extern template struct EnumInfo<ocpp_v201::AttributeEnumType>;
extern template struct EnumInfo<ocpp_v201::AuthorizationStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::AuthorizeCertificateStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::BootReasonEnumType>;
extern template struct EnumInfo<ocpp_v201::CancelReservationStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::ChangeAvailabilityStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::ChargingLimitSourceEnumType>;
extern template struct EnumInfo<ocpp_v201::ChargingProfileKindEnumType>;
extern template struct EnumInfo<ocpp_v201::ChargingProfilePurposeEnumType>;
extern template struct EnumInfo<ocpp_v201::ChargingProfileStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::ChargingRateUnitEnumType>;
extern template struct EnumInfo<ocpp_v201::ChargingStateEnumType>;
extern template struct EnumInfo<ocpp_v201::ClearCacheStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::ClearChargingProfileStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::ClearMonitoringStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::ConnectorEnumType>;
extern template struct EnumInfo<ocpp_v201::ConnectorStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::CostKindEnumType>;
extern template struct EnumInfo<ocpp_v201::DataEnumType>;
extern template struct EnumInfo<ocpp_v201::DataTransferStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::EventNotificationEnumType>;
extern template struct EnumInfo<ocpp_v201::EventTriggerEnumType>;
extern template struct EnumInfo<ocpp_v201::FirmwareStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::GenericDeviceModelStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::GenericStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::GetChargingProfileStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::GetVariableStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::HashAlgorithmEnumType>;
extern template struct EnumInfo<ocpp_v201::IdTokenEnumType>;
extern template struct EnumInfo<ocpp_v201::LocationEnumType>;
extern template struct EnumInfo<ocpp_v201::LogEnumType>;
extern template struct EnumInfo<ocpp_v201::LogStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::MeasurandEnumType>;
extern template struct EnumInfo<ocpp_v201::MessageFormatEnumType>;
extern template struct EnumInfo<ocpp_v201::MessageTriggerEnumType>;
extern template struct EnumInfo<ocpp_v201::MonitorEnumType>;
extern template struct EnumInfo<ocpp_v201::MonitoringBaseEnumType>;
extern template struct EnumInfo<ocpp_v201::MutabilityEnumType>;
extern template struct EnumInfo<ocpp_v201::OperationalStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::PhaseEnumType>;
extern template struct EnumInfo<ocpp_v201::ReadingContextEnumType>;
extern template struct EnumInfo<ocpp_v201::ReasonEnumType>;
extern template struct EnumInfo<ocpp_v201::RecurrencyKindEnumType>;
extern template struct EnumInfo<ocpp_v201::RegistrationStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::ReportBaseEnumType>;
extern template struct EnumInfo<ocpp_v201::RequestStartStopStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::ReserveNowStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::ResetEnumType>;
extern template struct EnumInfo<ocpp_v201::ResetStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::SendLocalListStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::SetMonitoringStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::SetVariableStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::TransactionEventEnumType>;
extern template struct EnumInfo<ocpp_v201::TriggerMessageStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::TriggerReasonEnumType>;
extern template struct EnumInfo<ocpp_v201::UnlockStatusEnumType>;
extern template struct EnumInfo<ocpp_v201::UpdateEnumType>;
extern template struct EnumInfo<ocpp_v201::UpdateFirmwareStatusEnumType>;
}  // namespace radu::json
