/*
 * Moves one cursor through a JSON text and turns what it meets into strings, numbers, booleans,
 * free values or a failure. A step that goes wrong ends in `fail`, which stores the finished
 * message, and the false it returns is handed up unchanged, so the reading stops there with path
 * and budget left as they were. Token methods expect the cursor on the token's first byte, while
 * the typed readers at the end skip white space first. A value of the wrong kind goes to
 * `wrong_kind`, which reads it whole in order to name it.
 */
#include "shared/json/body_reader.hpp"

#include <charconv>
#include <cmath>

#include "shared/json/detail/lex.hpp"

namespace radu::json::body {

namespace {

constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Enough as a test only because the text has already passed `lex_number`: without a fraction or
// exponent, what remains is an optional minus and digits.
bool is_integer_text(std::string_view t) {
  for (char c : t)
    if (c == '.' || c == 'e' || c == 'E') return false;
  return true;
}

}  // namespace

void Reader::skip_ws() noexcept {
  while (p_ != end_ && json::detail::is_ws(*p_)) ++p_;
}

// Must be called before the opening byte is consumed, so that the failure points at that byte. The
// budget starts at 128 and may not reach 0, so 127 levels can be open at once. A refused level is
// given back at once, so `leave` is owed only after success.
bool Reader::enter() {
  if (--budget_ == 0) {
    ++budget_;
    return syntax_here(kRecursionLimit);
  }
  return true;
}

// Builds the whole message at the moment of failure, while the path still holds the member being
// read. Steps "items", index 2, "name" give "items[2].name: "; only the first `depth` steps are
// used.
bool Reader::fail(BodyError::Kind kind, std::string_view message, const unsigned char* at, bool count_byte,
                  std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth && i < path_.size(); ++i) {
    const Step& s = path_[i];
    if (s.is_index) {
      text += '[';
      text += std::to_string(s.index);
      text += ']';
    } else {
      if (!text.empty()) text += '.';
      text += s.key;
    }
  }
  if (!text.empty()) text += ": ";
  text += message;
  std::size_t line = 1;
  const unsigned char* line_start = begin_;
  // Lines are counted by rescanning from the start, so successful readings pay nothing for
  // positions.
  for (const unsigned char* q = begin_; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  // In `{"a":5}`, a content failure after the 5 has consumed six bytes and reports column 6; a
  // syntax failure looking at the "}" reports column 7. At the end of the text there is no byte to
  // add.
  const std::size_t column = static_cast<std::size_t>(at - line_start) + (count_byte && at < end_ ? 1 : 0);
  text += " at line ";
  text += std::to_string(line);
  text += " column ";
  text += std::to_string(column);
  error_ = BodyError{kind, std::move(text)};
  return false;
}

bool Reader::syntax_here(std::string_view message) {
  return fail(BodyError::Kind::Syntax, message, p_, true, path_.size());
}

bool Reader::content_after(std::string message) {
  return fail(BodyError::Kind::Content, message, p_, false, path_.size());
}

bool Reader::content_after_record(std::string message, std::size_t record_depth) {
  return fail(BodyError::Kind::Content, message, p_, false, record_depth);
}

// Does not clear `out`: `read_text` does that itself, and the other callers pass a new string.
bool Reader::read_string(std::string& out) {
  if (const char* m = json::detail::lex_string(p_, end_, &out)) return syntax_here(m);
  return true;
}

// `text` is a view into the input, not a copy, so it is usable only as long as the input lives.
bool Reader::read_number(std::string_view& text) {
  const unsigned char* start = p_;
  if (const char* m = json::detail::lex_number(p_, end_)) {
    return m == json::detail::kEof ? syntax_here("EOF while parsing a value") : syntax_here(m);
  }
  text = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
  return true;
}

bool Reader::read_literal(bool& value, bool& is_null) {
  // Any byte other than "t" or "f" selects "null", so the caller must have checked the first byte.
  const char* word = *p_ == 't' ? "true" : *p_ == 'f' ? "false" : "null";
  if (const char* m = json::detail::lex_literal(p_, end_, word)) {
    return m == json::detail::kEof ? syntax_here("EOF while parsing a value") : syntax_here(m);
  }
  value = word[0] == 't';
  is_null = word[0] == 'n';
  return true;
}

// White space before the key must already be skipped; white space after the colon is left to
// whoever reads the value.
bool Reader::read_key(std::string& key) {
  if (at_end()) return eof_in(true);
  if (*p_ != '"') return syntax_here("key must be a string");
  if (!read_string(key)) return false;
  skip_ws();
  if (at_end()) return eof_in(true);
  if (*p_ != ':') return syntax_here("expected `:`");
  ++p_;
  return true;
}

bool Reader::next_member(bool& more) {
  skip_ws();
  if (at_end()) return eof_in(true);
  if (*p_ == ',') {
    ++p_;
    skip_ws();
    // If the text ends after the comma, this still succeeds and `read_key` reports the end of the
    // text.
    if (!at_end() && *p_ == '}') return syntax_here("trailing comma");
    more = true;
    return true;
  }
  if (*p_ == '}') {
    ++p_;
    more = false;
    return true;
  }
  return syntax_here("expected `,` or `}`");
}

bool Reader::end_array_form() {
  skip_ws();
  if (at_end()) return eof_in(false);
  if (*p_ == ']') {
    ++p_;
    return true;
  }
  if (*p_ == ',') {
    ++p_;
    skip_ws();
    if (!at_end() && *p_ == ']') return syntax_here("trailing comma");
    // All members have been read by now, so whatever follows the comma is one element too many:
    // `[1,2,3]` for a record of two members fails at the 3, column 6.
    return syntax_here("trailing characters");
  }
  return syntax_here("trailing characters");
}

// Loops instead of recursing, so deep nesting costs one byte of `open` per container and no call
// stack. In `[1,{"a":2}]` the "[" is pushed, 1 completes, the comma leads back to the outer loop,
// "{" is pushed with its key read, and after 2 the inner loop closes both containers.
bool Reader::skip_value() {
  std::vector<unsigned char> open;  // '[' or '{' of each open container
  for (;;) {
    // A value is expected.
    skip_ws();
    if (at_end()) return open.empty() ? syntax_here("EOF while parsing a value") : eof_in(open.back() == '{');
    const unsigned char c = *p_;
    bool complete = true;
    if (c == '[' || c == '{') {
      ++p_;
      skip_ws();
      if (!at_end() && *p_ == (c == '[' ? ']' : '}')) {
        ++p_;
      } else {
        open.push_back(c);
        complete = false;
        // The key is consumed here, and again after each comma, so the outer loop can rely on
        // standing before a value.
        if (c == '{') {
          std::string ignored;
          if (!read_key(ignored)) return false;
        }
      }
    } else if (c == '"') {
      if (const char* m = json::detail::lex_string(p_, end_, nullptr)) return syntax_here(m);
    } else if (c == 't' || c == 'f' || c == 'n') {
      bool b = false, is_null = false;
      if (!read_literal(b, is_null)) return false;
    } else if (c == '-' || json::detail::is_digit(c)) {
      std::string_view ignored;
      if (!read_number(ignored)) return false;
    } else {
      return syntax_here("expected value");
    }
    if (!complete) continue;
    // The value is complete: close what it completes.
    for (;;) {
      if (open.empty()) return true;
      skip_ws();
      const bool object = open.back() == '{';
      if (at_end()) return eof_in(object);
      if (*p_ == ',') {
        ++p_;
        skip_ws();
        if (!at_end() && *p_ == (object ? '}' : ']')) return syntax_here("trailing comma");
        if (object) {
          std::string ignored;
          if (!read_key(ignored)) return false;
        }
        break;  // the next value
      }
      if (*p_ == (object ? '}' : ']')) {
        ++p_;
        open.pop_back();
        // The closed container is itself a complete value of its parent, so the same checks run
        // again one level up.
        continue;
      }
      return syntax_here(object ? "expected `,` or `}`" : "expected `,` or `]`");
    }
  }
}

// Tries signed, then unsigned, then floating point. 18446744073709551615 fits only the unsigned
// type; one more fits neither and is described as floating point.
std::string Reader::describe_number(std::string_view text) {
  if (is_integer_text(text)) {
    std::int64_t i = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), i);
    if (r.ec == std::errc{} && r.ptr == text.data() + text.size()) return "integer `" + std::to_string(i) + "`";
    std::uint64_t u = 0;
    r = std::from_chars(text.data(), text.data() + text.size(), u);
    if (r.ec == std::errc{} && r.ptr == text.data() + text.size()) return "integer `" + std::to_string(u) + "`";
  }
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  std::string out = "floating point `";
  write_double(d, out);
  out += '`';
  return out;
}

bool Reader::describe_value(std::string& found) {
  skip_ws();
  if (at_end()) return syntax_here("EOF while parsing a value");
  const unsigned char c = *p_;
  if (c == '"') {
    std::string s;
    if (!read_string(s)) return false;
    found = "string \"";
    append_escaped_for_error(found, s);
    found += '"';
    return true;
  }
  if (c == 't' || c == 'f' || c == 'n') {
    bool b = false, is_null = false;
    if (!read_literal(b, is_null)) return false;
    found = is_null ? "null" : b ? "boolean `true`" : "boolean `false`";
    return true;
  }
  if (c == '-' || json::detail::is_digit(c)) {
    std::string_view text;
    if (!read_number(text)) return false;
    found = describe_number(text);
    return true;
  }
  if (c == '[' || c == '{') {
    if (!skip_value()) return false;
    found = c == '[' ? "sequence" : "map";
    return true;
  }
  return syntax_here("expected value");
}

bool Reader::read_free_value(Value& out) {
  skip_ws();
  std::size_t offset = static_cast<std::size_t>(p_ - begin_);
  ParseOptions options;
  // Matches `enter`: a remaining budget of n allows n - 1 more open containers, so inside one open
  // record (127 left) a free value may nest 126 deep.
  options.max_depth = budget_ > 1 ? static_cast<std::size_t>(budget_ - 1) : 0;
  auto v = parse_prefix(text_, offset, options);
  if (!v) {
    // The cursor has to move to the parser's error offset first, because `syntax_here` takes its
    // position from it.
    p_ = begin_ + v.error().offset;
    return syntax_here(v.error().message);
  }
  p_ = begin_ + offset;
  out = std::move(*v);
  return true;
}

namespace detail {

// The value is read to its end before the mismatch is reported, so malformed JSON inside it wins
// and gives a syntax failure instead.
bool wrong_kind(Reader& r, std::string_view expected) {
  std::string found;
  if (!r.describe_value(found)) return false;
  std::string m = "invalid type: ";
  m += found;
  m += ", expected ";
  m += expected;
  return r.content_after(std::move(m));
}

// Gives sign and magnitude separately, so one function serves all integer widths and
// `read_integer` does the final conversion. The number is already consumed, so its failures
// describe `text` rather than read on.
bool read_integer_text(Reader& r, std::string_view text, bool is_signed, std::int64_t min, std::uint64_t max,
                       std::string_view expected, std::uint64_t& magnitude, bool& negative) {
  auto fail = [&](std::string_view what) {
    std::string m(what);
    m += Reader::describe_number(text);
    m += ", expected ";
    m += expected;
    return r.content_after(std::move(m));
  };
  if (!is_integer_text(text)) return fail("invalid type: ");
  negative = text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  std::uint64_t value = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (res.ec != std::errc{}) return fail("invalid type: ");  // beyond 64 bits: a float
  // "-0" counts as plain 0, which unsigned types accept too.
  if (negative && value == 0) negative = false;
  if (negative) {
    // Finds the size of `min` without negating it directly, which would overflow for the smallest
    // 64-bit value: for i8, -(-128 + 1) + 1 = 128. Unsigned types get 0, so every negative number
    // left is out of range.
    const std::uint64_t limit = is_signed ? static_cast<std::uint64_t>(-(min + 1)) + 1 : 0;
    if (value > limit) {
      // Below the signed 64-bit range `describe_number` calls the number floating point, so the
      // message speaks of a wrong type, not a wrong value.
      if (value > (std::uint64_t{1} << 63)) return fail("invalid type: ");
      return fail("invalid value: ");
    }
  } else if (value > max) {
    return fail("invalid value: ");
  }
  magnitude = value;
  return true;
}

}  // namespace detail

bool read_text(Reader& r, std::string& out) {
  r.skip_ws();
  if (!r.at_end() && r.peek() == '"') {
    // The member may hold its default ("viewer"); the text replaces it.
    out.clear();
    return r.read_string(out);
  }
  return detail::wrong_kind(r, StringCodec::expecting);
}

bool read_bool(Reader& r, bool& out) {
  r.skip_ws();
  if (!r.at_end() && (r.peek() == 't' || r.peek() == 'f')) {
    bool is_null = false;
    return r.read_literal(out, is_null);
  }
  return detail::wrong_kind(r, BoolCodec::expecting);
}

bool read_double(Reader& r, double& out) {
  r.skip_ws();
  if (r.at_end() || !(r.peek() == '-' || json::detail::is_digit(r.peek()))) {
    return detail::wrong_kind(r, DoubleCodec::expecting);
  }
  std::string_view text;
  if (!r.read_number(text)) return false;
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  // `from_chars` reports too large and too small alike and leaves `out` unchanged, so the
  // exponent's sign decides: `1e-400` becomes 0.0, `1e400` fails.
  if (res.ec == std::errc::result_out_of_range) {
    // Far below the smallest double: zero; beyond the largest: out of range.
    bool tiny = false;
    for (std::size_t i = text.find_first_of("eE"); i != std::string_view::npos && i + 1 < text.size();) {
      tiny = text[i + 1] == '-';
      break;
    }
    if (!tiny) return r.syntax_here("number out of range");
    out = 0.0;
  }
  return true;
}

// `read_body` calls this last; anything but white space after the record fails the reading, even
// though the record itself was read.
bool finish(Reader& r) {
  r.skip_ws();
  if (!r.at_end()) return r.syntax_here("trailing characters");
  return true;
}

}  // namespace radu::json::body
