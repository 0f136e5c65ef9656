/*
 * Supplies the default clock and the text forms of optional values for log lines.
 */
#include "infrastructure/database/repositories/common.hpp"

#include <charconv>
#include <cmath>

namespace radu::db {

ClockPtr clock_or_system(ClockPtr clock) {
  if (clock) return clock;
  // The deleter does nothing because the system clock is not owned by this pointer and must
  // outlive it.
  return ClockPtr(&time::system_clock(), [](const time::Clock*) {});
}

std::string debug_opt(const std::optional<std::int32_t>& v) {
  return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
}

std::string debug_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string out(buf, ec == std::errc() ? end : buf);
  // The shortest form of 7200 is "7200", which gets ".0"; "1e+30" already has an exponent and
  // stays as it is.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string debug_opt(const std::optional<double>& v) {
  return v ? "Some(" + debug_float(*v) + ")" : std::string("None");
}

std::string debug_opt(const std::optional<std::string>& v) {
  if (!v) return "None";
  std::string out = "Some(\"";
  for (char ch : *v) {
    // Quotes and backslashes are escaped, so a"b gives Some("a\"b").
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\")";
}

}  // namespace radu::db
