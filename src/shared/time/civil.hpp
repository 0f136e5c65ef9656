// Internal: proleptic Gregorian day arithmetic (H. Hinnant's algorithms), shared by
// the instant type, the readers and the writers. Not part of the public interface.
#pragma once

#include <cstdint>

namespace radu::time::detail {

inline constexpr std::int64_t kSecondsPerDay = 86'400;

[[nodiscard]] constexpr bool is_leap_year(std::int64_t y) noexcept {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

[[nodiscard]] constexpr unsigned days_in_month(std::int64_t y, unsigned m) noexcept {
  constexpr unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29u : kDays[m - 1];
}

// Days since 1970-01-01 of a valid date.
[[nodiscard]] constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

struct Ymd {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

[[nodiscard]] constexpr Ymd civil_from_days(std::int64_t z) noexcept {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2 ? 1 : 0), m, d};
}

// Floor division of seconds into days and seconds of the day.
constexpr void split_seconds(std::int64_t secs, std::int64_t& days, std::int64_t& sod) noexcept {
  days = secs / kSecondsPerDay;
  sod = secs % kSecondsPerDay;
  if (sod < 0) {
    sod += kSecondsPerDay;
    --days;
  }
}

// The representable range of instants: -262143-01-01T00:00:00 to
// 262142-12-31T23:59:59 (plus nanoseconds).
inline constexpr std::int64_t kMinUnixSeconds = days_from_civil(-262'143, 1, 1) * kSecondsPerDay;
inline constexpr std::int64_t kMaxUnixSeconds = days_from_civil(262'142, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;

}  // namespace radu::time::detail
