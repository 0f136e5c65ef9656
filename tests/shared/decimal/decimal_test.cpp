/*
 * Tests a decimal number kept as a sign, a mantissa of at most 96 bits and a scale of 0 to 28.
 * Results are compared mainly as text, because equality goes by value and would not notice a wrong
 * scale: 16 equals 16.0. Hand-picked cases show each rule on small numbers, while the tables in
 * decimal_vectors.inc run the same operations over reference results through shared helpers. A
 * last test feeds mutated number texts to the parser and checks that whatever it accepts survives
 * a round trip.
 */
#include "shared/decimal/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace radu::decimal {

// The PrintTo overloads sit in radu::decimal itself, since GoogleTest finds them by
// argument-dependent lookup, which would not look into the unnamed namespace below.
void PrintTo(DecimalError e, std::ostream* os) { *os << '"' << message(e) << '"'; }
void PrintTo(const Decimal& d, std::ostream* os) { *os << d.to_string(); }

namespace {

// Covers success and failure in one row: with ok true, text is a number such as "4.00"; with ok
// false it is a name as given by error_name(), such as "Overflow".
struct Expect {
  bool ok;
  std::string_view text;  // the result's text, or the error's name
};
// One operand pair with the outcome of all five operations. The order field is -1, 0 or 1 for a
// below, equal to or above b.
struct ArithVector {
  std::string_view a, b;
  Expect sum, difference, product, quotient, remainder;
  int order;
};
// Has no error field, because each rounding in the table is required to succeed.
struct RoundVector {
  std::string_view value;
  std::uint32_t scale;
  RoundingMode mode;
  std::string_view expected;
};
// The expected text is compared only when ok is true and the conversion succeeded.
struct DoubleVector {
  double value;
  bool ok;
  std::string_view expected;
};
// The as_double field is checked only for texts that parse.
struct ParseVector {
  std::string_view text;
  Expect expected;
  double as_double;
};

#include "decimal_vectors.inc"

// For texts known to be valid. A refused text marks the test as failed but does not stop it; the
// test goes on with a default Decimal, so later mismatches in the same test may be mere
// consequences.
Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal{});
}

std::string_view error_name(DecimalError e) {
  // There is no default branch, so a compiler that checks switches over enums can point out an
  // enumerator added later.
  switch (e) {
    case DecimalError::Empty: return "Empty";
    case DecimalError::InvalidCharacter: return "InvalidCharacter";
    case DecimalError::Overflow: return "Overflow";
    case DecimalError::ScaleTooLarge: return "ScaleTooLarge";
    case DecimalError::DivisionByZero: return "DivisionByZero";
  }
  return "?";
}

std::string show(const std::expected<Decimal, DecimalError>& r) {
  return r ? r->to_string() : std::string(error_name(r.error()));
}

// Checks the kind of outcome first, then its text, which is the number or the error name. The what
// argument names the failing row, since the callers run through large tables.
void expect_result(const std::expected<Decimal, DecimalError>& r, const Expect& e, std::string_view what) {
  EXPECT_EQ(r.has_value(), e.ok) << what << " -> " << show(r);
  EXPECT_EQ(show(r), e.text) << what;
}

// ---------------------------------------------------------------- parse and text

TEST(DecimalParse, ScaleIsKept) {
  struct Case {
    std::string_view in;
    std::string_view out;
    std::uint32_t scale;
  };
  // The scale is the count of fraction digits minus the exponent. For "1.60e1" that is 2 - 1 = 1,
  // giving 16.0; for "1.5E-6" it is 1 + 6 = 7. A negative result is multiplied into the mantissa,
  // so "1e3" becomes 1000 at scale 0. When a mantissa is too big, trailing zeros go first: 10^39
  // with e-20 starts at scale 20, loses 11 zeros to reach 10^28, which fits, and ends at scale 9.
  const Case cases[] = {
      {"16", "16", 0},
      {"16.0", "16.0", 1},
      {"1.50", "1.50", 2},
      {"2.50", "2.50", 2},
      {"1.6e1", "16", 0},
      {"1.60e1", "16.0", 1},
      {"1e3", "1000", 0},
      {"1E3", "1000", 0},
      {"1e+3", "1000", 0},
      {"1.5E-6", "0.0000015", 7},
      {"0.000001", "0.000001", 6},
      {"1e-6", "0.000001", 6},
      {"1.25e1", "12.5", 1},
      {"12.50", "12.50", 2},
      {"-3", "-3", 0},
      {"+3", "3", 0},
      {"-0", "-0", 0},
      {"-0.00", "-0.00", 2},
      {"0", "0", 0},
      {"0.0", "0.0", 1},
      {"0e10", "0", 0},
      {"0.0e-27", "0.0000000000000000000000000000", 28},
      {"000123.4500", "123.4500", 4},
      {".5", "0.5", 1},
      {"5.", "5", 0},
      {"18446744073709551616", "18446744073709551616", 0},
      {"79228162514264337593543950335", "79228162514264337593543950335", 0},
      {"-79228162514264337593543950335", "-79228162514264337593543950335", 0},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335", 28},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", 28},
      {"1e-28", "0.0000000000000000000000000001", 28},
      {"1.0000000000000000000000000000", "1.0000000000000000000000000000", 28},
      {"7.9228162514264337593543950335e28", "79228162514264337593543950335", 0},
      {"100e-30", "0.0000000000000000000000000001", 28},
      {"1234.5e-2", "12.345", 3},
      // above scale 28 only trailing zeros may be dropped
      {"1.00000000000000000000000000000", "1.0000000000000000000000000000", 28},
      {"0e-29", "0.0000000000000000000000000000", 28},
      {"-0e-50", "-0.0000000000000000000000000000", 28},
      {"10000000000000000000000000000000e-32", "0.1000000000000000000000000000", 28},
      {"7.92281625142643375935439503350", "7.9228162514264337593543950335", 28},
      // trailing zeros beyond 96 bits are dropped while the scale allows
      {"1000000000000000000000000000000000000000e-20", "10000000000000000000.000000000", 9},
      {"100000000000000000000000000000000000000000000000000000000000e-40", "10000000000000000000.000000000", 9},
      {"10000000000000000000000000000.0000", "10000000000000000000000000000", 0},
      {"10000000000000000000000000000.00", "10000000000000000000000000000", 0},
      {"1000000000000000000000000000.00", "1000000000000000000000000000.0", 1},
      {"1.0000000000000000000000000000000e10", "10000000000.000000000000000000", 18},
      {"79228162514264337593543950335.000", "79228162514264337593543950335", 0},
      {"0.000000000000000000000000000000000000000000000", "0.0000000000000000000000000000", 28},
  };
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.in);
    // Stops at the first refused text, because the lines below read the value.
    ASSERT_TRUE(d.has_value()) << c.in << " -> " << show(d);
    EXPECT_EQ(d->to_string(), c.out) << c.in;
    EXPECT_EQ(d->scale(), c.scale) << c.in;
  }
}

TEST(DecimalParse, Refused) {
  struct Case {
    std::string_view in;
    DecimalError error;
  };
  using enum DecimalError;
  // A lone sign counts as Empty, but a lone point is an InvalidCharacter. The largest mantissa is
  // 2^96 - 1, or 79228162514264337593543950335, so the same number ending in 6 overflows, and so
  // does 8e28. "1e-29" would need scale 29 and has no trailing zero to give up. The rows with
  // enormous exponents check that the exponent cannot wrap round into a valid one.
  const Case cases[] = {
      {"", Empty},
      {"-", Empty},
      {"+", Empty},
      {".", InvalidCharacter},
      {"-.", InvalidCharacter},
      {"e5", InvalidCharacter},
      {"1e", InvalidCharacter},
      {"1e+", InvalidCharacter},
      {"1e-x", InvalidCharacter},
      {"1.2.3", InvalidCharacter},
      {"1,5", InvalidCharacter},
      {" 1", InvalidCharacter},
      {"1 ", InvalidCharacter},
      {"abc", InvalidCharacter},
      {"--1", InvalidCharacter},
      {"1e5.0", InvalidCharacter},
      {"0x10", InvalidCharacter},
      {"NaN", InvalidCharacter},
      {"Infinity", InvalidCharacter},
      {"1_000", InvalidCharacter},
      // scale above 28
      {"0.00000000000000000000000000001", ScaleTooLarge},
      {"1e-29", ScaleTooLarge},
      {"1.00000000000000000000000000001", ScaleTooLarge},
      {"1.000000000000000000000000000010", ScaleTooLarge},
      {"1e-999999999999999999999", ScaleTooLarge},
      // mantissa beyond 96 bits
      {"79228162514264337593543950336", Overflow},
      {"-79228162514264337593543950336", Overflow},
      {"792281625142643375935439503350", Overflow},
      {"79228162514264337593543950336.000", Overflow},
      {"1000000000000000000000000000000000000001", Overflow},
      {"7.92281625142643375935439503360", Overflow},  // held at scale 28: 2^96
      {"1e29", Overflow},
      {"1000000000000000000000000000000.0", Overflow},
      {"8e28", Overflow},
      {"1e999999999999999999999", Overflow},
      {"123456789012345678901234567890123456789012345678901234567890", Overflow},
  };
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.in);
    ASSERT_FALSE(d.has_value()) << c.in << " -> " << d->to_string();
    EXPECT_EQ(d.error(), c.error) << c.in;
  }
  // Counterpart to the refused 8e28: this one lies just under the limit of about 7.92e28.
  EXPECT_EQ(Decimal::parse("7.9e28").value().to_string(), "79000000000000000000000000000");
}

TEST(DecimalParse, ReferenceVectors) {
  for (const auto& v : kParseVectors) {
    const auto d = Decimal::parse(v.text);
    expect_result(d, v.expected, v.text);
    if (d) {
      // Exact equality, with no tolerance: the conversion must hit the very double in the table.
      EXPECT_EQ(d->to_double(), v.as_double) << v.text;
      // Writing must be stable: text read back and written again may not change, so the scale
      // survives as well as the value.
      EXPECT_EQ(Decimal::parse(d->to_string()).value().to_string(), d->to_string());
    }
  }
}

TEST(DecimalError, DisplayTexts) {
  EXPECT_EQ(message(DecimalError::Empty), "Invalid decimal: empty");
  EXPECT_EQ(message(DecimalError::InvalidCharacter), "Invalid decimal: unknown character");
  EXPECT_EQ(message(DecimalError::Overflow), "Number exceeds maximum value that can be represented.");
  EXPECT_EQ(message(DecimalError::ScaleTooLarge), "Scale exceeds the maximum precision allowed: 28");
  EXPECT_EQ(message(DecimalError::DivisionByZero), "Division by zero");
}

TEST(DecimalText, WriteToAndAppend) {
  // The longest texts here take 31 characters: a sign, one digit, the point and 28 decimals. The
  // returned count marks the end of the text, so the buffer is read through a view of that length.
  char buf[Decimal::kMaxTextLength];
  for (std::string_view t : {"-0.0000000000000000000000000001", "-79228162514264337593543950335",
                             "-7.9228162514264337593543950335", "0", "-0.50", "16.0"}) {
    const Decimal d = dec(t);
    const std::size_t n = d.write_to(buf);
    EXPECT_LE(n, Decimal::kMaxTextLength);
    EXPECT_EQ(std::string_view(buf, n), t);
    std::string s = "x=";
    d.append_to(s);
    EXPECT_EQ(s, std::string("x=") + std::string(t));
  }
}

// ---------------------------------------------------------------- construction

TEST(DecimalConstruct, IntegersAndParts) {
  EXPECT_EQ(Decimal(0).to_string(), "0");
  EXPECT_EQ(Decimal(-7).to_string(), "-7");
  EXPECT_EQ(Decimal(300u).to_string(), "300");
  // The magnitude 9223372036854775808 does not fit a signed 64-bit integer, so simply negating the
  // argument as one would overflow.
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::max()).to_string(), "9223372036854775807");
  EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()).to_string(), "18446744073709551615");
  EXPECT_EQ(Decimal(static_cast<std::int8_t>(-128)).to_string(), "-128");

  EXPECT_EQ(Decimal::from_parts(160, 1, false).value().to_string(), "16.0");
  EXPECT_EQ(Decimal::from_parts(50, 2, true).value().to_string(), "-0.50");
  EXPECT_EQ(Decimal::from_parts(Decimal::kMaxMantissa, 28, false).value().to_string(),
            "7.9228162514264337593543950335");
  EXPECT_EQ(Decimal::from_parts(Decimal::kMaxMantissa + 1, 0, false).error(), DecimalError::Overflow);
  EXPECT_EQ(Decimal::from_parts(1, 29, false).error(), DecimalError::ScaleTooLarge);

  const Decimal d = dec("-12.340");
  EXPECT_EQ(d.mantissa(), 12340u);
  EXPECT_EQ(d.scale(), 3u);
  EXPECT_TRUE(d.is_negative());
  EXPECT_EQ(d.signum(), -1);
  // Negative zero keeps its sign flag and prints it, yet its signum is 0, so is_negative() and
  // signum() < 0 are not interchangeable.
  EXPECT_EQ(dec("-0").signum(), 0);
  EXPECT_TRUE(dec("-0").is_negative());
  EXPECT_TRUE(dec("0.000").is_zero());
}

// ---------------------------------------------------------------- comparison

TEST(DecimalCompare, ByValue) {
  EXPECT_EQ(dec("16"), dec("16.0"));
  EXPECT_EQ(dec("16"), dec("1.6e1"));
  EXPECT_EQ(dec("-0"), dec("0.00"));
  EXPECT_LT(dec("-0.01"), dec("0"));
  EXPECT_LT(dec("1.5"), dec("1.50001"));
  // Both sides have the same mantissa and differ only in scale, 0 against 28. Comparing mantissas
  // without aligning the scales would call them equal.
  EXPECT_GT(dec("79228162514264337593543950335"), dec("7.9228162514264337593543950335"));
  EXPECT_LT(dec("-79228162514264337593543950335"), dec("-7.9228162514264337593543950335"));
  EXPECT_LT(dec("0.0000000000000000000000000001"), dec("0.0000000000000000000000000002"));
  // Unlike ==, identical() also tells apart scale and the sign of zero.
  EXPECT_FALSE(identical(dec("16"), dec("16.0")));
  EXPECT_TRUE(identical(dec("16.0"), dec("1.60e1")));
  EXPECT_FALSE(identical(dec("-0"), dec("0")));
  EXPECT_EQ(Decimal(5), 5);
  EXPECT_LT(Decimal(5), Decimal(7u));
}

// ---------------------------------------------------------------- arithmetic

TEST(DecimalArithmetic, HandPicked) {
  // Sums and differences take the larger scale of the two operands, even when the result is zero:
  // 1.50 - 1.50 gives 0.00.
  EXPECT_EQ(dec("1.50").add(dec("2.5")).value().to_string(), "4.00");
  EXPECT_EQ(dec("1.50").sub(dec("2.5")).value().to_string(), "-1.00");
  EXPECT_EQ(dec("1.50").sub(dec("1.50")).value().to_string(), "0.00");
  // A product adds the scales, 2 + 1 = 3, and keeps the zeros this produces.
  EXPECT_EQ(dec("1.50").mul(dec("2.0")).value().to_string(), "3.000");
  // A zero product loses the minus sign but keeps its scale.
  EXPECT_EQ(dec("-0.5").mul(dec("0")).value().to_string(), "0.0");
  // A quotient that does not end is cut at 28 decimals and rounded, which is why 2/3 ends in 7.
  // One that ends gets only the digits it needs, as 10/4 = 2.5, though 1.00/2 keeps the dividend's
  // two decimals and gives 0.50.
  EXPECT_EQ(dec("1").div(dec("3")).value().to_string(), "0.3333333333333333333333333333");
  EXPECT_EQ(dec("2").div(dec("3")).value().to_string(), "0.6666666666666666666666666667");
  EXPECT_EQ(dec("10").div(dec("4")).value().to_string(), "2.5");
  EXPECT_EQ(dec("1.00").div(dec("2")).value().to_string(), "0.50");
  EXPECT_EQ(dec("6").div(dec("2")).value().to_string(), "3");
  EXPECT_EQ(dec("1").div(dec("0.5")).value().to_string(), "2");
  EXPECT_EQ(dec("10").div(dec("0.00001")).value().to_string(), "1000000");
  EXPECT_EQ(dec("-7").div(dec("2")).value().to_string(), "-3.5");
  EXPECT_EQ(dec("1").div(dec("0")).error(), DecimalError::DivisionByZero);
  EXPECT_EQ(dec("7.5").rem(dec("2")).value().to_string(), "1.5");
  // The remainder takes the dividend's sign: -7.5 is -3 times 2, with -1.5 left over.
  EXPECT_EQ(dec("-7.5").rem(dec("2")).value().to_string(), "-1.5");
  EXPECT_EQ(dec("7.5").rem(dec("0")).error(), DecimalError::DivisionByZero);
  // Billing-style: 12345 Wh at 150 per kWh is 1851.75 minor units, truncated to 1851.
  const Decimal cost = dec("12345").mul(dec("150")).value().div(dec("1000")).value();
  EXPECT_EQ(cost.to_string(), "1851.75");
  EXPECT_EQ(cost.trunc().to_string(), "1851");
  EXPECT_EQ(cost.to_i64(), 1851);
  // -3 times 150 is -450, and divided by 1000 it is -0.45. Truncation leaves zero, which must
  // print without a minus sign.
  EXPECT_EQ(dec("-3").mul(dec("150")).value().div(dec("1000")).value().trunc().to_string(), "0");
  // Overflow at the top of the range; a big product keeps as many digits as fit.
  const Decimal max = dec("79228162514264337593543950335");
  EXPECT_EQ(max.add(dec("1")).error(), DecimalError::Overflow);
  // The exact sum needs scale 1 and a mantissa ten times too large. It is brought back to scale 0,
  // where the .4 rounds away, so this is no overflow, unlike adding a whole 1.
  EXPECT_EQ(max.add(dec("0.4")).value().to_string(), "79228162514264337593543950335");
  EXPECT_EQ(max.sub(max).value().to_string(), "0");
  EXPECT_EQ(max.mul(dec("2")).error(), DecimalError::Overflow);
  EXPECT_EQ(max.div(dec("0.1")).error(), DecimalError::Overflow);
  EXPECT_EQ(max.mul(dec("0.1")).value().to_string(), "7922816251426433759354395033.5");
  // The exact product is 1e-29, below the smallest step at scale 28, so it rounds to zero instead
  // of failing.
  EXPECT_EQ(dec("0.0000000000000000000000000001").mul(dec("0.1")).value().to_string(),
            "0.0000000000000000000000000000");
  // The exact square is 1 + 2e-28 + 1e-56; rounding to 28 decimals drops the last term.
  EXPECT_EQ(dec("1.0000000000000000000000000001").mul(dec("1.0000000000000000000000000001")).value().to_string(),
            "1.0000000000000000000000000002");
}

TEST(DecimalArithmetic, ReferenceVectors) {
  for (const auto& v : kArithVectors) {
    const Decimal a = dec(v.a);
    const Decimal b = dec(v.b);
    const std::string what = std::string(v.a) + " , " + std::string(v.b);
    expect_result(a.add(b), v.sum, what + " add");
    expect_result(a.sub(b), v.difference, what + " sub");
    expect_result(a.mul(b), v.product, what + " mul");
    expect_result(a.div(b), v.quotient, what + " div");
    expect_result(a.rem(b), v.remainder, what + " rem");
    // Derived from < and > alone, so that the next check can show == agreeing with them.
    const int order = a < b ? -1 : (a > b ? 1 : 0);
    EXPECT_EQ(order, v.order) << what;
    EXPECT_EQ(a == b, v.order == 0) << what;
  }
}

// ---------------------------------------------------------------- rounding

TEST(DecimalRound, Modes) {
  struct Case {
    std::string_view in;
    RoundingMode mode;
    std::string_view out;
  };
  using enum RoundingMode;
  // The Half modes differ only on an exact tie: 2.5 gives 2 or 3 by mode, but 2.51 and 2.500001 go
  // up to 3 in the modes tried. Floor and Ceiling follow the number line, TowardZero and
  // AwayFromZero the magnitude, which shows on negatives: -2.1 under Floor is -3. A result of zero
  // drops the minus sign, as for -0.4.
  const Case cases[] = {
      {"2.5", HalfEven, "2"},
      {"3.5", HalfEven, "4"},
      {"-2.5", HalfEven, "-2"},
      {"2.51", HalfEven, "3"},
      {"2.5", HalfAwayFromZero, "3"},
      {"-2.5", HalfAwayFromZero, "-3"},
      {"2.49", HalfAwayFromZero, "2"},
      {"2.5", HalfTowardZero, "2"},
      {"-2.5", HalfTowardZero, "-2"},
      {"2.500001", HalfTowardZero, "3"},
      {"2.9", TowardZero, "2"},
      {"-2.9", TowardZero, "-2"},
      {"2.1", AwayFromZero, "3"},
      {"-2.1", AwayFromZero, "-3"},
      {"2.0", AwayFromZero, "2"},
      {"-2.1", Floor, "-3"},
      {"2.9", Floor, "2"},
      {"2.1", Ceiling, "3"},
      {"-2.9", Ceiling, "-2"},
      {"-0.4", HalfEven, "0"},
      {"-0.4", Ceiling, "0"},
      {"9.5", HalfEven, "10"},
      {"99.99", AwayFromZero, "100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.in).round(0, c.mode).value().to_string(), c.out) << c.in;
  }
  // These are true ties, as decimals hold 1.005 and 1.015 exactly. HalfEven keeps the even 0 in
  // 1.00 and moves the odd 1 up to 1.02.
  EXPECT_EQ(dec("1.005").round(2, HalfEven).value().to_string(), "1.00");
  EXPECT_EQ(dec("1.015").round(2, HalfEven).value().to_string(), "1.02");
  EXPECT_EQ(dec("1.005").round(2, HalfAwayFromZero).value().to_string(), "1.01");
  // The carry runs through every digit and adds one in front, while the scale stays at 2.
  EXPECT_EQ(dec("9.999").round(2, HalfAwayFromZero).value().to_string(), "10.00");
  EXPECT_EQ(dec("16.0").round(3, HalfEven).value().to_string(), "16.0");  // no zeros added
  EXPECT_EQ(dec("7.9228162514264337593543950335").round(0, Ceiling).value().to_string(), "8");
  // Dropping the final 5 is a tie, and the digit before it is an odd 3, so it goes up to 4.
  EXPECT_EQ(dec("7.9228162514264337593543950335").round(27, HalfEven).value().to_string(),
            "7.922816251426433759354395034");
}

TEST(DecimalRound, ReferenceVectors) {
  for (const auto& v : kRoundVectors) {
    const auto r = dec(v.value).round(v.scale, v.mode);
    ASSERT_TRUE(r.has_value()) << v.value;
    EXPECT_EQ(r->to_string(), v.expected) << v.value << " to " << v.scale << " mode " << static_cast<int>(v.mode);
  }
}

TEST(DecimalRound, RescaleNormalizeFloorCeil) {
  // In contrast to round(), rescale() also pads with zeros to reach the wanted scale. Padding can
  // fail: the largest mantissa at scale 1 would have to grow tenfold.
  EXPECT_EQ(dec("16").rescale(2, RoundingMode::HalfEven).value().to_string(), "16.00");
  EXPECT_EQ(dec("16.456").rescale(1, RoundingMode::HalfEven).value().to_string(), "16.5");
  EXPECT_EQ(dec("1").rescale(29, RoundingMode::HalfEven).error(), DecimalError::ScaleTooLarge);
  EXPECT_EQ(dec("79228162514264337593543950335").rescale(1, RoundingMode::HalfEven).error(), DecimalError::Overflow);
  EXPECT_EQ(dec("7.9228162514264337593543950335").rescale(28, RoundingMode::HalfEven).value(),
            dec("7.9228162514264337593543950335"));
  EXPECT_EQ(dec("16.00").normalized().to_string(), "16");
  EXPECT_EQ(dec("-0.000").normalized().to_string(), "0");
  EXPECT_EQ(dec("1.2300").normalized().to_string(), "1.23");
  // Only zeros after the point are removed. The scale is already 0 here, so 100 keeps its zeros.
  EXPECT_EQ(dec("100").normalized().to_string(), "100");
  // On negatives floor and truncation part ways: -1.5 goes down to -2 but is cut to -1.
  EXPECT_EQ(dec("-1.5").floor().value().to_string(), "-2");
  EXPECT_EQ(dec("-1.5").ceil().value().to_string(), "-1");
  EXPECT_EQ(dec("-1.5").trunc().to_string(), "-1");
  EXPECT_EQ(dec("1.5").floor().value().to_string(), "1");
  EXPECT_EQ(dec("1.5").ceil().value().to_string(), "2");
  EXPECT_EQ(dec("3").floor().value().to_string(), "3");
}

// ---------------------------------------------------------------- conversions

TEST(DecimalConvert, ToDouble) {
  EXPECT_EQ(dec("16.0").to_double(), 16.0);
  EXPECT_EQ(dec("0.1").to_double(), 0.1);
  EXPECT_EQ(dec("-230.5").to_double(), -230.5);
  EXPECT_EQ(dec("79228162514264337593543950335").to_double(), 79228162514264337593543950335.0);
  EXPECT_EQ(dec("0.0000000000000000000000000001").to_double(), 1e-28);
  // This is 2^53 + 1, halfway between two doubles; the tie goes to the one with the even mantissa,
  // 9007199254740992.
  EXPECT_EQ(dec("9007199254740993").to_double(), 9007199254740992.0);  // correctly rounded
  // Tested through the sign bit, because -0.0 == 0.0 would hide a lost sign.
  EXPECT_TRUE(std::signbit(dec("-0").to_double()));
}

TEST(DecimalConvert, ToInteger) {
  EXPECT_EQ(dec("1851.75").to_i64(), 1851);
  EXPECT_EQ(dec("-1851.75").to_i64(), -1851);
  // The exact form refuses a fraction that is not zero instead of cutting it, while 1851.00 passes
  // as its fraction is zero.
  EXPECT_EQ(dec("1851.75").to_i64_exact(), std::nullopt);
  EXPECT_EQ(dec("1851.00").to_i64_exact(), 1851);
  EXPECT_EQ(dec("9223372036854775807").to_i64(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(dec("9223372036854775808").to_i64(), std::nullopt);
  // The negative range reaches one further than the positive: this magnitude fits with a minus
  // sign and is refused without one above.
  EXPECT_EQ(dec("-9223372036854775808").to_i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(dec("-9223372036854775809").to_i64(), std::nullopt);
}

TEST(DecimalConvert, FromDouble) {
  EXPECT_EQ(Decimal::from_double(230.5)->to_string(), "230.5");
  EXPECT_EQ(Decimal::from_double(16.0)->to_string(), "16");
  EXPECT_EQ(Decimal::from_double(0.25)->to_string(), "0.25");
  // The double nearest to 0.1 is slightly larger than 0.1. The conversion takes its exact binary
  // value and rounds at 28 decimals, so the excess shows from the 18th decimal on.
  EXPECT_EQ(Decimal::from_double(0.1)->to_string(), "0.1000000000000000055511151231");
  EXPECT_EQ(Decimal::from_double(-1.5)->to_string(), "-1.5");
  EXPECT_EQ(Decimal::from_double(0.0)->to_string(), "0");
  // The sign of a zero double is dropped, although parsing "-0" keeps it.
  EXPECT_EQ(Decimal::from_double(-0.0)->to_string(), "0");
  // Too small a double rounds to zero, whereas parsing refuses a text such as "1e-29" with
  // ScaleTooLarge.
  EXPECT_EQ(Decimal::from_double(1e-30)->to_string(), "0");
  EXPECT_FALSE(Decimal::from_double(79228162514264337593543950336.0).has_value());  // 2^96
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::from_double(-std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::quiet_NaN()).has_value());
  EXPECT_EQ(Decimal::from_double(std::nan("")).value_or(Decimal{}).to_string(), "0");
}

TEST(DecimalConvert, FromDoubleReferenceVectors) {
  for (const auto& v : kDoubleVectors) {
    const auto d = Decimal::from_double(v.value);
    EXPECT_EQ(d.has_value(), v.ok) << v.value;
    // Both conditions are needed: a wrong success has already been reported above and has no
    // expected text to compare with.
    if (d && v.ok) {
      EXPECT_EQ(d->to_string(), v.expected) << v.value;
    }
  }
}

}  // namespace
}  // namespace radu::decimal

namespace radu::decimal {
namespace {

// Bounded random input: mutated number texts never crash the reader, and every
// accepted text is written back as a text that reads the identical decimal.
TEST(DecimalRandomInput, ParseIsTotalAndRoundTrips) {
  // The fixed seed makes each run produce the same texts, so a failure can be repeated.
  std::mt19937_64 rng(3);
  // Digits fill 25 of the 32 places, so that many mutated texts stay valid numbers.
  static constexpr std::string_view kAlphabet = "0123456789012345678900000.eE+-x ";
  const std::string_view seeds[] = {
      "16.0",   "-0",         "1e3", "2.50", "79228162514264337593543950335", "0.0000000000000000000000000001",
      "1.5E-6", "123.456e-20"};
  int accepted = 0;
  for (int i = 0; i < 200'000; ++i) {
    std::string s(seeds[rng() % std::size(seeds)]);
    for (int e = static_cast<int>(rng() % 6); e > 0; --e) {
      // The position may equal the size, meaning the end of the text. Inserting there is allowed
      // but erasing is not, hence the bound in the condition below. It also keeps the modulus
      // above zero when the text has become empty.
      const std::size_t pos = rng() % (s.size() + 1);
      const char c = kAlphabet[rng() % kAlphabet.size()];
      if (rng() % 3 == 0 && pos < s.size()) {
        s.erase(pos, 1);
      } else {
        s.insert(pos, 1, c);
      }
    }
    const auto d = Decimal::parse(s);
    // Refusal is a fine outcome for a mutated text; the checks below apply to accepted ones.
    if (!d) continue;
    ++accepted;
    const auto back = Decimal::parse(d->to_string());
    ASSERT_TRUE(back.has_value()) << s;
    ASSERT_TRUE(identical(*back, *d)) << s << " -> " << d->to_string();
    // Parsing may drop surplus zeros but not change the value, so the decimal must convert to the
    // same double that strtod reads from the mutated text.
    ASSERT_EQ(d->to_double(), std::strtod(s.c_str(), nullptr)) << s;
  }
  // Guards against an empty success: if the parser refused nearly everything, the checks in the
  // loop would hardly run. More than a tenth of the texts must be accepted.
  EXPECT_GT(accepted, 20'000);
}

}  // namespace
}  // namespace radu::decimal
