/*
 * Checks how a display name becomes the slug inside an API key, and how the key, its display
 * prefix and its SHA-256 hash fit together.
 */
#include "infrastructure/crypto/api_key.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace radu::crypto {
namespace {

TEST(ApiKey, Slugs) {
  struct Case {
    std::string name;
    std::string slug;
  };
  // Letters are lowered, a run of other characters becomes one "-", and none stays at either end.
  // The cap is 24 characters, so the 26-letter name loses "yz".
  const Case cases[] = {
      {"My Test Key", "my-test-key"},
      {"  Production__API!! ", "production-api"},
      {"\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87", ""},  // Cyrillic only
      {"!!!", ""},
      {"", ""},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx"},
      {"abcdefghijklmnopqrstuvw xyz", "abcdefghijklmnopqrstuvw"},  // 24th is "-": cut to 23
      {"A\xc3\xa9"
       "B",
       "a-b"},  // a two-byte character is one "-"
  };
  for (const Case& c : cases) EXPECT_EQ(api_key_slug(c.name), c.slug) << c.name;
}

TEST(ApiKey, GeneratedKeyPrefixAndHash) {
  time::ManualClock clock;
  auto k = generate_api_key("My Test Key", std::string("u-1"), {"read"}, clock);
  EXPECT_TRUE(std::regex_match(k.key, std::regex("kvocpp_my-test-key_[0-9a-f]{32}"))) << k.key;
  // 7 for "kvocpp_", 11 for the slug, 1 for "_" and 32 hex digits.
  EXPECT_EQ(k.key.size(), 51u);
  // 27 is the 19 characters before the hex part plus its first 8 digits.
  EXPECT_EQ(k.prefix, k.key.substr(0, 27) + "...");
  EXPECT_EQ(k.key_hash, hash_api_key(k.key));
  EXPECT_TRUE(std::regex_match(k.key_hash, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(k.user_id, "u-1");
  EXPECT_EQ(k.scopes, std::vector<std::string>{"read"});
  EXPECT_EQ(k.created_at, clock.now());
  EXPECT_TRUE(k.is_active);
  EXPECT_FALSE(k.expires_at || k.last_used_at);

  auto bare = generate_api_key("", std::nullopt, {}, clock);
  // An empty slug takes its "_" with it, so the prefix is 7 + 8 = 15 characters.
  EXPECT_TRUE(std::regex_match(bare.key, std::regex("kvocpp_[0-9a-f]{32}"))) << bare.key;
  EXPECT_EQ(bare.prefix, bare.key.substr(0, 15) + "...");

  auto again = generate_api_key("My Test Key", std::nullopt, {}, clock);
  EXPECT_NE(again.key, k.key);
  EXPECT_NE(again.key_hash, k.key_hash);
  // The text is hashed untrimmed: one trailing space gives another hash.
  EXPECT_NE(hash_api_key(k.key + " "), k.key_hash);
  // SHA-256 of "abc", the FIPS 180-2 example.
  EXPECT_EQ(hash_api_key("abc"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
}

}  // namespace
}  // namespace radu::crypto
