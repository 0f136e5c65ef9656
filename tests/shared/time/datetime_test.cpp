/*
 * Pins the text forms and arithmetic of the date-time module: three readers (OCPP 1.6, OCPP 2.0.1,
 * database), their writers, the UtcDateTime instant and the clocks. Reader cases are tables of
 * text and expected result, walked by a loop that first checks whether the text was accepted and
 * then compares the instant or the error. Expected instants come from raw Unix seconds through
 * at() or from calendar fields through civil(). A leap second is held as the second before it with
 * a nanosecond part of 1'000'000'000 or more, and cases in nearly every group rest on that. The
 * tests share only constants and helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "shared/time/datetime.hpp"

namespace radu::time {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the named
// namespace. Inside the anonymous namespace below, that lookup would not see it and failures would
// show a raw value in place of the message.
void PrintTo(DateTimeError e, std::ostream* os) { *os << '"' << message(e) << '"'; }

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t k20240501T10 = 1'714'557'600;  // 2024-05-01T10:00:00Z
// Exactly 7200 seconds before the constant above, so it is the instant expected for a 10:00 text
// with offset +02:00.
constexpr std::int64_t k20240501T08 = 1'714'550'400;  // 2024-05-01T08:00:00Z

// Does no checking of its own. Passing nanos from 1'000'000'000 up is how the tests build a leap
// second: at(1'483'228'799, 1'000'000'000) is 2016-12-31T23:59:60Z.
UtcDateTime at(std::int64_t secs, std::uint32_t nanos = 0) { return UtcDateTime::from_unix(secs, nanos); }

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. For impossible fields the failure is recorded and the epoch is returned, so the
// calling test goes on with a wrong expected value.
UtcDateTime civil(std::int64_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0,
                  std::uint32_t ns = 0) {
  auto t = UtcDateTime::from_civil(y, mo, d, h, mi, s, ns);
  EXPECT_TRUE(t.has_value()) << y << "-" << mo << "-" << d;
  return t.value_or(UtcDateTime{});
}

// A text the reader must take and the instant it must give. The view does not own its text, which
// is fine for the string literals used here but not for a temporary std::string.
struct Ok {
  std::string_view text;
  UtcDateTime expected;
};
// A text the reader must refuse, with the exact error. When a text has several faults, the row
// also fixes which one is reported.
struct Bad {
  std::string_view text;
  DateTimeError error;
};

// Writes all nine fraction digits, so two instants that differ by a single nanosecond also look
// different in a failure message.
std::string show(const std::expected<UtcDateTime, DateTimeError>& r) {
  if (r) return format_rfc3339(*r, SecondsFormat::Nanos, Offset::Z);
  return std::string("error: ") + std::string(message(r.error()));
}

// ---------------------------------------------------------------- error texts

TEST(DateTimeError, ExactTexts) {
  // The messages are compared whole, so a change of wording fails here even if the readers still
  // return the same error.
  EXPECT_EQ(message(DateTimeError::OutOfRange), "input is out of range");
  EXPECT_EQ(message(DateTimeError::Impossible), "no possible date and time matching input");
  EXPECT_EQ(message(DateTimeError::NotEnough), "input is not enough for unique date and time");
  EXPECT_EQ(message(DateTimeError::Invalid), "input contains invalid characters");
  EXPECT_EQ(message(DateTimeError::TooShort), "premature end of input");
  EXPECT_EQ(message(DateTimeError::TooLong), "trailing input");
  EXPECT_EQ(message(DateTimeError::BadFormat), "bad or unsupported format string");
}

// ---------------------------------------------------------------- OCPP 1.6 reader

TEST(ParseOcpp16, Accepted) {
  // The offset is subtracted to reach UTC: 10:00 at +05:30 lies 19'800 seconds before 10:00Z, and
  // 10:00 at -02:00 lies 7200 seconds after it. The literal with the U+2212 minus is split in two
  // because a hex escape takes every hex digit that follows, so \x92 would otherwise swallow the
  // 02 of the offset.
  const Ok cases[] = {
      {"2024-05-01T10:00:00Z", at(k20240501T10)},
      {"2024-05-01t10:00:00z", at(k20240501T10)},
      {"2024-05-01 10:00:00 UTC", at(k20240501T10)},
      {"2024-05-01 10:00:00UTC", at(k20240501T10)},
      {"2024-05-01T10:00:00utc", at(k20240501T10)},
      {"2024-05-01T10:00:00uTc", at(k20240501T10)},
      {"2024-05-01T10:00:00.123456789+0200", at(k20240501T08, 123'456'789)},
      {"2024-05-01T10:00:00Z ", at(k20240501T10)},
      {"2024-05-01T10:00:00Z \t\r\n", at(k20240501T10)},
      {"2024-05-01T10:00:00+02:00", at(k20240501T08)},
      {"2024-05-01T10:00:00+02 00", at(k20240501T08)},
      {"2024-05-01T10:00:00+02 : 00", at(k20240501T08)},
      {"2024-05-01T10:00:00+02::00", at(k20240501T08)},
      {"2024-05-01T10:00:00-02:00", at(k20240501T10 + 7200)},
      {"2024-05-01T10:00:00\xE2\x88\x92"
       "02:00",
       at(k20240501T10 + 7200)},  // U+2212
      {"2024-05-01T10:00:00+05:30", at(k20240501T10 - 5 * 3600 - 1800)},
      {"2024-05-01T10:00:00+0530", at(k20240501T10 - 5 * 3600 - 1800)},
      {"2024-05-01T10:00:00+05 30", at(k20240501T10 - 5 * 3600 - 1800)},
      {"2024-05-01T10:00:00+23:59", at(k20240501T10 - 23 * 3600 - 59 * 60)},
      {"2024-05-01T10:00:00 Z", at(k20240501T10)},
      {"2024-05-01T10:00:00 +02:00", at(k20240501T08)},
      // one- and two-digit fields, whitespace before numbers and separators
      {"2024-5-1T1:2:3Z", civil(2024, 5, 1, 1, 2, 3)},
      {"2024-05-01T10:00:00.5Z", at(k20240501T10, 500'000'000)},
      {" 2024 - 05 - 01T 10 : 00 : 00Z", at(k20240501T10)},
      {"2024-05-01  10:00:00Z", at(k20240501T10)},
      {"2024-05-01T10:00:00.25 Z", at(k20240501T10, 250'000'000)},
      {"2024-05-01T10:00:00\xC2\xA0Z", at(k20240501T10)},      // U+00A0 before offset
      {"2024-05-01T10:00:00Z\xE3\x80\x80", at(k20240501T10)},  // U+3000 after offset
      // fraction: nine digits kept, more ignored
      {"2024-05-01T10:00:00.1234567891234Z", at(k20240501T10, 123'456'789)},
      {"2024-05-01T10:00:00.000000001Z", at(k20240501T10, 1)},
      // years: one to four digits, or signed with any count
      {"+2024-05-01T10:00:00Z", at(k20240501T10)},
      {"+0002024-05-01T10:00:00Z", at(k20240501T10)},
      {"0-01-01T00:00:00Z", civil(0, 1, 1)},
      {"1-01-01T00:00:00Z", at(-62'135'596'800)},
      {"-0001-01-01T00:00:00Z", civil(-1, 1, 1)},
      {"-1-01-01T00:00:00Z", civil(-1, 1, 1)},
      {"9999-12-31T23:59:59Z", at(253'402'300'799)},
      {"+10000-01-01T00:00:00Z", civil(10000, 1, 1)},
      {"+262142-12-31T23:59:59Z", civil(262142, 12, 31, 23, 59, 59)},
      {"-262143-01-01T00:00:00Z", civil(-262143, 1, 1)},
      // leap years and leap seconds
      {"2024-02-29T00:00:00Z", civil(2024, 2, 29)},
      {"2000-02-29T00:00:00Z", civil(2000, 2, 29)},
      {"2016-12-31T23:59:60Z", at(1'483'228'799, 1'000'000'000)},
      {"2016-12-31T23:59:60.5Z", at(1'483'228'799, 1'500'000'000)},
      {"2017-01-01T01:59:60+02:00", at(1'483'228'799, 1'000'000'000)},
      // the offset moves the date
      {"2024-01-01T00:30:00+01:00", civil(2023, 12, 31, 23, 30)},
      {"2023-12-31T23:30:00-01:00", civil(2024, 1, 1, 0, 30)},
  };
  for (const auto& c : cases) {
    auto r = parse_ocpp16(c.text);
    // Has to be an ASSERT: the next line dereferences r, which is undefined when r holds an error.
    // The price is that the first refused text ends the test and the later rows do not run.
    ASSERT_TRUE(r.has_value()) << c.text << " -> " << show(r);
    EXPECT_EQ(*r, c.expected) << c.text << " -> " << show(r);
  }
}

TEST(ParseOcpp16, Refused) {
  using enum DateTimeError;
  // TooShort means the text ended where more was needed, Invalid a character that does not fit,
  // TooLong something left after a complete reading. So a bare "." at the end is TooShort, while
  // ".Z" is Invalid. In the row with year +262142 the local time is still in range, but taking
  // away -01:00 gives 00:59:59 on the first day of year 262143, which is not.
  const Bad cases[] = {
      {"2024-05-01T10:00:00", TooShort},     // no offset
      {"2024-05-01T10:00:00+02", TooShort},  // offset without minutes
      {"2024-05-01T10:00:00+02:", TooShort},
      {"2024-05-01T10:00:00+02:3", TooShort},
      {"2024-05-01T10:00:00+", TooShort},
      {"2024-05-01T10:00:00.", TooShort},
      {"2024-05-01T10:00:00.Z", Invalid},
      {"2024-02-30T10:00:00Z", OutOfRange},
      {"2023-02-29T00:00:00Z", OutOfRange},
      {"1900-02-29T00:00:00Z", OutOfRange},
      {"2024-04-31T00:00:00Z", OutOfRange},
      {"2024-13-01T10:00:00Z", OutOfRange},
      {"2024-00-01T10:00:00Z", OutOfRange},
      {"2024-05-00T10:00:00Z", OutOfRange},
      {"2024-05-32T10:00:00Z", OutOfRange},
      {"2024-05-01T24:00:00Z", OutOfRange},
      {"2024-05-01T10:60:00Z", OutOfRange},
      {"2024-05-01T10:00:61Z", OutOfRange},
      {"2024-05-01T10:00:00+24:00", OutOfRange},  // a day or more
      {"2024-05-01T10:00:00+99:00", OutOfRange},
      {"2024-05-01T10:00:00+05:60", OutOfRange},
      {"2024-05-01T10:00:00+05:6x", Invalid},
      {"2024-05-01T10:00:00+0x:00", Invalid},
      {"2024-05-01T10:00:00Zx", TooLong},
      {"2024-05-01T10:00:00Z x", TooLong},
      {"2024-05-01T10:00:00UTCx", TooLong},
      {"2024-05-01T10:00:00 U", Invalid},
      {"2024-05-01T10:00:00 GMT", Invalid},
      {"", TooShort},
      {"   ", TooShort},
      {"2024", TooShort},
      {"2024-", TooShort},
      {"2024-05-01", TooShort},
      {"2024-05-01T", TooShort},
      {"2024-05-01T10", TooShort},
      {"2024-05-01T10:00", TooShort},
      {"2024-05-01X10:00:00Z", Invalid},
      {"2024-05-01 T10:00:00Z", Invalid},
      {"x", Invalid},
      {"20245-05-01T10:00:00Z", Invalid},     // five digits need a sign
      {"2024-015-01T10:00:00Z", Invalid},     // month "01", then "5"
      {"2024-005-01T10:00:00Z", OutOfRange},  // month "00"
      {"2024/05/01T10:00:00Z", Invalid},
      {"2024-05-01T10.00.00Z", Invalid},
      {"2024-05-01T10:00:00,5Z", Invalid},
      {"+-2024-05-01T10:00:00Z", Invalid},
      {"+262143-01-01T00:00:00Z", OutOfRange},
      {"-262144-12-31T00:00:00Z", OutOfRange},
      {"+262142-12-31T23:59:59-01:00", OutOfRange},  // the UTC instant leaves the range
      {"-262143-01-01T00:00:00+01:00", OutOfRange},
      {"+99999999999999999999-01-01T00:00:00Z", OutOfRange},
      {"+9999999999-01-01Tgarbage", OutOfRange},  // beyond 32 bits: refused at once
      {"+999999-01-01Tgarbage", Invalid},         // in 32 bits: the range comes last
      {"2024-13-01Tgarbage", OutOfRange},         // fields are checked when read
  };
  for (const auto& c : cases) {
    auto r = parse_ocpp16(c.text);
    // Guards the call to error() below, which is undefined on a result that holds a value.
    ASSERT_FALSE(r.has_value()) << c.text << " -> " << show(r);
    EXPECT_EQ(r.error(), c.error) << c.text << " -> " << show(r);
  }
}

// ---------------------------------------------------------------- OCPP 2.0.1 reader

TEST(ParseOcpp201, Accepted) {
  // These rows use full-width fields, a colon in numeric offsets and no padding, unlike many rows
  // of the 1.6 table. Second 60 is taken in any minute, not just at 23:59: 10:00:60 becomes second
  // 59 of that minute with 1'000'000'000 nanoseconds. A fraction beyond nine digits is cut, not
  // rounded, so .1234567899999 ends in 789.
  const Ok cases[] = {
      {"2024-05-01T10:00:00+02:00", at(k20240501T08)},
      {"2024-05-01T10:00:00.5Z", at(k20240501T10, 500'000'000)},
      {"2024-05-01T10:00:00Z", at(k20240501T10)},
      {"2024-05-01t10:00:00z", at(k20240501T10)},
      {"2024-05-01 10:00:00Z", at(k20240501T10)},
      {"2024-05-01T10:00:00.123Z", at(k20240501T10, 123'000'000)},
      {"2024-05-01T10:00:00.123456789Z", at(k20240501T10, 123'456'789)},
      {"2024-05-01T10:00:00.1234567899999Z", at(k20240501T10, 123'456'789)},
      {"2024-05-01T10:00:00-02:00", at(k20240501T10 + 7200)},
      {"2024-05-01T10:00:00\xE2\x88\x92"
       "02:00",
       at(k20240501T10 + 7200)},
      {"2024-05-01T10:00:00+23:59", at(k20240501T10 - 23 * 3600 - 59 * 60)},
      {"2024-05-01T10:00:00-00:00", at(k20240501T10)},
      {"0000-01-01T00:00:00Z", civil(0, 1, 1)},
      {"9999-12-31T23:59:59Z", at(253'402'300'799)},
      {"2024-02-29T12:00:00Z", civil(2024, 2, 29, 12)},
      {"2016-12-31T23:59:60Z", at(1'483'228'799, 1'000'000'000)},
      {"2024-05-01T10:00:60Z", at(k20240501T10 + 59, 1'000'000'000)},
  };
  for (const auto& c : cases) {
    auto r = parse_ocpp201(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << " -> " << show(r);
    EXPECT_EQ(*r, c.expected) << c.text << " -> " << show(r);
    // Compares the whole results, so both functions must agree on the exact instant for each
    // accepted text.
    EXPECT_EQ(parse_rfc3339(c.text), r);
  }
}

TEST(ParseOcpp201, Refused) {
  using enum DateTimeError;
  // Several of these texts are accepted by the 1.6 reader, such as the one with a trailing space,
  // the offset without a colon and the one-digit month. "2024-05-01T1:00:00Z0" has 20 characters,
  // so its length is enough and it is the shape that fails. In the last row the month is reported,
  // not the junk after the Z, so fields are checked before trailing text.
  const Bad cases[] = {
      {"2024-05-01T10:00:00+0200", Invalid},
      {"2024-5-01T10:00:00Z", Invalid},
      {"2024-05-01 10:00:00 UTC", Invalid},
      {"2024-05-01T10:00:00Z ", TooLong},
      {"2024-05-01T10:00:00Zx", TooLong},
      {"2024-05-01T10:00:00+02:00 ", TooLong},
      {"2024-05-01T10:00:00", TooShort},  // no offset
      {"2024-05-01T10:00:00+02", TooShort},
      {"2024-05-01T10:00:00+02:0", TooShort},
      {"2024-05-01T10:00:00.", TooShort},
      {"2024-05-01T10:00:00.Z", Invalid},
      {"2024-05-01T10:00:00 Z", Invalid},
      {"2024-05-01T10:00Z", TooShort},  // shorter than 19
      {"2024-05-01", TooShort},
      {"", TooShort},
      {"   2024-05-01T10:00:00Z", Invalid},
      {"+2024-05-01T10:00:00Z", Invalid},
      {"2024-05-01X10:00:00Z", Invalid},
      {"2024-05-01T1:00:00Z0", Invalid},
      {"2024-05-01T10:00:00UTC", Invalid},
      {"2024-02-30T10:00:00Z", OutOfRange},
      {"2023-02-29T10:00:00Z", OutOfRange},
      {"2024-13-01T10:00:00Z", OutOfRange},
      {"2024-00-01T10:00:00Z", OutOfRange},
      {"2024-05-32T10:00:00Z", OutOfRange},
      {"2024-05-01T24:00:00Z", OutOfRange},
      {"2024-05-01T10:60:00Z", OutOfRange},
      {"2024-05-01T10:00:61Z", OutOfRange},
      {"2024-05-01T10:00:00+24:00", OutOfRange},
      {"2024-05-01T10:00:00+05:60", OutOfRange},
      {"2024-13-01T10:00:00Zjunk", OutOfRange},
  };
  for (const auto& c : cases) {
    auto r = parse_ocpp201(c.text);
    ASSERT_FALSE(r.has_value()) << c.text << " -> " << show(r);
    EXPECT_EQ(r.error(), c.error) << c.text << " -> " << show(r);
  }
}

// ---------------------------------------------------------------- writers

TEST(FormatOcpp16, FractionByNanoseconds) {
  // The fraction takes the shortest of 0, 3, 6 or 9 digits that loses nothing. 120'000'000 ns is a
  // whole number of milliseconds and gives .120, 1'000 ns needs six digits, and 1'500 ns is not a
  // whole number of microseconds and needs nine.
  EXPECT_EQ(format_ocpp16(at(k20240501T10)), "2024-05-01T10:00:00Z");
  EXPECT_EQ(format_ocpp16(at(k20240501T10, 120'000'000)), "2024-05-01T10:00:00.120Z");
  EXPECT_EQ(format_ocpp16(at(k20240501T10, 1'500)), "2024-05-01T10:00:00.000001500Z");
  EXPECT_EQ(format_ocpp16(at(k20240501T10, 1'000)), "2024-05-01T10:00:00.000001Z");
  EXPECT_EQ(format_ocpp16(at(k20240501T10, 1)), "2024-05-01T10:00:00.000000001Z");
  EXPECT_EQ(format_ocpp16(at(k20240501T10, 999'999'999)), "2024-05-01T10:00:00.999999999Z");
  EXPECT_EQ(format_ocpp16(at(k20240501T10, 5'000'000)), "2024-05-01T10:00:00.005Z");
}

TEST(FormatOcpp201, AlwaysMillisTruncated) {
  // Three digits are written even for a zero fraction, and the rest is cut. Rounding would turn
  // 999'999'999 ns into the next second, and a written time could then lie after the real one.
  EXPECT_EQ(format_ocpp201(at(k20240501T10)), "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(format_ocpp201(at(k20240501T10, 123'456'789)), "2024-05-01T10:00:00.123Z");
  EXPECT_EQ(format_ocpp201(at(k20240501T10, 999'999'999)), "2024-05-01T10:00:00.999Z");
  EXPECT_EQ(format_ocpp201(at(k20240501T10, 999'999)), "2024-05-01T10:00:00.000Z");
}

TEST(FormatDb, PlusZeroOffsetAndAutoFraction) {
  // Chooses the fraction width as the 1.6 writer does, but ends in +00:00 in place of Z. One extra
  // nanosecond on 250'000'000 is enough to go from three digits to nine.
  EXPECT_EQ(format_db(at(1'709'287'200)), "2024-03-01T10:00:00+00:00");
  EXPECT_EQ(format_db(at(1'709'287'200, 250'000'000)), "2024-03-01T10:00:00.250+00:00");
  EXPECT_EQ(format_db(at(1'709'287'200, 250'001'000)), "2024-03-01T10:00:00.250001+00:00");
  EXPECT_EQ(format_db(at(1'709'287'200, 250'000'001)), "2024-03-01T10:00:00.250000001+00:00");
}

TEST(FormatRfc3339, AllSecondsFormats) {
  // Nine different digits make each cut visible: three, six or nine of them stay. AutoSi has to
  // pick nine here because 789 ns are left after the microseconds.
  const UtcDateTime t = at(k20240501T10, 123'456'789);
  EXPECT_EQ(format_rfc3339(t, SecondsFormat::Secs, Offset::Z), "2024-05-01T10:00:00Z");
  EXPECT_EQ(format_rfc3339(t, SecondsFormat::Millis, Offset::Z), "2024-05-01T10:00:00.123Z");
  EXPECT_EQ(format_rfc3339(t, SecondsFormat::Micros, Offset::Z), "2024-05-01T10:00:00.123456Z");
  EXPECT_EQ(format_rfc3339(t, SecondsFormat::Nanos, Offset::Z), "2024-05-01T10:00:00.123456789Z");
  EXPECT_EQ(format_rfc3339(t, SecondsFormat::AutoSi, Offset::Z), "2024-05-01T10:00:00.123456789Z");
  EXPECT_EQ(format_rfc3339(t, SecondsFormat::Secs, Offset::PlusZero), "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(format_rfc3339(t, SecondsFormat::Millis, Offset::PlusZero), "2024-05-01T10:00:00.123+00:00");
}

TEST(FormatRfc3339, YearsOutsideFourDigitsAndLeapSeconds) {
  // Years 0 to 9999 are padded to four digits without a sign; others carry one. The plus on +10000
  // matters for reading back, since the 1.6 reader refuses five digits without a sign.
  EXPECT_EQ(format_ocpp16(civil(0, 1, 1)), "0000-01-01T00:00:00Z");
  EXPECT_EQ(format_ocpp16(civil(999, 3, 4, 5, 6, 7)), "0999-03-04T05:06:07Z");
  EXPECT_EQ(format_ocpp16(civil(-1, 1, 1)), "-0001-01-01T00:00:00Z");
  EXPECT_EQ(format_ocpp16(civil(-262143, 1, 1)), "-262143-01-01T00:00:00Z");
  EXPECT_EQ(format_ocpp16(civil(10000, 1, 1)), "+10000-01-01T00:00:00Z");
  EXPECT_EQ(format_ocpp201(civil(262142, 12, 31, 23, 59, 59, 999'999'999)), "+262142-12-31T23:59:59.999Z");
  // From 1'000'000'000 ns up the second is written as 60 and only the excess goes into the
  // fraction, so 1'250'000'000 gives :60.250.
  EXPECT_EQ(format_ocpp16(at(1'483'228'799, 1'000'000'000)), "2016-12-31T23:59:60Z");
  EXPECT_EQ(format_ocpp16(at(1'483'228'799, 1'250'000'000)), "2016-12-31T23:59:60.250Z");
  EXPECT_EQ(format_ocpp201(at(1'483'228'799, 1'000'000'000)), "2016-12-31T23:59:60.000Z");
  EXPECT_EQ(format_db(at(1'483'228'799, 1'000'000'000)), "2016-12-31T23:59:60+00:00");
  // Before 1970 the nanoseconds still count forward from the second. Second -1 plus 500'000'000 ns
  // is half a second before the epoch, not one and a half.
  EXPECT_EQ(format_ocpp16(at(-1)), "1969-12-31T23:59:59Z");
  EXPECT_EQ(format_ocpp16(at(-1, 500'000'000)), "1969-12-31T23:59:59.500Z");
}

TEST(FormatRfc3339, ExtremeSecondsFitTheBuffer) {
  char buf[kMaxDateTimeText];
  // Half the 64-bit limits give years of twelve digits, far beyond what from_civil takes, since
  // at() sets no bounds. Together with nine fraction digits and the six characters of +00:00 this
  // stretches the text, so kMaxDateTimeText must allow for such years too.
  for (std::int64_t s : {std::numeric_limits<std::int64_t>::max() / 2, std::numeric_limits<std::int64_t>::min() / 2}) {
    const std::size_t n = write_rfc3339(at(s, 999'999'999), SecondsFormat::Nanos, Offset::PlusZero, buf);
    EXPECT_LE(n, kMaxDateTimeText);
  }
}

TEST(WriteFunctions, MatchFormatFunctions) {
  char buf[kMaxDateTimeText];
  const UtcDateTime t = at(k20240501T10, 120'000'000);
  // The writers return the number of bytes written, and the view is built from that count without
  // relying on a terminator. All three calls reuse buf, so each view must be compared before the
  // next write.
  EXPECT_EQ(std::string_view(buf, write_ocpp16(t, buf)), format_ocpp16(t));
  EXPECT_EQ(std::string_view(buf, write_ocpp201(t, buf)), format_ocpp201(t));
  EXPECT_EQ(std::string_view(buf, write_db(t, buf)), format_db(t));
}

// ---------------------------------------------------------------- round trips

TEST(RoundTrip, WritersAndReaders) {
  // The fixed seed makes a failing value come up again on the next run with the same standard
  // library.
  std::mt19937_64 rng(42);
  // The upper bound matters: a later year is written with a plus sign, which the 2.0.1 reader
  // refuses, and the loop below reads with it.
  std::uniform_int_distribution<std::int64_t> secs(-62'135'596'800, 253'402'300'799);  // years 1..9999
  std::uniform_int_distribution<int> kind(0, 3);
  for (int i = 0; i < 20'000; ++i) {
    std::uint32_t nanos = static_cast<std::uint32_t>(rng() % 1'000'000'000u);
    // Nearly every plain random value needs nine digits, so three of the four kinds force the
    // shorter forms. From 123'456'789, kind 1 makes 123'000'000, kind 2 makes 123'456'000 and kind
    // 0 makes zero.
    switch (kind(rng)) {
      case 0: nanos = 0; break;
      case 1: nanos -= nanos % 1'000'000; break;
      case 2: nanos -= nanos % 1'000; break;
      default: break;
    }
    const UtcDateTime t = at(secs(rng), nanos);
    EXPECT_EQ(parse_ocpp16(format_ocpp16(t)), t);
    // Crosses over on purpose: what the 1.6 writer produces must also be readable by the stricter
    // 2.0.1 reader.
    EXPECT_EQ(parse_ocpp201(format_ocpp16(t)), t);
    EXPECT_EQ(parse_db(format_db(t)), t);
    EXPECT_EQ(parse_ocpp201(format_rfc3339(t, SecondsFormat::Nanos, Offset::PlusZero)), t);
    // The 2.0.1 writer drops everything below a millisecond, so t itself cannot be expected back.
    // The seconds must match exactly and the nanoseconds must equal the value cut to milliseconds:
    // 123'456'789 returns as 123'000'000.
    const auto ms = parse_ocpp201(format_ocpp201(t));
    ASSERT_TRUE(ms.has_value());
    EXPECT_EQ(ms->unix_seconds(), t.unix_seconds());
    EXPECT_EQ(ms->subsec_nanos(), nanos / 1'000'000 * 1'000'000);
  }
  // The loop keeps nanos below 1'000'000'000 and so never makes a leap second. This one is
  // 23:59:60.123.
  const UtcDateTime leap = at(1'483'228'799, 1'123'000'000);
  EXPECT_EQ(parse_ocpp16(format_ocpp16(leap)), leap);
  EXPECT_EQ(parse_db(format_db(leap)), leap);
}

// ---------------------------------------------------------------- database forms

TEST(ParseDb, AllForms) {
  const UtcDateTime ten = at(1'709'287'200);  // 2024-03-01T10:00:00Z
  // A text without an offset is taken as UTC, and the seconds may be missing. With an offset the
  // local time is shifted as in the other readers, so 15:00 at +05:00 is again 10:00Z.
  const Ok cases[] = {
      {"2024-03-01T10:00:00+00:00", ten},
      {"2024-03-01T10:00:00.250+00:00", at(1'709'287'200, 250'000'000)},
      {"2024-03-01T10:00:00Z", ten},
      {"2024-03-01T15:00:00+05:00", ten},
      {"2024-03-01 10:00:00.5", at(1'709'287'200, 500'000'000)},    // %F %T%.f
      {"2024-03-01 10:00:00", ten},                                 // %F %T%.f
      {"2024-03-01 10:00", ten},                                    // %F %R
      {"2024-03-01 10:00Z", ten},                                   // %F %RZ
      {"2024-03-01 11:00+01:00", ten},                              // %F %R%:z
      {"2024-03-01 10:00:00.5Z", at(1'709'287'200, 500'000'000)},   // %F %T%.fZ
      {"2024-03-01 11:00:00+01:00", ten},                           // RFC 3339 (space)
      {"2024-03-01 11:00:00 +01:00", ten},                          // %F %T%.f%:z
      {"2024-03-01 11:00:00.000+0100", ten},                        // %F %T%.f%:z
      {"2024-03-01T10:00", ten},                                    // %FT%R
      {"2024-03-01T10:00Z", ten},                                   // %FT%RZ
      {"2024-03-01T11:00+01:00", ten},                              // %FT%R%:z
      {"2024-03-01T10:00:00", ten},                                 // %FT%T%.f
      {"2024-03-01T10:00:00.123", at(1'709'287'200, 123'000'000)},  // %FT%T%.f
      {"2024-03-01T10:00:00.123Z", at(1'709'287'200, 123'000'000)},
      {"2024-03-01T11:00:00.123 +01:00", at(1'709'287'200, 123'000'000)},
      {"2024-03-01  10:00", ten},  // a run of spaces
  };
  for (const auto& c : cases) {
    auto r = parse_db(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << " -> " << show(r);
    EXPECT_EQ(*r, c.expected) << c.text << " -> " << show(r);
  }
  // Only the refusal is checked, not which error comes back. A date needs a time with minutes, a
  // bare count of Unix seconds is no date, and the name UTC is refused here although the 1.6
  // reader takes it.
  for (std::string_view bad :
       {"", "garbage", "2024-03-01", "2024-03-01 10", "2024-02-30 10:00", "2024-03-01 10:00:00 UTC",
        "2024-03-01 10:00 z", "1709287200", "2024-03-01T10:00:00+00:00 x"}) {
    EXPECT_FALSE(parse_db(bad).has_value()) << bad;
  }
}

// ---------------------------------------------------------------- instant type

TEST(UtcDateTime, CivilRoundTripOverManyDays) {
  // Every day from year -1000 to 3000 at a varying time of day.
  std::int64_t expected_days = -1;
  for (std::int64_t day = -1'000 * 366; day < 3'000 * 366; day += 7) {
    // The second % lifts negative remainders into 0 to 86'399: for day -5 the first gives -5, and
    // adding 86'400 gives 86'395. The instant therefore stays inside the given day, which the
    // calendar comparison below needs.
    const UtcDateTime t = at(day * 86'400 + (day % 86'400 + 86'400) % 86'400);
    const CivilDateTime c = t.civil();
    const auto back = UtcDateTime::from_civil(c);
    ASSERT_TRUE(back.has_value()) << day;
    ASSERT_EQ(*back, t) << day;
    // The standard library's calendar serves as a second opinion. The round trip alone would not
    // notice an error made the same way in both directions.
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
    ASSERT_EQ(static_cast<int>(ymd.year()), c.year);
    ASSERT_EQ(static_cast<unsigned>(ymd.month()), c.month);
    ASSERT_EQ(static_cast<unsigned>(ymd.day()), c.day);
    expected_days = day;
  }
  EXPECT_GT(expected_days, 0);
}

TEST(UtcDateTime, FromCivilValidation) {
  // A default-constructed instant is the epoch, which civil() above also falls back to.
  EXPECT_EQ(UtcDateTime::from_civil(1970, 1, 1), UtcDateTime{});
  EXPECT_EQ(UtcDateTime::from_civil(2024, 5, 1, 10), at(k20240501T10));
  EXPECT_FALSE(UtcDateTime::from_civil(2023, 2, 29).has_value());
  EXPECT_TRUE(UtcDateTime::from_civil(2024, 2, 29).has_value());
  EXPECT_FALSE(UtcDateTime::from_civil(2024, 13, 1).has_value());
  EXPECT_FALSE(UtcDateTime::from_civil(2024, 0, 1).has_value());
  EXPECT_FALSE(UtcDateTime::from_civil(2024, 1, 0).has_value());
  EXPECT_FALSE(UtcDateTime::from_civil(2024, 1, 1, 24).has_value());
  EXPECT_FALSE(UtcDateTime::from_civil(2024, 1, 1, 0, 60).has_value());
  EXPECT_FALSE(UtcDateTime::from_civil(2024, 1, 1, 0, 0, 61).has_value());
  // Unlike at(), from_civil wants nanoseconds below 1'000'000'000 and marks a leap second through
  // second 60 alone.
  EXPECT_FALSE(UtcDateTime::from_civil(2024, 1, 1, 0, 0, 0, 1'000'000'000).has_value());
  // One year past each end: the 1.6 reader table shows -262143 and 262142 as still accepted.
  EXPECT_FALSE(UtcDateTime::from_civil(262143, 1, 1).has_value());
  EXPECT_FALSE(UtcDateTime::from_civil(-262144, 12, 31).has_value());
  // Second 60 with 5 ns is stored as second 59 with 1'000'000'005 ns, and civil() turns it back
  // into 60 and 5. Both directions must use the same rule or leap seconds would not survive a
  // round trip.
  const auto leap = UtcDateTime::from_civil(2016, 12, 31, 23, 59, 60, 5);
  ASSERT_TRUE(leap.has_value());
  EXPECT_EQ(*leap, at(1'483'228'799, 1'000'000'005));
  EXPECT_TRUE(leap->is_leap_second());
  const CivilDateTime c = leap->civil();
  EXPECT_EQ(c.second, 60);
  EXPECT_EQ(c.nanosecond, 5u);
}

TEST(UtcDateTime, ConversionsAndArithmetic) {
  const UtcDateTime t = at(k20240501T10, 123'456'789);
  EXPECT_EQ(t.unix_millis(), k20240501T10 * 1000 + 123);
  EXPECT_EQ(t.unix_nanos(), k20240501T10 * 1'000'000'000 + 123'456'789);
  EXPECT_EQ(UtcDateTime::from_unix_millis(t.unix_millis()), at(k20240501T10, 123'000'000));
  EXPECT_EQ(UtcDateTime::from_unix_nanos(t.unix_nanos()), t);
  // Negative counts round down to the second, so that the nanosecond part stays positive: -1 ms is
  // second -1 plus 999'000'000 ns.
  EXPECT_EQ(UtcDateTime::from_unix_millis(-1), at(-1, 999'000'000));
  EXPECT_EQ(UtcDateTime::from_unix_nanos(-1), at(-1, 999'999'999));
  EXPECT_EQ(UtcDateTime::from_sys(t.to_sys()), t);
  EXPECT_EQ(UtcDateTime::from_sys(std::chrono::sys_seconds(std::chrono::seconds(k20240501T10))), at(k20240501T10));
  EXPECT_EQ(t + 1s, at(k20240501T10 + 1, 123'456'789));
  // 123'456'789 ns is less than 500 ms, so one second is borrowed: 1'123'456'789 - 500'000'000
  // leaves 623'456'789.
  EXPECT_EQ(t - 500ms, at(k20240501T10 - 1, 623'456'789));
  EXPECT_EQ(t - at(k20240501T10), 123'456'789ns);
  // 10:00:00.000 to 10:05:59.900 is 359 whole seconds.
  const UtcDateTime start = at(k20240501T10);
  const UtcDateTime stop = at(k20240501T10 + 359, 900'000'000);
  EXPECT_EQ(stop.whole_seconds_since(start), 359);
  // The exact difference is -359.9 seconds; rounding down would give -360.
  EXPECT_EQ(start.whole_seconds_since(stop), -359);  // truncated toward zero
  EXPECT_LT(start, stop);
  // The second decides before the nanoseconds. Added up, the left side would come to almost a
  // second after the right side, yet it must sort first.
  EXPECT_LT(at(1'483'228'799, 1'999'999'999), at(1'483'228'800));  // leap second sorts before
}

// ---------------------------------------------------------------- clocks

TEST(Clock, SystemClockIsNow) {
  // The library's clock is bracketed by two direct readings, so now() may not drop digits: a value
  // cut to whole seconds could fall below before. The check presumes that the system time is not
  // set back while the test runs.
  const auto before = UtcDateTime::from_sys(std::chrono::system_clock::now());
  const auto t = now();
  const auto t2 = system_clock().now();
  const auto after = UtcDateTime::from_sys(std::chrono::system_clock::now());
  EXPECT_LE(before, t);
  EXPECT_LE(t, t2);
  EXPECT_LE(t2, after);
  const auto m1 = system_clock().monotonic();
  const auto m2 = system_clock().monotonic();
  // Two readings in a row may be equal, so only a step backwards counts as a failure.
  EXPECT_LE(m1, m2);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(at(k20240501T10));
  // The test moves time through clock and reads it through the const base reference, as code that
  // is handed a Clock would.
  const Clock& c = clock;
  EXPECT_EQ(now(c), at(k20240501T10));
  EXPECT_EQ(c.monotonic(), 0ns);
  clock.advance(90s);
  EXPECT_EQ(c.now(), at(k20240501T10 + 90));
  EXPECT_EQ(c.monotonic(), 90s);
  // set() changes the wall time alone. Here it jumps back by 7290 seconds while monotonic() stays
  // at 90 s; advance() moves both.
  clock.set(at(k20240501T08));
  EXPECT_EQ(c.now(), at(k20240501T08));
  EXPECT_EQ(c.monotonic(), 90s);

  // Two threads add 1000 steps of 1 ms each, 2 s in all. If advance() were not atomic as a whole,
  // lost steps would leave the totals below T08 + 2 s and 92 s.
  std::thread a([&] {
    for (int i = 0; i < 1000; ++i) clock.advance(1ms);
  });
  std::thread b([&] {
    for (int i = 0; i < 1000; ++i) clock.advance(1ms);
  });
  // Both joins must come before the final readings, or steps could still be under way. A
  // std::thread destroyed while joinable also ends the program.
  a.join();
  b.join();
  EXPECT_EQ(c.now(), at(k20240501T08 + 2));
  EXPECT_EQ(c.monotonic(), 92s);
}

}  // namespace
}  // namespace radu::time
