#pragma once
// UserStatusCache: what the authentication layer knows of an account (exists, active,
// current role) and of an API key (its active row, by the key's hash) for at most
// kUserStatusTtl, so that a busy caller does not cost a lookup per request while a
// deactivated or deleted account, or a key revoked behind the API's back, is refused
// within seconds. The identity service drops an entry as soon as it changes or deletes
// that account or revokes that key, so changes made through the API take effect at
// once. A key's expiry is checked on every request against the cached row; keys that
// match no row are not cached.
//
// Thread safety: every member may be called from any thread at once.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "infrastructure/database/entities/api_key.hpp"
#include "infrastructure/database/entities/enums.hpp"
#include "shared/async/sharded_map.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::identity {

inline constexpr std::chrono::seconds kUserStatusTtl{5};

struct UserStatus {
  bool exists = false;
  bool active = false;
  db::UserRole role = db::UserRole::Viewer;
  friend bool operator==(const UserStatus&, const UserStatus&) = default;
};

class UserStatusCache {
 public:
  // `clock` (its monotonic reading) must outlive the cache.
  explicit UserStatusCache(const time::Clock& clock = time::system_clock()) : clock_(clock) {}

  // The entry when it is younger than the time to live.
  [[nodiscard]] std::optional<UserStatus> get(const std::string& user_id) const {
    auto e = map_.get(user_id);
    if (!e || clock_.monotonic() - e->at >= kUserStatusTtl) return std::nullopt;
    return e->status;
  }
  void put(const std::string& user_id, UserStatus status) {
    (void)map_.insert(user_id, Entry{status, clock_.monotonic()});
  }
  void invalidate(const std::string& user_id) { (void)map_.remove(user_id); }

  // The same for API keys, by the hash of the key text: the active row the lookup found.
  [[nodiscard]] std::optional<db::ApiKeyEntity> get_key(const std::string& key_hash) const {
    auto e = keys_.get(key_hash);
    if (!e || clock_.monotonic() - e->at >= kUserStatusTtl) return std::nullopt;
    return std::move(e->row);
  }
  void put_key(const std::string& key_hash, db::ApiKeyEntity row) {
    (void)keys_.insert(key_hash, KeyEntry{std::move(row), clock_.monotonic()});
  }
  void invalidate_key(const std::string& key_hash) { (void)keys_.remove(key_hash); }

 private:
  struct Entry {
    UserStatus status;
    std::chrono::nanoseconds at;
  };
  struct KeyEntry {
    db::ApiKeyEntity row;
    std::chrono::nanoseconds at;
  };
  const time::Clock& clock_;
  async::ShardedMap<std::string, Entry> map_;
  async::ShardedMap<std::string, KeyEntry> keys_;
};

}  // namespace radu::application::identity
