#include "domain/events/json_codecs.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace radu::domain::events {

namespace {

// The place of the decimal point, counted from the first significant digit, beyond which
// (or before which by more than 5 places) a float is written with an exponent.
constexpr int kMaxPlainExponent = 16;
constexpr int kMinPlainExponent = -5;

void append_exponent(int e, std::string& out) {
  out.push_back('e');
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, e);
  out.append(buf, res.ptr);
}

}  // namespace

void write_f64(double v, std::string& out) {
  if (!std::isfinite(v)) {
    out.append("null", 4);
    return;
  }
  if (std::signbit(v)) out.push_back('-');
  v = std::fabs(v);
  if (v == 0.0) {
    out.append("0.0", 3);
    return;
  }

  // The shortest round-trip digits, from the scientific form "d.ddde±xx".
  char sci[32];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  std::string_view text(sci, static_cast<std::size_t>(res.ptr - sci));
  const std::size_t e_pos = text.find('e');
  std::string digits;
  digits.reserve(17);
  for (char c : text.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int sci_exp = 0;
  std::string_view exp_text = text.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), sci_exp);

  const int n = static_cast<int>(digits.size());
  const int point = sci_exp + 1;  // digits before the decimal point
  if (n <= point && point <= kMaxPlainExponent) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - n), '0');
    out.append(".0", 2);
  } else if (0 < point && point <= kMaxPlainExponent) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  } else if (kMinPlainExponent < point && point <= 0) {
    out.append("0.", 2);
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    append_exponent(point - 1, out);
  }
}

json::Status F64Codec::read(json::Value&& in, double& out) {
  const json::Number* n = in.if_number();
  if (n == nullptr) return std::unexpected(json::Error::invalid_type(in, expecting));
  std::string_view t = n->text();
  auto res = std::from_chars(t.data(), t.data() + t.size(), out);
  if (res.ec != std::errc{} || res.ptr != t.data() + t.size()) {
    return std::unexpected(json::Error::invalid_number());
  }
  return {};
}

json::Value F64Codec::to_value(double v, json::Order) {
  if (!std::isfinite(v)) return json::Value();
  std::string text;
  write_f64(v, text);
  return json::Value(json::Number::from_text_unchecked(std::move(text)));
}

}  // namespace radu::domain::events
