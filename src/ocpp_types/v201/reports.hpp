// OCPP 2.0.1 device-model reports, events, monitoring reports and charging-profile reports
// of a station (NotifyReport, NotifyEvent, NotifyMonitoringReport, ReportChargingProfiles),
// the datatypes they carry and the empty replies. In the array form "minLimit" and
// "maxLimit" of VariableCharacteristicsType are absent when the array ends before them.
// Records are plain values; their readers and writers keep no state (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v201/charging.hpp"
#include "ocpp_types/v201/identity.hpp"
#include "shared/json/codec_decimal.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::ocpp_v201 {

// Defines the station's report messages as plain aggregates and describes how they map to JSON.
// Each struct is followed by a json_describe overload, which pairs wire names with member pointers
// and is found by argument-dependent lookup through json::tag; RecordInfo is then instantiated for
// the struct to read and write it. The notify requests hold lists of entries that name a component
// and a variable and add attributes, monitors or an event's value. A new record takes four edits:
// the struct, its description, the extern line at the end and the instantiation in the source
// file.
struct EventDataType {
  std::int32_t event_id{};
  // Has no braces, unlike its neighbours, so its starting value is whatever the default
  // constructor of UtcDateTime gives.
  time::UtcDateTime timestamp;
  EventTriggerEnumType trigger{};
  // Empty means that no cause was sent; 0 is a number like any other and must not be used to say
  // "none".
  std::optional<std::int32_t> cause{};
  // Text whatever the data type of the variable: a reading of 21.5 is held as the string "21.5",
  // and the user of the record has to parse it.
  std::string actual_value{};
  std::optional<std::string> tech_code{};
  std::optional<std::string> tech_info{};
  std::optional<bool> cleared{};
  std::optional<std::string> transaction_id{};
  // Refers to the monitor behind the event by the number that VariableMonitoringType holds in id.
  // It is empty for an event that came without one.
  std::optional<std::int32_t> variable_monitoring_id{};
  EventNotificationEnumType event_notification_type{};
  ComponentType component{};
  VariableType variable{};
  // Compares member by member in declaration order. An empty optional differs from one that holds
  // false or 0, so cleared absent and cleared false make two events unequal. If a member type had
  // no == of its own, this operator would be deleted, and the error would show up only where two
  // records are compared.
  friend bool operator==(const EventDataType&, const EventDataType&) = default;
};
// The unnamed parameter carries no data; its type alone selects the overload. Because tag is a
// template over EventDataType, lookup also searches this namespace, so the function must stay
// beside the struct. Being constexpr, it is implicitly inline and may be included in many sources.
constexpr auto json_describe(json::tag<EventDataType>) {
  using T = EventDataType;
  // The strings are the wire contract: a C++ member can be renamed freely as long as its string
  // stays. The array form has no names to match by, so there the order of this list matters too.
  // The timestamp names its codec, json::DateTime201, while the other members leave the choice to
  // their type.
  return json::record("EventDataType", json::member("eventId", &T::event_id),
                      json::member<json::DateTime201>("timestamp", &T::timestamp), json::member("trigger", &T::trigger),
                      json::member("cause", &T::cause), json::member("actualValue", &T::actual_value),
                      json::member("techCode", &T::tech_code), json::member("techInfo", &T::tech_info),
                      json::member("cleared", &T::cleared), json::member("transactionId", &T::transaction_id),
                      json::member("variableMonitoringId", &T::variable_monitoring_id),
                      json::member("eventNotificationType", &T::event_notification_type),
                      json::member("component", &T::component), json::member("variable", &T::variable));
}

struct VariableMonitoringType {
  std::int32_t id{};
  bool transaction{};
  // A decimal keeps a threshold such as 0.1 as written, where a binary double would hold only the
  // nearest fraction.
  decimal::Decimal value;
  MonitorEnumType type{};
  // Can hold 0 to 255. Convert it to int before streaming it as text, since standard streams print
  // this type as a character.
  std::uint8_t severity{};
  friend bool operator==(const VariableMonitoringType&, const VariableMonitoringType&) = default;
};
constexpr auto json_describe(json::tag<VariableMonitoringType>) {
  using T = VariableMonitoringType;
  return json::record("VariableMonitoringType", json::member("id", &T::id),
                      json::member("transaction", &T::transaction), json::member("value", &T::value),
                      json::member("type", &T::type), json::member("severity", &T::severity));
}

struct MonitoringDataType {
  ComponentType component{};
  VariableType variable{};
  // One variable can have several monitors, told apart by their id. Equality compares the list in
  // order, so the same monitors in another order make the records unequal.
  std::vector<VariableMonitoringType> variable_monitoring{};
  friend bool operator==(const MonitoringDataType&, const MonitoringDataType&) = default;
};
constexpr auto json_describe(json::tag<MonitoringDataType>) {
  using T = MonitoringDataType;
  return json::record("MonitoringDataType", json::member("component", &T::component),
                      json::member("variable", &T::variable),
                      json::member("variableMonitoring", &T::variable_monitoring));
}

// All five members are optional, so a value-initialised record says nothing at all. Code that
// reads one must apply the protocol's defaults itself: an empty type stands for the Actual
// attribute, yet it does not compare equal to a type that is set to Actual.
struct VariableAttributeType {
  std::optional<AttributeEnumType> type{};
  std::optional<std::string> value{};
  std::optional<MutabilityEnumType> mutability{};
  std::optional<bool> persistent{};
  std::optional<bool> constant{};
  friend bool operator==(const VariableAttributeType&, const VariableAttributeType&) = default;
};
constexpr auto json_describe(json::tag<VariableAttributeType>) {
  using T = VariableAttributeType;
  return json::record("VariableAttributeType", json::member("type", &T::type), json::member("value", &T::value),
                      json::member("mutability", &T::mutability), json::member("persistent", &T::persistent),
                      json::member("constant", &T::constant));
}

struct VariableCharacteristicsType {
  std::optional<std::string> unit{};
  DataEnumType data_type{};
  // Empty means no limit was given, which differs from a limit of 0. Test for a value before
  // comparing; falling back to 0 would turn an unbounded variable into one that starts at 0.
  std::optional<decimal::Decimal> min_limit{};
  std::optional<decimal::Decimal> max_limit{};
  std::optional<std::string> values_list{};
  bool supports_monitoring{};
  friend bool operator==(const VariableCharacteristicsType&, const VariableCharacteristicsType&) = default;
};
constexpr auto json_describe(json::tag<VariableCharacteristicsType>) {
  using T = VariableCharacteristicsType;
  // Only the two limits carry json::default_if_missing. Both are optionals, so the default they
  // fall back to is empty and not a number. The flag belongs to the member entry, so it has to
  // move along if an entry is moved or rewritten.
  return json::record(
      "VariableCharacteristicsType", json::member("unit", &T::unit), json::member("dataType", &T::data_type),
      json::member("minLimit", &T::min_limit, json::default_if_missing),
      json::member("maxLimit", &T::max_limit, json::default_if_missing), json::member("valuesList", &T::values_list),
      json::member("supportsMonitoring", &T::supports_monitoring));
}

struct ReportDataType {
  ComponentType component{};
  VariableType variable{};
  std::vector<VariableAttributeType> variable_attribute{};
  // Optional as a whole: a report entry may bring attribute values alone. Check it before reaching
  // for the data type or the limits inside.
  std::optional<VariableCharacteristicsType> variable_characteristics{};
  friend bool operator==(const ReportDataType&, const ReportDataType&) = default;
};
constexpr auto json_describe(json::tag<ReportDataType>) {
  using T = ReportDataType;
  return json::record("ReportDataType", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("variableAttribute", &T::variable_attribute),
                      json::member("variableCharacteristics", &T::variable_characteristics));
}

struct NotifyEventRequest {
  time::UtcDateTime generated_at;
  // Tells whether more messages of the same notification follow. Absent means the same as false in
  // the protocol but is stored apart from it, so use value_or(false) instead of testing only for
  // presence.
  std::optional<bool> tbc{};
  // Numbers the messages of one notification from 0. One sent in three messages has 0 with tbc
  // true, 1 with tbc true, then 2 with tbc false or absent.
  std::int32_t seq_no{};
  std::vector<EventDataType> event_data{};
  friend bool operator==(const NotifyEventRequest&, const NotifyEventRequest&) = default;
};
constexpr auto json_describe(json::tag<NotifyEventRequest>) {
  using T = NotifyEventRequest;
  return json::record("NotifyEventRequest", json::member<json::DateTime201>("generatedAt", &T::generated_at),
                      json::member("tbc", &T::tbc), json::member("seqNo", &T::seq_no),
                      json::member("eventData", &T::event_data));
}

struct NotifyEventResponse {
  friend bool operator==(const NotifyEventResponse&, const NotifyEventResponse&) = default;
};
// No members are passed, so the description holds only the record name. The type still needs it,
// because RecordInfo is instantiated for it as for the others.
constexpr auto json_describe(json::tag<NotifyEventResponse>) { return json::record("NotifyEventResponse"); }

struct NotifyMonitoringReportRequest {
  // Repeats the id of the request that asked for the report, so messages are grouped by this value
  // first and then ordered by seq_no.
  std::int32_t request_id{};
  std::optional<bool> tbc{};
  std::int32_t seq_no{};
  time::UtcDateTime generated_at;
  // Keeps a missing list apart from an empty one: nullopt and an empty vector compare unequal.
  // Code that only wants the entries has to treat both as nothing to process.
  std::optional<std::vector<MonitoringDataType>> monitor{};
  friend bool operator==(const NotifyMonitoringReportRequest&, const NotifyMonitoringReportRequest&) = default;
};
constexpr auto json_describe(json::tag<NotifyMonitoringReportRequest>) {
  using T = NotifyMonitoringReportRequest;
  return json::record("NotifyMonitoringReportRequest", json::member("requestId", &T::request_id),
                      json::member("tbc", &T::tbc), json::member("seqNo", &T::seq_no),
                      json::member<json::DateTime201>("generatedAt", &T::generated_at),
                      json::member("monitor", &T::monitor));
}

struct NotifyMonitoringReportResponse {
  friend bool operator==(const NotifyMonitoringReportResponse&, const NotifyMonitoringReportResponse&) = default;
};
constexpr auto json_describe(json::tag<NotifyMonitoringReportResponse>) {
  return json::record("NotifyMonitoringReportResponse");
}

struct NotifyReportRequest {
  // Ties the message to the GetBaseReportRequest with the same id. A report may span several
  // messages, so a collector should keep the id open until tbc is false or absent.
  std::int32_t request_id{};
  std::optional<bool> tbc{};
  std::int32_t seq_no{};
  time::UtcDateTime generated_at;
  // May be absent even though the message is valid, so dereference it only after a check.
  std::optional<std::vector<ReportDataType>> report_data{};
  friend bool operator==(const NotifyReportRequest&, const NotifyReportRequest&) = default;
};
constexpr auto json_describe(json::tag<NotifyReportRequest>) {
  using T = NotifyReportRequest;
  return json::record("NotifyReportRequest", json::member("requestId", &T::request_id), json::member("tbc", &T::tbc),
                      json::member("seqNo", &T::seq_no),
                      json::member<json::DateTime201>("generatedAt", &T::generated_at),
                      json::member("reportData", &T::report_data));
}

struct NotifyReportResponse {
  friend bool operator==(const NotifyReportResponse&, const NotifyReportResponse&) = default;
};
constexpr auto json_describe(json::tag<NotifyReportResponse>) { return json::record("NotifyReportResponse"); }

struct ReportChargingProfilesRequest {
  std::int32_t request_id{};
  ChargingLimitSourceEnumType charging_limit_source{};
  // There is no sequence number beside it, unlike in the three notify requests. A receiver can
  // tell the last message by this flag but cannot tell from the record the position of an earlier
  // one.
  std::optional<bool> tbc{};
  // In the protocol 0 means the station as a whole, and 0 is also the initial value here. A record
  // whose evse_id was never set therefore looks like a report about the entire station.
  std::int32_t evse_id{};
  std::vector<ChargingProfileType> charging_profile{};
  friend bool operator==(const ReportChargingProfilesRequest&, const ReportChargingProfilesRequest&) = default;
};
constexpr auto json_describe(json::tag<ReportChargingProfilesRequest>) {
  using T = ReportChargingProfilesRequest;
  return json::record("ReportChargingProfilesRequest", json::member("requestId", &T::request_id),
                      json::member("chargingLimitSource", &T::charging_limit_source), json::member("tbc", &T::tbc),
                      json::member("evseId", &T::evse_id), json::member("chargingProfile", &T::charging_profile));
}

// With no members, any two values compare equal; the reply conveys only that the request was
// answered.
struct ReportChargingProfilesResponse {
  friend bool operator==(const ReportChargingProfilesResponse&, const ReportChargingProfilesResponse&) = default;
};
constexpr auto json_describe(json::tag<ReportChargingProfilesResponse>) {
  return json::record("ReportChargingProfilesResponse");
}

}  // namespace radu::ocpp_v201

// Readers and writers compiled once, in reports.cpp.
namespace radu::json {
// From here on, including sources use the instantiations of the source file and do not create
// their own. The block comes after the json_describe functions so that the descriptions are
// complete before RecordInfo is named for these types, and it sits in radu::json because an
// explicit instantiation must be declared in a namespace that encloses its template.
extern template struct RecordInfo<ocpp_v201::EventDataType>;
extern template struct RecordInfo<ocpp_v201::VariableMonitoringType>;
extern template struct RecordInfo<ocpp_v201::MonitoringDataType>;
extern template struct RecordInfo<ocpp_v201::VariableAttributeType>;
extern template struct RecordInfo<ocpp_v201::VariableCharacteristicsType>;
extern template struct RecordInfo<ocpp_v201::ReportDataType>;
extern template struct RecordInfo<ocpp_v201::NotifyEventRequest>;
extern template struct RecordInfo<ocpp_v201::NotifyEventResponse>;
extern template struct RecordInfo<ocpp_v201::NotifyMonitoringReportRequest>;
extern template struct RecordInfo<ocpp_v201::NotifyMonitoringReportResponse>;
extern template struct RecordInfo<ocpp_v201::NotifyReportRequest>;
extern template struct RecordInfo<ocpp_v201::NotifyReportResponse>;
extern template struct RecordInfo<ocpp_v201::ReportChargingProfilesRequest>;
extern template struct RecordInfo<ocpp_v201::ReportChargingProfilesResponse>;
}  // namespace radu::json
