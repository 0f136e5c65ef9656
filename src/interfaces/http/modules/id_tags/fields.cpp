#include "interfaces/http/modules/id_tags/fields.hpp"

#include "shared/time/parse.hpp"

namespace radu::http::modules::id_tags {

namespace {

// Lower-cases A–Z and the one non-ASCII letter whose lower case is a letter of the
// status names (U+212A KELVIN SIGN, lower case "k"); every other byte stays.
std::string lower(std::string_view text) {
  static constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, kKelvin.size()) == kKelvin) {
      out += 'k';
      i += kKelvin.size() - 1;
      continue;
    }
    const char ch = text[i];
    out += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  return out;
}

}  // namespace

std::expected<db::IdTagStatus, domain::ApiError> read_status(std::string_view text) {
  const std::string folded = lower(text);
  for (std::size_t i = 0; i < db::kIdTagStatusTexts.size(); ++i) {
    if (folded == lower(db::kIdTagStatusTexts[i])) return static_cast<db::IdTagStatus>(i);
  }
  std::string why(kInvalidStatusPrefix);
  why.append("'").append(text).append("'").append(kInvalidStatusSuffix);
  return std::unexpected(domain::ApiError::validation(std::move(why)));
}

std::expected<time::UtcDateTime, domain::ApiError> read_expiry(std::string_view text) {
  auto t = time::parse_rfc3339(text);
  if (!t) {
    return std::unexpected(
        domain::ApiError::validation(std::string(kInvalidExpiryPrefix) + std::string(time::message(t.error()))));
  }
  return *t;
}

}  // namespace radu::http::modules::id_tags
