/*
 * Issues and verifies signed tokens in the compact form of header, payload and signature. Issuing
 * builds the claims from the clock and the service's settings, writes header and claims as
 * base64url text and appends the HMAC of that text. Verifying splits the text at its last two
 * dots, checks the header, recomputes the HMAC over the same bytes, and reads the claims only once
 * the signature matches. Each step returns its own error kind, and the first failure ends the
 * work. The service's secret and issuer are only read, so calls do not affect one another.
 */
#include "infrastructure/crypto/jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <limits>
#include <optional>

#include "shared/encoding/encoding.hpp"
#include "shared/json/json.hpp"

namespace radu::crypto {

constexpr auto json_describe(json::tag<TokenClaims>) {
  using T = TokenClaims;
  // One description serves both directions: the text written when signing and the strict reading
  // when verifying. The order of the members here is the order in issued tokens.
  return json::record("TokenClaims", json::member("sub", &T::sub), json::member("username", &T::username),
                      json::member("role", &T::role), json::member("exp", &T::exp), json::member("iat", &T::iat),
                      json::member("iss", &T::iss), json::member("gen", &T::gen));
}

namespace {

constexpr std::int64_t kSecondsPerHour = 3600;
// The header of every token issued here, members in their order.
constexpr std::string_view kHeaderText = R"({"typ":"JWT","alg":"HS256"})";
constexpr std::string_view kAlgorithm = "HS256";
constexpr std::size_t kMacBytes = 32;
using Mac = std::array<unsigned char, kMacBytes>;

// The bare unexpected value converts to an expected of whatever value type the caller returns, so
// one helper serves the header check, the claims and the token text.
std::unexpected<TokenError> fail(TokenError::Kind kind) { return std::unexpected(TokenError{kind}); }

// HMAC-SHA256 of `input` under `key`; none when OpenSSL fails.
std::optional<Mac> hmac_sha256(std::string_view key, std::string_view input) {
  Mac mac{};
  unsigned int length = 0;
  // HMAC takes the key length as an int. Both callers refuse an empty secret or one longer than an
  // int can hold before they get here, which keeps the cast exact.
  const unsigned char* done =
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
           input.size(), mac.data(), &length);
  if (done == nullptr || length != kMacBytes) return std::nullopt;
  return mac;
}

// The header check: a JSON object whose "alg" is "HS256" and whose "typ", when given,
// is a text.
std::expected<void, TokenError> check_header(std::string_view part) {
  auto text = encoding::base64url_decode(part);
  if (!text) return fail(TokenError::Kind::Header);
  json::ParseOptions options;
  // With this, a header naming "alg" twice fails as unreadable, and the result never depends on
  // which of the two a lookup would find.
  options.reject_duplicate_names = true;
  auto parsed = json::parse(*text, options);
  if (!parsed || !parsed->is_object()) return fail(TokenError::Kind::Header);
  const json::Object& header = parsed->as_object();
  // A "typ" of null is treated like an absent one; a number or an object fails.
  if (const json::Value* typ = header.find("typ"); typ && !typ->is_null() && !typ->is_string()) {
    return fail(TokenError::Kind::Header);
  }
  const json::Value* alg = header.find("alg");
  // A missing or non-text "alg" is reported as Algorithm, not Header. The comparison is exact, so
  // "hs256" fails as well.
  if (alg == nullptr || !alg->is_string() || alg->as_string() != kAlgorithm) return fail(TokenError::Kind::Algorithm);
  return {};
}

// The strict reading of the payload: one object, every claim once and of its type.
std::expected<TokenClaims, TokenError> read_claims(std::string_view payload) {
  json::ParseOptions options;
  options.reject_duplicate_names = true;
  auto parsed = json::parse(payload, options);
  if (!parsed || !parsed->is_object()) return fail(TokenError::Kind::Claims);
  // This runs before the claims are read, so a token with an audience reports Audience even when
  // its claims are also unreadable. An empty array counts as naming one, because the loop never
  // clears the flag; a number or a mixed array such as ["a", 1] does not.
  if (const json::Value* aud = parsed->as_object().find("aud")) {
    bool named = aud->is_string();
    if (const json::Array* list = aud->if_array()) {
      named = true;
      for (const json::Value& v : *list) named = named && v.is_string();
    }
    if (named) return fail(TokenError::Kind::Audience);
  }
  // The object is moved out here, so whatever looks at other members has to come before this line.
  auto claims = json::from_json_object<TokenClaims>(std::move(parsed->as_object()));
  if (!claims) return fail(TokenError::Kind::Claims);
  return std::move(*claims);
}

}  // namespace

std::string_view TokenError::text() const noexcept {
  switch (kind) {
    case Kind::Form: return "token is not in the compact form";
    case Kind::Header: return "token header is unreadable";
    case Kind::Algorithm: return "token algorithm is not HS256";
    case Kind::Signature: return "token signature does not match";
    case Kind::Claims: return "token claims are unreadable";
    case Kind::Expired: return "token has expired";
    case Kind::Issuer: return "token issuer does not match";
    case Kind::Audience: return "token names an audience";
    case Kind::Lifetime: return "token lifetime is out of range";
    case Kind::Signing: return "token could not be signed";
  }
  // Reached only by a value that is no enumerator, since every enumerator returns above.
  return "token error";
}

std::expected<TokenClaims, TokenError> TokenClaims::make(std::string_view user_id, std::string_view username,
                                                         std::string_view role, std::optional<std::int64_t> generation,
                                                         const JwtService& service, const time::Clock& clock) {
  const std::int64_t now = clock.now().unix_seconds();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Dividing the limit keeps the multiplication below from overflowing. Zero hours is allowed and
  // gives a token whose exp equals its iat.
  if (service.expiration_hours < 0 || service.expiration_hours > kMax / kSecondsPerHour) {
    return fail(TokenError::Kind::Lifetime);
  }
  const std::int64_t lifetime = service.expiration_hours * kSecondsPerHour;
  // The latest instant the date-time type can hold bounds exp as well.
  constexpr std::int64_t kLatest = 253402300799;  // 9999-12-31T23:59:59Z
  // Subtracting from the constant avoids an overflow that now + lifetime could have. For 24 hours
  // the lifetime is 86400, so the last accepted now is 253402214399.
  if (now > kLatest - lifetime) return fail(TokenError::Kind::Lifetime);
  TokenClaims c;
  c.sub = user_id;
  c.username = username;
  c.role = role;
  c.iat = now;
  c.exp = now + lifetime;
  c.iss = service.issuer;
  c.gen = generation;
  return c;
}

// The comparison is strict and has no leeway: with exp 1000 the result is false at second 1000 and
// true at 1001.
bool TokenClaims::is_expired(const time::Clock& clock) const noexcept { return exp < clock.now().unix_seconds(); }

namespace {

std::expected<std::string, TokenError> sign_claims(const JwtService& service, std::string_view user_id,
                                                   std::string_view username, std::string_view role,
                                                   std::optional<std::int64_t> generation, const time::Clock& clock) {
  const std::string& secret = service.secret;
  auto claims = TokenClaims::make(user_id, username, role, generation, service, clock);
  // A lifetime that does not fit is reported before the secret is looked at, so it wins over
  // Signing when both are wrong.
  if (!claims) return std::unexpected(claims.error());
  if (secret.empty() || secret.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return fail(TokenError::Kind::Signing);
  }
  // Header and claims are written here, members in their declared order.
  std::string token;
  encoding::append_base64url(token, kHeaderText);
  token.push_back('.');
  encoding::append_base64url(token, json::to_text(*claims, json::Order::Declaration));
  // The MAC must be taken before the second dot is appended: verify_token computes it over the
  // text up to, but without, that dot.
  const auto mac = hmac_sha256(secret, token);
  if (!mac) return fail(TokenError::Kind::Signing);
  token.push_back('.');
  encoding::append_base64url(token, std::string_view(reinterpret_cast<const char*>(mac->data()), mac->size()));
  return token;
}

}  // namespace

std::expected<std::string, TokenError> JwtService::generate_token(std::string_view user_id, std::string_view username,
                                                                  std::string_view role, std::int64_t generation,
                                                                  const time::Clock& clock) const {
  return sign_claims(*this, user_id, username, role, generation, clock);
}

std::expected<std::string, TokenError> JwtService::generate_token(std::string_view user_id, std::string_view username,
                                                                  std::string_view role,
                                                                  const time::Clock& clock) const {
  return sign_claims(*this, user_id, username, role, std::nullopt, clock);
}

std::expected<TokenClaims, TokenError> JwtService::verify_token(std::string_view token,
                                                                const time::Clock& clock) const {
  // Form: the last "." ends the payload, the one before it ends the header.
  const std::size_t last = token.rfind('.');
  // A last dot at position 0 leaves no room for a header, and refusing it also keeps last - 1
  // below from wrapping around.
  if (last == std::string_view::npos || last == 0) return fail(TokenError::Kind::Form);
  // In "a.b.c" last is 3 and middle is 1. A further dot stays in the header part: "a.b.c.d" gives
  // the header "a.b", and "." is not a base64url character.
  const std::size_t middle = token.rfind('.', last - 1);
  if (middle == std::string_view::npos) return fail(TokenError::Kind::Form);
  if (token.find('\0') != std::string_view::npos) return fail(TokenError::Kind::Form);

  if (auto header = check_header(token.substr(0, middle)); !header) return std::unexpected(header.error());

  // Signature: our own HMAC over the signed text, compared in constant time. An empty
  // secret admits nothing.
  if (secret.empty() || secret.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    // An unusable secret looks to the caller like a signature mismatch; only issuing reports it as
    // Signing.
    return fail(TokenError::Kind::Signature);
  }
  const auto given = encoding::base64url_decode(token.substr(last + 1));
  // The length has to be checked first, because the comparison below reads 32 bytes from both
  // buffers.
  if (!given || given->size() != kMacBytes) return fail(TokenError::Kind::Signature);
  const auto expected = hmac_sha256(secret, token.substr(0, last));
  if (!expected || CRYPTO_memcmp(expected->data(), given->data(), kMacBytes) != 0) {
    return fail(TokenError::Kind::Signature);
  }

  // Claims, read strictly from the signed payload text itself.
  auto payload = encoding::base64url_decode(token.substr(middle + 1, last - middle - 1));
  if (!payload) return fail(TokenError::Kind::Claims);
  auto claims = read_claims(*payload);
  if (!claims) return claims;

  // A negative exp needs its own test, as the next one depends on the clock: at now 30 the bound
  // is -30, and an exp of -10 would pass it.
  if (claims->exp < 0) return fail(TokenError::Kind::Expired);
  const std::int64_t now = clock.now().unix_seconds();
  // With exp 1000 the token is still accepted at second 1060 and refused at 1061. From 1001 to
  // 1060 it verifies while is_expired() is already true, so a caller that wants no leeway must ask
  // for that too.
  if (claims->exp < now - kJwtLeewaySeconds) return fail(TokenError::Kind::Expired);
  if (claims->iss != issuer) return fail(TokenError::Kind::Issuer);
  // gen is handed back as read; comparing it with the account's current generation is left to the
  // caller.
  return claims;
}

}  // namespace radu::crypto
