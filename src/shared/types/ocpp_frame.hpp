// OCPP-J frames: every WebSocket text message exchanged with a charge
// point is one JSON array whose first element is the message type id.
//
//   Call        [2, uniqueId, action, payload]
//   CallResult  [3, uniqueId, payload]
//   CallError   [4, uniqueId, errorCode, errorDescription, errorDetails]
//
// Payloads stay untyped JSON values here (numbers keep their text, objects are in name
// order); the payload records are read and written with the json record machinery.
// The frame code is the same for OCPP 1.6 and 2.0.1 and holds no state.
// Thread safety: frames are plain values; parse and the writers are pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "shared/json/json.hpp"

namespace radu::types {

struct Call {
  std::string unique_id;
  std::string action;
  json::Value payload;
  friend bool operator==(const Call&, const Call&) = default;
};

struct CallResult {
  std::string unique_id;
  json::Value payload;
  friend bool operator==(const CallResult&, const CallResult&) = default;
};

struct CallError {
  std::string unique_id;
  std::string error_code;
  std::string error_description;
  json::Value error_details;
  friend bool operator==(const CallError&, const CallError&) = default;
};

// The reader's error; `to_string` gives the display text (OcppFrameError::fmt).
class OcppFrameError {
 public:
  enum class Kind : std::uint8_t {
    InvalidJson,           // "Invalid JSON: " + the JSON reader's error text
    EmptyArray,            // "Empty OCPP message array"
    MessageTypeNotNumber,  // "Message type is not a number"
    UnknownMessageType,    // "Unknown message type: " + id
    NotEnoughFields,       // "Expected at least " + expected + " fields, got " + got
    FieldTypeMismatch,     // "Field type mismatch: " + text
  };

  [[nodiscard]] static OcppFrameError invalid_json(std::string json_error);
  [[nodiscard]] static OcppFrameError empty_array();
  [[nodiscard]] static OcppFrameError message_type_not_number();
  [[nodiscard]] static OcppFrameError unknown_message_type(std::uint64_t type_id);
  [[nodiscard]] static OcppFrameError not_enough_fields(std::size_t expected, std::size_t got);
  // text: "uniqueId must be a string" or "action must be a string".
  [[nodiscard]] static OcppFrameError field_type_mismatch(std::string_view text);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // InvalidJson: the JSON reader's error text; FieldTypeMismatch: the fixed text.
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }
  [[nodiscard]] std::uint64_t type_id() const noexcept { return type_id_; }
  [[nodiscard]] std::size_t expected() const noexcept { return expected_; }
  [[nodiscard]] std::size_t got() const noexcept { return got_; }

  // The display text.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const OcppFrameError&, const OcppFrameError&) = default;

 private:
  explicit OcppFrameError(Kind kind) noexcept : kind_(kind) {}
  Kind kind_;
  std::string detail_;
  std::uint64_t type_id_ = 0;
  std::size_t expected_ = 0;
  std::size_t got_ = 0;
};

class OcppFrame {
 public:
  using Message = std::variant<Call, CallResult, CallError>;

  OcppFrame(Call call) noexcept : message_(std::move(call)) {}            // NOLINT
  OcppFrame(CallResult result) noexcept : message_(std::move(result)) {}  // NOLINT
  OcppFrame(CallError error) noexcept : message_(std::move(error)) {}     // NOLINT

  // Reads one received text (the first failing check decides the error). The frame owns
  // copies of what it took; the text is only borrowed.
  [[nodiscard]] static std::expected<OcppFrame, OcppFrameError> parse(std::string_view text);
  // The same checks on `parsed`, the JSON value already read from `text` (the text is
  // only used for the error of a value that is no array): `parse` without a second pass.
  [[nodiscard]] static std::expected<OcppFrame, OcppFrameError> from_value(json::Value parsed, std::string_view text);

  // The compact JSON text of the frame. Cannot fail.
  [[nodiscard]] std::string to_json() const;
  // Appends the same text to out.
  void write_json(std::string& out) const;

  // 2, 3 or 4.
  [[nodiscard]] std::uint64_t message_type_id() const noexcept { return message_.index() + 2; }
  [[nodiscard]] const std::string& unique_id() const noexcept;

  [[nodiscard]] const Message& message() const noexcept { return message_; }
  [[nodiscard]] Message& message() noexcept { return message_; }
  [[nodiscard]] const Call* if_call() const noexcept { return std::get_if<Call>(&message_); }
  [[nodiscard]] Call* if_call() noexcept { return std::get_if<Call>(&message_); }
  [[nodiscard]] const CallResult* if_call_result() const noexcept { return std::get_if<CallResult>(&message_); }
  [[nodiscard]] CallResult* if_call_result() noexcept { return std::get_if<CallResult>(&message_); }
  [[nodiscard]] const CallError* if_call_error() const noexcept { return std::get_if<CallError>(&message_); }
  [[nodiscard]] CallError* if_call_error() noexcept { return std::get_if<CallError>(&message_); }

  friend bool operator==(const OcppFrame&, const OcppFrame&) = default;

 private:
  Message message_;
};

// Writers that put a typed payload record straight into the frame text, without an
// intermediate JSON value: the text equals OcppFrame{...}.to_json() of the record's
// json::to_json value (objects in name order).
template <class T>
void write_call(std::string& out, std::string_view unique_id, std::string_view action, const T& payload) {
  out.append("[2,", 3);
  json::write_string(unique_id, out);
  out.push_back(',');
  json::write_string(action, out);
  out.push_back(',');
  json::write_text(payload, out);
  out.push_back(']');
}

template <class T>
void write_call_result(std::string& out, std::string_view unique_id, const T& payload) {
  out.append("[3,", 3);
  json::write_string(unique_id, out);
  out.push_back(',');
  json::write_text(payload, out);
  out.push_back(']');
}

template <class T>
[[nodiscard]] std::string call_text(std::string_view unique_id, std::string_view action, const T& payload) {
  std::string out;
  write_call(out, unique_id, action, payload);
  return out;
}

template <class T>
[[nodiscard]] std::string call_result_text(std::string_view unique_id, const T& payload) {
  std::string out;
  write_call_result(out, unique_id, payload);
  return out;
}

}  // namespace radu::types
