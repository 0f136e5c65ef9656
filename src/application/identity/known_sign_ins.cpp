/*
 * Keeps the monotonic time of the last successful sign-in per source and per source-login pair. A
 * sign-in refreshes both under one lock, and the lookups compare the age of that time with the
 * limit. Expired entries stay stored until a sweep, which only an insert into a full map starts.
 */
#include "application/identity/known_sign_ins.hpp"

namespace radu::application::identity {

std::string KnownSignIns::pair_key(std::string_view source, std::string_view login) {
  std::string key(source);
  // Without the separator, source "ab" with login "c" and source "a" with login "bc" would share a
  // key.
  key.push_back('\0');  // never part of an address text
  key.append(login.substr(0, kMaxLoginNameBytes));
  return key;
}

bool KnownSignIns::fresh(const std::unordered_map<std::string, std::chrono::nanoseconds>& map,
                         const std::string& key) const {
  const auto it = map.find(key);
  return it != map.end() && clock_->monotonic() - it->second < kKnownSignInFor;
}

void KnownSignIns::remember(std::unordered_map<std::string, std::chrono::nanoseconds>& map, std::string key,
                            std::chrono::nanoseconds now) {
  // Renewing comes before the size check, so a key already stored stays fresh even while the map
  // is full.
  if (auto it = map.find(key); it != map.end()) {
    it->second = now;
    return;
  }
  if (map.size() >= max_known_ && (!last_sweep_ || now - *last_sweep_ >= std::chrono::minutes(1))) {
    std::erase_if(sources_, [&](const auto& kv) { return now - kv.second >= kKnownSignInFor; });
    std::erase_if(pairs_, [&](const auto& kv) { return now - kv.second >= kKnownSignInFor; });
    last_sweep_ = now;
  }
  if (map.size() < max_known_) map.emplace(std::move(key), now);
}

void KnownSignIns::signed_in(std::string_view source, std::string_view login) {
  const auto now = clock_->monotonic();
  std::lock_guard lock(mutex_);
  remember(sources_, std::string(source), now);
  remember(pairs_, pair_key(source, login), now);
}

bool KnownSignIns::source_known(std::string_view source) const {
  std::lock_guard lock(mutex_);
  return fresh(sources_, std::string(source));
}

bool KnownSignIns::pair_known(std::string_view source, std::string_view login) const {
  std::lock_guard lock(mutex_);
  return fresh(pairs_, pair_key(source, login));
}

}  // namespace radu::application::identity
