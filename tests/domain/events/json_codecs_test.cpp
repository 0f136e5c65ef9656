// Float and nullable codecs of the event records.
#include "domain/events/json_codecs.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "shared/json/record.hpp"

namespace radu::domain::events {
namespace {

// Gives write_f64 a fresh buffer, so the result is the text of this one value.
std::string f64(double v) {
  std::string out;
  write_f64(v, out);
  return out;
}

TEST(F64Codec, ShortestRoundTripTextWithFractionForIntegralValues) {
  struct Case {
    double value;
    std::string text;
  };
  // The rows sit on both sides of each change of notation: 1e15 is written out but 1e16 takes an
  // exponent, and 0.00001 stays plain while 0.000001 becomes 1e-6. NaN and the infinities have no
  // JSON number and become null.
  const std::vector<Case> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-3.0, "-3.0"},
      {1500.0, "1500.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {180.55, "180.55"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-300, "-2.5e-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f64(c.value), c.text) << c.value;
}

TEST(F64Codec, RandomValuesReadBackExactly) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns, unlike random numbers from a range, reach very large, very small and
    // subnormal values.
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Non-finite values are written as null, which cannot be read back as a number.
    if (!std::isfinite(v)) continue;
    std::string text = f64(v);
    double back = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(res.ptr, text.data() + text.size()) << text;
    // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
    // The way through a JSON value must give the same text as the direct writer.
    ASSERT_EQ(json::to_string(F64Codec::to_value(v, json::Order::ByName)), text);
  }
}

struct Sample {
  Nullable<std::string> note;
  Nullable<double> level;
  std::optional<double> extra;
};
constexpr auto json_describe(json::tag<Sample>) {
  // The order of the members here is the order of the Declaration output. Both floats name
  // F64Codec, which is what writes 2.0 with its fraction.
  return json::record("Sample", json::member("note", &Sample::note),
                      json::member<NullableCodec<F64Codec>>("level", &Sample::level),
                      json::member<F64Codec>("extra", &Sample::extra));
}

TEST(NullableCodec, NoneIsWrittenAsNullWhileAnOptionalIsLeftOut) {
  EXPECT_EQ(json::to_text(Sample{}, json::Order::Declaration), R"({"note":null,"level":null})");
  Sample s{std::string("x"), 2.0, 0.5};
  EXPECT_EQ(json::to_text(s, json::Order::Declaration), R"({"note":"x","level":2.0,"extra":0.5})");
  EXPECT_EQ(json::to_string(json::to_json(s, json::Order::Declaration)), json::to_text(s, json::Order::Declaration));

  auto back = json::from_json_text<Sample>(R"({"note":null,"level":2.5,"extra":1e3})");
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->note.has_value());
  EXPECT_EQ(back->level, Nullable<double>(2.5));
  EXPECT_EQ(back->extra, 1000.0);
  // A number in quotes is not converted; it makes the whole record unreadable.
  EXPECT_FALSE(json::from_json_text<Sample>(R"({"note":null,"level":"2"})").has_value());
}

}  // namespace
}  // namespace radu::domain::events
