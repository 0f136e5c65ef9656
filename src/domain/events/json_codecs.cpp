/*
 * Reads and writes doubles as JSON numbers; both output paths share write_f64, so their number
 * texts agree.
 */
#include "domain/events/json_codecs.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "shared/json/write.hpp"

namespace radu::domain::events {

void write_f64(double v, std::string& out) { json::write_double(v, out); }

json::Status F64Codec::read(json::Value&& in, double& out) {
  const json::Number* n = in.if_number();
  if (n == nullptr) return std::unexpected(json::Error::invalid_type(in, expecting));
  std::string_view t = n->text();
  auto res = std::from_chars(t.data(), t.data() + t.size(), out);
  // The whole token must convert: an out-of-range number such as 1e999 sets `ec` and is refused.
  if (res.ec != std::errc{} || res.ptr != t.data() + t.size()) {
    return std::unexpected(json::Error::invalid_number());
  }
  return {};
}

json::Value F64Codec::to_value(double v, json::Order) {
  // JSON has no number for NaN or infinity, hence the null.
  if (!std::isfinite(v)) return json::Value();
  std::string text;
  write_f64(v, text);
  return json::Value(json::Number::from_text_unchecked(std::move(text)));
}

}  // namespace radu::domain::events
