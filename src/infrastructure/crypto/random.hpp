#pragma once
// Randomness from the operating system's CSPRNG (OpenSSL RAND_bytes) and the values
// built from it. Thread safety: every function may run on any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "infrastructure/crypto/error.hpp"

namespace radu::crypto {

// `count` bytes from the CSPRNG, or EntropyUnavailable with the library's reason when none
// can be had.
std::expected<std::vector<std::uint8_t>, CryptoError> random_bytes(std::size_t count);

// A random UUID (version 4, RFC 4122 variant) in its hyphenated lower-case form.
std::string new_uuid_v4();

}  // namespace radu::crypto
