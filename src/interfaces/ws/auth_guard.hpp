#pragma once
// What keeps Basic authentication of charge points cheap for everyone else:
//
// - `AuthFailureLimiter`: the failed authentications of each charge point id from each
//   peer address within the last 60 seconds. Once an id has
//   `ws_auth.auth_failures_per_minute` of them from one address, that id's next
//   connections from that address are refused at the upgrade (429, no hashing) until the
//   oldest is 60 seconds old; the same id from another address, and the address's other
//   ids, go on being checked. A good authentication forgets the id's failures from that
//   address. Apart from that, an address that has failures for
//   `ws_auth.auth_failed_ids_per_minute` different ids within 60 seconds (someone guessing
//   ids, or passwords across many ids) has all its upgrades refused the same way until
//   it is below that again, except for the ids that authenticated from that address in
//   the last 24 hours: a site's own stations go on reconnecting while a guesser on the
//   site's network is over the limit (their own per-id limit still applies; ids never
//   seen from there are still refused). That table of (address, id) pairs holds at most
//   `max_known` of them (a pair past that is not remembered until older ones age out).
//   Refused attempts are not recorded, so they do not extend a
//   block. The memory is bounded: entries age out, an address keeps at most its bound of
//   ids (and the ids known there) and an id at most its limit of failures, and the whole table at most
//   `max_tracked` failures (past that, failures of ids it does not track yet go uncounted
//   until older ones age out).
// - `LegacyHashChecks`: bcrypt checks of hashes stored in the old form run on a pool of
//   their own (apart from the REST logins' pool), at most `max_checks` waiting or running
//   at once; past that a check is not queued at all and the station is told to retry.
//
// Thread safety: both may be used from any thread at once. Ownership: shared by the
// connection tasks of one server run; the limiter's clock outlives it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "shared/async/blocking_pool.hpp"
#include "shared/async/bounded_checks.hpp"
#include "shared/async/sharded_map.hpp"
#include "shared/time/clock.hpp"

namespace radu::ws {

// Connections refused at the upgrade because their address had failures for too many
// different charge point ids (ws_auth.auth_failed_ids_per_minute); the refusals of one id
// are counted in kAuthLimitedMetric.
inline constexpr std::string_view kAuthFailedIdsLimitedMetric = "ws_auth_failed_ids_limited_total";

// The failures the limiter's table holds at most, over all addresses and ids.
inline constexpr std::size_t kMaxTrackedAuthFailures = 100'000;
// The (address, id) pairs of good authentications it remembers at most, and for how long.
inline constexpr std::size_t kMaxKnownStations = 100'000;
inline constexpr std::chrono::hours kKnownStationFor{24};

// Why the limiter refuses an upgrade.
enum class AuthRefusal {
  none,
  charge_point,  // this id used up its failures from this address
  address,       // this address had failures for too many ids
};

class AuthFailureLimiter {
 public:
  AuthFailureLimiter(std::uint32_t max_per_minute, std::uint32_t max_failed_ids, const time::Clock& clock,
                     std::size_t max_tracked = kMaxTrackedAuthFailures, std::size_t max_known = kMaxKnownStations)
      : max_per_minute_(max_per_minute),
        max_failed_ids_(max_failed_ids),
        max_tracked_(max_tracked),
        max_known_(max_known),
        clock_(clock) {}

  // Whether an upgrade for `id` from `ip` is refused (with a limit of 0: always, as the
  // id's refusal).
  AuthRefusal blocked(const std::string& ip, const std::string& id) const;
  void record_failure(const std::string& ip, const std::string& id);
  // A good authentication: the id's failures from this address are forgotten, and the id
  // is known there for the next 24 hours.
  void record_success(const std::string& ip, const std::string& id);

  // A settings reload: the next checks use these limits; the failures held stay.
  void set_limits(std::uint32_t max_per_minute, std::uint32_t max_failed_ids) noexcept {
    max_per_minute_.store(max_per_minute);
    max_failed_ids_.store(max_failed_ids);
  }

  // Whether `id` authenticated from `ip` within the last 24 hours.
  [[nodiscard]] bool is_known(const std::string& ip, const std::string& id) const {
    return known(ip, id, clock_.monotonic());
  }

  [[nodiscard]] std::size_t tracked_addresses() const { return failures_.size(); }
  [[nodiscard]] std::size_t tracked_failures() const { return stored_.load(); }
  [[nodiscard]] std::size_t known_stations() const { return known_.size(); }

 private:
  // One address's failures: for each id, the times of its latest failures (oldest
  // first, at most max_per_minute_).
  struct AddressFailures {
    std::unordered_map<std::string, std::vector<std::chrono::nanoseconds>> ids;
  };

  // Forgets the addresses whose failures have all aged out.
  void sweep(std::chrono::nanoseconds now);
  // Drops every aged failure (and what is left empty by it).
  void prune_all(std::chrono::nanoseconds now);
  // Whether `id` authenticated from `ip` within the last 24 hours.
  [[nodiscard]] bool known(const std::string& ip, const std::string& id, std::chrono::nanoseconds now) const;
  static std::string known_key(const std::string& ip, const std::string& id) { return ip + '\n' + id; }

  std::atomic<std::uint32_t> max_per_minute_;
  std::atomic<std::uint32_t> max_failed_ids_;
  std::size_t max_tracked_;
  std::size_t max_known_;
  const time::Clock& clock_;
  async::ShardedMap<std::string, AddressFailures> failures_;
  // "<address>\n<id>" -> the monotonic time of its latest good authentication.
  async::ShardedMap<std::string, std::chrono::nanoseconds> known_;
  // When a full table of known pairs may be pruned again (monotonic, ns).
  std::atomic<std::int64_t> next_known_prune_{INT64_MIN};
  // The failure times held in `failures_` in all.
  std::atomic<std::size_t> stored_{0};
  std::atomic<std::uint64_t> records_{0};
  // When a full table may be pruned again (monotonic, ns).
  std::atomic<std::int64_t> next_full_prune_{INT64_MIN};
};

// Bounded by async::BoundedChecks (shared/async/bounded_checks.hpp).
using LegacyHashChecks = async::BoundedChecks;

}  // namespace radu::ws
