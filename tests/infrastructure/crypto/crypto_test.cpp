#include <crypt.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/random.hpp"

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
