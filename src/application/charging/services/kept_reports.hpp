#pragma once
// The latest report of each station (a heartbeat) or connector (a status) that the storage
// refused, kept in memory until a write of it succeeds (ChargePointService): a station
// never sends a Heartbeat or a StatusNotification again, so without it the stored state
// would stay what it was before the outage.
//
// Order: every report is numbered when it begins (`begin`, before its write). A kept report
// is replaced only by a report numbered after it, and the recovery pass forgets a report it
// wrote (`settle`) only when no later report of the same key began meanwhile; else it
// writes the later one again. So an older kept report never stays stored over a newer one,
// whichever of two writes finishes first.
//
// Bounds: at most `max_keys` keys, and at most `max_per_group` of one group (a station's
// connectors); a report past a bound is not kept (`refused`), so a station that reports
// connector after connector through an outage never takes the room of its neighbours.
//
// Thread safety: every member may be called from any thread at once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace radu::application::charging::services {

template <class Key, class Value>
class KeptReports {
 public:
  // What a report's end did.
  enum class Outcome { settled, kept, refused };
  struct Claimed {
    Value value;
    std::uint64_t number = 0;
  };

  KeptReports(std::size_t max_keys, std::size_t max_per_group) : max_keys_(max_keys), max_per_group_(max_per_group) {}

  // A report of `key` begins (before its write): its number. A kept report of the key is
  // replaced by this one, the latest.
  std::uint64_t begin(const Key& key, const Value& value) {
    std::lock_guard lock(mutex_);
    const std::uint64_t number = ++last_number_;
    if (auto it = kept_.find(key); it != kept_.end()) {
      it->second.value = value;
      it->second.number = number;
    }
    return number;
  }

  // The report `number` of `key` ended: `stored` when its write succeeded (or there is
  // nothing to keep), else the storage refused it. A stored report ends the kept one of
  // its key unless a later one began; a refused one is kept unless a later one is.
  Outcome end(const Key& key, const Value& value, std::uint64_t number, bool stored) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(key);
    if (stored) {
      if (it == kept_.end() || it->second.number > number) return Outcome::settled;
      if (it->second.writing) {
        // The recovery pass is writing the key: it writes this one, the latest, again.
        it->second.value = value;
        it->second.number = number;
      } else {
        forget(it);
      }
      return Outcome::settled;
    }
    if (it != kept_.end()) {
      if (it->second.number < number) {
        it->second.value = value;
        it->second.number = number;
      }
      return Outcome::kept;
    }
    const std::string& group = group_of(key);
    auto& in_group = groups_[group];
    if (kept_.size() >= max_keys_ || in_group >= max_per_group_) {
      if (in_group == 0) groups_.erase(group);
      ++refused_;
      return Outcome::refused;
    }
    ++in_group;
    kept_.emplace(key, Entry{value, number, false});
    return Outcome::kept;
  }

  // The keys kept now, for a recovery pass.
  [[nodiscard]] std::vector<Key> keys() const {
    std::lock_guard lock(mutex_);
    std::vector<Key> out;
    out.reserve(kept_.size());
    for (const auto& entry : kept_) out.push_back(entry.first);
    return out;
  }
  // The pass writes `key`: its latest report, or nothing when none is kept.
  std::optional<Claimed> claim(const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(key);
    if (it == kept_.end()) return std::nullopt;
    it->second.writing = true;
    return Claimed{it->second.value, it->second.number};
  }
  // The pass's write of report `number` succeeded: true when it was still the latest (the
  // key is forgotten), false when a later one began meanwhile (claim and write again).
  bool settle(const Key& key, std::uint64_t number) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(key);
    if (it == kept_.end()) return true;
    if (it->second.number != number) return false;
    forget(it);
    return true;
  }
  // The pass's write failed: the key stays kept for the next pass.
  void release(const Key& key) {
    std::lock_guard lock(mutex_);
    if (auto it = kept_.find(key); it != kept_.end()) it->second.writing = false;
  }

  [[nodiscard]] std::size_t size() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
  }
  // Reports not kept for a bound, since the start.
  [[nodiscard]] std::uint64_t refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
  }

 private:
  struct Entry {
    Value value;
    std::uint64_t number = 0;
    bool writing = false;  // a recovery pass writes it now
  };
  static const std::string& group_of(const std::string& key) { return key; }
  template <class Second>
  static const std::string& group_of(const std::pair<std::string, Second>& key) {
    return key.first;
  }
  void forget(typename std::map<Key, Entry>::iterator it) {
    if (auto g = groups_.find(group_of(it->first)); g != groups_.end() && --g->second == 0) groups_.erase(g);
    kept_.erase(it);
  }

  mutable std::mutex mutex_;
  std::size_t max_keys_;
  std::size_t max_per_group_;
  std::uint64_t last_number_ = 0;
  std::uint64_t refused_ = 0;
  std::map<Key, Entry> kept_;
  std::map<std::string, std::size_t> groups_;  // kept keys per group
};

}  // namespace radu::application::charging::services
