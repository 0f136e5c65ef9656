// The readers follow one model: a cursor over the bytes, number / literal / offset
// scanners with the error precedence of the OCPP reading rules (a field is checked
// against its range as soon as it is read; the date's existence, the offset's size
// and the range of the resulting instant are checked at the end), and one final step
// that turns the fields into the UTC instant. Nothing allocates.
#include "shared/time/parse.hpp"

#include <cstddef>
#include <limits>

#include "shared/time/civil.hpp"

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
  return "bad or unsupported format string";
}

namespace {

using E = DateTimeError;
using Result = std::expected<UtcDateTime, DateTimeError>;

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

struct Fields {
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nano = 0;
  std::int32_t offset = 0;  // seconds east of UTC
  bool has_offset = false;
};

// Length of the Unicode White_Space character at p (valid UTF-8 assumed), or 0.
inline std::size_t whitespace_length(const unsigned char* p, std::size_t n) noexcept {
  const unsigned char c = p[0];
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0xC2) return 0;
  if (c == 0xC2) return n >= 2 && (p[1] == 0x85 || p[1] == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (n < 3) return 0;
  if (c == 0xE1) return p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;  // U+1680
  if (c == 0xE2) {
    if (p[1] == 0x80 && ((p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF)) {
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    return p[1] == 0x81 && p[2] == 0x9F ? 3 : 0;  // U+205F
  }
  if (c == 0xE3) return p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;  // U+3000
  return 0;
}

inline bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

enum class Colon { Required, ColonOrSpace };

class Cursor {
 public:
  explicit Cursor(std::string_view s) noexcept : p_(reinterpret_cast<const unsigned char*>(s.data())), n_(s.size()) {}

  [[nodiscard]] std::size_t remaining() const noexcept { return n_ - i_; }
  [[nodiscard]] bool at_end() const noexcept { return i_ == n_; }
  [[nodiscard]] unsigned char peek() const noexcept { return p_[i_]; }
  void advance(std::size_t k) noexcept { i_ += k; }
  [[nodiscard]] E error() const noexcept { return err_; }

  bool fail(E e) noexcept {
    err_ = e;
    return false;
  }

  void skip_whitespace() noexcept {
    while (i_ < n_) {
      const std::size_t k = whitespace_length(p_ + i_, n_ - i_);
      if (k == 0) return;
      i_ += k;
    }
  }

  // At least `min`, at most `max` ASCII digits as a non-negative integer.
  bool number(std::size_t min, std::size_t max, std::int64_t& out) noexcept {
    const std::size_t rem = remaining();
    if (rem < min) return fail(E::TooShort);
    const std::size_t lim = rem < max ? rem : max;
    std::int64_t v = 0;
    for (std::size_t k = 0; k < lim; ++k) {
      const unsigned char c = p_[i_ + k];
      if (!is_digit(c)) {
        if (k < min) return fail(E::Invalid);
        i_ += k;
        out = v;
        return true;
      }
      if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) {
        return fail(E::OutOfRange);
      }
    }
    i_ += lim;
    out = v;
    return true;
  }

  bool literal(unsigned char c) noexcept {
    if (at_end()) return fail(E::TooShort);
    if (peek() != c) return fail(E::Invalid);
    ++i_;
    return true;
  }

  // "T", "t" or a space between the date and the time.
  bool date_time_separator() noexcept {
    if (at_end()) return fail(E::TooShort);
    const unsigned char c = peek();
    if (c != 'T' && c != 't' && c != ' ') return fail(E::Invalid);
    ++i_;
    return true;
  }

  // The digits after a ".": the first nine give the nanoseconds, the rest are skipped.
  bool fraction(std::uint32_t& nanos) noexcept {
    const std::size_t start = i_;
    std::int64_t v = 0;
    if (!number(1, 9, v)) return false;
    static constexpr std::int64_t kScale[10] = {0,      100'000'000, 10'000'000, 1'000'000, 100'000,
                                                10'000, 1'000,       100,        10,        1};
    nanos = static_cast<std::uint32_t>(v * kScale[i_ - start]);
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
    return true;
  }

  // "Z"/"z" (when allowed) or a sign (+, -, U+2212), two hour digits, the separator and
  // two minute digits.
  bool offset(Colon colon, bool allow_zulu, std::int32_t& out) noexcept {
    if (allow_zulu && !at_end() && (peek() == 'Z' || peek() == 'z')) {
      ++i_;
      out = 0;
      return true;
    }
    if (at_end()) return fail(E::TooShort);
    bool negative = false;
    const unsigned char c = peek();
    if (c == '+') {
      ++i_;
    } else if (c == '-') {
      negative = true;
      ++i_;
    } else if (c == 0xE2 && remaining() >= 3 && p_[i_ + 1] == 0x88 && p_[i_ + 2] == 0x92) {
      negative = true;  // U+2212 MINUS SIGN
      i_ += 3;
    } else {
      return fail(E::Invalid);
    }
    if (remaining() < 2) return fail(E::TooShort);
    if (!is_digit(p_[i_]) || !is_digit(p_[i_ + 1])) return fail(E::Invalid);
    const int hours = (p_[i_] - '0') * 10 + (p_[i_ + 1] - '0');
    i_ += 2;
    if (colon == Colon::Required) {
      if (!literal(':')) return false;
    } else {
      while (i_ < n_) {
        if (p_[i_] == ':') {
          ++i_;
          continue;
        }
        const std::size_t k = whitespace_length(p_ + i_, n_ - i_);
        if (k == 0) break;
        i_ += k;
      }
    }
    if (remaining() < 2) return fail(E::TooShort);
    const unsigned char m1 = p_[i_];
    const unsigned char m2 = p_[i_ + 1];
    if (!is_digit(m2) || !is_digit(m1)) return fail(E::Invalid);
    if (m1 > '5') return fail(E::OutOfRange);
    const int minutes = (m1 - '0') * 10 + (m2 - '0');
    i_ += 2;
    const int secs = hours * 3600 + minutes * 60;
    out = negative ? -secs : secs;
    return true;
  }

 private:
  const unsigned char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  E err_ = E::Invalid;
};

// Range checks made as soon as a field is read.
inline bool set_field(Cursor& c, unsigned& field, std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept {
  if (v < lo || v > hi) return c.fail(E::OutOfRange);
  field = static_cast<unsigned>(v);
  return true;
}

inline bool set_year(Cursor& c, Fields& f, std::int64_t v) noexcept {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    return c.fail(E::OutOfRange);
  }
  f.year = v;
  return true;
}

// A year as the relaxed rule reads it: one to four digits, or a sign and any digits.
inline bool relaxed_year(Cursor& c, Fields& f) noexcept {
  std::int64_t v = 0;
  if (!c.at_end() && c.peek() == '-') {
    c.advance(1);
    if (!c.number(1, kUnbounded, v)) return false;
    v = -v;
  } else if (!c.at_end() && c.peek() == '+') {
    c.advance(1);
    if (!c.number(1, kUnbounded, v)) return false;
  } else if (!c.number(1, 4, v)) {
    return false;
  }
  return set_year(c, f, v);
}

inline bool relaxed_field(Cursor& c, unsigned& field, std::int64_t lo, std::int64_t hi) noexcept {
  c.skip_whitespace();
  std::int64_t v = 0;
  return c.number(1, 2, v) && set_field(c, field, v, lo, hi);
}

inline bool strict_field(Cursor& c, unsigned& field, std::int64_t lo, std::int64_t hi) noexcept {
  std::int64_t v = 0;
  return c.number(2, 2, v) && set_field(c, field, v, lo, hi);
}

// The date, time of day and offset as one UTC instant.
Result to_instant(const Fields& f, std::int32_t offset) noexcept {
  if (f.year < UtcDateTime::kMinYear || f.year > UtcDateTime::kMaxYear ||
      f.day > detail::days_in_month(f.year, f.month)) {
    return std::unexpected(E::OutOfRange);
  }
  if (offset <= -86'400 || offset >= 86'400) return std::unexpected(E::OutOfRange);
  unsigned second = f.second;
  std::uint32_t nanos = f.nano;
  if (second == 60) {
    second = 59;
    nanos += 1'000'000'000u;
  }
  const std::int64_t local = detail::days_from_civil(f.year, f.month, f.day) * detail::kSecondsPerDay +
                             static_cast<std::int64_t>(f.hour * 3600 + f.minute * 60 + second);
  const std::int64_t utc = local - offset;
  if (utc < detail::kMinUnixSeconds || utc > detail::kMaxUnixSeconds) {
    return std::unexpected(E::OutOfRange);
  }
  return UtcDateTime::from_unix(utc, nanos);
}

}  // namespace

Result parse_ocpp16(std::string_view text) noexcept {
  // Every text that the strict rule accepts is accepted by the relaxed rule with the
  // same instant; most OCPP 1.6 texts are of that form, and the strict reader is faster.
  if (Result strict = parse_ocpp201(text)) return strict;
  Cursor c(text);
  Fields f;
  bool ok = true;
  c.skip_whitespace();
  ok = ok && relaxed_year(c, f);
  if (ok) c.skip_whitespace();
  ok = ok && c.literal('-') && relaxed_field(c, f.month, 1, 12);
  if (ok) c.skip_whitespace();
  ok = ok && c.literal('-') && relaxed_field(c, f.day, 1, 31);
  ok = ok && c.date_time_separator() && relaxed_field(c, f.hour, 0, 23);
  if (ok) c.skip_whitespace();
  ok = ok && c.literal(':') && relaxed_field(c, f.minute, 0, 59);
  if (ok) c.skip_whitespace();
  ok = ok && c.literal(':') && relaxed_field(c, f.second, 0, 60);
  if (ok && !c.at_end() && c.peek() == '.') {
    c.advance(1);
    ok = c.fraction(f.nano);
  }
  if (!ok) return std::unexpected(c.error());
  c.skip_whitespace();
  std::int32_t offset = 0;
  if (c.remaining() >= 3 && (text[text.size() - c.remaining()] | 0x20) == 'u' &&
      (text[text.size() - c.remaining() + 1] | 0x20) == 't' && (text[text.size() - c.remaining() + 2] | 0x20) == 'c') {
    c.advance(3);
  } else if (!c.offset(Colon::ColonOrSpace, true, offset)) {
    return std::unexpected(c.error());
  }
  c.skip_whitespace();
  if (!c.at_end()) return std::unexpected(E::TooLong);
  return to_instant(f, offset);
}

Result parse_ocpp201(std::string_view text) noexcept {
  if (text.size() < 19) return std::unexpected(E::TooShort);
  Cursor c(text);
  Fields f;
  std::int64_t year = 0;
  bool ok = c.number(4, 4, year) && set_year(c, f, year);
  ok = ok && c.literal('-') && strict_field(c, f.month, 1, 12);
  ok = ok && c.literal('-') && strict_field(c, f.day, 1, 31);
  ok = ok && c.date_time_separator() && strict_field(c, f.hour, 0, 23);
  ok = ok && c.literal(':') && strict_field(c, f.minute, 0, 59);
  ok = ok && c.literal(':') && strict_field(c, f.second, 0, 60);
  if (ok && !c.at_end() && c.peek() == '.') {
    c.advance(1);
    ok = c.fraction(f.nano);
  }
  std::int32_t offset = 0;
  ok = ok && c.offset(Colon::Required, true, offset);
  if (!ok) return std::unexpected(c.error());
  constexpr std::int32_t kMaxOffset = (23 * 60 + 59) * 60;
  if (offset < -kMaxOffset || offset > kMaxOffset) return std::unexpected(E::OutOfRange);
  if (!c.at_end()) return std::unexpected(E::TooLong);
  return to_instant(f, offset);
}

namespace {

// The items of the database's strftime-style forms.
enum class Item : std::uint8_t {
  Year,
  Month,
  Day,
  Hour,
  Minute,
  Second,  // numbers (whitespace before them skipped)
  Dash,
  Colon,
  LetterT,
  LetterZ,      // literal characters
  Space,        // any run of whitespace, also none
  Fraction,     // %.f: optional "." and digits
  OffsetColon,  // %:z
  End,
};

// %F = Year Dash Month Dash Day, %T = Hour Colon Minute Colon Second, %R = Hour Colon Minute.
#define RADU_F Item::Year, Item::Dash, Item::Month, Item::Dash, Item::Day
#define RADU_T Item::Hour, Item::Colon, Item::Minute, Item::Colon, Item::Second
#define RADU_R Item::Hour, Item::Colon, Item::Minute
constexpr Item kDbForms[12][16] = {
    {RADU_F, Item::Space, RADU_T, Item::Fraction, Item::End},                       // %F %T%.f
    {RADU_F, Item::Space, RADU_R, Item::End},                                       // %F %R
    {RADU_F, Item::Space, RADU_R, Item::LetterZ, Item::End},                        // %F %RZ
    {RADU_F, Item::Space, RADU_R, Item::OffsetColon, Item::End},                    // %F %R%:z
    {RADU_F, Item::Space, RADU_T, Item::Fraction, Item::LetterZ, Item::End},        // %F %T%.fZ
    {RADU_F, Item::Space, RADU_T, Item::Fraction, Item::OffsetColon, Item::End},    // %F %T%.f%:z
    {RADU_F, Item::LetterT, RADU_R, Item::End},                                     // %FT%R
    {RADU_F, Item::LetterT, RADU_R, Item::LetterZ, Item::End},                      // %FT%RZ
    {RADU_F, Item::LetterT, RADU_R, Item::OffsetColon, Item::End},                  // %FT%R%:z
    {RADU_F, Item::LetterT, RADU_T, Item::Fraction, Item::End},                     // %FT%T%.f
    {RADU_F, Item::LetterT, RADU_T, Item::Fraction, Item::LetterZ, Item::End},      // %FT%T%.fZ
    {RADU_F, Item::LetterT, RADU_T, Item::Fraction, Item::OffsetColon, Item::End},  // %FT%T%.f%:z
};
#undef RADU_F
#undef RADU_T
#undef RADU_R

Result parse_form(std::string_view text, const Item* items) noexcept {
  Cursor c(text);
  Fields f;
  bool ok = true;
  for (const Item* it = items; ok && *it != Item::End; ++it) {
    switch (*it) {
      case Item::Year:
        c.skip_whitespace();
        ok = relaxed_year(c, f);
        break;
      case Item::Month: ok = relaxed_field(c, f.month, 1, 12); break;
      case Item::Day: ok = relaxed_field(c, f.day, 1, 31); break;
      case Item::Hour: ok = relaxed_field(c, f.hour, 0, 23); break;
      case Item::Minute: ok = relaxed_field(c, f.minute, 0, 59); break;
      case Item::Second: ok = relaxed_field(c, f.second, 0, 60); break;
      case Item::Dash: ok = c.literal('-'); break;
      case Item::Colon: ok = c.literal(':'); break;
      case Item::LetterT: ok = c.literal('T'); break;
      case Item::LetterZ: ok = c.literal('Z'); break;
      case Item::Space: c.skip_whitespace(); break;
      case Item::Fraction:
        if (!c.at_end() && c.peek() == '.') {
          c.advance(1);
          ok = c.fraction(f.nano);
        }
        break;
      case Item::OffsetColon:
        c.skip_whitespace();
        ok = c.offset(Colon::ColonOrSpace, false, f.offset);
        f.has_offset = ok;
        break;
      case Item::End: break;
    }
  }
  if (!ok) return std::unexpected(c.error());
  if (!c.at_end()) return std::unexpected(E::TooLong);
  if (f.has_offset) {
    Result r = to_instant(f, f.offset);
    if (r) return r;
  }
  // Read without offset (or with its offset ignored, when it could not be applied):
  // the local date and time are taken as UTC.
  return to_instant(f, 0);
}

}  // namespace

Result parse_db(std::string_view text) noexcept {
  Result r = parse_ocpp201(text);
  if (r) return r;
  for (const auto& form : kDbForms) {
    r = parse_form(text, form);
    if (r) return r;
  }
  return r;
}

}  // namespace radu::time
