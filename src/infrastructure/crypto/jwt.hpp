#pragma once
// Bearer tokens of the REST users: JSON Web Tokens signed with HMAC-SHA256 ("HS256")
// under the run's secret. The token text is written and checked here; OpenSSL gives the
// HMAC, and the signature is compared in constant time (CRYPTO_memcmp).
//
//   JwtService jwt{secret, kJwtIssuer, 24};
//   auto token = jwt.generate_token(user_id, username, "admin");
//   auto claims = jwt.verify_token(token_text);      // TokenClaims or TokenError
//   if (claims && claims->is_expired()) ...           // within the 60 s leeway
//
// Verification, first failure ends it: two "." in the text; a header that is one JSON
// object (no member twice, "typ" a text when given) whose "alg" is "HS256" (every other
// algorithm, "none" included, fails); a signature part that decodes to the 32-byte
// HMAC-SHA256 of the text before it under the secret; a payload that is one JSON
// object holding each of the six claims once, the texts as strings and `exp`/`iat` as
// signed 64-bit integers (no fraction, no exponent), and at most once "gen", a signed
// 64-bit integer too (tokens of earlier releases have none); `exp` not negative and not more
// than 60 s before now; `iss` equal to the service's issuer; no "aud" that is a string
// or an array of strings. "nbf" and the other members are not looked at.
//
// Issued tokens carry the header {"typ":"JWT","alg":"HS256"} and the claims in their
// declared order (sub, username, role, exp, iat, iss, gen). "gen" is the account's token
// generation when the token was issued: the account's check refuses a token of an
// older generation (see the authenticator). Tokens written with the members
// in name order, as earlier releases issued them, verify the same: no check depends on
// the order.
//
// A plain value: copy freely; never log `secret`. Every function is synchronous, reads
// the clock it is given (the system clock by default) and may run on any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared/time/clock.hpp"

namespace radu::crypto {

// Issuer written into and required of every token.
inline constexpr const char* kJwtIssuer = "kovalta-csms";
// Seconds a token stays verifiable after its `exp` (then is_expired() tells it apart).
inline constexpr std::int64_t kJwtLeewaySeconds = 60;

// Why a token could not be issued or verified. The texts are fixed and hold nothing
// of the token.
struct TokenError {
  enum class Kind { Form, Header, Algorithm, Signature, Claims, Expired, Issuer, Audience, Lifetime, Signing };
  Kind kind;

  [[nodiscard]] std::string_view text() const noexcept;
  friend bool operator==(const TokenError&, const TokenError&) = default;
};

struct JwtService;

// The claims of a token, in their declaration order.
struct TokenClaims {
  std::string sub;
  std::string username;
  std::string role;
  std::int64_t exp = 0;
  std::int64_t iat = 0;
  std::string iss;
  // The account's token generation at issue (none: a token of the earlier form).
  std::optional<std::int64_t> gen;

  // The claims of a new token for that user: iat = now (whole seconds), exp = iat +
  // the service's lifetime, gen = `generation`. Fails with Lifetime when the lifetime
  // does not fit.
  static std::expected<TokenClaims, TokenError> make(std::string_view user_id, std::string_view username,
                                                     std::string_view role, std::optional<std::int64_t> generation,
                                                     const JwtService& service,
                                                     const time::Clock& clock = time::system_clock());

  // True when `exp` lies before the current second.
  [[nodiscard]] bool is_expired(const time::Clock& clock = time::system_clock()) const noexcept;

  friend bool operator==(const TokenClaims&, const TokenClaims&) = default;
};

struct JwtService {
  std::string secret;
  std::string issuer = kJwtIssuer;
  std::int64_t expiration_hours = 24;

  // A signed token of that account generation, or a TokenError (no partial token). An
  // empty secret never signs.
  [[nodiscard]] std::expected<std::string, TokenError> generate_token(
      std::string_view user_id, std::string_view username, std::string_view role, std::int64_t generation,
      const time::Clock& clock = time::system_clock()) const;
  // A token of the earlier form, without "gen", as the previous release issued them (its
  // account admits it until the account's first change). Tests only.
  [[nodiscard]] std::expected<std::string, TokenError> generate_token(
      std::string_view user_id, std::string_view username, std::string_view role,
      const time::Clock& clock = time::system_clock()) const;

  // The claims of a token that passes every check above. Never throws on any input.
  [[nodiscard]] std::expected<TokenClaims, TokenError> verify_token(
      std::string_view token, const time::Clock& clock = time::system_clock()) const;

  // expiration_hours × 3600.
  [[nodiscard]] std::int64_t expires_in_seconds() const noexcept { return expiration_hours * 3600; }
};

}  // namespace radu::crypto
