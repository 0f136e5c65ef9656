/*
 * Turns a JSON value into compact text by appending to a caller's string, leaving what it already
 * holds in place. Containers are walked with an explicit stack; leaf values go to write_scalar,
 * and both string values and member names go through write_string. write_double stands apart from
 * that walk: it formats a raw double directly, while numbers inside a value are copied as stored
 * text.
 */
#include "shared/json/write.hpp"

#include <charconv>
#include <cmath>

#include <vector>

#include "shared/encoding/encoding.hpp"
#include "shared/encoding/utf8.hpp"

namespace radu::json {

namespace {

// false: written as is; true: needs an escape, or (from 0x80 on) a check that it begins
// a well-formed UTF-8 sequence.
struct EscapeTable {
  bool escape[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) escape[c] = true;
    for (int c = 0x80; c < 0x100; ++c) escape[c] = true;
    escape[static_cast<unsigned char>('"')] = true;
    escape[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr EscapeTable kEscape{};

void write_scalar(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null: out.append("null", 4); break;
    case Kind::Boolean:
      if (v.as_bool()) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      break;
    case Kind::Number: out.append(v.as_number().text()); break;
    case Kind::String: write_string(v.as_string(), out); break;
    // Arrays and objects add nothing here; write opens and closes them itself.
    default: break;
  }
}

}  // namespace

void write_string(std::string_view text, std::string& out) {
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  // run marks the first byte not yet copied. Plain bytes and whole UTF-8 sequences only advance p,
  // so they go out in one append when an escape, a bad byte or the end is reached.
  const char* run = p;
  while (p != end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!kEscape.escape[c]) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const auto at = static_cast<std::size_t>(p - text.data());
      if (const std::size_t n = encoding::utf8_sequence_length(text, at); n > 0) {
        p += n;
        continue;
      }
      // Not UTF-8 (a raw byte from a request target, a header): what is written is
      // always valid JSON text, so the byte becomes U+FFFD.
      out.append(run, static_cast<std::size_t>(p - run));
      out.append(encoding::kReplacementCharacter);
      // Only one byte is dropped, so the next one is examined afresh and may itself begin a valid
      // sequence.
      run = ++p;
      continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    switch (c) {
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      case '\b': out.append("\\b", 2); break;
      case '\t': out.append("\\t", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\f': out.append("\\f", 2); break;
      case '\r': out.append("\\r", 2); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', encoding::hex_digit(c >> 4), encoding::hex_digit(c)};
        out.append(esc, 6);
      }
    }
    ++p;
    run = p;
  }
  out.append(run, static_cast<std::size_t>(p - run));
  out.push_back('"');
}

void write(const Value& value, std::string& out) {
  if (!value.is_array() && !value.is_object()) {
    write_scalar(value, out);
    return;
  }
  // Explicit stack of open containers and the position inside each.
  struct Frame {
    // Points into the value being written, which must stay unchanged until the walk ends.
    const Value* container;
    std::size_t index;
  };
  std::vector<Frame> stack;
  stack.reserve(8);
  stack.push_back({&value, 0});
  out.push_back(value.is_array() ? '[' : '{');
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value* next = nullptr;
    if (f.container->is_array()) {
      const Array& a = f.container->as_array();
      if (f.index == a.size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (f.index > 0) out.push_back(',');
      // The index moves on before the child is opened, so when its frame is popped the parent
      // resumes at the following element. For [[1],2] the outer index is already 1 while the inner
      // array is written.
      next = &a[f.index++];
    } else {
      const auto& members = f.container->as_object().members();
      if (f.index == members.size()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      if (f.index > 0) out.push_back(',');
      const Member& m = members[f.index++];
      write_string(m.key, out);
      out.push_back(':');
      next = &m.value;
    }
    if (next->is_array()) {
      out.push_back('[');
      stack.push_back({next, 0});  // f may dangle from here on; not used again
    } else if (next->is_object()) {
      out.push_back('{');
      stack.push_back({next, 0});
    } else {
      write_scalar(*next, out);
    }
  }
}

std::string to_string(const Value& value) {
  std::string out;
  write(value, out);
  return out;
}

void write_double(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out.append("null", 4);
    return;
  }
  // The shortest round-trip digits and decimal exponent, from the scientific form.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  digits.push_back(sci[0]);
  // 12.5 arrives as 1.25e+01: e_pos is 4, so "25" is added to "1" and digits becomes "125". For a
  // single digit such as 5e+00 e_pos is 1 and there is nothing to add.
  if (e_pos > 1) digits.append(sci.substr(2, e_pos - 2));  // after "d."
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus sign, so a plus is stepped over first.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  if (negative) out.push_back('-');
  const double magnitude = std::fabs(value);
  // Zero is below the lower bound, so it needs its own test to get the plain form.
  if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    // Plain form: the point sits after digit number exponent + 1.
    const int point = exponent + 1;
    const int n = static_cast<int>(digits.size());
    if (point <= 0) {
      // 0.00012 has digits "12" and exponent -4, so point is -3 and three zeros follow "0.".
      out.append("0.");
      out.append(static_cast<std::size_t>(-point), '0');
      out.append(digits);
    } else if (point >= n) {
      // 1200 has digits "12" and point 4, so two zeros fill the gap before ".0".
      out.append(digits);
      out.append(static_cast<std::size_t>(point - n), '0');
      out.append(".0");
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
  }
  out.push_back('e');
  out.append(std::to_string(exponent));
}

}  // namespace radu::json
