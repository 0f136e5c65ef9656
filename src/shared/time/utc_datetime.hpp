// One UTC instant type with nanosecond precision, its readers and writers.
//
// UtcDateTime is seconds since 1970-01-01T00:00:00Z (proleptic Gregorian calendar,
// leap seconds not counted) plus nanoseconds within the second. A leap second read
// from text (second 60) is kept as second 59 with nanoseconds of 1'000'000'000 or
// more, and written back as second 60. Years from -262143 to 262142 are representable
// (the range of the readers); the instant arithmetic itself is not range-checked.
//
// This header is all that a record needs to hold a date-time; datetime.hpp includes
// it together with the readers (parse.hpp), writers (format.hpp) and clock (clock.hpp).
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>

namespace radu::time {

// Calendar fields of an instant in UTC.
struct CivilDateTime {
  std::int64_t year = 1970;      // wide enough for any instant of the type
  std::uint8_t month = 1;        // 1..12
  std::uint8_t day = 1;          // 1..31
  std::uint8_t hour = 0;         // 0..23
  std::uint8_t minute = 0;       // 0..59
  std::uint8_t second = 0;       // 0..60 (60 only for a leap second)
  std::uint32_t nanosecond = 0;  // 0..999'999'999
  friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

class UtcDateTime {
 public:
  static constexpr std::int32_t kMinYear = -262143;
  static constexpr std::int32_t kMaxYear = 262142;

  // 1970-01-01T00:00:00Z.
  constexpr UtcDateTime() noexcept = default;

  // From Unix seconds and nanoseconds within the second (0..1'999'999'999, values of
  // 1'000'000'000 or more only for a leap second, as the readers make them).
  static constexpr UtcDateTime from_unix(std::int64_t seconds, std::uint32_t nanos = 0) noexcept {
    UtcDateTime t;
    t.seconds_ = seconds;
    t.nanos_ = nanos;
    return t;
  }
  static constexpr UtcDateTime from_unix_millis(std::int64_t millis) noexcept {
    std::int64_t s = millis / 1000, r = millis % 1000;
    if (r < 0) {
      r += 1000;
      --s;
    }
    return from_unix(s, static_cast<std::uint32_t>(r) * 1'000'000u);
  }
  static constexpr UtcDateTime from_unix_nanos(std::int64_t nanos) noexcept {
    std::int64_t s = nanos / 1'000'000'000, r = nanos % 1'000'000'000;
    if (r < 0) {
      r += 1'000'000'000;
      --s;
    }
    return from_unix(s, static_cast<std::uint32_t>(r));
  }
  // From calendar fields; nullopt when the date does not exist, the year is outside
  // kMinYear..kMaxYear or a field is out of range (second 60 is accepted as a leap
  // second).
  static std::optional<UtcDateTime> from_civil(const CivilDateTime& civil) noexcept;
  static std::optional<UtcDateTime> from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour = 0,
                                               unsigned minute = 0, unsigned second = 0,
                                               std::uint32_t nanosecond = 0) noexcept;
  // From a system_clock time point (any duration; sub-nanosecond parts truncated).
  template <class Duration>
  static constexpr UtcDateTime from_sys(std::chrono::sys_time<Duration> tp) noexcept {
    return from_unix_nanos(std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count());
  }

  [[nodiscard]] constexpr std::int64_t unix_seconds() const noexcept { return seconds_; }
  // Nanoseconds within the second, 1'000'000'000 or more during a leap second.
  [[nodiscard]] constexpr std::uint32_t subsec_nanos() const noexcept { return nanos_; }
  [[nodiscard]] constexpr bool is_leap_second() const noexcept { return nanos_ >= 1'000'000'000u; }
  // Milliseconds / nanoseconds since the epoch (a leap second counts as its second 59).
  [[nodiscard]] constexpr std::int64_t unix_millis() const noexcept {
    return seconds_ * 1000 + static_cast<std::int64_t>(nanos_ / 1'000'000u);
  }
  [[nodiscard]] constexpr std::int64_t unix_nanos() const noexcept {
    return seconds_ * 1'000'000'000 + static_cast<std::int64_t>(nanos_);
  }
  [[nodiscard]] constexpr std::chrono::sys_time<std::chrono::nanoseconds> to_sys() const noexcept {
    return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(unix_nanos()));
  }
  [[nodiscard]] CivilDateTime civil() const noexcept;

  // Shifted by a duration (a leap second first becomes the start of the next second).
  [[nodiscard]] constexpr UtcDateTime plus(std::chrono::nanoseconds d) const noexcept {
    return from_unix_nanos(unix_nanos() + d.count());
  }
  friend constexpr UtcDateTime operator+(UtcDateTime t, std::chrono::nanoseconds d) noexcept { return t.plus(d); }
  friend constexpr UtcDateTime operator-(UtcDateTime t, std::chrono::nanoseconds d) noexcept { return t.plus(-d); }
  // Signed time from b to a, counting a leap second's nanoseconds as written.
  friend constexpr std::chrono::nanoseconds operator-(UtcDateTime a, UtcDateTime b) noexcept {
    return std::chrono::nanoseconds((a.seconds_ - b.seconds_) * 1'000'000'000 +
                                    (static_cast<std::int64_t>(a.nanos_) - static_cast<std::int64_t>(b.nanos_)));
  }
  // Whole seconds from `earlier` to this instant, truncated toward zero.
  [[nodiscard]] constexpr std::int64_t whole_seconds_since(UtcDateTime earlier) const noexcept {
    return std::chrono::duration_cast<std::chrono::seconds>(*this - earlier).count();
  }

  friend constexpr bool operator==(const UtcDateTime&, const UtcDateTime&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const UtcDateTime&, const UtcDateTime&) noexcept = default;

 private:
  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

}  // namespace radu::time
