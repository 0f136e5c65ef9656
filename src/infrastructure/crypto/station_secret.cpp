/*
 * Derives a salted PBKDF2 key from a secret and keeps it as one line of text that can be checked
 * later. Hashing draws a salt, derives the key and joins prefix, iteration count, salt and key
 * with '$'. Verifying splits the same fields, derives again with the stored count and salt, and
 * compares the keys. Both directions share station_derive, so changing its digest or key length
 * would stop stored texts from matching.
 */
#include "infrastructure/crypto/station_secret.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "infrastructure/crypto/random.hpp"

namespace radu::crypto {
namespace {

constexpr std::string_view kStationPrefix = "$pbkdf2-sha256$";
constexpr std::size_t kStationSaltBytes = 16;
constexpr std::size_t kStationKeyBytes = 32;
// Bounds the CPU time that one stored text can demand of a check.
constexpr std::uint32_t kStationMaxIterations = 1'000'000;
constexpr std::string_view kHexDigits = "0123456789abcdef";

std::string station_hex(const std::uint8_t* data, std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kHexDigits[data[i] >> 4];
    out += kHexDigits[data[i] & 0x0f];
  }
  return out;
}

// Gives -1 for anything but 0-9 and a-f; upper-case digits are refused too, as station_hex writes
// none.
int station_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Lower-case hex of exactly `bytes` bytes.
std::optional<std::vector<std::uint8_t>> station_unhex(std::string_view text, std::size_t bytes) {
  // The exact length keeps the indexing below in range and also refuses a text with a further '$'
  // field at its end.
  if (text.size() != bytes * 2) return std::nullopt;
  std::vector<std::uint8_t> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const int hi = station_hex_digit(text[2 * i]);
    const int lo = station_hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "a7" gives hi 10 and lo 7, so 10 << 4 | 7 = 167.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

bool station_derive(std::string_view secret, const std::uint8_t* salt, std::size_t salt_n, std::uint32_t iterations,
                    std::array<std::uint8_t, kStationKeyBytes>& key) {
  return PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt, static_cast<int>(salt_n),
                           static_cast<int>(iterations), EVP_sha256(), static_cast<int>(key.size()), key.data()) == 1;
}

}  // namespace

std::expected<std::string, CryptoError> hash_station_secret(std::string_view secret) {
  auto salt = random_bytes(kStationSaltBytes);
  if (!salt) return std::unexpected(std::move(salt.error()));
  std::array<std::uint8_t, kStationKeyBytes> key{};
  if (!station_derive(secret, salt->data(), salt->size(), kStationSecretIterations, key)) {
    return std::unexpected(CryptoError::hashing_failed("PBKDF2 hashing failed"));
  }
  std::string out(kStationPrefix);
  out += std::to_string(kStationSecretIterations);
  out += '$';
  out += station_hex(salt->data(), salt->size());
  out += '$';
  out += station_hex(key.data(), key.size());
  // A plain memset of a buffer that is not read again may be optimised away; OPENSSL_cleanse is
  // not.
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

bool is_station_secret_hash(std::string_view stored) noexcept { return stored.starts_with(kStationPrefix); }

bool verify_station_secret(std::string_view secret, std::string_view stored) {
  if (!is_station_secret_hash(stored)) return false;
  // With the prefix gone, "2000$<salt>$<key>" has its first '$' at 4; after the cut there, the
  // second is at 32, just past the salt.
  std::string_view rest = stored.substr(kStationPrefix.size());
  const auto first = rest.find('$');
  if (first == std::string_view::npos) return false;
  const std::string_view count = rest.substr(0, first);
  rest = rest.substr(first + 1);
  const auto second = rest.find('$');
  if (second == std::string_view::npos) return false;
  std::uint32_t iterations = 0;
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), iterations);
  // from_chars stops at the first non-digit, so the end check refuses "2000x"; an empty count or
  // one beyond 32 bits sets ec.
  if (ec != std::errc() || end != count.data() + count.size() || iterations < 1 || iterations > kStationMaxIterations) {
    return false;
  }
  const auto salt = station_unhex(rest.substr(0, second), kStationSaltBytes);
  const auto expected = station_unhex(rest.substr(second + 1), kStationKeyBytes);
  if (!salt || !expected) return false;
  std::array<std::uint8_t, kStationKeyBytes> key{};
  // Uses the count from the text, not kStationSecretIterations, so that constant can change while
  // older texts still verify.
  if (!station_derive(secret, salt->data(), salt->size(), iterations, key)) return false;
  const bool same = CRYPTO_memcmp(key.data(), expected->data(), key.size()) == 0;
  OPENSSL_cleanse(key.data(), key.size());
  return same;
}

}  // namespace radu::crypto
