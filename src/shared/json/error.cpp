/*
 * Builds the message texts of JSON reading errors and pairs each with its kind. Type and value
 * errors go through the description of the value found, which escapes string content so that
 * control characters and broken bytes show up visibly. The other factories join fixed wording with
 * a name, a list of names or a length. The append functions add to the caller's string without
 * clearing it, which lets a message be put together in one buffer.
 */
#include "shared/json/error.hpp"

#include <charconv>

namespace radu::json {

namespace {

void append_hex_escape(std::string& out, const char* prefix, std::uint32_t value) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
  out += prefix;
  out += '{';
  out.append(buf, res.ptr);
  out += '}';
}

// Decodes the UTF-8 sequence at s[i]; returns its length and the code point, or 0.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) noexcept {
  // Reads without a bound check, so `i` must be below the size; later bytes are read only after
  // `cont` has confirmed them.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  std::size_t left = s.size() - i;
  unsigned char c = b(0);
  auto cont = [&](std::size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    // Joins the payload bits of lead and continuation byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    // The second-byte limits here and in the four-byte case refuse overlong forms, surrogates and
    // code points above U+10FFFF.
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    if (c == 0xED && b(1) > 0x9F) return 0;
    cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    cp = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    return 4;
  }
  return 0;
}

}  // namespace

void append_escaped_for_error(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            append_hex_escape(out, "\\u", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t n = decode_utf8(s, i, cp);
    if (n == 0) {
      // Advances by one byte only, so decoding can pick up again at the next byte. A truncated E2
      // 82 at the end comes out as \x{e2}\x{82}.
      append_hex_escape(out, "\\x", c);
      ++i;
      continue;
    }
    if (cp >= 0x80 && cp <= 0x9F) {
      append_hex_escape(out, "\\u", cp);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
}

// Only booleans and strings show their content; numbers, arrays and objects are named by kind
// alone, which keeps their messages short whatever their size.
void append_description(std::string& out, const Value& found) {
  switch (found.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Boolean: out += found.as_bool() ? "boolean `true`" : "boolean `false`"; break;
    case Kind::Number: out += "number"; break;
    case Kind::String:
      out += "string \"";
      append_escaped_for_error(out, found.as_string());
      out += '"';
      break;
    case Kind::Array: out += "sequence"; break;
    case Kind::Object: out += "map"; break;
  }
}

std::string describe(const Value& found) {
  std::string out;
  append_description(out, found);
  return out;
}

// Names go in unescaped and in the order given. Two are joined by "or", while three or more become
// a comma list after "one of".
std::string expected_names(std::span<const std::string_view> names) {
  std::string out;
  auto quoted = [&](std::string_view n) {
    out += '`';
    out += n;
    out += '`';
  };
  switch (names.size()) {
    case 0: out = "no variants"; break;
    case 1: quoted(names[0]); break;
    case 2:
      quoted(names[0]);
      out += " or ";
      quoted(names[1]);
      break;
    default:
      out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        quoted(names[i]);
      }
  }
  return out;
}

Error Error::invalid_type(const Value& found, std::string_view expected) {
  std::string m = "invalid type: ";
  append_description(m, found);
  m += ", expected ";
  m += expected;
  return Error(std::move(m), ErrorKind::wrong_type);
}

// Passes no kind, so the constructor's default `not_allowed` applies; the JSON type was right but
// the content was not.
Error Error::invalid_value(const Value& found, std::string_view expected) {
  std::string m = "invalid value: ";
  append_description(m, found);
  m += ", expected ";
  m += expected;
  return Error(std::move(m));
}

Error Error::missing_field(std::string_view name) {
  std::string m = "missing field `";
  m += name;
  m += '`';
  return Error(std::move(m), ErrorKind::occurrence);
}

// Shares the `occurrence` kind with a missing field, so callers that need to tell the two apart
// have only the text.
Error Error::duplicate_field(std::string_view name) {
  std::string m = "duplicate field `";
  m += name;
  m += '`';
  return Error(std::move(m), ErrorKind::occurrence);
}

Error Error::unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string m = "unknown variant `";
  m += text;
  m += "`, expected ";
  m += expected_names(names);
  return Error(std::move(m));
}

Error Error::invalid_number() { return Error("invalid number"); }

// The length is written in decimal, so 3 gives "invalid length 3, expected " and then the
// expectation.
Error Error::invalid_length(std::size_t length, std::string_view expected) {
  std::string m = "invalid length ";
  m += std::to_string(length);
  m += ", expected ";
  m += expected;
  return Error(std::move(m), ErrorKind::occurrence);
}

}  // namespace radu::json
