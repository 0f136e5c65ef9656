#pragma once
// Password hashing with bcrypt ("$2b$" form, libxcrypt).
//
// Thread safety: every function is reentrant and may run on any thread. Hashing is
// deliberately slow (cost 12 is about a quarter of a second): callers on I/O threads
// hand it to the blocking-work pool.

#include <algorithm>
#include <expected>
#include <string>
#include <string_view>

#include "infrastructure/crypto/error.hpp"

namespace radu::crypto {

// The bcrypt cost the system hashes passwords with.
inline constexpr int kBcryptCost = 12;

// Hashes `password` with bcrypt at `cost` and a fresh random 16-byte salt; returns the
// standard 60-character bcrypt text. Fails when the cost is out of range, the password
// holds a NUL byte or is longer than bcrypt's 72-byte limit, or no randomness is available.
std::expected<std::string, CryptoError> hash_password(std::string_view password, int cost = kBcryptCost);

// The part of a password that bcrypt counts: its first 72 bytes. Account passwords
// of any length are hashed and verified through this.
inline constexpr std::size_t kBcryptMaxPasswordBytes = 72;
[[nodiscard]] inline std::string_view bcrypt_counted(std::string_view password) noexcept {
  return password.substr(0, std::min(password.size(), kBcryptMaxPasswordBytes));
}

// True when `password` matches the bcrypt text `hash`; false for any malformed hash.
// The comparison runs in constant time.
bool verify_password(std::string_view password, std::string_view hash);

// A well-formed bcrypt hash at kBcryptCost of a random text that was thrown away: a login
// for a name without an account is verified against it, so that it costs what a known
// name costs. No password matches it.
inline constexpr std::string_view kUnknownAccountHash = "$2b$12$X7djVPwvu5hoTOI80G7GyOzJm8Dt5NQLXPFNY3pSHj64Zj1tgjDi6";

}  // namespace radu::crypto
