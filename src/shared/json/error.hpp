// The one error of every JSON reading: a message text and nothing else
// (no position, no member path). Every failure text of the record, enumeration, list
// and primitive readers is made here.
//
//   invalid-type    "invalid type: " + found + ", expected " + expectation
//   invalid-value   "invalid value: " + found + ", expected " + expectation
//   missing-member  "missing field `" + name + "`"
//   duplicate       "duplicate field `" + name + "`"
//   unknown-variant "unknown variant `" + text + "`, expected " + names
//   invalid-number  "invalid number"
//   invalid-length  "invalid length " + n + ", expected " + expectation
//   custom          any text (the date-time and decimal texts)
//
// Each error also tells what kind of fault it reports (ErrorKind), so that a reader's
// caller can answer it apart from its text: a member missing (missing-member, duplicate,
// invalid-length), a value of the wrong JSON type (invalid-type), a value its type does
// not allow (invalid-value, unknown-variant, invalid-number, and custom unless given
// another kind), or a text that is no JSON at all (from_json_text).
//
// The found part describes the JSON value met: "null", "boolean `true`",
// "boolean `false`", "number", "sequence", "map", or "string " and the text in double
// quotes. Inside those quotes (a simple, fixed escaping):
//   "  -> \"        \  -> \\        tab, CR, LF, NUL -> \t \r \n \0
//   every other C0 control (U+0001..U+001F), DEL (U+007F) and C1 control
//   (U+0080..U+009F) -> \u{hex}, lower-case hex without leading zeros (\u{1b})
//   a byte that is not part of valid UTF-8 -> \x{hex} (parsed strings never have one)
//   every other character, ASCII or not, is written unchanged.
// The text of an unknown-variant error is inserted unchanged.
//
// Error is a plain value type; the functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shared/json/value.hpp"

namespace radu::json {

enum class ErrorKind : std::uint8_t {
  occurrence,   // a required member is missing or given twice; an array form of the wrong length
  wrong_type,   // a value of another JSON type than the member's
  not_allowed,  // a value its type does not allow: an unknown name, a number outside its width
  not_json,     // the text is no JSON
};

class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::not_allowed) noexcept
      : message_(std::move(message)), kind_(kind) {}

  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] ErrorKind kind() const noexcept { return kind_; }

  [[nodiscard]] static Error invalid_type(const Value& found, std::string_view expected);
  [[nodiscard]] static Error invalid_value(const Value& found, std::string_view expected);
  [[nodiscard]] static Error missing_field(std::string_view name);
  [[nodiscard]] static Error duplicate_field(std::string_view name);
  // names: every accepted name in declaration order.
  [[nodiscard]] static Error unknown_variant(std::string_view text, std::span<const std::string_view> names);
  [[nodiscard]] static Error invalid_number();
  [[nodiscard]] static Error invalid_length(std::size_t length, std::string_view expected);
  [[nodiscard]] static Error custom(std::string_view text, ErrorKind kind = ErrorKind::not_allowed) {
    return Error(std::string(text), kind);
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  ErrorKind kind_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// The found part for a value (see above).
[[nodiscard]] std::string describe(const Value& found);
void append_description(std::string& out, const Value& found);
// The text of a string inside the found part's quotes (see above).
void append_escaped_for_error(std::string& out, std::string_view text);
// "`A`", "`A` or `B`", "one of `A`, `B`, `C`"; empty list: "no variants".
[[nodiscard]] std::string expected_names(std::span<const std::string_view> names);

}  // namespace radu::json
