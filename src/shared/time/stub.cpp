/*
 * Gives the display text of a DateTimeError and the process-wide clock. The calendar conversions,
 * text readers and writers ignore their arguments and return constants: nullopt, default fields,
 * DateTimeError::Invalid, zero length or an empty string. The clock functions read real time:
 * now() takes the wall clock, monotonic() the steady clock, and system_clock() hands out one
 * shared instance.
 */
#include "shared/time/datetime.hpp"

namespace radu::time {

std::string_view message(DateTimeError error) noexcept {
  switch (error) {
    case DateTimeError::OutOfRange: return "input is out of range";
    case DateTimeError::Impossible: return "no possible date and time matching input";
    case DateTimeError::NotEnough: return "input is not enough for unique date and time";
    case DateTimeError::Invalid: return "input contains invalid characters";
    case DateTimeError::TooShort: return "premature end of input";
    case DateTimeError::TooLong: return "trailing input";
    case DateTimeError::BadFormat: return "bad or unsupported format string";
  }
  // Reached only by a value that is none of the cases above; with no default label, a compiler can
  // warn when a new enumerator lacks a case.
  return "bad or unsupported format string";
}

// Stubs: filled in by the next commit.
std::optional<UtcDateTime> UtcDateTime::from_civil(const CivilDateTime&) noexcept { return std::nullopt; }
std::optional<UtcDateTime> UtcDateTime::from_civil(std::int32_t, unsigned, unsigned, unsigned, unsigned, unsigned, std::uint32_t) noexcept { return std::nullopt; }
CivilDateTime UtcDateTime::civil() const noexcept { return {}; }
std::expected<UtcDateTime, DateTimeError> parse_ocpp16(std::string_view) noexcept { return std::unexpected(DateTimeError::Invalid); }
std::expected<UtcDateTime, DateTimeError> parse_ocpp201(std::string_view) noexcept { return std::unexpected(DateTimeError::Invalid); }
std::expected<UtcDateTime, DateTimeError> parse_db(std::string_view) noexcept { return std::unexpected(DateTimeError::Invalid); }
std::size_t write_rfc3339(UtcDateTime, SecondsFormat, Offset, char*) noexcept { return 0; }
std::string format_rfc3339(UtcDateTime, SecondsFormat, Offset) { return {}; }
UtcDateTime SystemClock::now() const noexcept { return UtcDateTime::from_sys(std::chrono::system_clock::now()); }
// Only differences between two readings mean anything, since the steady clock's epoch is
// unspecified.
std::chrono::nanoseconds SystemClock::monotonic() const noexcept { return std::chrono::steady_clock::now().time_since_epoch(); }
const Clock& system_clock() noexcept { static const SystemClock clock; return clock; }

}  // namespace radu::time
