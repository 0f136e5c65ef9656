#pragma once
// UserStatusCache: what the authentication layer knows of an account (exists, active,
// current role, the second from which its tokens are valid) and of an API key (its active row, by the key's hash) for at most
// kUserStatusTtl, so that a busy caller does not cost a lookup per request while a
// deactivated or deleted account, or a key revoked behind the API's back, is refused
// within seconds. The identity service drops an entry as soon as it changes or deletes
// that account or revokes that key, so changes made through the API take effect at
// once. A key's expiry is checked on every request against the cached row; keys that
// match no row are not cached.
//
// A change wins over every read that began before it: a reader takes a ticket
// (`ticket`, `key_ticket`) before its database read and hands it to `put` / `put_key`,
// which store nothing when an invalidation of that map has happened since. The check
// and the store run under the entry's shard lock and an invalidation counts before it
// removes, so a row read before a revoke, delete or deactivation never reaches the
// cache after the change has cleared it (it may still answer the one request that read
// it). Invalidations are rare (operators' changes), so one count per map suffices.
//
// Thread safety: every member may be called from any thread at once.

#include <atomic>
#include <chrono>
#include <cstdint>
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
  // The account's tokens_valid_from in whole Unix seconds (rounded down): a bearer token
  // whose "iat" lies before it is refused. None: every token until its expiry.
  std::optional<std::int64_t> tokens_valid_from;
  // The account's token generation: a bearer token of another generation is refused, and
  // one without any (of an earlier release) only while it is 0.
  std::int64_t token_generation = 0;
  friend bool operator==(const UserStatus&, const UserStatus&) = default;
};

class UserStatusCache {
 public:
  // The invalidation count a read began at.
  using Ticket = std::uint64_t;

  // `clock` (its monotonic reading) must outlive the cache.
  explicit UserStatusCache(const time::Clock& clock = time::system_clock()) : clock_(clock) {}

  // The entry when it is younger than the time to live.
  [[nodiscard]] std::optional<UserStatus> get(const std::string& user_id) const {
    auto e = map_.get(user_id);
    if (!e || clock_.monotonic() - e->at >= kUserStatusTtl) return std::nullopt;
    return e->status;
  }
  // Taken before the database read whose result goes to `put`.
  [[nodiscard]] Ticket ticket() const { return users_changed_.load(); }
  // Stores the status unless an account was invalidated since `read_began`.
  void put(const std::string& user_id, UserStatus status, Ticket read_began) {
    map_.upsert(user_id, [&](std::optional<Entry>& slot) {
      if (users_changed_.load() == read_began) slot = Entry{status, clock_.monotonic()};
    });
  }
  void invalidate(const std::string& user_id) {
    users_changed_.fetch_add(1);
    (void)map_.remove(user_id);
  }

  // The same for API keys, by the hash of the key text: the active row the lookup found.
  [[nodiscard]] std::optional<db::ApiKeyEntity> get_key(const std::string& key_hash) const {
    auto e = keys_.get(key_hash);
    if (!e || clock_.monotonic() - e->at >= kUserStatusTtl) return std::nullopt;
    return std::move(e->row);
  }
  [[nodiscard]] Ticket key_ticket() const { return keys_changed_.load(); }
  // Stores the row unless a key was invalidated since `read_began`.
  void put_key(const std::string& key_hash, db::ApiKeyEntity row, Ticket read_began) {
    keys_.upsert(key_hash, [&](std::optional<KeyEntry>& slot) {
      if (keys_changed_.load() == read_began) slot = KeyEntry{std::move(row), clock_.monotonic()};
    });
  }
  // A revocation, deactivation or deletion of the key.
  void invalidate_key(const std::string& key_hash) {
    keys_changed_.fetch_add(1);
    (void)keys_.remove(key_hash);
  }
  // Drops an entry a read found stale (the key is gone): no change of its own, so it does
  // not hold back other reads' fills (an unknown key presented again and again must not
  // keep the cache from filling).
  void forget_key(const std::string& key_hash) { (void)keys_.remove(key_hash); }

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
  std::atomic<Ticket> users_changed_{0};
  std::atomic<Ticket> keys_changed_{0};
};

}  // namespace radu::application::identity
