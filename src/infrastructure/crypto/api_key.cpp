/*
 * Makes new API keys and computes the hash under which a key is stored. generate_api_key joins the
 * fixed prefix, the slug and the hex of fresh random bytes, then derives the display prefix and
 * the hash from those same pieces. Calls share no state of this code. When randomness or SHA-256
 * fails, the process ends and no partial key is returned.
 */
#include "infrastructure/crypto/api_key.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "infrastructure/crypto/random.hpp"
#include "shared/encoding/encoding.hpp"

namespace radu::crypto {

namespace {

// 16 bytes become 32 hex characters, so the longest key is 7 + 24 + 1 + 32 = 64 characters.
constexpr std::size_t kRandomBytes = 16;
constexpr std::size_t kPrefixHexChars = 8;
constexpr std::string_view kPrefixEllipsis = "...";
void trim_dashes(std::string& s) {
  while (!s.empty() && s.back() == '-') s.pop_back();
  std::size_t lead = 0;
  while (lead < s.size() && s[lead] == '-') ++lead;
  s.erase(0, lead);
}

}  // namespace

std::string api_key_slug(std::string_view name) {
  std::string slug;
  slug.reserve(name.size());
  for (unsigned char c : name) {
    char mapped = '-';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      mapped = static_cast<char>(c);
    else if (c >= 'A' && c <= 'Z')
      mapped = static_cast<char>(c - 'A' + 'a');
    // Every other byte, each byte of a non-ASCII character included, is a "-"; the
    // runs fold into one, so a character counts once whatever its length.
    if (mapped == '-' && !slug.empty() && slug.back() == '-') continue;
    slug.push_back(mapped);
  }
  // Runs are already folded, so at most one "-" is left at each end: " My Key!!" is "-my-key-"
  // here and becomes "my-key".
  trim_dashes(slug);
  // The cut can fall right after a "-": 23 letters, a space and another word leave a "-" as
  // character 24, and the slug ends with 23 characters.
  if (slug.size() > kApiKeySlugMax) {
    slug.resize(kApiKeySlugMax);
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
  }
  return slug;
}

std::string hash_api_key(std::string_view key) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(key.data(), key.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
    // SHA-256 of an in-memory text cannot fail short of a broken library.
    std::fputs("fatal: SHA-256 is not available\n", stderr);
    std::abort();
  }
  return encoding::to_hex(std::span(digest.data(), size));
}

GeneratedApiKey generate_api_key(std::string_view name, std::optional<std::string> user_id,
                                 std::vector<std::string> scopes, const time::Clock& clock) {
  auto bytes = random_bytes(kRandomBytes);
  if (!bytes) {
    std::fputs("fatal: the CSPRNG is not available\n", stderr);
    std::abort();
  }
  const std::string random = encoding::to_hex(*bytes);
  const std::string slug = api_key_slug(name);
  std::string head(kApiKeyPrefix);
  // A name without ASCII letters or digits has an empty slug; its "_" is left out too, so the hex
  // follows the prefix directly.
  if (!slug.empty()) {
    head += slug;
    head += '_';
  }
  GeneratedApiKey out;
  out.key = head + random;
  out.prefix = head + random.substr(0, kPrefixHexChars) + std::string(kPrefixEllipsis);
  // The hash covers the whole text, prefix and slug included, so a lookup must hash the complete
  // key as presented.
  out.key_hash = hash_api_key(out.key);
  out.id = new_uuid_v4();
  out.name = std::string(name);
  out.scopes = std::move(scopes);
  out.user_id = std::move(user_id);
  out.created_at = clock.now();
  return out;
}

}  // namespace radu::crypto
