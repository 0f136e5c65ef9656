/*
 * Turns a UTC instant into RFC 3339 text, writing left to right into a caller's buffer. Each digit
 * helper returns the position just past what it wrote, so the next piece continues there and the
 * final pointer minus the start is the length. The string-returning form wraps the same writer
 * around a stack buffer.
 */
#include "shared/time/format.hpp"

#include "shared/time/civil.hpp"

namespace radu::time {
namespace {

// Needs v below 100; a larger value would make the first character a non-digit.
inline char* put2(char* p, unsigned v) noexcept {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// Exactly `width` digits of v (v < 10^width).
inline char* put_fixed(char* p, std::uint32_t v, int width) noexcept {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}

// Year as in RFC 3339 writers: four digits for 0..9999, else its sign and at least
// four digits.
inline char* put_year(char* p, std::int64_t year) noexcept {
  if (year >= 0 && year <= 9999) return put_fixed(p, static_cast<std::uint32_t>(year), 4);
  *p++ = year < 0 ? '-' : '+';
  // Negating in unsigned arithmetic keeps the most negative 64-bit value from overflowing.
  std::uint64_t v = year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  char tmp[20];
  int n = 0;
  while (v != 0) {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  // The digits in tmp are in reverse order, so padding goes out first: -44 becomes "-0044".
  for (int i = n; i < 4; ++i) *p++ = '0';
  while (n > 0) *p++ = tmp[--n];
  return p;
}

}  // namespace

std::size_t write_rfc3339(UtcDateTime t, SecondsFormat seconds, Offset offset, char* out) noexcept {
  std::int64_t days = 0;
  std::int64_t sod = 0;
  // Floors, so one second before the epoch gives day -1 and second 86399, that is
  // 1969-12-31T23:59:59.
  detail::split_seconds(t.unix_seconds(), days, sod);
  const detail::Ymd ymd = detail::civil_from_days(days);
  const std::uint32_t raw = t.subsec_nanos();
  // A leap second is held as second 59 with nanoseconds of 1'000'000'000 or more: 59 with
  // 1'500'000'000 prints as 60 with fraction .5.
  const auto second = static_cast<unsigned>(sod % 60 + raw / 1'000'000'000u);
  const std::uint32_t nano = raw % 1'000'000'000u;

  char* p = put_year(out, ymd.year);
  *p++ = '-';
  p = put2(p, ymd.month);
  *p++ = '-';
  p = put2(p, ymd.day);
  *p++ = 'T';
  p = put2(p, static_cast<unsigned>(sod / 3600));
  *p++ = ':';
  p = put2(p, static_cast<unsigned>(sod / 60 % 60));
  *p++ = ':';
  p = put2(p, second);
  switch (seconds) {
    case SecondsFormat::Secs: break;
    case SecondsFormat::Millis:
      *p++ = '.';
      p = put_fixed(p, nano / 1'000'000u, 3);
      break;
    case SecondsFormat::Micros:
      *p++ = '.';
      p = put_fixed(p, nano / 1'000u, 6);
      break;
    case SecondsFormat::Nanos:
      *p++ = '.';
      p = put_fixed(p, nano, 9);
      break;
    case SecondsFormat::AutoSi:
      if (nano == 0) break;
      *p++ = '.';
      // Tests the coarsest unit first: 120'000'000 gives "120", while 1'500 fails both tests and
      // gives "000001500".
      if (nano % 1'000'000u == 0) {
        p = put_fixed(p, nano / 1'000'000u, 3);
      } else if (nano % 1'000u == 0) {
        p = put_fixed(p, nano / 1'000u, 6);
      } else {
        p = put_fixed(p, nano, 9);
      }
      break;
  }
  if (offset == Offset::Z) {
    *p++ = 'Z';
  } else {
    for (char c : {'+', '0', '0', ':', '0', '0'}) *p++ = c;
  }
  return static_cast<std::size_t>(p - out);
}

std::string format_rfc3339(UtcDateTime t, SecondsFormat seconds, Offset offset) {
  char buf[kMaxDateTimeText];
  const std::size_t n = write_rfc3339(t, seconds, offset, buf);
  // The writer adds no terminating NUL, so the length must be passed.
  return std::string(buf, n);
}

}  // namespace radu::time
