// The OCPP 1.6 enumerations: 35 closed value sets, each value nothing but its name on
// the wire. The value order below is the declaration order and also the order of the
// expected-names list in the unknown-variant error, so it must never be sorted.
//
// Every enumeration is declared once with json::enumeration; its reader (string or
// single-key object), name lookup (json::from_name<E>), writer (json::to_json) and
// written name (json::name_of) all derive from that one declaration. Lookups compare
// byte for byte, case-sensitive, with no trimming.
//
// Departures from one-name-per-value:
//   UnitOfMeasure reads "Celcius" and "Celsius" as one value (never written by the
//   central system; its writer gives "Celsius"); its expected-names list holds 17
//   names, "Celcius" directly before "Celsius".
//
// Diagnostic forms for log fields: `measurand_identifier` (the name without dots,
// "RPM" as "Rpm"); every other enumeration shows its value name (json::name_of).
//
// Header only, constant tables, thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/json/record.hpp"

namespace radu::ocpp_v16 {

// --- read from charge points and from their replies -------------------------------------

enum class AvailabilityStatus : std::uint8_t { Accepted, Rejected, Scheduled };
// The unnamed json::tag parameter carries no data and only selects the overload. Its template
// argument makes this namespace an associated one, so an unqualified json_describe call finds the
// function by argument-dependent lookup; keep a describe function in the namespace of its type.
// The deduced return type also means that the definition must come before its first use.
constexpr auto json_describe(json::tag<AvailabilityStatus>) {
  // The first string names the type. The strings after it pair with the enumerators by position:
  // "Accepted" with 0, "Rejected" with 1, "Scheduled" with 2. Swapping two of them would give two
  // enumerators each other's name.
  return json::enumeration<AvailabilityStatus>("AvailabilityStatus", "Accepted", "Rejected", "Scheduled");
}

// Holds the same two names as several other status types but stays a type of its own, so the
// status of one reply cannot be assigned to that of another by mistake.
enum class CancelReservationStatus : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<CancelReservationStatus>) {
  return json::enumeration<CancelReservationStatus>("CancelReservationStatus", "Accepted", "Rejected");
}

// NoError is 6, not 0: a value-initialised code is ConnectorLockFailure. Set the value explicitly,
// and test against NoError rather than against zero.
enum class ChargePointErrorCode : std::uint8_t {
  ConnectorLockFailure,
  EVCommunicationError,
  GroundFailure,
  HighTemperature,
  InternalError,
  LocalListConflict,
  NoError,
  OtherError,
  OverCurrentFailure,
  OverVoltage,
  PowerMeterFailure,
  PowerSwitchFailure,
  ReaderFailure,
  ResetFailure,
  UnderVoltage,
  WeakSignal,
};
constexpr auto json_describe(json::tag<ChargePointErrorCode>) {
  // Sixteen names for sixteen enumerators. A new code goes at the same place in both lists,
  // because a name added to one list alone shifts the pairing of those behind it.
  return json::enumeration<ChargePointErrorCode>(
      "ChargePointErrorCode", "ConnectorLockFailure", "EVCommunicationError", "GroundFailure", "HighTemperature",
      "InternalError", "LocalListConflict", "NoError", "OtherError", "OverCurrentFailure", "OverVoltage",
      "PowerMeterFailure", "PowerSwitchFailure", "ReaderFailure", "ResetFailure", "UnderVoltage", "WeakSignal");
}

// A value-initialised status is Available, so a holder that has received nothing yet needs another
// way to say so, such as std::optional.
enum class ChargePointStatus : std::uint8_t {
  Available,
  Preparing,
  Charging,
  SuspendedEVSE,
  SuspendedEV,
  Finishing,
  Reserved,
  Unavailable,
  Faulted,
};
constexpr auto json_describe(json::tag<ChargePointStatus>) {
  // "SuspendedEV" is a prefix of "SuspendedEVSE". Names are compared whole, so neither is taken
  // for the other.
  return json::enumeration<ChargePointStatus>("ChargePointStatus", "Available", "Preparing", "Charging",
                                              "SuspendedEVSE", "SuspendedEV", "Finishing", "Reserved", "Unavailable",
                                              "Faulted");
}

// NotSupported is 2 here but 3 in ConfigurationStatus. Translate between the status types by
// enumerator, not by casting the number.
enum class ChargingProfileStatus : std::uint8_t { Accepted, Rejected, NotSupported };
constexpr auto json_describe(json::tag<ChargingProfileStatus>) {
  return json::enumeration<ChargingProfileStatus>("ChargingProfileStatus", "Accepted", "Rejected", "NotSupported");
}

enum class ClearCacheStatus : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<ClearCacheStatus>) {
  return json::enumeration<ClearCacheStatus>("ClearCacheStatus", "Accepted", "Rejected");
}

// Unknown is an ordinary name on the wire, not a fallback for unreadable input. There is no
// Rejected, so a reply that says "Rejected" ends in the unknown-variant error and does not become
// Unknown.
enum class ClearChargingProfileStatus : std::uint8_t { Accepted, Unknown };
constexpr auto json_describe(json::tag<ClearChargingProfileStatus>) {
  return json::enumeration<ClearChargingProfileStatus>("ClearChargingProfileStatus", "Accepted", "Unknown");
}

// RebootRequired is a value apart from Accepted, so a test for equality with Accepted does not
// cover it.
enum class ConfigurationStatus : std::uint8_t { Accepted, Rejected, RebootRequired, NotSupported };
constexpr auto json_describe(json::tag<ConfigurationStatus>) {
  return json::enumeration<ConfigurationStatus>("ConfigurationStatus", "Accepted", "Rejected", "RebootRequired",
                                                "NotSupported");
}

// The failure is spelled "UploadFailed" here and "UploadFailure" in UploadLogStatus; neither type
// reads the other's spelling.
enum class DiagnosticsStatus : std::uint8_t { Idle, Uploaded, UploadFailed, Uploading };
constexpr auto json_describe(json::tag<DiagnosticsStatus>) {
  return json::enumeration<DiagnosticsStatus>("DiagnosticsStatus", "Idle", "Uploaded", "UploadFailed", "Uploading");
}

// Agrees in number with SignedFirmwareStatus only for the first three values. From there they
// part: Idle is 3 here and 5 there, Installed is 6 here and 8 there. Map one to the other value by
// value.
enum class FirmwareStatus : std::uint8_t {
  Downloaded,
  DownloadFailed,
  Downloading,
  Idle,
  InstallationFailed,
  Installing,
  Installed,
};
constexpr auto json_describe(json::tag<FirmwareStatus>) {
  return json::enumeration<FirmwareStatus>("FirmwareStatus", "Downloaded", "DownloadFailed", "Downloading", "Idle",
                                           "InstallationFailed", "Installing", "Installed");
}

enum class GetCompositeScheduleStatus : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<GetCompositeScheduleStatus>) {
  return json::enumeration<GetCompositeScheduleStatus>("GetCompositeScheduleStatus", "Accepted", "Rejected");
}

// SampledValue holds this in a std::optional, which keeps a missing location distinct from Body,
// the value 0.
enum class Location : std::uint8_t { Body, Cable, EV, Inlet, Outlet };
constexpr auto json_describe(json::tag<Location>) {
  return json::enumeration<Location>("Location", "Body", "Cable", "EV", "Inlet", "Outlet");
}

// Three lists share this order: the enumerators, the names in json_describe below and the table
// behind measurand_identifier. EnergyActiveImportRegister is 4 and so takes the fifth entry of
// both string lists. A new measurand must go into all three at the same place.
enum class Measurand : std::uint8_t {
  CurrentExport,
  CurrentImport,
  CurrentOffered,
  EnergyActiveExportRegister,
  EnergyActiveImportRegister,
  EnergyReactiveExportRegister,
  EnergyReactiveImportRegister,
  EnergyActiveExportInterval,
  EnergyActiveImportInterval,
  EnergyReactiveExportInterval,
  EnergyReactiveImportInterval,
  Frequency,
  PowerActiveExport,
  PowerActiveImport,
  PowerFactor,
  PowerOffered,
  PowerReactiveExport,
  PowerReactiveImport,
  Rpm,
  SoC,
  Temperature,
  Voltage,
};
constexpr auto json_describe(json::tag<Measurand>) {
  // The wire names contain dots, which a C++ identifier cannot, so they are spelled out apart from
  // the enumerators. "Power.Factor" is read as PowerFactor, while "PowerFactor" itself is not a
  // known name. "RPM" must arrive in capitals, since "Rpm" exists only in the log form.
  return json::enumeration<Measurand>(
      "Measurand", "Current.Export", "Current.Import", "Current.Offered", "Energy.Active.Export.Register",
      "Energy.Active.Import.Register", "Energy.Reactive.Export.Register", "Energy.Reactive.Import.Register",
      "Energy.Active.Export.Interval", "Energy.Active.Import.Interval", "Energy.Reactive.Export.Interval",
      "Energy.Reactive.Import.Interval", "Frequency", "Power.Active.Export", "Power.Active.Import", "Power.Factor",
      "Power.Offered", "Power.Reactive.Export", "Power.Reactive.Import", "RPM", "SoC", "Temperature", "Voltage");
}

// The identifier that log lines show for a measurand: its name without the dots,
// "Rpm" for "RPM" (for example "EnergyActiveImportRegister"). Never sent in JSON.
[[nodiscard]] std::string_view measurand_identifier(Measurand m) noexcept;

// The pairs drop the hyphen of their wire name: L1N is 4 and stands for "L1-N", L3L1 is 9 and
// stands for "L3-L1". A reading that says "L1N" is not recognised.
enum class Phase : std::uint8_t { L1, L2, L3, N, L1N, L2N, L3N, L1L2, L2L3, L3L1 };
constexpr auto json_describe(json::tag<Phase>) {
  return json::enumeration<Phase>("Phase", "L1", "L2", "L3", "N", "L1-N", "L2-N", "L3-N", "L1-L2", "L2-L3", "L3-L1");
}

enum class ReadingContext : std::uint8_t {
  InterruptionBegin,
  InterruptionEnd,
  Other,
  SampleClock,
  SamplePeriodic,
  TransactionBegin,
  TransactionEnd,
  Trigger,
};
constexpr auto json_describe(json::tag<ReadingContext>) {
  // Dotted names lose their dot in the enumerator, as "Sample.Periodic" does for SamplePeriodic,
  // value 4. "Other" and "Trigger" are the two that are spelled alike on both sides.
  return json::enumeration<ReadingContext>("ReadingContext", "Interruption.Begin", "Interruption.End", "Other",
                                           "Sample.Clock", "Sample.Periodic", "Transaction.Begin", "Transaction.End",
                                           "Trigger");
}

// Zero is DeAuthorized, so a stop without a stated reason should not be held as a
// value-initialised Reason; it would look like a real one.
enum class Reason : std::uint8_t {
  DeAuthorized,
  EmergencyStop,
  EVDisconnected,
  HardReset,
  Local,
  Other,
  PowerLoss,
  Reboot,
  Remote,
  SoftReset,
  UnlockCommand,
};
constexpr auto json_describe(json::tag<Reason>) {
  // Case counts: "DeAuthorized" has a capital A, and "Deauthorized" would not match it.
  return json::enumeration<Reason>("Reason", "DeAuthorized", "EmergencyStop", "EVDisconnected", "HardReset", "Local",
                                   "Other", "PowerLoss", "Reboot", "Remote", "SoftReset", "UnlockCommand");
}

// The status of both the RemoteStartTransaction and the RemoteStopTransaction reply.
enum class RemoteStartStopStatus : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<RemoteStartStopStatus>) {
  return json::enumeration<RemoteStartStopStatus>("RemoteStartStopStatus", "Accepted", "Rejected");
}

// Rejected is 3 here and 1 in CancelReservationStatus, and only Accepted has the same number in
// both.
enum class ReservationStatus : std::uint8_t { Accepted, Faulted, Occupied, Rejected, Unavailable };
constexpr auto json_describe(json::tag<ReservationStatus>) {
  return json::enumeration<ReservationStatus>("ReservationStatus", "Accepted", "Faulted", "Occupied", "Rejected",
                                              "Unavailable");
}

// The status of the Reset reply.
enum class ResetResponseStatus : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<ResetResponseStatus>) {
  return json::enumeration<ResetResponseStatus>("ResetResponseStatus", "Accepted", "Rejected");
}

// The third value is spelled "NotImplemented", unlike the "NotSupported" of other status types,
// and the two names are not interchangeable.
enum class TriggerMessageStatus : std::uint8_t { Accepted, Rejected, NotImplemented };
constexpr auto json_describe(json::tag<TriggerMessageStatus>) {
  return json::enumeration<TriggerMessageStatus>("TriggerMessageStatus", "Accepted", "Rejected", "NotImplemented");
}

// The enumerators start with a capital even where the wire name does not: KWh is "kWh", Var is
// "var". Reading is case-sensitive, so "KWh" fails although it matches the enumerator.
enum class UnitOfMeasure : std::uint8_t {
  Wh,
  KWh,
  Varh,
  Kvarh,
  W,
  KW,
  VA,
  KVA,
  Var,
  Kvar,
  A,
  V,
  Celsius,  // also read from "Celcius"
  Fahrenheit,
  K,
  Percent,
};
constexpr auto json_describe(json::tag<UnitOfMeasure>) {
  // json::alias adds a second name for Celsius without taking up a value, which gives 17 names for
  // 16 values. Celsius is 12 and Fahrenheit stays 13, although its string is the fifteenth. As a
  // plain string, "Celcius" would take a place of its own and shift the pairing of the names after
  // it.
  return json::enumeration<UnitOfMeasure>("UnitOfMeasure", "Wh", "kWh", "varh", "kvarh", "W", "kW", "VA", "kVA", "var",
                                          "kvar", "A", "V", json::alias(UnitOfMeasure::Celsius, "Celcius"), "Celsius",
                                          "Fahrenheit", "K", "Percent");
}

// Success is Unlocked; there is no Accepted to test for as in the other reply statuses.
enum class UnlockStatus : std::uint8_t { Unlocked, UnlockFailed, NotSupported };
constexpr auto json_describe(json::tag<UnlockStatus>) {
  return json::enumeration<UnlockStatus>("UnlockStatus", "Unlocked", "UnlockFailed", "NotSupported");
}

// Failed takes the place that Rejected has in many of the other status types, so the number 1
// means different things between them.
enum class UpdateStatus : std::uint8_t { Accepted, Failed, NotSupported, VersionMismatch };
constexpr auto json_describe(json::tag<UpdateStatus>) {
  return json::enumeration<UpdateStatus>("UpdateStatus", "Accepted", "Failed", "NotSupported", "VersionMismatch");
}

// Raw is 0. SampledValue keeps the format in a std::optional, so a reading without one stays
// distinct from one that says "Raw".
enum class ValueFormat : std::uint8_t { Raw, SignedData };
constexpr auto json_describe(json::tag<ValueFormat>) {
  return json::enumeration<ValueFormat>("ValueFormat", "Raw", "SignedData");
}

// --- read and written (charging profiles and the data transfer reply) ----------------------

enum class ChargingProfileKindType : std::uint8_t { Absolute, Recurring, Relative };
constexpr auto json_describe(json::tag<ChargingProfileKindType>) {
  return json::enumeration<ChargingProfileKindType>("ChargingProfileKindType", "Absolute", "Recurring", "Relative");
}

// ClearChargingProfileRequest holds this in a std::optional; held plainly, an unset purpose would
// go out as "ChargePointMaxProfile", the value 0.
enum class ChargingProfilePurposeType : std::uint8_t {
  ChargePointMaxProfile,
  TxDefaultProfile,
  TxProfile,
};
constexpr auto json_describe(json::tag<ChargingProfilePurposeType>) {
  return json::enumeration<ChargingProfilePurposeType>("ChargingProfilePurposeType", "ChargePointMaxProfile",
                                                       "TxDefaultProfile", "TxProfile");
}

// W and A also exist in UnitOfMeasure, but as 4 and 10 instead of 0 and 1, so a cast between the
// two types gives the wrong unit.
enum class ChargingRateUnitType : std::uint8_t { W, A };
constexpr auto json_describe(json::tag<ChargingRateUnitType>) {
  return json::enumeration<ChargingRateUnitType>("ChargingRateUnitType", "W", "A");
}

// The two Unknown values are statuses carried on the wire, not results for a string that could not
// be read. As the type is both read and written, a changed name affects both directions.
enum class DataTransferStatus : std::uint8_t {
  Accepted,
  Rejected,
  UnknownMessageId,
  UnknownVendorId,
};
constexpr auto json_describe(json::tag<DataTransferStatus>) {
  return json::enumeration<DataTransferStatus>("DataTransferStatus", "Accepted", "Rejected", "UnknownMessageId",
                                               "UnknownVendorId");
}

// Has no value for "does not recur"; a holder needs std::optional or the like to express that.
enum class RecurrencyKindType : std::uint8_t { Daily, Weekly };
constexpr auto json_describe(json::tag<RecurrencyKindType>) {
  return json::enumeration<RecurrencyKindType>("RecurrencyKindType", "Daily", "Weekly");
}

// --- written by the central system only ------------------------------------------------------

enum class AuthorizationStatus : std::uint8_t { Accepted, Blocked, Expired, Invalid, ConcurrentTx };
constexpr auto json_describe(json::tag<AuthorizationStatus>) {
  return json::enumeration<AuthorizationStatus>("AuthorizationStatus", "Accepted", "Blocked", "Expired", "Invalid",
                                                "ConcurrentTx");
}

// Inoperative is 0, so a value-initialised ChangeAvailabilityRequest asks for the connector to be
// taken out of operation.
enum class AvailabilityType : std::uint8_t { Inoperative, Operative };
constexpr auto json_describe(json::tag<AvailabilityType>) {
  return json::enumeration<AvailabilityType>("AvailabilityType", "Inoperative", "Operative");
}

// BootNotification is 0 and thus what a TriggerMessageRequest asks for when its message is left
// unset.
enum class MessageTrigger : std::uint8_t {
  BootNotification,
  DiagnosticsStatusNotification,
  FirmwareStatusNotification,
  Heartbeat,
  MeterValues,
  StatusNotification,
};
constexpr auto json_describe(json::tag<MessageTrigger>) {
  return json::enumeration<MessageTrigger>("MessageTrigger", "BootNotification", "DiagnosticsStatusNotification",
                                           "FirmwareStatusNotification", "Heartbeat", "MeterValues",
                                           "StatusNotification");
}

// Pending lies between the other two, so Rejected is 2 here and not 1. Anything that is not
// Accepted covers two cases.
enum class RegistrationStatus : std::uint8_t { Accepted, Pending, Rejected };
constexpr auto json_describe(json::tag<RegistrationStatus>) {
  return json::enumeration<RegistrationStatus>("RegistrationStatus", "Accepted", "Pending", "Rejected");
}

// The type of the Reset request.
enum class ResetRequestStatus : std::uint8_t { Hard, Soft };
// Despite the word Status in the type's name, ResetRequest writes this value under the key "type".
constexpr auto json_describe(json::tag<ResetRequestStatus>) {
  return json::enumeration<ResetRequestStatus>("ResetRequestStatus", "Hard", "Soft");
}

// Differential is 0; a sender that wants a full update has to set Full explicitly.
enum class UpdateType : std::uint8_t { Differential, Full };
constexpr auto json_describe(json::tag<UpdateType>) {
  return json::enumeration<UpdateType>("UpdateType", "Differential", "Full");
}

// The security extension's messages.
enum class GenericStatus : std::uint8_t { Accepted, Rejected };
constexpr auto json_describe(json::tag<GenericStatus>) {
  // The first string differs from the C++ type name. It names the type and is not one of the
  // values, so the pairing still starts with "Accepted" at 0.
  return json::enumeration<GenericStatus>("GenericStatusEnumType", "Accepted", "Rejected");
}

// Idle is 1 here, behind BadMessage, while in DiagnosticsStatus it is 0. A value-initialised
// UploadLogStatus is therefore an error status, not an idle one.
enum class UploadLogStatus : std::uint8_t {
  BadMessage,
  Idle,
  NotSupportedOperation,
  PermissionDenied,
  Uploaded,
  UploadFailure,
  Uploading,
};
constexpr auto json_describe(json::tag<UploadLogStatus>) {
  return json::enumeration<UploadLogStatus>("UploadLogStatusEnumType", "BadMessage", "Idle", "NotSupportedOperation",
                                            "PermissionDenied", "Uploaded", "UploadFailure", "Uploading");
}

// Contains the seven names of FirmwareStatus and seven more. DownloadScheduled and DownloadPaused
// sit before Idle, which is why the numbers differ from Idle onwards.
enum class SignedFirmwareStatus : std::uint8_t {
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
  SignatureVerified,
};
constexpr auto json_describe(json::tag<SignedFirmwareStatus>) {
  // The type name given here is "FirmwareStatusEnumType", without the word Signed, so a message
  // that quotes it refers to this enum and not to FirmwareStatus.
  return json::enumeration<SignedFirmwareStatus>(
      "FirmwareStatusEnumType", "Downloaded", "DownloadFailed", "Downloading", "DownloadScheduled", "DownloadPaused",
      "Idle", "InstallationFailed", "Installing", "Installed", "InstallRebooting", "InstallScheduled",
      "InstallVerificationFailed", "InvalidSignature", "SignatureVerified");
}

}  // namespace radu::ocpp_v16
