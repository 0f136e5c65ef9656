// Exact decimal arithmetic on a 96-bit mantissa. The common paths (parse, write,
// compare, add of equal scales, small multiplications, rounding) work in unsigned
// 128-bit integers; only products and scale alignments that exceed 128 bits go
// through the small 256-bit helper below. Nothing allocates except to_string.
#include "shared/decimal/decimal.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace radu::decimal {

std::string_view message(DecimalError error) noexcept {
  switch (error) {
    case DecimalError::Empty: return "Invalid decimal: empty";
    case DecimalError::InvalidCharacter: return "Invalid decimal: unknown character";
    case DecimalError::Overflow: return "Number exceeds maximum value that can be represented.";
    case DecimalError::ScaleTooLarge: return "Scale exceeds the maximum precision allowed: 28";
    case DecimalError::DivisionByZero: return "Division by zero";
  }
  return "Invalid decimal";
}

namespace {

using Err = DecimalError;
using Result = std::expected<Decimal, DecimalError>;

constexpr Uint128 kMax = Decimal::kMaxMantissa;
// With kMaxMod10 this lets `parse` test m * 10 + d against kMax before computing it: it fits when
// m is below kMaxDiv10, or equal to it with d at most kMaxMod10.
constexpr Uint128 kMaxDiv10 = kMax / 10;
constexpr unsigned kMaxMod10 = static_cast<unsigned>(kMax % 10);
constexpr int kScaleLimit = static_cast<int>(Decimal::kMaxScale);

// Entry i is 10^i, up to 10^38, the largest power of ten that an unsigned 128-bit integer holds;
// one more entry would wrap.
constexpr std::array<Uint128, 39> make_pow10() {
  std::array<Uint128, 39> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr std::array<Uint128, 39> kPow10 = make_pow10();

// ---------------------------------------------------------------- 256-bit helper

struct U256 {
  std::uint64_t w[4] = {0, 0, 0, 0};  // little-endian limbs

  static U256 from(Uint128 v) noexcept {
    U256 r;
    r.w[0] = static_cast<std::uint64_t>(v);
    r.w[1] = static_cast<std::uint64_t>(v >> 64);
    return r;
  }
  [[nodiscard]] bool fits_mantissa() const noexcept {
    return w[3] == 0 && w[2] == 0 && (static_cast<Uint128>(w[1]) << 64 | w[0]) <= kMax;
  }
  [[nodiscard]] Uint128 low128() const noexcept { return static_cast<Uint128>(w[1]) << 64 | w[0]; }
  [[nodiscard]] bool is_zero() const noexcept { return (w[0] | w[1] | w[2] | w[3]) == 0; }
  [[nodiscard]] int bit_length() const noexcept {
    for (int i = 3; i >= 0; --i) {
      if (w[i] != 0) return i * 64 + 64 - std::countl_zero(w[i]);
    }
    return 0;
  }
  [[nodiscard]] bool bit(unsigned i) const noexcept { return (w[i / 64] >> (i % 64)) & 1u; }

  // this /= d; returns the remainder.
  std::uint64_t divmod_small(std::uint64_t d) noexcept {
    // Long division from the top limb. rem stays below d, so rem << 64 | w[i] fits 128 bits and
    // its quotient fits one limb. d must not be zero.
    Uint128 rem = 0;
    for (int i = 3; i >= 0; --i) {
      const Uint128 cur = rem << 64 | w[i];
      w[i] = static_cast<std::uint64_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<std::uint64_t>(rem);
  }
  void add_small(std::uint64_t v) noexcept {
    for (auto& limb : w) {
      const std::uint64_t before = limb;
      limb += v;
      if (limb >= before) return;
      v = 1;
    }
  }
  void add(const U256& o) noexcept {
    unsigned carry = 0;
    for (int i = 0; i < 4; ++i) {
      // Two limbs and a carry of at most 1 stay below 2^65, so the sum is exact and its upper half
      // is the next carry. A carry out of w[3] is lost.
      const Uint128 s = static_cast<Uint128>(w[i]) + o.w[i] + carry;
      w[i] = static_cast<std::uint64_t>(s);
      carry = static_cast<unsigned>(s >> 64);
    }
  }
  void sub(const U256& o) noexcept {  // requires *this >= o
    std::uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint64_t a = w[i];
      const std::uint64_t b = o.w[i];
      const std::uint64_t d = a - b - borrow;
      borrow = (a < b || (a == b && borrow != 0)) ? 1 : 0;
      w[i] = d;
    }
  }
  void shl1() noexcept {
    for (int i = 3; i > 0; --i) w[i] = w[i] << 1 | w[i - 1] >> 63;
    w[0] <<= 1;
  }
  friend int cmp(const U256& a, const U256& b) noexcept {
    for (int i = 3; i >= 0; --i) {
      if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    }
    return 0;
  }
};

// Full product of two values below 2^128.
U256 mul_wide(Uint128 a, Uint128 b) noexcept {
  // With a = a1 * 2^64 + a0 and b likewise, the product is p00 + (p01 + p10) * 2^64 + p11 * 2^128.
  // Each partial product fits 128 bits and the total fits 256, so no carry is lost.
  const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  const Uint128 p00 = static_cast<Uint128>(a0) * b0;
  const Uint128 p01 = static_cast<Uint128>(a0) * b1;
  const Uint128 p10 = static_cast<Uint128>(a1) * b0;
  const Uint128 p11 = static_cast<Uint128>(a1) * b1;
  U256 r = U256::from(p00);
  U256 t;
  t.w[1] = static_cast<std::uint64_t>(p01);
  t.w[2] = static_cast<std::uint64_t>(p01 >> 64);
  r.add(t);
  t.w[1] = static_cast<std::uint64_t>(p10);
  t.w[2] = static_cast<std::uint64_t>(p10 >> 64);
  r.add(t);
  U256 h;
  h.w[2] = static_cast<std::uint64_t>(p11);
  h.w[3] = static_cast<std::uint64_t>(p11 >> 64);
  r.add(h);
  return r;
}

// a >> n for n < 256.
U256 shr(const U256& a, unsigned n) noexcept {
  U256 r;
  const unsigned limbs = n / 64;
  const unsigned bits = n % 64;
  for (unsigned i = 0; i + limbs < 4; ++i) {
    std::uint64_t v = a.w[i + limbs] >> bits;
    if (bits != 0 && i + limbs + 1 < 4) v |= a.w[i + limbs + 1] << (64 - bits);
    r.w[i] = v;
  }
  return r;
}

// ---------------------------------------------------------------- rounding

bool rounds_up(RoundingMode mode, unsigned digit, bool sticky, bool odd, bool negative) noexcept {
  // `digit` is the first dropped digit, `sticky` says that something non-zero followed it, `odd`
  // describes the last kept digit. The answer applies to the magnitude, so Floor raises it only
  // for negative values and Ceiling only for the others.
  const bool any = digit != 0 || sticky;
  switch (mode) {
    // Dropping the 5 of 2.5 keeps the even 2, while 3.5 becomes 4; 2.51 has sticky set and goes up
    // to 3.
    case RoundingMode::HalfEven: return digit > 5 || (digit == 5 && (sticky || odd));
    case RoundingMode::HalfAwayFromZero: return digit >= 5;
    case RoundingMode::HalfTowardZero: return digit > 5 || (digit == 5 && sticky);
    case RoundingMode::TowardZero: return false;
    case RoundingMode::AwayFromZero: return any;
    case RoundingMode::Floor: return negative && any;
    case RoundingMode::Ceiling: return !negative && any;
  }
  return false;
}

// Divides m by 10^k (k >= 1) and gives the first dropped digit and whether any digit
// after it is non-zero.
void drop_digits(U256& m, int k, unsigned& digit, bool& sticky) noexcept {
  // For m = 12345 and k = 3 the division by 100 leaves 123 and a remainder of 45, which sets
  // sticky; the last one leaves m = 12 and digit = 3.
  sticky = false;
  int rest = k - 1;
  while (rest > 0) {
    const int c = rest > 19 ? 19 : rest;
    if (m.divmod_small(static_cast<std::uint64_t>(kPow10[static_cast<std::size_t>(c)])) != 0) sticky = true;
    rest -= c;
  }
  digit = static_cast<unsigned>(m.divmod_small(10));
}

}  // namespace

// Builds a decimal from a wide mantissa and a scale that may exceed the limits:
// drops the fewest digits (rounding with `mode`) that make it fit.
struct DecimalBuilder {
  // Checks nothing: m must be at most kMax and scale within 0 to 28, or the casts would cut them
  // silently. A zero loses its sign here, so results made this way contain no negative zero.
  static Result make(Uint128 m, int scale, bool negative) noexcept {
    Decimal d;
    d.lo_ = static_cast<std::uint64_t>(m);
    d.hi_ = static_cast<std::uint32_t>(m >> 64);
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.negative_ = negative && m != 0;
    return d;
  }

  static Result reduce(const U256& wide, int scale, bool negative, RoundingMode mode) noexcept {
    if (scale <= kScaleLimit && wide.fits_mantissa()) return make(wide.low128(), scale, negative);
    int k = scale > kScaleLimit ? scale - kScaleLimit : 0;
    // A lower bound of the digits to drop from the bit length (2^(b-1) <= wide).
    const int bits = wide.bit_length();
    if (bits > 97) {
      // 30103 / 100000 approximates log10(2). A 128-bit value gives 31 * 0.30103, so k starts at
      // 9, and the loop raises it if that is too few.
      const int at_least = (bits - 97) * 30'103 / 100'000;
      if (at_least > k) k = at_least;
    }
    for (;;) {
      // Only digits after the decimal point can be dropped; needing more means the integer part is
      // too large.
      if (k > scale) return std::unexpected(Err::Overflow);
      // Each attempt divides the original value again. Dropping a digit from an already rounded
      // quotient would round twice: 3.46 would go to 3.5 and then to 4 instead of 3.
      U256 m = wide;
      unsigned digit = 0;
      bool sticky = false;
      if (k > 0) drop_digits(m, k, digit, sticky);
      if (!m.fits_mantissa()) {
        ++k;
        continue;
      }
      Uint128 q = m.low128();
      if (k > 0 && rounds_up(mode, digit, sticky, (q & 1) != 0, negative)) ++q;
      if (q > kMax) {
        ++k;
        continue;
      }
      return make(q, scale - k, negative);
    }
  }
};

// ---------------------------------------------------------------- construction

Result Decimal::from_parts(Uint128 mantissa, std::uint32_t scale, bool negative) noexcept {
  // Unlike DecimalBuilder::make this rejects parts out of range and keeps `negative` on a zero
  // mantissa, so a negative zero can be built here.
  if (scale > kScaleLimit) return std::unexpected(Err::ScaleTooLarge);
  if (mantissa > kMax) return std::unexpected(Err::Overflow);
  Decimal d;
  d.lo_ = static_cast<std::uint64_t>(mantissa);
  d.hi_ = static_cast<std::uint32_t>(mantissa >> 64);
  d.scale_ = static_cast<std::uint8_t>(scale);
  d.negative_ = negative;
  return d;
}

// Reads a sign, digits with at most one point and an optional exponent in one pass, without
// rounding: a value that cannot be held exactly is an error. 1.50 gives m = 15, zeros = 1 and
// scale 2, and in the end mantissa 150.
Result Decimal::parse(std::string_view text) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end) return std::unexpected(Err::Empty);
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
    if (p == end) return std::unexpected(Err::Empty);
  }
  // The mantissa digits are m followed by `zeros` zeros; the zeros are multiplied in
  // only when a non-zero digit follows them, so that trailing zeros beyond what fits
  // can still be dropped without loss.
  Uint128 m = 0;
  std::int64_t zeros = 0;
  bool too_big = false;
  bool point = false;
  std::int64_t digits = 0;
  std::int64_t fraction_digits = 0;
  for (; p != end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      ++digits;
      if (point) ++fraction_digits;
      if (c == '0') {
        if (m != 0) ++zeros;
        continue;
      }
      if (zeros == 0 && m < 1'000'000'000'000'000'000u) {  // 64-bit fast path
        // m is below 10^18 here, so m * 10 + 9 stays under 10^19 and cannot overflow 64 bits.
        m = static_cast<std::uint64_t>(m) * 10u + static_cast<unsigned>(c - '0');
        continue;
      }
      if (!too_big) {
        if (zeros > 0) {
          if (zeros > 29 || __builtin_mul_overflow(m, kPow10[static_cast<std::size_t>(zeros)], &m) || m > kMax) {
            too_big = true;
          }
          zeros = 0;
        }
        const auto d = static_cast<unsigned>(c - '0');
        if (too_big || m > kMaxDiv10 || (m == kMaxDiv10 && d > kMaxMod10)) {
          too_big = true;
        } else {
          m = m * 10 + d;
        }
      }
    } else if (c == '.') {
      if (point) return std::unexpected(Err::InvalidCharacter);
      point = true;
    } else if (c == 'e' || c == 'E') {
      break;
    } else {
      return std::unexpected(Err::InvalidCharacter);
    }
  }
  if (digits == 0) return std::unexpected(Err::InvalidCharacter);
  std::int64_t exponent = 0;
  if (p != end) {  // at 'e' or 'E'
    ++p;
    bool exp_negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
      exp_negative = *p == '-';
      ++p;
    }
    if (p == end) return std::unexpected(Err::InvalidCharacter);
    for (; p != end; ++p) {
      if (*p < '0' || *p > '9') return std::unexpected(Err::InvalidCharacter);
      // The cap keeps the exponent below 10^16, far from overflowing 64 bits, while the characters
      // after it are still checked.
      if (exponent < 1'000'000'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  // 1.5e3 has one fraction digit, so scale = 1 - 3 = -2; below, the negative scale becomes two
  // trailing zeros, giving 1500 at scale 0.
  std::int64_t scale = fraction_digits - exponent;
  Decimal d;
  d.negative_ = negative;
  if (m == 0) {  // zero: any scale above 28 drops only zeros
    d.scale_ = static_cast<std::uint8_t>(scale < 0 ? 0 : (scale > kScaleLimit ? kScaleLimit : scale));
    return d;
  }
  if (scale > kScaleLimit) {  // drop trailing zeros, if there are enough
    const std::int64_t drop = scale - kScaleLimit;
    // Dropping a trailing zero lowers the scale without changing the value; a non-zero digit
    // beyond scale 28 cannot go, since parsing does not round.
    if (drop > zeros) return std::unexpected(Err::ScaleTooLarge);
    zeros -= drop;
    scale = kScaleLimit;
  }
  if (too_big) return std::unexpected(Err::Overflow);
  if (scale < 0) {
    zeros -= scale;
    scale = 0;
  }
  if (zeros > 0) {
    // Multiply the trailing zeros in; drop those that do not fit (each lowers the
    // scale by one, the value stays exact) while the scale allows.
    Uint128 scaled = 0;
    // 9 with 28 fraction zeros would need 9 * 10^28, above kMax, so one zero goes and the result
    // is 9 * 10^27 at scale 27.
    while (zeros > 28 || __builtin_mul_overflow(m, kPow10[static_cast<std::size_t>(zeros)], &scaled) || scaled > kMax) {
      if (scale == 0) return std::unexpected(Err::Overflow);
      --zeros;
      --scale;
    }
    m = scaled;
  }
  d.lo_ = static_cast<std::uint64_t>(m);
  d.hi_ = static_cast<std::uint32_t>(m >> 64);
  d.scale_ = static_cast<std::uint8_t>(scale);
  return d;
}

std::optional<Decimal> Decimal::from_double(double value) noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0) return Decimal{};
  const bool negative = std::signbit(value);
  const double a = std::fabs(value);
  if (a >= 79228162514264337593543950336.0) return std::nullopt;  // 2^96
  int e = 0;
  const double f = std::frexp(a, &e);  // a = f * 2^e, f in [0.5, 1)
  // A double has at most 53 significant bits, so f * 2^53 is a whole number and the cast loses
  // nothing.
  const auto mant = static_cast<std::uint64_t>(std::ldexp(f, 53));
  const int exp2 = e - 53;  // a = mant * 2^exp2 exactly
  if (exp2 >= 0) {
    return DecimalBuilder::make(static_cast<Uint128>(mant) << exp2, 0, negative).value();
  }
  const int n = -exp2;
  // The largest scale S <= 28 at which round(mant * 10^S / 2^n) fits the mantissa.
  for (int s = kScaleLimit; s >= 0; --s) {
    const U256 num = mul_wide(mant, kPow10[static_cast<std::size_t>(s)]);
    Uint128 q = 0;
    bool half = false;
    bool sticky = false;
    if (n < 256) {
      const U256 shifted = shr(num, static_cast<unsigned>(n));
      if (shifted.w[2] != 0 || shifted.w[3] != 0) continue;
      q = shifted.low128();
      const auto hb = static_cast<unsigned>(n - 1);  // the half bit
      half = num.bit(hb);
      // The bits below the half bit tell an exact tie from more than half: whole limbs first, then
      // the low part of the limb that holds the half bit.
      for (unsigned i = 0; i < hb / 64; ++i) sticky = sticky || num.w[i] != 0;
      if (hb % 64 != 0) sticky = sticky || (num.w[hb / 64] & ((std::uint64_t{1} << (hb % 64)) - 1)) != 0;
    } else {
      sticky = !num.is_zero();
    }
    if (half && (sticky || (q & 1) != 0)) ++q;
    if (q > kMax) continue;
    int scale = s;
    while (scale > 0 && q % 10 == 0) {
      q /= 10;
      --scale;
    }
    if (q == 0) return Decimal{};
    return DecimalBuilder::make(q, scale, negative).value();
  }
  return std::nullopt;  // not reached: |value| < 2^96 fits at scale 0
}

// ---------------------------------------------------------------- text

namespace {

constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of v ending just before `end`; at least min_width digits (zero
// padded). Returns the start.
char* digits_backward(std::uint64_t v, char* end, int min_width) noexcept {
  char* p = end;
  while (v >= 100) {
    const auto pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (v >= 10) {
    const auto pair = static_cast<std::size_t>(v) * 2;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  while (end - p < min_width) *--p = '0';
  return p;
}

// Decimal digits of v (< 2^96) written so that they end just before `end`; returns
// their start (one digit for zero).
char* mantissa_digits(Uint128 v, char* const end) noexcept {
  char* p = end;
  if (v >> 64 == 0) {
    p = digits_backward(static_cast<std::uint64_t>(v), end, 1);
  } else {
    // Base 10^9 chunks by long division over three 32-bit limbs (64-bit divisions by a
    // constant compile to multiplications; a 128-bit division would be a library call).
    std::uint32_t limb[3] = {static_cast<std::uint32_t>(v >> 64), static_cast<std::uint32_t>(v >> 32),
                             static_cast<std::uint32_t>(v)};
    for (;;) {
      std::uint64_t rem = 0;
      for (auto& l : limb) {
        const std::uint64_t cur = rem << 32 | l;
        l = static_cast<std::uint32_t>(cur / 1'000'000'000u);
        rem = cur % 1'000'000'000u;
      }
      const bool last = (limb[0] | limb[1] | limb[2]) == 0;
      // Chunks come out lowest first. Inner ones keep their leading zeros to fill nine digits, the
      // top one does not: 2^64 comes out as 709551616, 446744073 and 18.
      p = digits_backward(rem, p, last ? 1 : 9);
      if (last) break;
    }
  }
  return p;
}

}  // namespace

// Writes 32 bytes to `out` whatever length it returns, so the caller must provide kMaxTextLength
// bytes and use the returned length, not a terminator. The longest text has 31 characters: sign,
// point and 29 digits.
std::size_t Decimal::write_to(char* out) const noexcept {
  // Every copy below has the fixed size 32 (kMaxTextLength), so that it compiles to a
  // few vector moves; the buffers are padded for the bytes copied beyond the text.
  static_assert(kMaxTextLength == 32);
  char tmp[72];
  char* const end = tmp + 40;  // the digits end here; 32 bytes of padding follow
  std::memset(end, 0, 32);
  const char* digits = mantissa_digits(mantissa(), end);
  const auto n = static_cast<std::size_t>(end - digits);
  const std::size_t scale = scale_;
  char st[80];
  st[0] = '-';
  std::size_t len = negative_ ? 1 : 0;
  if (scale == 0) {
    std::memcpy(st + len, digits, 32);
    len += n;
  } else if (n > scale) {
    const std::size_t k = n - scale;
    // 12345 at scale 2 has k = 3: all digits are copied, the point overwrites the 4, and the
    // second copy puts 45 after it, giving 123.45.
    std::memcpy(st + len, digits, 32);
    len += k;
    st[len++] = '.';
    std::memcpy(st + len, digits + k, 32);
    len += scale;
  } else {
    st[len++] = '0';
    st[len++] = '.';
    std::memset(st + len, '0', 32);
    // 5 at scale 3 needs two zeros after the point, giving 0.005; the digits overwrite the surplus
    // zeros.
    len += scale - n;
    std::memcpy(st + len, digits, 32);
    len += n;
  }
  std::memcpy(out, st, 32);
  return len;
}

std::string Decimal::to_string() const {
  char buf[kMaxTextLength];
  return std::string(buf, write_to(buf));
}

void Decimal::append_to(std::string& out) const {
  char buf[kMaxTextLength];
  out.append(buf, write_to(buf));
}

// ---------------------------------------------------------------- conversions

double Decimal::to_double() const noexcept {
  static constexpr double kExact10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const Uint128 m = mantissa();
  // Integers below 2^53 and powers of ten up to 10^22 are exact doubles, so a single division
  // gives the correctly rounded result. Other values go through the text and from_chars, which
  // picks the nearest double.
  if (m < (static_cast<Uint128>(1) << 53) && scale_ <= 22) {
    const double v = static_cast<double>(static_cast<std::uint64_t>(m)) / kExact10[scale_];
    return negative_ ? -v : v;
  }
  char buf[kMaxTextLength];
  const std::size_t n = write_to(buf);
  double v = 0;
  std::from_chars(buf, buf + n, v);
  return v;
}

std::optional<std::int64_t> Decimal::to_i64() const noexcept {
  // The fraction is cut off, so 1.9 gives 1 and -1.9 gives -1.
  const Uint128 q = mantissa() / kPow10[scale_];
  if (negative_) {
    // The negative range reaches one further, to 2^63; subtracting in unsigned arithmetic gives
    // INT64_MIN there without signed overflow.
    if (q > static_cast<Uint128>(1) << 63) return std::nullopt;
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(q));
  }
  if (q > static_cast<Uint128>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(q);
}

std::optional<std::int64_t> Decimal::to_i64_exact() const noexcept {
  if (mantissa() % kPow10[scale_] != 0) return std::nullopt;
  return to_i64();
}

// ---------------------------------------------------------------- comparison

namespace {

// Compares |a| * 10^-sa with |b| * 10^-sb.
int compare_magnitude(Uint128 a, unsigned sa, Uint128 b, unsigned sb) noexcept {
  if (sa < sb) return -compare_magnitude(b, sb, a, sa);
  if (sa > sb) {
    // scale b up to sa
    Uint128 scaled = 0;
    // An overflow puts the scaled b at 2^128 or above, beyond the 96 bits of a, so a is smaller.
    if (__builtin_mul_overflow(b, kPow10[sa - sb], &scaled)) return -1;
    b = scaled;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int Decimal::compare(const Decimal& a, const Decimal& b) noexcept {
  const int sa = a.signum();
  const int sb = b.signum();
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  const int mag = compare_magnitude(a.mantissa(), a.scale_, b.mantissa(), b.scale_);
  return sa > 0 ? mag : -mag;
}

// ---------------------------------------------------------------- arithmetic

namespace {

Result add_signed(const Decimal& a, const Decimal& b, bool b_negative) noexcept {
  const unsigned sa = a.scale();
  const unsigned sb = b.scale();
  const unsigned s = sa > sb ? sa : sb;
  // A zero counts as positive whatever its sign bit, so the sign that `sub` flips has no effect on
  // a zero operand.
  const bool an = a.is_negative() && !a.is_zero();
  const bool bn = b_negative && !b.is_zero();
  // Fast path: both aligned mantissas fit in 128 bits.
  Uint128 ma = a.mantissa();
  Uint128 mb = b.mantissa();
  // With both below 2^126 the sum stays under 2^127 and cannot wrap. The products overwrite ma and
  // mb, so the wide path reads the mantissas afresh.
  const bool fits = !__builtin_mul_overflow(ma, kPow10[s - sa], &ma) &&
                    !__builtin_mul_overflow(mb, kPow10[s - sb], &mb) && ma < (static_cast<Uint128>(1) << 126) &&
                    mb < (static_cast<Uint128>(1) << 126);
  if (fits) {
    // Opposite signs subtract the smaller magnitude from the larger, whose sign wins: 1.5 + -2.25
    // aligns to 150 and 225 and gives -0.75.
    Uint128 r = 0;
    bool negative = an;
    if (an == bn) {
      r = ma + mb;
    } else if (ma >= mb) {
      r = ma - mb;
    } else {
      r = mb - ma;
      negative = bn;
    }
    if (r <= kMax) return DecimalBuilder::make(r, static_cast<int>(s), negative);
    return DecimalBuilder::reduce(U256::from(r), static_cast<int>(s), negative, RoundingMode::HalfEven);
  }
  U256 wa = mul_wide(a.mantissa(), kPow10[s - sa]);
  U256 wb = mul_wide(b.mantissa(), kPow10[s - sb]);
  bool negative = an;
  // Same cases as in the fast path, in 256 bits; U256::sub needs the larger value on its left,
  // hence the comparison and the swap.
  if (an == bn) {
    wa.add(wb);
  } else if (cmp(wa, wb) >= 0) {
    wa.sub(wb);
  } else {
    wb.sub(wa);
    wa = wb;
    negative = bn;
  }
  return DecimalBuilder::reduce(wa, static_cast<int>(s), negative, RoundingMode::HalfEven);
}

}  // namespace

Result Decimal::add(const Decimal& other) const noexcept { return add_signed(*this, other, other.negative_); }

Result Decimal::sub(const Decimal& other) const noexcept { return add_signed(*this, other, !other.negative_); }

Result Decimal::mul(const Decimal& other) const noexcept {
  const bool negative = negative_ != other.negative_;
  const int scale = scale_ + other.scale_;
  const Uint128 a = mantissa();
  const Uint128 b = other.mantissa();
  // Two factors below 2^64 multiply without wrapping in 128 bits. A product above kMax or a scale
  // above 28 goes to `reduce`: two scales of 20 make 40, so at least 12 digits are dropped.
  if ((a >> 64) == 0 && (b >> 64) == 0) {
    const Uint128 p = a * b;
    if (p <= kMax && scale <= kScaleLimit) return DecimalBuilder::make(p, scale, negative);
  }
  return DecimalBuilder::reduce(mul_wide(a, b), scale, negative, RoundingMode::HalfEven);
}

// Long division of the mantissas: acc holds ma / mb with f fraction digits and r is the remainder,
// so the result has scale f - e. f must end between f_min, where that scale is not negative, and
// f_max, where it is 28.
Result Decimal::div(const Decimal& other) const noexcept {
  if (other.is_zero()) return std::unexpected(Err::DivisionByZero);
  const bool negative = negative_ != other.negative_;
  const int e = static_cast<int>(other.scale_) - static_cast<int>(scale_);
  const int f_min = e > 0 ? e : 0;
  const int f_max = kScaleLimit + e;
  const Uint128 ma = mantissa();
  const Uint128 mb = other.mantissa();
  if (ma == 0) return DecimalBuilder::make(0, f_min - e, false);
  Uint128 acc = ma / mb;
  Uint128 r = ma % mb;
  int f = 0;
  // Fraction digits of ma / mb, nine at a time while they fit.
  while (r != 0 && f < f_max) {
    const int c = f_max - f < 9 ? f_max - f : 9;
    // r is below 2^96 and 10^9 below 2^30, so t stays under 2^126; the same bound holds for acc *
    // 10^9.
    const Uint128 t = r * kPow10[static_cast<std::size_t>(c)];
    const Uint128 next = acc * kPow10[static_cast<std::size_t>(c)] + t / mb;
    if (next <= kMax) {
      acc = next;
      r = t % mb;
      f += c;
      continue;
    }
    while (f < f_max) {
      const Uint128 t1 = r * 10;
      const Uint128 n1 = acc * 10 + t1 / mb;
      if (n1 > kMax) break;
      acc = n1;
      r = t1 % mb;
      ++f;
    }
    break;
  }
  if (r == 0) {
    // An exact quotient sheds the zeros left by the nine-digit steps: 1 / 8 gives acc = 125000000
    // with f = 9, then 125 with f = 3, so 0.125.
    while (f > f_min && acc % 10 == 0) {
      acc /= 10;
      --f;
    }
    // Too few fraction digits would make the scale negative, so zeros are added: 6 / 0.02 has e =
    // 2 and acc = 3, which becomes 300 at scale 0.
    if (f < f_min) {
      const Uint128 scale_up = kPow10[static_cast<std::size_t>(f_min - f)];
      if (acc > kMax / scale_up) return std::unexpected(Err::Overflow);
      acc *= scale_up;
      f = f_min;
    }
    return DecimalBuilder::make(acc, f - e, negative);
  }
  // The mantissa was full before the division reached the units place, so the quotient is too
  // large.
  if (f < f_min) return std::unexpected(Err::Overflow);
  // The next digit and the remainder behind it decide the rounding: 2 / 3 stops after 28 sixes,
  // and the last one becomes 7.
  const Uint128 t = r * 10;
  const auto digit = static_cast<unsigned>(t / mb);
  const bool sticky = t % mb != 0;
  if (rounds_up(RoundingMode::HalfEven, digit, sticky, (acc & 1) != 0, negative)) {
    ++acc;
    if (acc > kMax) {
      if (f == f_min) return std::unexpected(Err::Overflow);
      // Rounding passed kMax by one, so one more digit is dropped and f falls with it; at f_min
      // there is no fraction digit left to give up.
      acc = (acc + 5) / 10;
      --f;
    }
  }
  return DecimalBuilder::make(acc, f - e, negative);
}

Result Decimal::rem(const Decimal& other) const noexcept {
  if (other.is_zero()) return std::unexpected(Err::DivisionByZero);
  // At a common scale the remainder of the integers is that of the values, and it takes the sign
  // of the dividend: -7.5 by 2 becomes 75 and 20, leaving 15, so -1.5.
  const unsigned s = scale_ > other.scale_ ? scale_ : other.scale_;
  const U256 a = mul_wide(mantissa(), kPow10[s - scale_]);
  const U256 b = mul_wide(other.mantissa(), kPow10[s - other.scale_]);
  U256 r;
  // Binary long division: each step brings down the next bit of a, and r is below b again after
  // the subtraction, so shl1 loses nothing.
  for (int i = 255; i >= 0; --i) {
    r.shl1();
    if (a.bit(static_cast<unsigned>(i))) r.w[0] |= 1;
    if (cmp(r, b) >= 0) r.sub(b);
  }
  // The operand with the larger scale keeps its 96-bit mantissa unscaled, and r is at most a and
  // below b, so it fits whichever operand that is.
  return DecimalBuilder::make(r.low128(), static_cast<int>(s), negative_);  // r < 2^96 always
}

// ---------------------------------------------------------------- rounding

Result Decimal::round(std::uint32_t scale, RoundingMode mode) const noexcept {
  // Adds no zeros: a scale at or above the current one returns the value unchanged. Past this line
  // k is at least 1, which the index k - 1 relies on.
  if (scale >= scale_) return *this;
  const unsigned k = scale_ - scale;
  const Uint128 m = mantissa();
  Uint128 q = m / kPow10[k];
  const Uint128 r = m % kPow10[k];
  // Rounding 2.345 to scale 2 gives q = 234, digit = 5 and no sticky: half-even keeps 2.34, half
  // away from zero gives 2.35.
  const auto digit = static_cast<unsigned>(r / kPow10[k - 1]);
  const bool sticky = r % kPow10[k - 1] != 0;
  if (rounds_up(mode, digit, sticky, (q & 1) != 0, negative_)) ++q;  // q < 2^96 / 10
  return DecimalBuilder::make(q, static_cast<int>(scale), negative_);
}

Result Decimal::rescale(std::uint32_t scale, RoundingMode mode) const noexcept {
  // Unlike `round`, a larger scale pads with zeros: 1.5 at scale 3 becomes mantissa 1500.
  if (scale <= scale_) return round(scale, mode);
  if (scale > kScaleLimit) return std::unexpected(Err::ScaleTooLarge);
  const Uint128 f = kPow10[scale - scale_];
  const Uint128 m = mantissa();
  // Dividing the limit avoids the product m * f, which can exceed 128 bits and look small after
  // wrapping.
  if (m > kMax / f) return std::unexpected(Err::Overflow);
  Decimal d = *this;
  const Uint128 scaled = m * f;
  d.lo_ = static_cast<std::uint64_t>(scaled);
  d.hi_ = static_cast<std::uint32_t>(scaled >> 64);
  d.scale_ = static_cast<std::uint8_t>(scale);
  return d;
}

Decimal Decimal::normalized() const noexcept {
  Uint128 m = mantissa();
  int scale = scale_;
  // Zero is divisible at each step, so it ends at scale 0, and `make` drops its sign.
  while (scale > 0 && m % 10 == 0) {
    m /= 10;
    --scale;
  }
  return DecimalBuilder::make(m, scale, negative_).value();
}

// `round` returns a value on both of its paths, so value() cannot throw out of this noexcept
// function.
Decimal Decimal::trunc() const noexcept { return round(0, RoundingMode::TowardZero).value(); }

// Goes towards minus infinity: -1.5 gives -2 and 1.5 gives 1.
Result Decimal::floor() const noexcept { return round(0, RoundingMode::Floor); }

// Goes towards plus infinity: -1.5 gives -1 and 1.5 gives 2.
Result Decimal::ceil() const noexcept { return round(0, RoundingMode::Ceiling); }

}  // namespace radu::decimal
