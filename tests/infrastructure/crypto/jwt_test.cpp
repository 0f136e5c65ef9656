#include "infrastructure/crypto/jwt.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>


namespace radu::crypto {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;
const std::string kSecret = "0123456789abcdef-secret";

std::string b64url(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 0x3F]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 0x3F]);
  return out;
}

// A token over exactly this payload text, signed here with OpenSSL's HMAC as an
// independent reference, so that the checks after the signature see the payload as
// written. `alg` "none" leaves the signature empty.
std::string signed_token(const std::string& payload, const std::string& alg = "HS256",
                         const std::string& key = kSecret) {
  const std::string input = b64url(R"({"typ":"JWT","alg":")" + alg + "\"}") + "." + b64url(payload);
  if (alg == "none") return input + ".";
  unsigned int len = 0;
  unsigned char mac[EVP_MAX_MD_SIZE];
  HMAC(alg == "HS512" ? EVP_sha512() : EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
  return input + "." + b64url(std::string_view(reinterpret_cast<const char*>(mac), len));
}

std::string payload(std::int64_t exp, const std::string& extra = "", const std::string& iss = kJwtIssuer) {
  return R"({"sub":"u-1","username":"alice","role":"admin","exp":)" + std::to_string(exp) +
         R"(,"iat":)" + std::to_string(kNow - 100) + R"(,"iss":")" + iss + "\"" + extra + "}";
}

class Jwt : public ::testing::Test {
 protected:
  time::ManualClock clock_{time::UtcDateTime::from_unix(kNow)};
  JwtService jwt_{kSecret, kJwtIssuer, 24};
};

TEST_F(Jwt, IssuedTokenCarriesTheClaimsAndVerifies) {
  auto token = jwt_.generate_token("u-1", "alice", "operator", clock_);
  ASSERT_TRUE(token);
  auto claims = jwt_.verify_token(*token, clock_);
  ASSERT_TRUE(claims) << claims.error().text();
  EXPECT_EQ(*claims, (TokenClaims{"u-1", "alice", "operator", kNow + 86400, kNow, "kovalta-csms"}));
  EXPECT_FALSE(claims->is_expired(clock_));
  EXPECT_EQ(jwt_.expires_in_seconds(), 86400);

  // The header names HS256 and JWT; libjwt writes members in name order.
  EXPECT_EQ(token->substr(0, token->find('.')), b64url(R"({"alg":"HS256","typ":"JWT"})"));
  // A token signed elsewhere with its members in claim order verifies just the same.
  EXPECT_TRUE(jwt_.verify_token(signed_token(payload(kNow + 10)), clock_));

  // Another secret does not verify it; a changed payload character breaks the signature.
  EXPECT_FALSE((JwtService{"another-secret-0123", kJwtIssuer, 24}.verify_token(*token, clock_)));
  std::string tampered = *token;
  const std::size_t at = tampered.find('.') + 3;
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(jwt_.verify_token(tampered, clock_));
}

TEST_F(Jwt, ExpiryLeewayAndIsExpired) {
  struct Case {
    std::int64_t exp;
    bool verifies;
    bool expired;
  };
  for (const Case& c : {Case{kNow, true, false}, Case{kNow + 5, true, false}, Case{kNow - 30, true, true},
                        Case{kNow - 60, true, true}, Case{kNow - 61, false, true}, Case{-1, false, true}}) {
    auto claims = jwt_.verify_token(signed_token(payload(c.exp)), clock_);
    EXPECT_EQ(claims.has_value(), c.verifies) << c.exp;
    if (claims) {
      EXPECT_EQ(claims->is_expired(clock_), c.expired) << c.exp;
    }
  }
}

TEST_F(Jwt, RefusedTokens) {
  const std::int64_t exp = kNow + 600;
  const std::string cases[] = {
      "",
      "abc",
      "a.b",
      signed_token(payload(exp), "none"),
      signed_token(payload(exp), "HS512"),
      signed_token(payload(exp), "HS256", "other-secret-0123456"),
      signed_token(payload(exp, "", "someone-else")),
      signed_token(payload(exp, R"(,"aud":"api")")),
      signed_token(payload(exp, R"(,"aud":["a","b"])")),
      signed_token(R"({"sub":"u-1","role":"admin","exp":1700000600,"iat":1,"iss":"kovalta-csms"})"),
      signed_token(payload(exp, R"(,"sub":"u-2")")),
      signed_token(R"({"sub":"u","username":"a","role":"r","exp":1700000600.5,"iat":1,"iss":"kovalta-csms"})"),
      signed_token(R"({"sub":"u","username":"a","role":"r","exp":17e8,"iat":1,"iss":"kovalta-csms"})"),
      signed_token(R"({"sub":"u","username":"a","role":"r","exp":99999999999999999999,"iat":1,"iss":"kovalta-csms"})"),
      signed_token(R"({"sub":1,"username":"a","role":"r","exp":1700000600,"iat":1,"iss":"kovalta-csms"})"),
      signed_token(R"(["u","a","r",1700000600,1,"kovalta-csms"])"),
  };
  for (const std::string& token : cases) EXPECT_FALSE(jwt_.verify_token(token, clock_)) << token;
  // An empty secret admits nothing and signs nothing.
  EXPECT_FALSE((JwtService{"", kJwtIssuer, 24}.verify_token(signed_token(payload(exp), "HS256", ""), clock_)));
  EXPECT_FALSE((JwtService{"", kJwtIssuer, 24}.generate_token("u", "a", "viewer", clock_)));
}

TEST_F(Jwt, IgnoredMembersAndAudienceOfOtherTypes) {
  const std::int64_t exp = kNow + 600;
  for (const std::string& extra : {std::string(R"(,"nbf":9999999999)"), std::string(R"(,"aud":null)"),
                                   std::string(R"(,"aud":7)"), std::string(R"(,"aud":["a",1])"),
                                   std::string(R"(,"extra":{"x":[1,2]})")}) {
    EXPECT_TRUE(jwt_.verify_token(signed_token(payload(exp, extra)), clock_)) << extra;
  }
}

TEST_F(Jwt, LifetimeOutOfRangeIssuesNothing) {
  for (std::int64_t hours : {std::int64_t{-1}, std::numeric_limits<std::int64_t>::max() / 3600 + 1,
                             std::int64_t{2'000'000'000}}) {
    JwtService jwt{kSecret, kJwtIssuer, hours};
    auto token = jwt.generate_token("u", "a", "viewer", clock_);
    ASSERT_FALSE(token) << hours;
    EXPECT_EQ(token.error().kind, TokenError::Kind::Lifetime);
  }
}

}  // namespace
}  // namespace radu::crypto
