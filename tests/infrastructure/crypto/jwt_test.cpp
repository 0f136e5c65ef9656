#include "infrastructure/crypto/jwt.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>

#include "shared/encoding/encoding.hpp"

namespace radu::crypto {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;
const std::string kSecret = "0123456789abcdef-secret";

std::string b64url(std::string_view in) {
  std::string out;
  encoding::append_base64url(out, in);
  return out;
}

// A token over exactly this payload text, signed here with OpenSSL's HMAC as an
// independent reference, so that the checks after the signature see the payload as
// written. `alg` "none" leaves the signature empty.
std::string signed_token(const std::string& payload, const std::string& alg = "HS256", const std::string& key = kSecret,
                         const std::string& header = {}) {
  const std::string input =
      b64url(header.empty() ? R"({"typ":"JWT","alg":")" + alg + "\"}" : header) + "." + b64url(payload);
  if (alg == "none") return input + ".";
  unsigned int len = 0;
  unsigned char mac[EVP_MAX_MD_SIZE];
  HMAC(alg == "HS512" ? EVP_sha512() : EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
  return input + "." + b64url(std::string_view(reinterpret_cast<const char*>(mac), len));
}

std::string payload(std::int64_t exp, const std::string& extra = "", const std::string& iss = kJwtIssuer) {
  return R"({"sub":"u-1","username":"alice","role":"admin","exp":)" + std::to_string(exp) + R"(,"iat":)" +
         std::to_string(kNow - 100) + R"(,"iss":")" + iss + "\"" + extra + "}";
}

class Jwt : public ::testing::Test {
 protected:
  time::ManualClock clock_{time::UtcDateTime::from_unix(kNow)};
  JwtService jwt_{kSecret, kJwtIssuer, 24};
};

TEST_F(Jwt, IssuedTokenCarriesTheClaimsAndVerifies) {
  auto token = jwt_.generate_token("u-1", "alice", "operator", 3, clock_);
  ASSERT_TRUE(token);
  auto claims = jwt_.verify_token(*token, clock_);
  ASSERT_TRUE(claims) << claims.error().text();
  EXPECT_EQ(*claims, (TokenClaims{"u-1", "alice", "operator", kNow + 86400, kNow, "kovalta-csms", 3}));
  EXPECT_FALSE(claims->is_expired(clock_));
  EXPECT_EQ(jwt_.expires_in_seconds(), 86400);

  // Header and claims in their declared order, signed with HMAC-SHA256: the token is
  // byte for byte the one the reference signer makes of that text.
  const std::string claims_text = R"({"sub":"u-1","username":"alice","role":"operator","exp":)" +
                                  std::to_string(kNow + 86400) + R"(,"iat":)" + std::to_string(kNow) +
                                  R"(,"iss":"kovalta-csms","gen":3})";
  EXPECT_EQ(token->substr(0, token->find('.')), b64url(R"({"typ":"JWT","alg":"HS256"})"));
  EXPECT_EQ(*token, signed_token(claims_text));
  // The earlier form, without a generation, is still written for the tests of old tokens.
  auto old_form = jwt_.generate_token("u-1", "alice", "operator", clock_);
  ASSERT_TRUE(old_form);
  EXPECT_EQ(jwt_.verify_token(*old_form, clock_).value().gen, std::nullopt);
  // "gen" twice, or not a whole number, is no token of ours.
  for (const std::string extra : {R"(,"gen":1,"gen":1)", R"(,"gen":1.5)", R"(,"gen":"1")"}) {
    EXPECT_FALSE(jwt_.verify_token(signed_token(payload(kNow + 100, extra)), clock_)) << extra;
  }

  // Another secret does not verify it; a changed payload character breaks the signature.
  EXPECT_FALSE((JwtService{"another-secret-0123", kJwtIssuer, 24}.verify_token(*token, clock_)));
  std::string tampered = *token;
  const std::size_t at = tampered.find('.') + 3;
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(jwt_.verify_token(tampered, clock_));
}

TEST_F(Jwt, ATokenOfTheEarlierWriterKeepsVerifying) {
  // Issued by the earlier code (header and claims in name order) for u-1 / alice /
  // operator at kNow under kSecret.
  const std::string earlier =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
      "eyJleHAiOjE3MDAwODY0MDAsImlhdCI6MTcwMDAwMDAwMCwiaXNzIjoia292YWx0YS1jc21zIiwicm9sZSI6Im9wZXJhdG9yIiwic3ViIjoi"
      "dS0xIiwidXNlcm5hbWUiOiJhbGljZSJ9."
      "Gea4K1gL0YsPump4EaDk0hh1xNxKzz2xmY2n0WSmrFw";
  auto claims = jwt_.verify_token(earlier, clock_);
  ASSERT_TRUE(claims) << claims.error().text();
  EXPECT_EQ(*claims, (TokenClaims{"u-1", "alice", "operator", kNow + 86400, kNow, "kovalta-csms", std::nullopt}));
  EXPECT_FALSE((JwtService{"another-secret-0123", kJwtIssuer, 24}.verify_token(earlier, clock_)));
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
      // Headers: no alg, alg of another type, alg twice, typ not a text, not an object,
      // not base64url.
      signed_token(payload(exp), "HS256", kSecret, R"({"typ":"JWT"})"),
      signed_token(payload(exp), "HS256", kSecret, R"({"alg":["HS256"]})"),
      signed_token(payload(exp), "HS256", kSecret, R"({"alg":"none","alg":"HS256"})"),
      signed_token(payload(exp), "HS256", kSecret, R"({"typ":1,"alg":"HS256"})"),
      signed_token(payload(exp), "HS256", kSecret, R"("HS256")"),
      "e30*." + signed_token(payload(exp)).substr(signed_token(payload(exp)).find('.') + 1),
  };
  for (const std::string& token : cases) EXPECT_FALSE(jwt_.verify_token(token, clock_)) << token;
  // The signature part must decode to exactly the 32 bytes of the MAC.
  const std::string good = signed_token(payload(exp));
  ASSERT_TRUE(jwt_.verify_token(good, clock_));
  const std::string body = good.substr(0, good.rfind('.') + 1);
  const std::string mac = good.substr(good.rfind('.') + 1);
  for (const std::string& sig : {mac.substr(0, 42), mac + "AA", mac + "=", std::string(), mac.substr(0, 40) + "***"}) {
    EXPECT_FALSE(jwt_.verify_token(body + sig, clock_)) << sig;
  }
  // An empty secret admits nothing and signs nothing.
  EXPECT_FALSE((JwtService{"", kJwtIssuer, 24}.verify_token(signed_token(payload(exp), "HS256", ""), clock_)));
  EXPECT_FALSE((JwtService{"", kJwtIssuer, 24}.generate_token("u", "a", "viewer", clock_)));
}

// 32 bytes take 43 characters whose last carries two unused bits: of the four
// characters that decode to the same MAC only the one with those bits zero verifies, so
// a token has one spelling. The same holds for the header and payload parts.
TEST_F(Jwt, OnlyTheCanonicalSpellingOfEachPartVerifies) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::string good = signed_token(payload(kNow + 600));
  ASSERT_TRUE(jwt_.verify_token(good, clock_));
  const std::size_t last = good.size() - 1;
  const std::size_t sextet = kAlphabet.find(good[last]);
  ASSERT_EQ(sextet & 3u, 0u);
  for (std::size_t low = 1; low < 4; ++low) {
    std::string variant = good;
    variant[last] = kAlphabet[sextet | low];
    EXPECT_FALSE(jwt_.verify_token(variant, clock_)) << variant;
  }
  // A payload spelled with a stray low bit, though signed as written, is refused too,
  // while its canonical spelling verifies.
  const std::string header = good.substr(0, good.find('.'));
  auto sign = [&](const std::string& input) {
    unsigned int len = 0;
    unsigned char mac[EVP_MAX_MD_SIZE];
    HMAC(EVP_sha256(), kSecret.data(), static_cast<int>(kSecret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
    return input + "." + b64url(std::string_view(reinterpret_cast<const char*>(mac), len));
  };
  std::string claims;
  for (const char* extra : {R"(,"x":1)", R"(,"x":12)", R"(,"x":123)"}) {
    claims = payload(kNow + 600, extra);
    if (claims.size() % 3 != 0) break;
  }
  const std::string canonical = b64url(claims);
  ASSERT_TRUE(jwt_.verify_token(sign(header + "." + canonical), clock_));
  std::string stray = canonical;
  stray.back() = kAlphabet[kAlphabet.find(stray.back()) | 1u];
  const auto verified = jwt_.verify_token(sign(header + "." + stray), clock_);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind, TokenError::Kind::Claims);
}

TEST_F(Jwt, IgnoredMembersAndAudienceOfOtherTypes) {
  const std::int64_t exp = kNow + 600;
  for (const std::string& extra :
       {std::string(R"(,"nbf":9999999999)"), std::string(R"(,"aud":null)"), std::string(R"(,"aud":7)"),
        std::string(R"(,"aud":["a",1])"), std::string(R"(,"extra":{"x":[1,2]})")}) {
    EXPECT_TRUE(jwt_.verify_token(signed_token(payload(exp, extra)), clock_)) << extra;
  }
  for (const std::string header :
       {R"({"alg":"HS256"})", R"({"alg":"HS256","typ":"jwt","kid":"k1"})", R"({"typ":null,"alg":"HS256"})"}) {
    EXPECT_TRUE(jwt_.verify_token(signed_token(payload(exp), "HS256", kSecret, header), clock_)) << header;
  }
}

TEST_F(Jwt, LifetimeOutOfRangeIssuesNothing) {
  for (std::int64_t hours :
       {std::int64_t{-1}, std::numeric_limits<std::int64_t>::max() / 3600 + 1, std::int64_t{2'000'000'000}}) {
    JwtService jwt{kSecret, kJwtIssuer, hours};
    auto token = jwt.generate_token("u", "a", "viewer", clock_);
    ASSERT_FALSE(token) << hours;
    EXPECT_EQ(token.error().kind, TokenError::Kind::Lifetime);
  }
}

}  // namespace
}  // namespace radu::crypto
