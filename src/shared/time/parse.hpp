// Readers of date-time texts. Each returns the UTC instant (the offset in the text is
// applied and dropped; fraction digits beyond the ninth are ignored) or the
// DateTimeError whose `message` is the exact text the OCPP readers report.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "shared/time/utc_datetime.hpp"

namespace radu::time {

enum class DateTimeError : std::uint8_t {
  OutOfRange,  // "input is out of range"
  Impossible,  // "no possible date and time matching input"
  NotEnough,   // "input is not enough for unique date and time"
  Invalid,     // "input contains invalid characters"
  TooShort,    // "premature end of input"
  TooLong,     // "trailing input"
  BadFormat,   // "bad or unsupported format string"
};

[[nodiscard]] std::string_view message(DateTimeError error) noexcept;

// OCPP 1.6 date-time rule (relaxed RFC 3339): one to four year digits or a
// signed year of any length, one- or two-digit fields, optional whitespace before the
// numbers and separators and before the offset, "T"/"t"/" " between date and time,
// offset "Z"/"z"/"UTC" (any case) or a sign (+, -, U+2212) with hh and mm separated by
// ":" and/or whitespace or nothing; whitespace after the offset is ignored.
[[nodiscard]] std::expected<UtcDateTime, DateTimeError> parse_ocpp16(std::string_view text) noexcept;

// OCPP 2.0.1 date-time rule (strict RFC 3339): exactly
// YYYY-MM-DD("T"|"t"|" ")hh:mm:ss[.f+](("Z"|"z")|(+|-|U+2212)hh:mm), nothing after it.
// Texts shorter than 19 bytes fail with TooShort.
[[nodiscard]] std::expected<UtcDateTime, DateTimeError> parse_ocpp201(std::string_view text) noexcept;

// RFC 3339 text as the REST API and the other readers of the system take it: the same
// strict rule.
[[nodiscard]] inline std::expected<UtcDateTime, DateTimeError> parse_rfc3339(std::string_view text) noexcept {
  return parse_ocpp201(text);
}

// Database date-time text: strict RFC 3339, or one of
//   "%F %T%.f" "%F %R" "%F %RZ" "%F %R%:z" "%F %T%.fZ" "%F %T%.f%:z"
//   "%FT%R" "%FT%RZ" "%FT%R%:z" "%FT%T%.f" "%FT%T%.fZ" "%FT%T%.f%:z"
// (%F = YYYY-MM-DD, %T = hh:mm:ss, %R = hh:mm, %.f = optional "." and fraction digits,
// %:z = +hh:mm, a form without offset is UTC). The error is that of the last form tried.
[[nodiscard]] std::expected<UtcDateTime, DateTimeError> parse_db(std::string_view text) noexcept;

}  // namespace radu::time
