#include <crypt.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/random.hpp"
#include "infrastructure/crypto/station_secret.hpp"

namespace radu::crypto {
namespace {

TEST(Password, HashesInStandardBcryptFormAndVerifies) {
  // A low cost keeps the test fast; the format is the same at cost 12.
  auto hash = hash_password("s3cret-pw", 4);
  ASSERT_TRUE(hash.has_value()) << hash.error().text;
  EXPECT_EQ(hash->size(), 60u);
  EXPECT_TRUE(hash->starts_with("$2b$04$"));
  EXPECT_TRUE(verify_password("s3cret-pw", *hash));
  EXPECT_FALSE(verify_password("s3cret-pW", *hash));
  EXPECT_FALSE(verify_password("s3cret-pw", "not a hash"));
  EXPECT_FALSE(verify_password("s3cret-pw", ""));
}

TEST(Password, SaltIsFreshEveryTime) {
  auto a = hash_password("same", 4);
  auto b = hash_password("same", 4);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST(Password, RefusesWhatBcryptWouldSilentlyTruncate) {
  EXPECT_FALSE(hash_password(std::string(73, 'x'), 4).has_value());
  EXPECT_FALSE(hash_password(std::string("a\0b", 3), 4).has_value());
  EXPECT_FALSE(hash_password("ok", 3).has_value());
  EXPECT_TRUE(hash_password(std::string(72, 'x'), 4).has_value());
}

// The hash an unknown login name is checked against must make bcrypt do its full work at
// the system's cost: a well-formed setting at kBcryptCost, which bcrypt accepts (a
// setting it refused would answer at once with "*0").
TEST(Password, TheUnknownAccountHashCostsWhatAStoredHashCosts) {
  const std::string setting = "$2b$" + std::to_string(kBcryptCost) + "$";
  EXPECT_TRUE(kUnknownAccountHash.starts_with(setting));
  EXPECT_EQ(kUnknownAccountHash.size(), 60u);
  crypt_data data{};
  const std::string hash(kUnknownAccountHash);
  const char* out = crypt_rn("password1", hash.c_str(), &data, sizeof data);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string_view(out).substr(0, 29), kUnknownAccountHash.substr(0, 29));
  EXPECT_FALSE(verify_password("password1", kUnknownAccountHash));
}

TEST(StationSecret, HashesWithAFreshSaltAndVerifiesTheWholeSecret) {
  const std::string secret = std::string(100, 'k') + std::string("\0tail", 5);
  auto a = hash_station_secret(secret);
  auto b = hash_station_secret(secret);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->starts_with("$pbkdf2-sha256$" + std::to_string(kStationSecretIterations) + "$"));
  EXPECT_TRUE(is_station_secret_hash(*a));
  EXPECT_FALSE(is_station_secret_hash("$2b$12$abc"));
  EXPECT_TRUE(verify_station_secret(secret, *a));
  EXPECT_TRUE(verify_station_secret(secret, *b));
  // Every byte counts: a NUL, the bytes past 72, the last one.
  EXPECT_FALSE(verify_station_secret(std::string(100, 'k'), *a));
  EXPECT_FALSE(verify_station_secret(secret.substr(0, 72), *a));
  EXPECT_FALSE(verify_station_secret(secret.substr(0, secret.size() - 1) + "m", *a));
}

// The stored text is plain PBKDF2-HMAC-SHA256 (this key was derived by another PBKDF2
// implementation), and anything malformed or with an absurd work factor is no match.
TEST(StationSecret, ReadsTheStandardDerivationAndRefusesMalformedTexts) {
  const std::string salt = "000102030405060708090a0b0c0d0e0f";
  const std::string key = "0a993ea437db4eff1110b361e5b6d96efbbd7e4b16c200b634ca462bfc7a9b9b";
  const std::string good = "$pbkdf2-sha256$3$" + salt + "$" + key;
  EXPECT_TRUE(verify_station_secret("station-key-0123456789", good));
  EXPECT_FALSE(verify_station_secret("station-key-012345678", good));
  for (const std::string& bad :
       {"$pbkdf2-sha256$0$" + salt + "$" + key, "$pbkdf2-sha256$1000001$" + salt + "$" + key,
        "$pbkdf2-sha256$-3$" + salt + "$" + key, "$pbkdf2-sha256$3x$" + salt + "$" + key,
        "$pbkdf2-sha256$3$" + salt.substr(2) + "$" + key, "$pbkdf2-sha256$3$" + salt + "$" + key.substr(2),
        "$pbkdf2-sha256$3$" + salt + "$" + key + "00", "$pbkdf2-sha256$3$" + salt + "$" + std::string(64, 'G'),
        "$pbkdf2-sha256$3$" + salt + key, std::string("$pbkdf2-sha256$"), std::string()}) {
    EXPECT_FALSE(verify_station_secret("station-key-0123456789", bad)) << bad;
  }
}

TEST(Random, UuidV4FormAndUniqueness) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  auto bytes = random_bytes(32);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 32u);
}

}  // namespace
}  // namespace radu::crypto
