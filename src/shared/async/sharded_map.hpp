// Concurrent hash map split into shards, each an unordered_map behind its own lock.
//
// Every operation locks exactly one shard for exactly one map operation (reads take it
// shared, writes exclusive); `for_each`, `snapshot`, `size` and the other whole-map
// operations visit the shards one after another, holding one shard lock at a time, so
// they see each shard at a different moment (no global snapshot).
//
// Callbacks (`update`, `with`, `upsert`, `remove_if`, `for_each`, …) run while their shard
// is locked: keep them short, never `co_await` or block in them, and never call back into
// the same map from them (the shard lock is not re-entrant).
//
// Thread safety: all members may be called from any thread at once.
// Ownership: the map owns its keys and values; reads return copies.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace radu::async {

template <typename K, typename V, typename Hash = std::hash<K>, typename Eq = std::equal_to<K>>
class ShardedMap {
 public:
  using key_type = K;
  using mapped_type = V;

  // The shard count is rounded up to a power of two; 0 picks 4 per hardware thread.
  explicit ShardedMap(std::size_t shard_count = 0) {
    if (shard_count == 0) {
      shard_count = std::max<std::size_t>(4, 4 * std::thread::hardware_concurrency());
    }
    shard_count = std::bit_ceil(shard_count);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(shard_count));
    shards_ = std::make_unique<Shard[]>(shard_count);
    count_ = shard_count;
  }
  ShardedMap(const ShardedMap&) = delete;
  ShardedMap& operator=(const ShardedMap&) = delete;

  std::size_t shard_count() const noexcept { return count_; }

  // Inserts or replaces; returns the value it replaced.
  std::optional<V> insert(K key, V value) {
    auto& s = shard_for(key);
    std::unique_lock lock(s.mutex);
    auto [it, inserted] = s.map.try_emplace(std::move(key), std::move(value));
    if (inserted) return std::nullopt;
    // try_emplace left `value` untouched when the key existed.
    return std::exchange(it->second, std::move(value));
  }

  // Inserts only when the key is absent; true when it did.
  bool try_insert(K key, V value) {
    auto& s = shard_for(key);
    std::unique_lock lock(s.mutex);
    return s.map.try_emplace(std::move(key), std::move(value)).second;
  }

  std::optional<V> get(const K& key) const {
    auto& s = shard_for(key);
    std::shared_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }

  bool contains(const K& key) const {
    auto& s = shard_for(key);
    std::shared_lock lock(s.mutex);
    return s.map.contains(key);
  }

  std::optional<V> remove(const K& key) {
    auto& s = shard_for(key);
    std::unique_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return std::nullopt;
    V value = std::move(it->second);
    s.map.erase(it);
    return value;
  }

  // Removes the entry only when `pred(const V&)` holds for it; returns the removed value.
  template <typename Pred>
  std::optional<V> remove_if(const K& key, Pred pred) {
    auto& s = shard_for(key);
    std::unique_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end() || !pred(std::as_const(it->second))) return std::nullopt;
    V value = std::move(it->second);
    s.map.erase(it);
    return value;
  }

  // Runs `f(V&)` on the entry; false when the key is absent.
  template <typename F>
  bool update(const K& key, F f) {
    auto& s = shard_for(key);
    std::unique_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return false;
    f(it->second);
    return true;
  }

  // Runs `f(std::optional<V>&)` with the entry (empty when absent) under the shard lock:
  // an empty optional left afterwards removes the entry, a filled one stores it.
  // Returns what `f` returns.
  template <typename F>
  auto upsert(K key, F f) {
    auto& s = shard_for(key);
    std::unique_lock lock(s.mutex);
    auto it = s.map.find(key);
    std::optional<V> slot;
    if (it != s.map.end()) slot.emplace(std::move(it->second));
    auto store = [&] {
      if (slot) {
        if (it != s.map.end()) {
          it->second = std::move(*slot);
        } else {
          s.map.emplace(std::move(key), std::move(*slot));
        }
      } else if (it != s.map.end()) {
        s.map.erase(it);
      }
    };
    if constexpr (std::is_void_v<std::invoke_result_t<F&, std::optional<V>&>>) {
      f(slot);
      store();
    } else {
      auto result = f(slot);
      store();
      return result;
    }
  }

  // Runs `f(const V&)` on the entry; returns its result, or none when the key is absent.
  template <typename F>
  auto with(const K& key, F f) const -> std::optional<std::invoke_result_t<F&, const V&>> {
    auto& s = shard_for(key);
    std::shared_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return std::nullopt;
    return f(std::as_const(it->second));
  }

  // Visits every entry, one shard at a time: `f(const K&, const V&)`.
  template <typename F>
  void for_each(F f) const {
    for (std::size_t i = 0; i < count_; ++i) {
      std::shared_lock lock(shards_[i].mutex);
      for (const auto& [k, v] : shards_[i].map) f(k, v);
    }
  }

  // Removes every entry for which `pred(const K&, const V&)` holds; returns how many.
  template <typename Pred>
  std::size_t remove_all_if(Pred pred) {
    std::size_t removed = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      std::unique_lock lock(shards_[i].mutex);
      removed += std::erase_if(shards_[i].map, [&](const auto& entry) { return pred(entry.first, entry.second); });
    }
    return removed;
  }

  std::vector<std::pair<K, V>> snapshot() const {
    std::vector<std::pair<K, V>> out;
    for_each([&](const K& k, const V& v) { out.emplace_back(k, v); });
    return out;
  }

  std::vector<K> keys() const {
    std::vector<K> out;
    for_each([&](const K& k, const V&) { out.push_back(k); });
    return out;
  }

  std::size_t size() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      std::shared_lock lock(shards_[i].mutex);
      n += shards_[i].map.size();
    }
    return n;
  }

  bool empty() const { return size() == 0; }

  void clear() {
    for (std::size_t i = 0; i < count_; ++i) {
      std::unique_lock lock(shards_[i].mutex);
      shards_[i].map.clear();
    }
  }

  // Which shard holds `key` (for tests and diagnostics).
  std::size_t shard_index(const K& key) const noexcept {
    // Fibonacci hashing spreads weak hashes (such as the identity hash of integers).
    auto h = static_cast<std::uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ull;
    return count_ == 1 ? 0 : static_cast<std::size_t>(h >> shift_);
  }

 private:
  struct alignas(64) Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<K, V, Hash, Eq> map;
  };

  Shard& shard_for(const K& key) const noexcept { return shards_[shard_index(key)]; }

  std::unique_ptr<Shard[]> shards_;
  std::size_t count_ = 1;
  unsigned shift_ = 64;
};

}  // namespace radu::async
