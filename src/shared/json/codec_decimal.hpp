// The codec of exact decimals.
//
// Read: a JSON number at the exact value and scale of its text ("16.0" is 16.0,
// "1e3" is 1000, "1.5E-6" is 0.0000015); a JSON string holding a decimal, plain or in
// scientific notation, the same way. A string that holds no decimal fails with the
// invalid-value error (found: the string). A number text the decimal cannot hold
// exactly (more than 28 fraction digits, a mantissa beyond 96 bits) fails with the
// decimal module's own message.
// Any other kind fails with the invalid-type error. Both expect
// "a Decimal type representing a fixed-point number".
// Written: a number whose text is the decimal's plain text (scale kept, no exponent).
#pragma once

#include <string>

#include "shared/decimal/decimal.hpp"
#include "shared/json/codec.hpp"

namespace radu::json {

struct DecimalCodec {
  using value_type = decimal::Decimal;
  static constexpr std::string_view expecting = "a Decimal type representing a fixed-point number";

  static Status read(Value&& in, decimal::Decimal& out) {
    if (const Number* n = in.if_number()) {
      auto d = decimal::Decimal::parse(n->text());
      if (!d) return std::unexpected(Error::custom(decimal::message(d.error())));
      out = *d;
      return {};
    }
    if (const std::string* s = in.if_string()) {
      auto d = decimal::Decimal::parse(*s);
      if (!d) return std::unexpected(Error::invalid_value(in, expecting));
      out = *d;
      return {};
    }
    return std::unexpected(Error::invalid_type(in, expecting));
  }
  static Value to_value(const decimal::Decimal& v, Order) { return Value(Number::from_text_unchecked(v.to_string())); }
  static void write(const decimal::Decimal& v, std::string& out, Order) {
    char buf[decimal::Decimal::kMaxTextLength];
    out.append(buf, v.write_to(buf));
  }
};

template <>
struct Codec<decimal::Decimal> : DecimalCodec {};

}  // namespace radu::json
