// Writers of date-time texts. Every form is RFC 3339 in UTC: four-digit year (a year
// outside 0..9999 with its sign, zero-padded to at least four digits), "-MM-DD",
// "T", "hh:mm:ss", a fraction by the SecondsFormat, then "Z" or "+00:00". A leap
// second is written as second 60.
//
// The `write_*` functions write into a caller buffer of at least kMaxDateTimeText
// bytes and return the length; they never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/time/utc_datetime.hpp"

namespace radu::time {

// Room for the longest written text: a signed year of up to 13 characters (any
// 64-bit seconds value), 25 date/time/fraction characters and "+00:00".
inline constexpr std::size_t kMaxDateTimeText = 48;

enum class SecondsFormat : std::uint8_t {
  Secs,    // no fraction
  Millis,  // always ".mmm" (truncated)
  Micros,  // always ".uuuuuu"
  Nanos,   // always ".nnnnnnnnn"
  AutoSi,  // none for zero nanoseconds, else 3, 6 or 9 digits, the fewest that are exact
};

enum class Offset : std::uint8_t { Z, PlusZero };  // "Z" or "+00:00"

std::size_t write_rfc3339(UtcDateTime t, SecondsFormat seconds, Offset offset, char* out) noexcept;
[[nodiscard]] std::string format_rfc3339(UtcDateTime t, SecondsFormat seconds, Offset offset);

// OCPP 1.6 form: AutoSi fraction, "Z". 2024-05-01T10:00:00Z,
// 2024-05-01T10:00:00.120Z, 2024-05-01T10:00:00.000001500Z.
inline std::size_t write_ocpp16(UtcDateTime t, char* out) noexcept {
  return write_rfc3339(t, SecondsFormat::AutoSi, Offset::Z, out);
}
[[nodiscard]] inline std::string format_ocpp16(UtcDateTime t) {
  return format_rfc3339(t, SecondsFormat::AutoSi, Offset::Z);
}

// OCPP 2.0.1 form: always three fraction digits (truncated), "Z".
// 2024-05-01T10:00:00.000Z.
inline std::size_t write_ocpp201(UtcDateTime t, char* out) noexcept {
  return write_rfc3339(t, SecondsFormat::Millis, Offset::Z, out);
}
[[nodiscard]] inline std::string format_ocpp201(UtcDateTime t) {
  return format_rfc3339(t, SecondsFormat::Millis, Offset::Z);
}

// Database form and REST "+00:00" texts: AutoSi fraction, "+00:00".
// 2024-03-01T10:00:00+00:00, 2024-03-01T10:00:00.250+00:00.
inline std::size_t write_db(UtcDateTime t, char* out) noexcept {
  return write_rfc3339(t, SecondsFormat::AutoSi, Offset::PlusZero, out);
}
[[nodiscard]] inline std::string format_db(UtcDateTime t) {
  return format_rfc3339(t, SecondsFormat::AutoSi, Offset::PlusZero);
}

}  // namespace radu::time
