#include "interfaces/ws/auth_guard.hpp"

#include <algorithm>

namespace radu::ws {

namespace {
constexpr std::chrono::seconds kFailureWindow{60};
constexpr std::uint64_t kFailureSweepEvery = 256;
// A full table is pruned at most this often (a pruning visits every entry).
constexpr std::chrono::nanoseconds kFullPruneEvery = std::chrono::seconds(1);
constexpr std::chrono::nanoseconds kKnownPruneEvery = std::chrono::minutes(1);

// Drops the failures of `times` that have aged out; returns how many.
std::size_t drop_aged_auth_failures(std::vector<std::chrono::nanoseconds>& times, std::chrono::nanoseconds now) {
  return std::erase_if(times, [&](std::chrono::nanoseconds at) { return now - at >= kFailureWindow; });
}

bool has_recent_failure(const std::vector<std::chrono::nanoseconds>& times, std::chrono::nanoseconds now) {
  return !times.empty() && now - times.back() < kFailureWindow;
}

// Drops the aged failures of every id of one address, and the ids left without one;
// returns how many failures went.
template <class IdMap>
std::size_t drop_aged_auth_ids(IdMap& ids, std::chrono::nanoseconds now) {
  std::size_t dropped = 0;
  for (auto it = ids.begin(); it != ids.end();) {
    dropped += drop_aged_auth_failures(it->second, now);
    it = it->second.empty() ? ids.erase(it) : std::next(it);
  }
  return dropped;
}
}  // namespace

AuthRefusal AuthFailureLimiter::blocked(const std::string& ip, const std::string& id) const {
  if (max_per_minute_ == 0) return AuthRefusal::charge_point;
  if (max_failed_ids_ == 0) return AuthRefusal::address;
  const auto now = clock_.monotonic();
  const auto refusal = failures_.with(ip, [&](const AddressFailures& address) {
    if (auto it = address.ids.find(id); it != address.ids.end()) {
      const auto recent = std::count_if(it->second.begin(), it->second.end(),
                                        [&](std::chrono::nanoseconds at) { return now - at < kFailureWindow; });
      if (static_cast<std::uint64_t>(recent) >= max_per_minute_) return AuthRefusal::charge_point;
    }
    if (address.ids.size() >= max_failed_ids_) {
      const auto failed_ids = std::count_if(address.ids.begin(), address.ids.end(),
                                            [&](const auto& entry) { return has_recent_failure(entry.second, now); });
      if (static_cast<std::uint64_t>(failed_ids) >= max_failed_ids_) return AuthRefusal::address;
    }
    return AuthRefusal::none;
  });
  // Looked up outside the address's shard lock, and only for an address over its limit.
  if (refusal == AuthRefusal::address && known(ip, id, now)) return AuthRefusal::none;
  return refusal.value_or(AuthRefusal::none);
}

bool AuthFailureLimiter::known(const std::string& ip, const std::string& id, std::chrono::nanoseconds now) const {
  const auto at = known_.get(known_key(ip, id));
  return at && now - *at < kKnownStationFor;
}

void AuthFailureLimiter::record_failure(const std::string& ip, const std::string& id) {
  if (max_per_minute_ == 0 || max_failed_ids_ == 0) return;  // every upgrade is refused anyway
  const auto now = clock_.monotonic();
  // A full table first makes room from what has aged out, at most once a second.
  if (stored_.load() >= max_tracked_ && now.count() >= next_full_prune_.load()) {
    next_full_prune_.store((now + kFullPruneEvery).count());
    prune_all(now);
  }
  // A known id passes the address's bound of ids, so its own failures must count there.
  const bool known_here = known(ip, id, now);
  failures_.upsert(ip, [&](std::optional<AddressFailures>& slot) {
    auto& address = slot ? *slot : slot.emplace();
    // The address's aged failures go first, so that its count of ids is current.
    stored_.fetch_sub(drop_aged_auth_ids(address.ids, now));
    auto it = address.ids.find(id);
    if (it == address.ids.end()) {
      // An address at its bound of ids is refused anyway: a further id is not kept (a
      // failure that was in flight when the bound was reached), unless it is an id known
      // there, which the bound does not refuse.
      const bool room = (address.ids.size() < max_failed_ids_ || known_here) && stored_.load() < max_tracked_;
      if (room) it = address.ids.emplace(id, std::vector<std::chrono::nanoseconds>{}).first;
    }
    if (it != address.ids.end()) {
      auto& times = it->second;
      // Only the latest max_per_minute_ failures decide a block.
      if (times.size() >= max_per_minute_) {
        times.erase(times.begin());
        stored_.fetch_sub(1);
      }
      times.push_back(now);
      stored_.fetch_add(1);
    }
    if (address.ids.empty()) slot.reset();
  });
  // Addresses whose failures have all aged out are forgotten now and then.
  if (records_.fetch_add(1) % kFailureSweepEvery == kFailureSweepEvery - 1) sweep(now);
}

void AuthFailureLimiter::record_success(const std::string& ip, const std::string& id) {
  const auto now = clock_.monotonic();
  const std::string key = known_key(ip, id);
  // A full table first makes room from the pairs older than 24 hours, at most once a
  // minute (a pruning visits every entry); a pair it does not hold yet is then only
  // remembered when there is room.
  if (known_.size() >= max_known_ && now.count() >= next_known_prune_.load()) {
    next_known_prune_.store((now + kKnownPruneEvery).count());
    known_.remove_all_if(
        [&](const std::string&, std::chrono::nanoseconds at) { return now - at >= kKnownStationFor; });
  }
  const bool room = known_.size() < max_known_;
  known_.upsert(key, [&](std::optional<std::chrono::nanoseconds>& slot) {
    if (slot || room) slot = now;
  });
  failures_.upsert(ip, [&](std::optional<AddressFailures>& slot) {
    if (!slot) return;
    if (auto it = slot->ids.find(id); it != slot->ids.end()) {
      stored_.fetch_sub(it->second.size());
      slot->ids.erase(it);
    }
    if (slot->ids.empty()) slot.reset();
  });
}

void AuthFailureLimiter::sweep(std::chrono::nanoseconds now) {
  failures_.remove_all_if([&](const std::string&, const AddressFailures& address) {
    // Addresses with a recent failure keep their aged ones until their next failure (or
    // a full table's pruning).
    const bool all_aged = std::none_of(address.ids.begin(), address.ids.end(),
                                       [&](const auto& entry) { return has_recent_failure(entry.second, now); });
    if (all_aged) {
      std::size_t held = 0;
      for (const auto& entry : address.ids) held += entry.second.size();
      stored_.fetch_sub(held);
    }
    return all_aged;
  });
}

void AuthFailureLimiter::prune_all(std::chrono::nanoseconds now) {
  for (const auto& ip : failures_.keys()) {
    failures_.upsert(ip, [&](std::optional<AddressFailures>& slot) {
      if (!slot) return;
      stored_.fetch_sub(drop_aged_auth_ids(slot->ids, now));
      if (slot->ids.empty()) slot.reset();
    });
  }
}

}  // namespace radu::ws
