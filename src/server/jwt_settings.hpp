#pragma once
// The start-up's token service: the token settings of a server run.
//
// An empty configured secret is never used for signing: the run gets a random 32-byte
// secret of its own (and a WARN says tokens will not survive a restart). When no random
// secret can be had the start-up fails; it never goes on with an empty one.
// Thread safety: a plain function; `random` is called at most once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/security_settings.hpp"
#include "infrastructure/crypto/error.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "server/startup_error.hpp"

namespace radu::server {

inline constexpr std::string_view kJwtRandomSecretText =
    "JWT secret not configured: this run signs tokens with a random secret; tokens will not "
    "survive a restart";
inline constexpr std::string_view kJwtNoSecretPrefix =
    "JWT secret not configured and no random secret could be generated: ";
inline constexpr std::size_t kGeneratedJwtSecretBytes = 32;

using RandomBytes = std::function<std::expected<std::vector<std::uint8_t>, crypto::CryptoError>(std::size_t)>;

// The settings, or the start-up error NoTokenSecret (the random source's failure, or
// "short read", behind `kJwtNoSecretPrefix`).
std::expected<crypto::JwtService, StartupError> build_jwt_service(const config::SecurityConfig& security,
                                                                  const RandomBytes& random);

}  // namespace radu::server
