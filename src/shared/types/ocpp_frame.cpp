/*
 * Reads OCPP-J message arrays into typed frames and writes them back as compact JSON. parse runs
 * the JSON reader and hands the value to from_value, which checks the array, the type id, the
 * length and then the field types, and moves the fields into a Call, CallResult or CallError. The
 * first failed check returns an OcppFrameError, whose to_string builds the message from the stored
 * parts. write_json is the reverse path, and to_json wraps it.
 */
#include "shared/types/ocpp_frame.hpp"

#include <utility>

namespace radu::types {

// --- errors -----------------------------------------------------------------------

OcppFrameError OcppFrameError::invalid_json(std::string json_error) {
  // As in the other factories, fields this kind does not use keep their defaults, so the defaulted
  // operator== compares errors of one kind by their own data.
  OcppFrameError e(Kind::InvalidJson);
  e.detail_ = std::move(json_error);
  return e;
}

OcppFrameError OcppFrameError::empty_array() { return OcppFrameError(Kind::EmptyArray); }

OcppFrameError OcppFrameError::message_type_not_number() { return OcppFrameError(Kind::MessageTypeNotNumber); }

OcppFrameError OcppFrameError::unknown_message_type(std::uint64_t type_id) {
  OcppFrameError e(Kind::UnknownMessageType);
  e.type_id_ = type_id;
  return e;
}

OcppFrameError OcppFrameError::not_enough_fields(std::size_t expected, std::size_t got) {
  OcppFrameError e(Kind::NotEnoughFields);
  e.expected_ = expected;
  e.got_ = got;
  return e;
}

OcppFrameError OcppFrameError::field_type_mismatch(std::string_view text) {
  OcppFrameError e(Kind::FieldTypeMismatch);
  e.detail_ = std::string(text);
  return e;
}

std::string OcppFrameError::to_string() const {
  switch (kind_) {
    case Kind::InvalidJson: return "Invalid JSON: " + detail_;
    case Kind::EmptyArray: return "Empty OCPP message array";
    case Kind::MessageTypeNotNumber: return "Message type is not a number";
    case Kind::UnknownMessageType: return "Unknown message type: " + std::to_string(type_id_);
    case Kind::NotEnoughFields:
      return "Expected at least " + std::to_string(expected_) + " fields, got " + std::to_string(got_);
    case Kind::FieldTypeMismatch: return "Field type mismatch: " + detail_;
  }
  // Reached only if kind_ holds none of the enumerators.
  return {};
}

// --- reading ----------------------------------------------------------------------------

namespace {

constexpr std::string_view kUniqueIdText = "uniqueId must be a string";
constexpr std::string_view kActionText = "action must be a string";

// The JSON reader's text for valid JSON of another kind than an array.
std::string not_an_array(std::string_view text, const json::Value& v) {
  std::size_t line = 1, column = 1;
  for (char c : text) {
    if (c == '\n') {
      ++line;
      column = 1;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++column;
    } else {
      break;
    }
  }
  std::string m = "invalid type: ";
  json::append_description(m, v);
  m += ", expected a sequence at line ";
  m += std::to_string(line);
  m += " column ";
  m += std::to_string(column);
  return m;
}

}  // namespace

std::expected<OcppFrame, OcppFrameError> OcppFrame::parse(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(OcppFrameError::invalid_json(parsed.error().to_string()));
  return from_value(std::move(*parsed), text);
}

std::expected<OcppFrame, OcppFrameError> OcppFrame::from_value(json::Value parsed, std::string_view text) {
  // Points into parsed, which this function owns by value, so the elements can be moved out
  // instead of copied.
  json::Array* elements = parsed.if_array();
  if (elements == nullptr) {
    return std::unexpected(OcppFrameError::invalid_json(not_an_array(text, parsed)));
  }
  json::Array& a = *elements;
  if (a.empty()) return std::unexpected(OcppFrameError::empty_array());

  const json::Number* type = a[0].if_number();
  if (type == nullptr) return std::unexpected(OcppFrameError::message_type_not_number());
  // A number whose text does not read as std::uint64_t gets the same error as an element that is
  // no number.
  auto type_id = json::parse_integer<std::uint64_t>(type->text());
  if (!type_id) return std::unexpected(OcppFrameError::message_type_not_number());

  // Leaves the element moved-from and needs a string, so is_string must be checked first.
  auto take_string = [](json::Value& v) { return std::move(v.as_string()); };

  switch (*type_id) {
    case 2: {
      // The length check must come before a[1] to a[3] are touched: [2] gives "Expected at least 4
      // fields, got 1". Elements after the fourth are ignored.
      if (a.size() < 4) return std::unexpected(OcppFrameError::not_enough_fields(4, a.size()));
      if (!a[1].is_string()) return std::unexpected(OcppFrameError::field_type_mismatch(kUniqueIdText));
      if (!a[2].is_string()) return std::unexpected(OcppFrameError::field_type_mismatch(kActionText));
      return OcppFrame(Call{take_string(a[1]), take_string(a[2]), std::move(a[3])});
    }
    case 3: {
      if (a.size() < 3) return std::unexpected(OcppFrameError::not_enough_fields(3, a.size()));
      if (!a[1].is_string()) return std::unexpected(OcppFrameError::field_type_mismatch(kUniqueIdText));
      return OcppFrame(CallResult{take_string(a[1]), std::move(a[2])});
    }
    case 4: {
      if (a.size() < 4) return std::unexpected(OcppFrameError::not_enough_fields(4, a.size()));
      if (!a[1].is_string()) return std::unexpected(OcppFrameError::field_type_mismatch(kUniqueIdText));
      CallError e;
      e.unique_id = take_string(a[1]);
      // Only uniqueId must have the right type here; the other fields fall back to defaults.
      // [4,"7",null,null] yields code "InternalError", an empty description and {} as details, so
      // it is written back as [4,"7","InternalError","",{}].
      e.error_code = a[2].is_string() ? take_string(a[2]) : std::string("InternalError");
      if (a[3].is_string()) e.error_description = take_string(a[3]);
      e.error_details = a.size() > 4 ? std::move(a[4]) : json::Value(json::Object());
      return OcppFrame(std::move(e));
    }
    // Lengths are checked per type, so [9] is reported as an unknown type and not as too short.
    default: return std::unexpected(OcppFrameError::unknown_message_type(*type_id));
  }
}

// --- writing ----------------------------------------------------------------------------

const std::string& OcppFrame::unique_id() const noexcept {
  // The explicit return type is required: without it the lambda would return a copy, and the
  // caller would get a dangling reference.
  return std::visit([](const auto& m) -> const std::string& { return m.unique_id; }, message_);
}

// Appends to out and keeps what it already holds, so a caller can reuse one buffer.
void OcppFrame::write_json(std::string& out) const {
  if (const Call* c = if_call()) {
    out.append("[2,", 3);
    json::write_string(c->unique_id, out);
    out.push_back(',');
    json::write_string(c->action, out);
    out.push_back(',');
    json::write(c->payload, out);
  } else if (const CallResult* r = if_call_result()) {
    out.append("[3,", 3);
    json::write_string(r->unique_id, out);
    out.push_back(',');
    json::write(r->payload, out);
  } else {
    // The two earlier branches rule out the other alternatives, so std::get finds a CallError.
    const CallError& e = std::get<CallError>(message_);
    out.append("[4,", 3);
    json::write_string(e.unique_id, out);
    out.push_back(',');
    json::write_string(e.error_code, out);
    out.push_back(',');
    json::write_string(e.error_description, out);
    out.push_back(',');
    json::write(e.error_details, out);
  }
  out.push_back(']');
}

std::string OcppFrame::to_json() const {
  std::string out;
  out.reserve(64);
  write_json(out);
  return out;
}

}  // namespace radu::types
