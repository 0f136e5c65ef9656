// The compact JSON writer: no whitespace between tokens.
//
// Strings: the quotation mark and the reverse solidus are escaped with a reverse
// solidus; U+0008, U+0009, U+000A, U+000C and U+000D as \b \t \n \f \r; the other
// characters U+0000 to U+001F as \u00 and two lower-case hex digits. Everything else
// (the solidus, DEL, every well-formed UTF-8 sequence) is written unchanged; a byte that
// begins no well-formed UTF-8 sequence is written as U+FFFD, so the text written is
// always valid UTF-8, whatever bytes a string holds.
// Numbers are written as their text (doubles: see write_double); objects in the order they hold their members
// (name order, or insertion order for Object::Order::Insertion).
// The writer is iterative: no value can exhaust the call stack.
// Thread safety: pure functions; they only read the value and append to `out`.
#pragma once

#include <string>
#include <string_view>

#include "shared/json/value.hpp"

namespace radu::json {

// Appends the compact text of the value to out.
void write(const Value& value, std::string& out);
[[nodiscard]] std::string to_string(const Value& value);

// Appends a JSON string literal (with its quotes) holding `text` to out.
void write_string(std::string_view text, std::string& out);

// Appends a 64-bit float in its shortest form that reads back to the same value:
// magnitudes from 1e-5 up to below 1e16 without exponent, whole values with ".0"
// (12.0, 0.0, -0.0); others with an exponent without "+" or leading zeros (1e16,
// 1.5e-7). NaN and the infinities are written as null.
void write_double(double value, std::string& out);

}  // namespace radu::json
