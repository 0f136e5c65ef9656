// The decimal and date-time codecs: reading and writing forms. They call the decimal and time modules' own parsers and
// writers; while those are still stubs the tests skip themselves.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "records.hpp"

namespace radu::json::testing {
namespace {

using decimal::Decimal;
using time::UtcDateTime;

// A single value is the probe: if "1.5" does not parse, the decimal tests skip themselves instead
// of failing one check after another.
bool decimal_ready() { return Decimal::parse("1.5").has_value(); }
// Both directions must work. The writer is compared with its full text, one second after the Unix
// epoch, so a writer that merely returns something does not count as ready. It is not called when
// the parser gives no value.
bool time_ready() {
  return time::parse_ocpp201("2024-05-01T10:00:00Z").has_value() &&
         time::format_ocpp16(UtcDateTime::from_unix(1)) == "1970-01-01T00:00:01Z";
}

struct Period {
  std::int32_t start_period{};
  Decimal limit;
  std::optional<Decimal> min_rate;
};
constexpr auto json_describe(tag<Period>) {
  using T = Period;
  // Declared here as startPeriod, limit, minRate, but the default writing order goes by name, so
  // the expected texts below begin with limit and end with startPeriod.
  return record("ChargingSchedulePeriod", member("startPeriod", &T::start_period), member("limit", &T::limit),
                member("minRate", &T::min_rate));
}

// The same codec in three shapes: a plain member, an optional one and a list. The list is
// required, so a reader's input must hold it even when it is empty.
struct Stamps16 {
  UtcDateTime timestamp;
  std::optional<UtcDateTime> expiry;
  std::vector<UtcDateTime> list;
};
constexpr auto json_describe(tag<Stamps16>) {
  using T = Stamps16;
  // The codec is named on each member because Stamps201 holds the same UtcDateTime type; the field
  // type alone could not tell which of the two text forms applies.
  return record("Stamps16", member<DateTime16>("timestamp", &T::timestamp),
                member<DateTime16>("expiryDate", &T::expiry), member<DateTime16>("list", &T::list));
}

struct Stamps201 {
  UtcDateTime timestamp;
  std::optional<UtcDateTime> expiry;
};
constexpr auto json_describe(tag<Stamps201>) {
  using T = Stamps201;
  return record("Stamps201", member<DateTime201>("timestamp", &T::timestamp),
                member<DateTime201>("expiryDateTime", &T::expiry));
}

// Takes the parse result without a check, so callers must pass well-formed JSON.
Value parsed(std::string_view text) { return *parse(text); }

// Folds success and failure into one string, so a single comparison covers either outcome; "ERR "
// cannot be mistaken for a decimal's text.
std::string dec(std::string_view json_value) {
  auto r = from_json<Decimal>(parsed(json_value));
  return r ? r->to_string() : "ERR " + r.error().message();
}

// The scale of the written number survives, and an exponent shifts it: 1.6e1 has one decimal and
// moves the point by one, giving 16, while 1.5E-6 ends with 1 + 6 = 7 decimals.
TEST(JsonDecimal, ReadsExactValueAndScale) {
  if (!decimal_ready()) GTEST_SKIP() << "decimal module not implemented yet";
  EXPECT_EQ(dec("16"), "16");
  EXPECT_EQ(dec("16.0"), "16.0");
  EXPECT_EQ(dec("1.6e1"), "16");
  EXPECT_EQ(dec(R"("16.0")"), "16.0");
  EXPECT_EQ(dec(R"("1.6e1")"), "16");
  EXPECT_EQ(dec("1.50"), "1.50");
  EXPECT_EQ(dec("1e3"), "1000");
  EXPECT_EQ(dec("1.5E-6"), "0.0000015");
  EXPECT_EQ(dec("0.000001"), "0.000001");
  EXPECT_EQ(dec("1e-6"), "0.000001");
  // This is 2 to the power 64, one more than an unsigned 64-bit integer holds, so the reader must
  // not pass through such an integer.
  EXPECT_EQ(dec("18446744073709551616"), "18446744073709551616");
  EXPECT_EQ(dec("-3"), "-3");
  EXPECT_EQ(dec(R"("12.50")"), "12.50");
  // A string is an accepted type with a bad value here, hence "invalid value"; the JSON types
  // below are refused as such with "invalid type".
  EXPECT_EQ(dec(R"("abc")"),
            "ERR invalid value: string \"abc\", expected a Decimal type representing a fixed-point number");
  EXPECT_EQ(dec("true"), "ERR invalid type: boolean `true`, expected a Decimal type representing a fixed-point number");
  EXPECT_EQ(dec("null"), "ERR invalid type: null, expected a Decimal type representing a fixed-point number");
  EXPECT_EQ(dec("[]"), "ERR invalid type: sequence, expected a Decimal type representing a fixed-point number");
  EXPECT_EQ(dec("{}"), "ERR invalid type: map, expected a Decimal type representing a fixed-point number");
  EXPECT_EQ(dec("1e30").substr(0, 4), "ERR ");  // beyond 96 bits: the decimal module's message
}

TEST(JsonDecimal, WritesScale) {
  if (!decimal_ready()) GTEST_SKIP() << "decimal module not implemented yet";
  Period p{0, *Decimal::parse("16.0"), std::nullopt};
  EXPECT_EQ(to_text(p), R"({"limit":16.0,"startPeriod":0})");
  // The direct text writer and the route through a Value tree must agree; both keep the trailing
  // zero of 16.0.
  EXPECT_EQ(to_string(to_json(p)), to_text(p));
  p.limit = *Decimal::parse("16");
  p.min_rate = *Decimal::parse("-0.50");
  EXPECT_EQ(to_text(p), R"({"limit":16,"minRate":-0.50,"startPeriod":0})");
  EXPECT_EQ(to_string(to_json(p)), to_text(p));
  // Number text kept through read and write.
  auto back = from_json_text<Period>(R"({"startPeriod":1,"limit":2.50,"minRate":"1e3"})");
  ASSERT_TRUE(back) << back.error().message();
  // A decimal read from a string is written as a bare number: "1e3" comes back as 1000, while 2.50
  // keeps its scale.
  EXPECT_EQ(to_text(*back), R"({"limit":2.50,"minRate":1000,"startPeriod":1})");
  EXPECT_EQ(from_json_text<Period>(R"({"startPeriod":1,"limit":"x"})").error().message(),
            "invalid value: string \"x\", expected a Decimal type representing a fixed-point number");
}

// Builds the Value directly, so the text needs no JSON quoting. The empty list is there only
// because that member is required; expiryDate may be left out.
std::string read16(std::string_view text) {
  Value v(std::string{text});
  auto r = from_json<Stamps16>(Value(Object{{"timestamp", v}, {"list", Value(Array())}}));
  return r ? time::format_ocpp16(r->timestamp) : "ERR " + r.error().message();
}
std::string read201(std::string_view text) {
  auto r = from_json<Stamps201>(Value(Object{{"timestamp", Value(std::string{text})}}));
  return r ? time::format_ocpp201(r->timestamp) : "ERR " + r.error().message();
}

// The lenient form: lower-case letters, a space for the T, the word UTC, an offset without a colon
// and a trailing space are all read. 10:00 at +0200 becomes 08:00 UTC with its nine fraction
// digits kept. A zone is still required.
TEST(JsonDateTime, Ocpp16Rule) {
  if (!time_ready()) GTEST_SKIP() << "time module not implemented yet";
  EXPECT_EQ(read16("2024-05-01T10:00:00Z"), "2024-05-01T10:00:00Z");
  EXPECT_EQ(read16("2024-05-01t10:00:00z"), "2024-05-01T10:00:00Z");
  EXPECT_EQ(read16("2024-05-01 10:00:00 UTC"), "2024-05-01T10:00:00Z");
  EXPECT_EQ(read16("2024-05-01T10:00:00.123456789+0200"), "2024-05-01T08:00:00.123456789Z");
  EXPECT_EQ(read16("2024-05-01T10:00:00Z "), "2024-05-01T10:00:00Z");
  EXPECT_EQ(read16("2024-05-01T10:00:00"), "ERR premature end of input");
  EXPECT_EQ(read16("2024-02-30T10:00:00Z"), "ERR input is out of range");
  EXPECT_EQ(read16("2024-05-01T10:00:00+02").substr(0, 4), "ERR ");
  // The required list is missing too, but a faulty member that is present is reported before a
  // missing one.
  EXPECT_EQ(from_json<Stamps16>(parsed(R"({"timestamp":5})")).error().message(),
            "invalid type: number, expected an RFC 3339 formatted date and time string");
  EXPECT_EQ(from_json<Stamps16>(parsed(R"({"timestamp":"2024-05-01T10:00:00Z","list":["x"]})")).error().message(),
            "input contains invalid characters");
}

// The strict form refuses several texts that the other rule accepts: the offset without a colon,
// the UTC suffix and the trailing space. Its writer gives three fraction digits even for a whole
// second.
TEST(JsonDateTime, Ocpp201Rule) {
  if (!time_ready()) GTEST_SKIP() << "time module not implemented yet";
  EXPECT_EQ(read201("2024-05-01T10:00:00+02:00"), "2024-05-01T08:00:00.000Z");
  EXPECT_EQ(read201("2024-05-01T10:00:00.5Z"), "2024-05-01T10:00:00.500Z");
  EXPECT_EQ(read201("2024-05-01T10:00:00+0200").substr(0, 4), "ERR ");
  EXPECT_EQ(read201("2024-5-01T10:00:00Z").substr(0, 4), "ERR ");
  EXPECT_EQ(read201("2024-05-01 10:00:00 UTC").substr(0, 4), "ERR ");
  EXPECT_EQ(read201("2024-05-01T10:00:00Z "), "ERR trailing input");
  EXPECT_EQ(read201("2024-05-01T10:00:00"), "ERR premature end of input");
  EXPECT_EQ(from_json<Stamps201>(parsed(R"({"timestamp":5})")).error().message(),
            "invalid type: number, expected a string");
  // A null expiry reads as absent, so the first fault left to report is the missing timestamp.
  EXPECT_EQ(from_json<Stamps201>(parsed(R"({"expiryDateTime":null})")).error().message(), "missing field `timestamp`");
}

TEST(JsonDateTime, WritingForms) {
  if (!time_ready()) GTEST_SKIP() << "time module not implemented yet";
  auto t = *UtcDateTime::from_civil(2024, 5, 1, 10, 0, 0);
  // The fraction is written in groups of three digits, as many as the value needs: none for a
  // whole second, .120 for 120 ms, .000001 for 1 µs and .000001500 for 1500 ns.
  Stamps16 s16{t,
               t.plus(std::chrono::milliseconds(120)),
               {t.plus(std::chrono::nanoseconds(1500)), t.plus(std::chrono::microseconds(1))}};
  EXPECT_EQ(
      to_text(s16),
      R"({"expiryDate":"2024-05-01T10:00:00.120Z","list":["2024-05-01T10:00:00.000001500Z","2024-05-01T10:00:00.000001Z"],"timestamp":"2024-05-01T10:00:00Z"})");
  EXPECT_EQ(to_string(to_json(s16)), to_text(s16));
  // In this form the fraction stays at three digits, so 123456789 ns is written as .123 and the
  // finer digits are lost.
  Stamps201 s201{t, t.plus(std::chrono::nanoseconds(123456789))};
  EXPECT_EQ(to_text(s201), R"({"expiryDateTime":"2024-05-01T10:00:00.123Z","timestamp":"2024-05-01T10:00:00.000Z"})");
  EXPECT_EQ(to_string(to_json(s201)), to_text(s201));
}

}  // namespace
}  // namespace radu::json::testing
