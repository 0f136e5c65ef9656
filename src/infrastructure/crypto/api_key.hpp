#pragma once
// API keys: made here, shown to their creator once, stored only as their SHA-256 hash
// and a display prefix.
//
//   key     "kvocpp_" [slug "_"] 32 lower-case hex characters   (39 to 64 characters)
//   prefix  "kvocpp_" [slug "_"] the first 8 hex characters "..."
//   hash    SHA-256 of the key's bytes as 64 lower-case hex characters
//
// The slug is the key's name lower-cased, every character other than a-z and 0-9
// (each non-ASCII character counting once) a "-", runs of "-" folded, "-" trimmed at
// both ends, cut to 24 characters and trimmed at the end again.
//
// Thread safety: every function may run on any thread at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/time/clock.hpp"

namespace radu::crypto {

inline constexpr std::string_view kApiKeyPrefix = "kvocpp_";
inline constexpr std::size_t kApiKeySlugMax = 24;

// A new key and the values of its table row.
struct GeneratedApiKey {
  std::string key;  // the full key: returned once, never stored
  std::string id;   // UUID v4
  std::string name;
  std::string prefix;
  std::string key_hash;
  std::vector<std::string> scopes;
  std::optional<std::string> user_id;
  time::UtcDateTime created_at;
  std::optional<time::UtcDateTime> expires_at;
  std::optional<time::UtcDateTime> last_used_at;
  bool is_active = true;
};

// The slug of a key's name (see above).
[[nodiscard]] std::string api_key_slug(std::string_view name);

// A fresh key for `name`, owned by `user_id`, with `scopes`. Cannot fail (a missing
// CSPRNG ends the process, as for every identifier of the system).
[[nodiscard]] GeneratedApiKey generate_api_key(std::string_view name, std::optional<std::string> user_id,
                                               std::vector<std::string> scopes,
                                               const time::Clock& clock = time::system_clock());

// The stored form of a key (of any text): SHA-256, lower-case hex.
[[nodiscard]] std::string hash_api_key(std::string_view key);

}  // namespace radu::crypto
