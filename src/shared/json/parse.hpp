// The strict RFC 8259 reader: one JSON text into one Value.
//
// - Whitespace is space, tab, line feed and carriage return, around and between tokens.
// - Exactly one value: anything but whitespace after it is an error.
// - Strings must be valid UTF-8; escapes are \" \\ \/ \b \f \n \r \t and \uXXXX (a
//   surrogate pair for characters above U+FFFF; a lone surrogate is an error); raw
//   control characters U+0000 to U+001F are refused.
// - Numbers follow the RFC grammar and keep their exact text.
// - Objects: see value.hpp (name order, a repeated name keeps its last value).
// - Arrays and objects nested more than 128 levels deep are refused.
// The reader is iterative: no input can exhaust the call stack.
// Thread safety: a pure function; the text is borrowed for the call, the result owns
// copies of everything it holds.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "shared/json/value.hpp"

namespace radu::json {

inline constexpr std::size_t kMaxDepth = 128;

struct ParseOptions {
  std::size_t max_depth = kMaxDepth;
  // Refuse an object that names a member twice ("duplicate object member name")
  // instead of keeping the last value.
  bool reject_duplicate_names = false;
};

// Why a text is not one JSON value. `message` is the bare description ("expected
// value", "EOF while parsing a list", "trailing characters", "recursion limit
// exceeded", ...); line and column (1-based, the column counted in bytes) tell where.
struct ParseError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;
  std::size_t offset = 0;  // byte offset in the text

  // message + " at line L column C", the JSON reader's error text.
  [[nodiscard]] std::string to_string() const;
};

[[nodiscard]] std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& options = {});

// One value that starts at `offset` (white space first is skipped); on success `offset`
// is moved just past it and nothing after it is looked at. Positions in a failure count
// from the start of `text`. At most `options.max_depth` containers may be open.
[[nodiscard]] std::expected<Value, ParseError> parse_prefix(std::string_view text, std::size_t& offset,
                                                            const ParseOptions& options = {});

}  // namespace radu::json
