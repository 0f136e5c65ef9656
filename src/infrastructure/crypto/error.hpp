// CryptoError: the one error value of the crypto layer (hashing, randomness). A kind that
// callers decide by and the text of the cause.
//
// A plain value: copies share nothing; the factories are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace radu::crypto {

enum class CryptoErrorKind : std::uint8_t {
  EntropyUnavailable,  // the operating system's CSPRNG gave no bytes
  InvalidInput,        // the input cannot be hashed as given (a NUL byte, too long, a bad cost)
  HashingFailed,       // the hashing library failed on a valid input
};

struct CryptoError {
  CryptoErrorKind kind;
  std::string text;

  static CryptoError entropy_unavailable(std::string text) {
    return {CryptoErrorKind::EntropyUnavailable, std::move(text)};
  }
  static CryptoError invalid_input(std::string text) { return {CryptoErrorKind::InvalidInput, std::move(text)}; }
  static CryptoError hashing_failed(std::string text) { return {CryptoErrorKind::HashingFailed, std::move(text)}; }

  bool operator==(const CryptoError&) const = default;
};

}  // namespace radu::crypto
