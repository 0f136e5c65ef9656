/*
 * Turns the security settings into the token service's settings, filling an empty secret from the
 * injected random source and failing when that source does not deliver.
 */
#include "server/jwt_settings.hpp"

#include "server/server.hpp"
#include "shared/log/log.hpp"

namespace radu::server {

std::expected<crypto::JwtService, StartupError> build_jwt_service(const config::SecurityConfig& security,
                                                                  const RandomBytes& random) {
  crypto::JwtService jwt;
  jwt.secret = security.jwt_secret;
  jwt.expiration_hours = security.jwt_expiration_hours;
  if (jwt.secret.empty()) {
    auto bytes = random(kGeneratedJwtSecretBytes);
    // A short result counts as a failure too: 16 bytes instead of 32 would give a weaker key
    // without notice. The error text below tells the two cases apart.
    if (!bytes || bytes->size() != kGeneratedJwtSecretBytes) {
      return std::unexpected(StartupError::no_token_secret(std::string(kJwtNoSecretPrefix) +
                                                           (bytes ? std::string("short read") : bytes.error().text)));
    }
    // The raw bytes become the string unchanged, so the secret may hold zero bytes and must be
    // handled by its length.
    jwt.secret.assign(bytes->begin(), bytes->end());
    log::warn(kLogTarget, kJwtRandomSecretText);
  }
  log::info(kLogTarget, "JWT configured with " + std::to_string(jwt.expiration_hours) + "h token expiration");
  return jwt;
}

}  // namespace radu::server
