/*
 * Turns a password into bcrypt text and checks a password against such text, both through
 * libxcrypt's crypt_rn. Hashing builds a setting (prefix, cost, salt) from fresh random bytes and
 * runs crypt_rn on it; verifying passes the stored text as the setting and compares what comes
 * out. Both refuse a NUL byte or more than 72 bytes first, so callers with longer passwords must
 * cut them beforehand.
 */
#include "infrastructure/crypto/password.hpp"

#include <crypt.h>
#include <openssl/crypto.h>

#include <array>
#include <memory>

#include "infrastructure/crypto/random.hpp"

namespace radu::crypto {
namespace {

// Handed to C code through data(), so it must stay a view of a whole NUL-terminated literal.
constexpr std::string_view kBcryptPrefix = "$2b$";
constexpr std::size_t kSaltBytes = 16;

// crypt_rn needs a large state buffer; keep it off the stack.
std::unique_ptr<crypt_data> new_crypt_data() {
  auto data = std::make_unique<crypt_data>();
  data->initialized = 0;
  return data;
}

}  // namespace

std::expected<std::string, CryptoError> hash_password(std::string_view password, int cost) {
  // crypt_rn reads a C string: "ab\0cd" would be hashed as just "ab".
  if (password.find('\0') != std::string_view::npos) {
    return std::unexpected(CryptoError::invalid_input("password contains a NUL byte"));
  }
  if (password.size() > kBcryptMaxPasswordBytes) {
    return std::unexpected(CryptoError::invalid_input("password is longer than 72 bytes"));
  }
  if (cost < 4 || cost > 31) {
    return std::unexpected(CryptoError::invalid_input("invalid bcrypt cost"));
  }
  auto salt_bytes = random_bytes(kSaltBytes);
  if (!salt_bytes) {
    return std::unexpected(std::move(salt_bytes.error()));
  }
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
  if (crypt_gensalt_rn(kBcryptPrefix.data(), static_cast<unsigned long>(cost),
                       reinterpret_cast<const char*>(salt_bytes->data()), static_cast<int>(salt_bytes->size()),
                       setting.data(), static_cast<int>(setting.size())) == nullptr) {
    return std::unexpected(CryptoError::hashing_failed("cannot build a bcrypt salt"));
  }
  const std::string phrase(password);
  auto data = new_crypt_data();
  const char* out = crypt_rn(phrase.c_str(), setting.data(), data.get(), sizeof(crypt_data));
  if (out == nullptr || out[0] == '*') {
    return std::unexpected(CryptoError::hashing_failed("bcrypt hashing failed"));
  }
  return std::string(out);
}

bool verify_password(std::string_view password, std::string_view hash) {
  if (!hash.starts_with("$2") || password.find('\0') != std::string_view::npos ||
      password.size() > kBcryptMaxPasswordBytes) {
    return false;
  }
  const std::string phrase(password);
  // The stored text carries its own cost and salt, so a hash made at another cost still verifies.
  const std::string setting(hash);
  auto data = new_crypt_data();
  const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (out == nullptr || out[0] == '*') {
    return false;
  }
  const std::string_view computed(out);
  // The sizes must agree first, because CRYPTO_memcmp reads hash.size() bytes from both sides.
  return computed.size() == hash.size() && CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}

}  // namespace radu::crypto
