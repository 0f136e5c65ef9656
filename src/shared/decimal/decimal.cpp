#include "shared/decimal/decimal.hpp"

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

// Stubs: filled in by the next commit.
std::expected<Decimal, DecimalError> Decimal::from_parts(Uint128, std::uint32_t, bool) noexcept { return std::unexpected(DecimalError::Overflow); }
std::expected<Decimal, DecimalError> Decimal::parse(std::string_view) noexcept { return std::unexpected(DecimalError::InvalidCharacter); }
std::optional<Decimal> Decimal::from_double(double) noexcept { return std::nullopt; }
std::string Decimal::to_string() const { return {}; }
std::size_t Decimal::write_to(char*) const noexcept { return 0; }
void Decimal::append_to(std::string&) const {}
double Decimal::to_double() const noexcept { return 0; }
std::optional<std::int64_t> Decimal::to_i64() const noexcept { return std::nullopt; }
std::optional<std::int64_t> Decimal::to_i64_exact() const noexcept { return std::nullopt; }
std::expected<Decimal, DecimalError> Decimal::add(const Decimal&) const noexcept { return std::unexpected(DecimalError::Overflow); }
std::expected<Decimal, DecimalError> Decimal::sub(const Decimal&) const noexcept { return std::unexpected(DecimalError::Overflow); }
std::expected<Decimal, DecimalError> Decimal::mul(const Decimal&) const noexcept { return std::unexpected(DecimalError::Overflow); }
std::expected<Decimal, DecimalError> Decimal::div(const Decimal&) const noexcept { return std::unexpected(DecimalError::Overflow); }
std::expected<Decimal, DecimalError> Decimal::rem(const Decimal&) const noexcept { return std::unexpected(DecimalError::Overflow); }
std::expected<Decimal, DecimalError> Decimal::round(std::uint32_t, RoundingMode) const noexcept { return std::unexpected(DecimalError::Overflow); }
std::expected<Decimal, DecimalError> Decimal::rescale(std::uint32_t, RoundingMode) const noexcept { return std::unexpected(DecimalError::Overflow); }
Decimal Decimal::normalized() const noexcept { return *this; }
Decimal Decimal::trunc() const noexcept { return *this; }
std::expected<Decimal, DecimalError> Decimal::floor() const noexcept { return *this; }
std::expected<Decimal, DecimalError> Decimal::ceil() const noexcept { return *this; }
int Decimal::compare(const Decimal&, const Decimal&) noexcept { return 0; }

}  // namespace radu::decimal
