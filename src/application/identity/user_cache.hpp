#pragma once
// UserStatusCache: what the authentication layer knows of an account (exists, active,
// current role) for at most kUserStatusTtl, so that a busy caller does not cost a
// lookup per request while a deactivated or deleted account is refused within seconds.
// The identity service drops an entry as soon as it changes or deletes that account, so
// changes made through the API take effect at once.
//
// Thread safety: every member may be called from any thread at once.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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

 private:
  struct Entry {
    UserStatus status;
    std::chrono::nanoseconds at;
  };
  const time::Clock& clock_;
  async::ShardedMap<std::string, Entry> map_;
};

}  // namespace radu::application::identity
