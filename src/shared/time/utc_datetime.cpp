/*
 * Converts between calendar fields and the seconds-plus-nanoseconds form of an instant, and reads
 * the system clocks. from_civil folds second 60 into the nanoseconds and civil unfolds it, so a
 * leap second survives the round trip.
 */
#include "shared/time/utc_datetime.hpp"

#include "shared/time/civil.hpp"
#include "shared/time/clock.hpp"

namespace radu::time {

std::optional<UtcDateTime> UtcDateTime::from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour,
                                                   unsigned minute, unsigned second,
                                                   std::uint32_t nanosecond) noexcept {
  // The month is checked before days_in_month is called with it; the short-circuit order matters.
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > detail::days_in_month(year, month) || hour > 23 || minute > 59 || second > 60 ||
      nanosecond > 999'999'999u) {
    return std::nullopt;
  }
  std::uint32_t nanos = nanosecond;
  // 23:59:60.5 becomes second 59 with 1'500'000'000 nanoseconds. The largest result,
  // 1'999'999'999, still fits 32 bits.
  if (second == 60) {
    second = 59;
    nanos += 1'000'000'000u;
  }
  const std::int64_t secs = detail::days_from_civil(year, month, day) * detail::kSecondsPerDay +
                            static_cast<std::int64_t>(hour * 3600 + minute * 60 + second);
  return from_unix(secs, nanos);
}

std::optional<UtcDateTime> UtcDateTime::from_civil(const CivilDateTime& c) noexcept {
  return from_civil(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond);
}

CivilDateTime UtcDateTime::civil() const noexcept {
  std::int64_t days = 0;
  std::int64_t sod = 0;
  // The divisions below need sod within 0..86'399, also before 1970; sod 3661 gives 01:01:01.
  detail::split_seconds(seconds_, days, sod);
  const detail::Ymd ymd = detail::civil_from_days(days);
  CivilDateTime c;
  c.year = ymd.year;
  c.month = static_cast<std::uint8_t>(ymd.month);
  c.day = static_cast<std::uint8_t>(ymd.day);
  c.hour = static_cast<std::uint8_t>(sod / 3600);
  c.minute = static_cast<std::uint8_t>(sod / 60 % 60);
  c.second = static_cast<std::uint8_t>(sod % 60);
  c.nanosecond = nanos_;
  // Undoes the folding: second 59 with 1'500'000'000 nanoseconds becomes second 60 and
  // 500'000'000.
  if (nanos_ >= 1'000'000'000u) {
    c.second = static_cast<std::uint8_t>(c.second + nanos_ / 1'000'000'000u);
    c.nanosecond = nanos_ % 1'000'000'000u;
  }
  return c;
}

UtcDateTime SystemClock::now() const noexcept { return UtcDateTime::from_sys(std::chrono::system_clock::now()); }

std::chrono::nanoseconds SystemClock::monotonic() const noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

const Clock& system_clock() noexcept {
  // Built once on first use, even with concurrent callers, so the returned reference stays valid
  // between calls.
  static const SystemClock clock;
  return clock;
}

}  // namespace radu::time
