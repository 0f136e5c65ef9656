// Exact decimal number: a 96-bit unsigned mantissa, a sign and a scale of 0 to 28
// (the count of fraction digits). The value is (-1)^sign * mantissa / 10^scale.
//
// The scale is part of the value's identity for writing: "16.0" is held as mantissa
// 160, scale 1 and written back as 16.0; "16" is mantissa 16, scale 0. Comparison
// operators compare numeric values (16 == 16.0); `identical` also compares scales.
// A negative zero ("-0", "-0.00") keeps its sign and is written back with it; it
// compares equal to zero.
//
// No operation allocates except `to_string`; `write_to` writes into a caller buffer.
// Nothing throws. Every fallible operation returns std::expected<_, DecimalError>.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace radu::decimal {

// Unsigned 128-bit integer (GCC and Clang); __extension__ keeps -Wpedantic quiet.
__extension__ typedef unsigned __int128 Uint128;

// Why a decimal operation failed. `message` gives the display text.
enum class DecimalError : std::uint8_t {
  Empty,             // parse: the text is empty (or only a sign)
  InvalidCharacter,  // parse: a character that no decimal number has at that place
  Overflow,          // the value needs a mantissa beyond 96 bits (also at scale 0)
  ScaleTooLarge,     // the exact value needs more than 28 fraction digits
  DivisionByZero,    // divide or remainder by zero
};

// Display texts:
//   Empty            "Invalid decimal: empty"
//   InvalidCharacter "Invalid decimal: unknown character"
//   Overflow         "Number exceeds maximum value that can be represented."
//   ScaleTooLarge    "Scale exceeds the maximum precision allowed: 28"
//   DivisionByZero   "Division by zero"
[[nodiscard]] std::string_view message(DecimalError error) noexcept;

// How `round` treats the dropped digits.
enum class RoundingMode : std::uint8_t {
  HalfEven,          // to nearest, a tie to the even neighbour (banker's rounding)
  HalfAwayFromZero,  // to nearest, a tie away from zero (2.5 -> 3, -2.5 -> -3)
  HalfTowardZero,    // to nearest, a tie toward zero (2.5 -> 2, -2.5 -> -2)
  TowardZero,        // truncate (2.9 -> 2, -2.9 -> -2)
  AwayFromZero,      // any dropped non-zero digit rounds up in magnitude (2.1 -> 3)
  Floor,             // toward negative infinity (-2.1 -> -3)
  Ceiling,           // toward positive infinity (2.1 -> 3)
};

class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;
  // Largest mantissa: 2^96 - 1 = 79228162514264337593543950335 (29 digits).
  static constexpr Uint128 kMaxMantissa = (static_cast<Uint128>(1) << 96) - 1;
  // Longest text of `write_to`: sign, 29 digits, point, and "0." padding at scale 28.
  static constexpr std::size_t kMaxTextLength = 32;

  // Zero with scale 0.
  constexpr Decimal() noexcept = default;

  // Any integer type but bool (scale 0); every 64-bit integer fits.
  template <std::integral T>
  requires(!std::same_as<T, bool>) constexpr Decimal(T value) noexcept {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_signed_v<T>) {
      negative_ = value < 0;
      lo_ = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    } else {
      lo_ = static_cast<std::uint64_t>(value);
    }
  }

  // Mantissa, scale and sign; Overflow beyond 96 bits, ScaleTooLarge above 28.
  static std::expected<Decimal, DecimalError> from_parts(Uint128 mantissa, std::uint32_t scale, bool negative) noexcept;

  // Reads a decimal number text: an optional "+" or "-", digits with at most one point
  // (at least one digit in all: "5", "5.", ".5", "16.0"), then optionally "e" or "E",
  // an optional sign and one or more exponent digits. Every JSON number text is such a
  // text. The value and scale are exact: "16.0" is 160 at scale 1, "1.60e1" is 16.0,
  // "1e3" is 1000 at scale 0, "1.5E-6" is 0.0000015, "-0" keeps its sign. Nothing is
  // ever rounded: a text whose scale is above 28 is held at scale 28 when only zeros
  // are dropped by that ("100e-30" is 0.0000000000000000000000000001), and otherwise
  // fails with ScaleTooLarge ("1e-29"). Likewise trailing zeros that would carry the
  // mantissa beyond 96 bits are dropped, lowering the scale, where the scale allows
  // ("10000000000000000000000000000.00" is held at scale 0); a value whose digits do
  // not fit even so fails with Overflow ("1e29"). No whitespace is accepted.
  static std::expected<Decimal, DecimalError> parse(std::string_view text) noexcept;

  // The 64-bit float's exact base-2 value, rounded (half-even) to at most 28 fraction
  // digits and to the 96-bit mantissa, trailing zeros dropped; nullopt for NaN,
  // infinities and magnitudes of 2^96 or more. 230.5 -> 230.5, 0.25 -> 0.25,
  // 0.1 -> 0.1000000000000000055511151231.
  static std::optional<Decimal> from_double(double value) noexcept;

  // Plain text: optional "-", integer digits, and for scale > 0 a point and exactly
  // scale fraction digits (trailing zeros kept). Never an exponent.
  [[nodiscard]] std::string to_string() const;
  // Writes the same text into out, which must have room for kMaxTextLength bytes (all
  // of them may be written, the bytes after the text being unspecified); returns the
  // text's length.
  std::size_t write_to(char* out) const noexcept;
  // Appends the text to a string.
  void append_to(std::string& out) const;

  [[nodiscard]] constexpr std::uint32_t scale() const noexcept { return scale_; }
  [[nodiscard]] constexpr bool is_negative() const noexcept { return negative_; }  // sign bit (also -0)
  [[nodiscard]] constexpr bool is_zero() const noexcept { return lo_ == 0 && hi_ == 0; }
  [[nodiscard]] constexpr Uint128 mantissa() const noexcept { return (static_cast<Uint128>(hi_) << 64) | lo_; }
  // -1, 0 or 1 by value (negative zero gives 0).
  [[nodiscard]] constexpr int signum() const noexcept { return is_zero() ? 0 : (negative_ ? -1 : 1); }

  // Nearest 64-bit float (correctly rounded).
  [[nodiscard]] double to_double() const noexcept;
  // Integer part (truncated toward zero); nullopt when it does not fit.
  [[nodiscard]] std::optional<std::int64_t> to_i64() const noexcept;
  // Exact integer value; nullopt when there is a non-zero fraction or it does not fit.
  [[nodiscard]] std::optional<std::int64_t> to_i64_exact() const noexcept;

  // Arithmetic. Results keep scales the way decimal arithmetic does: add/subtract take
  // the larger scale of the two, multiply the sum of the scales; either is rounded
  // half-even (from the exact result) to 28 fraction digits when above, and to the
  // fewest fewer fraction digits that make the mantissa fit. Divide gives as many
  // fraction digits as are needed to be exact, at least the dividend's scale minus the
  // divisor's (1.00 / 2 = 0.50, 10 / 4 = 2.5) and at most 28 or what fits (1 / 3 =
  // 0.3333333333333333333333333333), rounded half-even. Overflow only when the integer
  // part does not fit. A zero result has no sign.
  [[nodiscard]] std::expected<Decimal, DecimalError> add(const Decimal& other) const noexcept;
  [[nodiscard]] std::expected<Decimal, DecimalError> sub(const Decimal& other) const noexcept;
  [[nodiscard]] std::expected<Decimal, DecimalError> mul(const Decimal& other) const noexcept;
  [[nodiscard]] std::expected<Decimal, DecimalError> div(const Decimal& other) const noexcept;
  // Remainder with the sign of the dividend (truncated division), scale the larger one.
  [[nodiscard]] std::expected<Decimal, DecimalError> rem(const Decimal& other) const noexcept;

  [[nodiscard]] constexpr Decimal negated() const noexcept {
    Decimal d = *this;
    d.negative_ = !negative_;
    return d;
  }
  [[nodiscard]] constexpr Decimal abs() const noexcept {
    Decimal d = *this;
    d.negative_ = false;
    return d;
  }

  // Rounds to at most `scale` fraction digits with the given mode. When the value has
  // fewer fraction digits it is returned unchanged (use `rescale` to add zeros).
  // Rounding can carry into a new integer digit (9.99 -> 10.0). Dropping at least one
  // digit always leaves room for the carry, so this never fails; the expected is kept
  // for symmetry with `rescale`. A result of zero has no sign (-0.4 -> 0).
  [[nodiscard]] std::expected<Decimal, DecimalError> round(std::uint32_t scale, RoundingMode mode) const noexcept;
  // Exactly `scale` fraction digits: rounds with `mode` when fewer, appends zeros when
  // more (Overflow when the mantissa would not fit, ScaleTooLarge above 28).
  [[nodiscard]] std::expected<Decimal, DecimalError> rescale(std::uint32_t scale, RoundingMode mode) const noexcept;
  // Trailing fraction zeros removed (16.00 -> 16, 0.0 -> 0); the sign of zero is cleared.
  [[nodiscard]] Decimal normalized() const noexcept;
  // Integer-valued roundings at scale 0.
  [[nodiscard]] Decimal trunc() const noexcept;
  [[nodiscard]] std::expected<Decimal, DecimalError> floor() const noexcept;
  [[nodiscard]] std::expected<Decimal, DecimalError> ceil() const noexcept;

  // Numeric comparison (scale ignored; -0 == 0).
  friend bool operator==(const Decimal& a, const Decimal& b) noexcept { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
    int c = compare(a, b);
    return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
  }
  // Same mantissa, scale and sign bit.
  [[nodiscard]] friend constexpr bool identical(const Decimal& a, const Decimal& b) noexcept {
    return a.lo_ == b.lo_ && a.hi_ == b.hi_ && a.scale_ == b.scale_ && a.negative_ == b.negative_;
  }

 private:
  friend struct DecimalBuilder;
  static int compare(const Decimal& a, const Decimal& b) noexcept;

  std::uint64_t lo_ = 0;    // mantissa bits 0..63
  std::uint32_t hi_ = 0;    // mantissa bits 64..95
  std::uint8_t scale_ = 0;  // 0..28
  bool negative_ = false;
};

}  // namespace radu::decimal
