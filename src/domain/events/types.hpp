// Domain events: what happened in the central system, as published on the event bus and
// streamed to notification clients.
//
// `Event` holds one of 13 plain records (the variants, in a fixed order). Each record has
// - `kEventType`, its snake_case type name (metric label and notification filter key);
// - one JSON declaration (json_describe) whose record name is the CamelCase variant name
//   written as "type", and whose members, in declaration order, are the "data" object.
// Optional fields are std::optional when a none is left out of the JSON form and
// Nullable when it is written as null. Date-times are UTC with nanoseconds.
//
// `DomainEvent` is a published event: its id (a random UUID v4 text), the event and its
// publication time. It is a plain value, never changed once built; copies are deep.
//
// JSON form of a DomainEvent, compact:
//   {"id":"…","timestamp":"2024-05-01T10:00:00.123Z","type":"HeartbeatReceived",
//    "data":{"charge_point_id":"CP1","timestamp":"2024-05-01T10:00:00Z"}}
// Date-times are RFC 3339 in UTC with 0, 3, 6 or 9 fraction digits (the fewest exact) and
// "Z"; floats as F64Codec writes them (json_codecs.hpp), NaN and infinities as null.
//
// Thread safety: plain values; concurrent reads are safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "domain/events/json_codecs.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/clock.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::domain::events {

using time::UtcDateTime;
using DateTimeCodec = json::DateTimeRfc3339Z;

// A charge point's WebSocket connection was accepted and registered.
struct ChargePointConnected {
  static constexpr std::string_view kEventType = "charge_point_connected";
  std::string charge_point_id;
  std::string ocpp_version;  // "1.6", "2.0.1", "2.1"
  UtcDateTime timestamp;
  Nullable<std::string> remote_addr;
  bool operator==(const ChargePointConnected&) const = default;
};
constexpr auto json_describe(json::tag<ChargePointConnected>) {
  using T = ChargePointConnected;
  return json::record("ChargePointConnected", json::member("charge_point_id", &T::charge_point_id),
                      json::member("ocpp_version", &T::ocpp_version),
                      json::member<DateTimeCodec>("timestamp", &T::timestamp),
                      json::member("remote_addr", &T::remote_addr));
}

// A charge point's connection ended or was replaced by a newer one.
struct ChargePointDisconnected {
  static constexpr std::string_view kEventType = "charge_point_disconnected";
  std::string charge_point_id;
  UtcDateTime timestamp;
  Nullable<std::string> reason;
  bool operator==(const ChargePointDisconnected&) const = default;
};
constexpr auto json_describe(json::tag<ChargePointDisconnected>) {
  using T = ChargePointDisconnected;
  return json::record("ChargePointDisconnected", json::member("charge_point_id", &T::charge_point_id),
                      json::member<DateTimeCodec>("timestamp", &T::timestamp), json::member("reason", &T::reason));
}

// The station status changed.
struct ChargePointStatusChanged {
  static constexpr std::string_view kEventType = "charge_point_status_changed";
  std::string charge_point_id;
  std::string old_status;
  std::string new_status;
  UtcDateTime timestamp;
  bool operator==(const ChargePointStatusChanged&) const = default;
};
constexpr auto json_describe(json::tag<ChargePointStatusChanged>) {
  using T = ChargePointStatusChanged;
  return json::record("ChargePointStatusChanged", json::member("charge_point_id", &T::charge_point_id),
                      json::member("old_status", &T::old_status), json::member("new_status", &T::new_status),
                      json::member<DateTimeCodec>("timestamp", &T::timestamp));
}

struct ConnectorStatusChanged {
  static constexpr std::string_view kEventType = "connector_status_changed";
  std::string charge_point_id;
  std::uint32_t connector_id = 0;
  std::string status;  // as reported
  Nullable<std::string> error_code;
  Nullable<std::string> info;
  UtcDateTime timestamp;
  bool operator==(const ConnectorStatusChanged&) const = default;
};
constexpr auto json_describe(json::tag<ConnectorStatusChanged>) {
  using T = ConnectorStatusChanged;
  return json::record("ConnectorStatusChanged", json::member("charge_point_id", &T::charge_point_id),
                      json::member("connector_id", &T::connector_id), json::member("status", &T::status),
                      json::member("error_code", &T::error_code), json::member("info", &T::info),
                      json::member<DateTimeCodec>("timestamp", &T::timestamp));
}

struct TransactionStarted {
  static constexpr std::string_view kEventType = "transaction_started";
  std::string charge_point_id;
  std::uint32_t connector_id = 0;
  std::int32_t transaction_id = 0;
  std::string id_tag;
  std::int32_t meter_start = 0;  // Wh
  UtcDateTime timestamp;
  std::optional<std::string> external_order_id;  // left out when none
  bool operator==(const TransactionStarted&) const = default;
};
constexpr auto json_describe(json::tag<TransactionStarted>) {
  using T = TransactionStarted;
  return json::record("TransactionStarted", json::member("charge_point_id", &T::charge_point_id),
                      json::member("connector_id", &T::connector_id),
                      json::member("transaction_id", &T::transaction_id), json::member("id_tag", &T::id_tag),
                      json::member("meter_start", &T::meter_start),
                      json::member<DateTimeCodec>("timestamp", &T::timestamp),
                      json::member("external_order_id", &T::external_order_id));
}

struct TransactionStopped {
  static constexpr std::string_view kEventType = "transaction_stopped";
  std::string charge_point_id;
  std::int32_t transaction_id = 0;
  Nullable<std::string> id_tag;
  std::int32_t meter_stop = 0;  // Wh
  double energy_consumed_kwh = 0;
  double total_cost = 0;  // major currency units
  std::string currency;
  Nullable<std::string> reason;
  UtcDateTime timestamp;
  std::optional<std::string> external_order_id;  // left out when none
  bool operator==(const TransactionStopped&) const = default;
};
constexpr auto json_describe(json::tag<TransactionStopped>) {
  using T = TransactionStopped;
  return json::record("TransactionStopped", json::member("charge_point_id", &T::charge_point_id),
                      json::member("transaction_id", &T::transaction_id), json::member("id_tag", &T::id_tag),
                      json::member("meter_stop", &T::meter_stop),
                      json::member<F64Codec>("energy_consumed_kwh", &T::energy_consumed_kwh),
                      json::member<F64Codec>("total_cost", &T::total_cost), json::member("currency", &T::currency),
                      json::member("reason", &T::reason), json::member<DateTimeCodec>("timestamp", &T::timestamp),
                      json::member("external_order_id", &T::external_order_id));
}

// Money in major currency units (minor units / 100).
struct TransactionBilled {
  static constexpr std::string_view kEventType = "transaction_billed";
  std::string charge_point_id;
  std::int32_t transaction_id = 0;
  double energy_kwh = 0;
  double duration_minutes = 0;
  double energy_cost = 0;
  double time_cost = 0;
  double session_fee = 0;
  double total_cost = 0;
  std::string currency;
  UtcDateTime timestamp;
  std::optional<double> price_per_kwh;  // left out when none
  bool operator==(const TransactionBilled&) const = default;
};
constexpr auto json_describe(json::tag<TransactionBilled>) {
  using T = TransactionBilled;
  return json::record(
      "TransactionBilled", json::member("charge_point_id", &T::charge_point_id),
      json::member("transaction_id", &T::transaction_id), json::member<F64Codec>("energy_kwh", &T::energy_kwh),
      json::member<F64Codec>("duration_minutes", &T::duration_minutes),
      json::member<F64Codec>("energy_cost", &T::energy_cost), json::member<F64Codec>("time_cost", &T::time_cost),
      json::member<F64Codec>("session_fee", &T::session_fee), json::member<F64Codec>("total_cost", &T::total_cost),
      json::member("currency", &T::currency), json::member<DateTimeCodec>("timestamp", &T::timestamp),
      json::member<F64Codec>("price_per_kwh", &T::price_per_kwh));
}

struct MeterValuesReceived {
  static constexpr std::string_view kEventType = "meter_values_received";
  std::string charge_point_id;
  std::uint32_t connector_id = 0;
  Nullable<std::int32_t> transaction_id;
  Nullable<double> energy_wh;
  Nullable<double> energy_consumed_wh;
  Nullable<double> power_w;
  Nullable<double> soc;  // percent
  UtcDateTime timestamp;
  std::optional<std::string> external_order_id;  // left out when none
  bool operator==(const MeterValuesReceived&) const = default;
};
constexpr auto json_describe(json::tag<MeterValuesReceived>) {
  using T = MeterValuesReceived;
  using NullableF64 = NullableCodec<F64Codec>;
  return json::record("MeterValuesReceived", json::member("charge_point_id", &T::charge_point_id),
                      json::member("connector_id", &T::connector_id),
                      json::member("transaction_id", &T::transaction_id),
                      json::member<NullableF64>("energy_wh", &T::energy_wh),
                      json::member<NullableF64>("energy_consumed_wh", &T::energy_consumed_wh),
                      json::member<NullableF64>("power_w", &T::power_w), json::member<NullableF64>("soc", &T::soc),
                      json::member<DateTimeCodec>("timestamp", &T::timestamp),
                      json::member("external_order_id", &T::external_order_id));
}

struct HeartbeatReceived {
  static constexpr std::string_view kEventType = "heartbeat_received";
  std::string charge_point_id;
  UtcDateTime timestamp;
  bool operator==(const HeartbeatReceived&) const = default;
};
constexpr auto json_describe(json::tag<HeartbeatReceived>) {
  using T = HeartbeatReceived;
  return json::record("HeartbeatReceived", json::member("charge_point_id", &T::charge_point_id),
                      json::member<DateTimeCodec>("timestamp", &T::timestamp));
}

struct AuthorizationResult {
  static constexpr std::string_view kEventType = "authorization_result";
  std::string charge_point_id;
  std::string id_tag;
  std::string status;  // the authorisation status name of the reply
  UtcDateTime timestamp;
  bool operator==(const AuthorizationResult&) const = default;
};
constexpr auto json_describe(json::tag<AuthorizationResult>) {
  using T = AuthorizationResult;
  return json::record("AuthorizationResult", json::member("charge_point_id", &T::charge_point_id),
                      json::member("id_tag", &T::id_tag), json::member("status", &T::status),
                      json::member<DateTimeCodec>("timestamp", &T::timestamp));
}

struct BootNotification {
  static constexpr std::string_view kEventType = "boot_notification";
  std::string charge_point_id;
  std::string vendor;
  std::string model;
  Nullable<std::string> serial_number;
  Nullable<std::string> firmware_version;
  std::string ocpp_version;
  UtcDateTime timestamp;
  bool operator==(const BootNotification&) const = default;
};
constexpr auto json_describe(json::tag<BootNotification>) {
  using T = BootNotification;
  return json::record(
      "BootNotification", json::member("charge_point_id", &T::charge_point_id), json::member("vendor", &T::vendor),
      json::member("model", &T::model), json::member("serial_number", &T::serial_number),
      json::member("firmware_version", &T::firmware_version), json::member("ocpp_version", &T::ocpp_version),
      json::member<DateTimeCodec>("timestamp", &T::timestamp));
}

// One event reported by a station's device model.
struct DeviceAlert {
  static constexpr std::string_view kEventType = "device_alert";
  std::string charge_point_id;
  std::int32_t event_id = 0;
  std::string component;
  std::string variable;
  std::string actual_value;
  std::string trigger;
  std::string event_notification_type;
  Nullable<std::uint8_t> severity;
  Nullable<std::string> tech_code;
  Nullable<std::string> tech_info;
  Nullable<bool> cleared;
  Nullable<std::string> transaction_id;  // the station's transaction id text
  UtcDateTime timestamp;                 // the station's time of the event
  bool operator==(const DeviceAlert&) const = default;
};
constexpr auto json_describe(json::tag<DeviceAlert>) {
  using T = DeviceAlert;
  return json::record(
      "DeviceAlert", json::member("charge_point_id", &T::charge_point_id), json::member("event_id", &T::event_id),
      json::member("component", &T::component), json::member("variable", &T::variable),
      json::member("actual_value", &T::actual_value), json::member("trigger", &T::trigger),
      json::member("event_notification_type", &T::event_notification_type), json::member("severity", &T::severity),
      json::member("tech_code", &T::tech_code), json::member("tech_info", &T::tech_info),
      json::member("cleared", &T::cleared), json::member("transaction_id", &T::transaction_id),
      json::member<DateTimeCodec>("timestamp", &T::timestamp));
}

// The only variant whose charge point id is optional.
struct Error {
  static constexpr std::string_view kEventType = "error";
  Nullable<std::string> charge_point_id;
  std::string error_type;
  std::string message;
  UtcDateTime timestamp;
  bool operator==(const Error&) const = default;
};
constexpr auto json_describe(json::tag<Error>) {
  using T = Error;
  return json::record("Error", json::member("charge_point_id", &T::charge_point_id),
                      json::member("error_type", &T::error_type), json::member("message", &T::message),
                      json::member<DateTimeCodec>("timestamp", &T::timestamp));
}

// The variants in their fixed order (the index has no other use).
using EventVariant =
    std::variant<ChargePointConnected, ChargePointDisconnected, ChargePointStatusChanged, ConnectorStatusChanged,
                 TransactionStarted, TransactionStopped, TransactionBilled, MeterValuesReceived, HeartbeatReceived,
                 AuthorizationResult, BootNotification, DeviceAlert, Error>;

inline constexpr std::size_t kEventVariantCount = std::variant_size_v<EventVariant>;

template <class V>
concept EventRecord = requires {
  V::kEventType;
}
&&std::is_constructible_v<EventVariant, V>&& json::JsonRecord<V>;

struct Event {
  EventVariant value;

  template <EventRecord V>
  Event(V v) noexcept(std::is_nothrow_move_constructible_v<V>)  // NOLINT: implicit
      : value(std::move(v)) {}

  // The snake_case type name, e.g. "transaction_billed" (static storage).
  [[nodiscard]] std::string_view event_type() const noexcept;
  // The CamelCase variant name written as "type", e.g. "TransactionBilled".
  [[nodiscard]] std::string_view variant_name() const noexcept;
  // The charge point id; none only for an Error without one. Borrowed from the event.
  [[nodiscard]] std::optional<std::string_view> charge_point_id() const noexcept;

  [[nodiscard]] std::size_t index() const noexcept { return value.index(); }
  template <EventRecord V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value);
  }

  bool operator==(const Event&) const = default;
};

// Makes a fresh event id: a random UUID v4 in its 36-character lower-case text form.
using EventIdGenerator = std::function<std::string()>;

struct DomainEvent {
  std::string id;
  Event event;
  UtcDateTime timestamp;  // publication time

  // Wraps the event with an id from `new_id` and the current time of `clock`.
  [[nodiscard]] static DomainEvent create(Event event, const EventIdGenerator& new_id, const time::Clock& clock);

  bool operator==(const DomainEvent&) const = default;
};

// Appends the compact JSON form of the event to `out`. Never fails.
void write_json(const DomainEvent& event, std::string& out);
[[nodiscard]] std::string to_json_text(const DomainEvent& event);

}  // namespace radu::domain::events
