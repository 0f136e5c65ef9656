#include "server/jwt_settings.hpp"

#include <gtest/gtest.h>

#include "shared/log/capture.hpp"

namespace radu::server {
namespace {

using Bytes = std::expected<std::vector<std::uint8_t>, crypto::CryptoError>;

TEST(JwtSettings, ConfiguredSecretIsKeptAndNoRandomnessIsAsked) {
  config::SecurityConfig security;
  security.jwt_secret = "configured";
  security.jwt_expiration_hours = 8;
  bool asked = false;
  auto jwt = build_jwt_service(security, [&](std::size_t) -> Bytes {
    asked = true;
    return std::unexpected(crypto::CryptoError::entropy_unavailable("unused"));
  });
  ASSERT_TRUE(jwt) << jwt.error().text;
  EXPECT_EQ(jwt->secret, "configured");
  EXPECT_EQ(jwt->expiration_hours, 8);
  EXPECT_FALSE(asked);
}

TEST(JwtSettings, EmptySecretGetsRandomBytesOrFailsStartUp) {
  config::SecurityConfig security;  // no secret configured
  {
    log::Capture capture;
    auto jwt = build_jwt_service(security, [](std::size_t n) -> Bytes { return std::vector<std::uint8_t>(n, 7); });
    ASSERT_TRUE(jwt) << jwt.error().text;
    EXPECT_EQ(jwt->secret, std::string(kGeneratedJwtSecretBytes, '\x07'));
    EXPECT_EQ(capture.find(kJwtRandomSecretText).size(), 1u);
  }
  // A failed or short random source never leaves the run with an empty or weak secret.
  const std::vector<std::pair<Bytes, std::string>> failing = {
      {std::unexpected(crypto::CryptoError::entropy_unavailable("no randomness available: boom")),
       "no randomness available: boom"},
      {std::vector<std::uint8_t>(3, 1), "short read"},
  };
  for (const auto& [outcome, reason] : failing) {
    log::Capture capture;
    auto jwt = build_jwt_service(security, [&](std::size_t) { return outcome; });
    ASSERT_FALSE(jwt);
    EXPECT_EQ(jwt.error().text, std::string(kJwtNoSecretPrefix) + reason);
    EXPECT_TRUE(capture.find("JWT configured with 24h token expiration").empty());
  }
}

}  // namespace
}  // namespace radu::server
