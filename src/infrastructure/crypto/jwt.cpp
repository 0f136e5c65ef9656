#include "infrastructure/crypto/jwt.hpp"

#include <jwt.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "shared/json/json.hpp"

namespace radu::crypto {

constexpr auto json_describe(json::tag<TokenClaims>) {
  using T = TokenClaims;
  return json::record("TokenClaims", json::member("sub", &T::sub), json::member("username", &T::username),
                      json::member("role", &T::role), json::member("exp", &T::exp),
                      json::member("iat", &T::iat), json::member("iss", &T::iss));
}

namespace {

constexpr std::int64_t kSecondsPerHour = 3600;

struct JwtDeleter {
  void operator()(jwt_t* j) const noexcept { jwt_free(j); }
};
using JwtPtr = std::unique_ptr<jwt_t, JwtDeleter>;

struct CharDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};

std::unexpected<TokenError> fail(TokenError::Kind kind) { return std::unexpected(TokenError{kind}); }

// base64url without padding (RFC 4648 section 5); nullopt for any other character or
// an impossible length.
std::optional<std::string> base64url_decode(std::string_view in) {
  auto sextet = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    const int v = sextet(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// The strict reading of the payload: one object, every claim once and of its type.
std::expected<TokenClaims, TokenError> read_claims(std::string_view payload) {
  json::ParseOptions options;
  options.reject_duplicate_names = true;
  auto parsed = json::parse(payload, options);
  if (!parsed || !parsed->is_object()) return fail(TokenError::Kind::Claims);
  if (const json::Value* aud = parsed->as_object().find("aud")) {
    bool named = aud->is_string();
    if (const json::Array* list = aud->if_array()) {
      named = true;
      for (const json::Value& v : *list) named = named && v.is_string();
    }
    if (named) return fail(TokenError::Kind::Audience);
  }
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
  return "token error";
}

std::expected<TokenClaims, TokenError> TokenClaims::make(std::string_view user_id, std::string_view username,
                                                         std::string_view role, const JwtService& service,
                                                         const time::Clock& clock) {
  const std::int64_t now = clock.now().unix_seconds();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (service.expiration_hours < 0 || service.expiration_hours > kMax / kSecondsPerHour) {
    return fail(TokenError::Kind::Lifetime);
  }
  const std::int64_t lifetime = service.expiration_hours * kSecondsPerHour;
  // The latest instant the date-time type can hold bounds exp as well.
  constexpr std::int64_t kLatest = 253402300799;  // 9999-12-31T23:59:59Z
  if (now > kLatest - lifetime) return fail(TokenError::Kind::Lifetime);
  TokenClaims c;
  c.sub = user_id;
  c.username = username;
  c.role = role;
  c.iat = now;
  c.exp = now + lifetime;
  c.iss = service.issuer;
  return c;
}

bool TokenClaims::is_expired(const time::Clock& clock) const noexcept {
  return exp < clock.now().unix_seconds();
}

std::expected<std::string, TokenError> JwtService::generate_token(std::string_view user_id,
                                                                  std::string_view username,
                                                                  std::string_view role,
                                                                  const time::Clock& clock) const {
  auto claims = TokenClaims::make(user_id, username, role, *this, clock);
  if (!claims) return std::unexpected(claims.error());
  if (secret.empty() || secret.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return fail(TokenError::Kind::Signing);
  }
  jwt_t* raw = nullptr;
  if (jwt_new(&raw) != 0) return fail(TokenError::Kind::Signing);
  JwtPtr token(raw);
  const std::string sub(claims->sub), name(claims->username), role_text(claims->role), iss(claims->iss);
  const bool built =
      jwt_set_alg(token.get(), JWT_ALG_HS256, reinterpret_cast<const unsigned char*>(secret.data()),
                  static_cast<int>(secret.size())) == 0 &&
      jwt_add_grant(token.get(), "sub", sub.c_str()) == 0 &&
      jwt_add_grant(token.get(), "username", name.c_str()) == 0 &&
      jwt_add_grant(token.get(), "role", role_text.c_str()) == 0 &&
      jwt_add_grant_int(token.get(), "exp", static_cast<long>(claims->exp)) == 0 &&
      jwt_add_grant_int(token.get(), "iat", static_cast<long>(claims->iat)) == 0 &&
      jwt_add_grant(token.get(), "iss", iss.c_str()) == 0;
  if (!built) return fail(TokenError::Kind::Signing);
  std::unique_ptr<char, CharDeleter> text(jwt_encode_str(token.get()));
  if (!text) return fail(TokenError::Kind::Signing);
  return std::string(text.get());
}

std::expected<TokenClaims, TokenError> JwtService::verify_token(std::string_view token,
                                                                const time::Clock& clock) const {
  // Form: the last "." ends the payload, the one before it ends the header.
  const std::size_t last = token.rfind('.');
  if (last == std::string_view::npos || last == 0) return fail(TokenError::Kind::Form);
  const std::size_t middle = token.rfind('.', last - 1);
  if (middle == std::string_view::npos) return fail(TokenError::Kind::Form);
  if (token.find('\0') != std::string_view::npos) return fail(TokenError::Kind::Form);
  // Without a key libjwt would skip the signature check: an empty secret admits nothing.
  if (secret.empty() || secret.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return fail(TokenError::Kind::Signature);
  }

  // Header, algorithm and signature: libjwt checks the HMAC under the secret.
  const std::string text(token);
  jwt_t* raw = nullptr;
  const int decoded = jwt_decode(&raw, text.c_str(), reinterpret_cast<const unsigned char*>(secret.data()),
                                 static_cast<int>(secret.size()));
  JwtPtr verified(raw);
  if (decoded != 0 || !verified) return fail(TokenError::Kind::Signature);
  if (jwt_get_alg(verified.get()) != JWT_ALG_HS256) return fail(TokenError::Kind::Algorithm);

  // Claims, read strictly from the signed payload text itself.
  auto payload = base64url_decode(token.substr(middle + 1, last - middle - 1));
  if (!payload) return fail(TokenError::Kind::Claims);
  auto claims = read_claims(*payload);
  if (!claims) return claims;

  if (claims->exp < 0) return fail(TokenError::Kind::Expired);
  const std::int64_t now = clock.now().unix_seconds();
  if (claims->exp < now - kJwtLeewaySeconds) return fail(TokenError::Kind::Expired);
  if (claims->iss != issuer) return fail(TokenError::Kind::Issuer);
  return claims;
}

}  // namespace radu::crypto
