#pragma once
// The stored form of a charge point's connection password: PBKDF2-HMAC-SHA256 over the
// password with a random 16-byte salt, written as
//
//   $pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<key, 64 hex digits>
//
// A charge point password is checked on every connection, and after a restart every
// station connects at once: bcrypt at cost 12 (a quarter second of CPU a check) makes
// such a reconnect storm cost minutes of CPU. Station keys are machine-made and long
// (the REST route asks for at least 8 characters, OCPP station keys are 16 to 40), so
// they need a salted, slow-enough hash rather than bcrypt's work factor; the iteration
// count keeps a leaked table costly to guess short passwords from without making a
// storm expensive. Hashes stored in the bcrypt form keep verifying through
// password.hpp; the connection server replaces them with this form after a good check.
//
// Thread safety: every function is reentrant and may run on any thread. A check costs
// well under a millisecond of CPU.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "infrastructure/crypto/password.hpp"

namespace radu::crypto {

inline constexpr std::uint32_t kStationSecretIterations = 2000;

// The stored form of `secret` with a fresh salt; fails only when no randomness is
// available. Any bytes are hashed, whatever the length.
std::expected<std::string, CryptoError> hash_station_secret(std::string_view secret);

// Whether `stored` has this module's form (as opposed to a bcrypt text).
[[nodiscard]] bool is_station_secret_hash(std::string_view stored) noexcept;

// True when `secret` matches `stored`; false for a malformed text or an iteration count
// outside 1 to 1,000,000. The keys are compared in constant time.
bool verify_station_secret(std::string_view secret, std::string_view stored);

}  // namespace radu::crypto
