/*
 * Covers a map split into independently indexed shards, first through single-key operations, then
 * through ones that span the whole map, and finally under eight threads at once. Lookups and
 * removals return an optional, so a missing key is an ordinary result. Callbacks such as those of
 * update, remove_if and upsert work on the stored entry in place, and the threaded test relies on
 * an upsert being one indivisible step.
 */
#include "shared/async/sharded_map.hpp"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace radu::async {
namespace {

TEST(ShardedMap, BasicOperations) {
  ShardedMap<std::string, int> map(8);
  EXPECT_EQ(map.shard_count(), 8u);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.insert("a", 1), std::nullopt);
  // Insert overwrites and returns the value it replaced, while try_insert leaves an existing entry
  // alone, which is why "a" still reads 2 after the attempt to store 3.
  EXPECT_EQ(map.insert("a", 2), 1);
  EXPECT_FALSE(map.try_insert("a", 3));
  EXPECT_TRUE(map.try_insert("b", 3));
  EXPECT_EQ(map.get("a"), 2);
  EXPECT_EQ(map.get("zz"), std::nullopt);
  EXPECT_TRUE(map.contains("b"));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.update("a", [](int& v) { v *= 10; }));
  EXPECT_FALSE(map.update("zz", [](int& v) { v = 0; }));
  // The update made 2 into 20, so the callback returns 21; the stored value stays 20, as the
  // remove below confirms.
  EXPECT_EQ(map.with("a", [](const int& v) { return v + 1; }), 21);
  EXPECT_EQ(map.with("zz", [](const int& v) { return v; }), std::nullopt);
  EXPECT_EQ(map.remove("a"), 20);
  EXPECT_EQ(map.remove("a"), std::nullopt);
  map.clear();
  EXPECT_TRUE(map.empty());
}

TEST(ShardedMap, ShardCountIsRoundedToAPowerOfTwo) {
  // 5 rounds up to 8, while 1 is already a power of two and stays.
  EXPECT_EQ((ShardedMap<int, int>(5).shard_count()), 8u);
  EXPECT_EQ((ShardedMap<int, int>(1).shard_count()), 1u);
  ShardedMap<int, int> automatic;
  EXPECT_GE(automatic.shard_count(), 4u);
  EXPECT_EQ(std::popcount(automatic.shard_count()), 1);
}

TEST(ShardedMap, IntegerKeysSpreadOverShards) {
  ShardedMap<int, int> map(16);
  std::vector<int> per_shard(16, 0);
  for (int i = 0; i < 1600; ++i) ++per_shard[map.shard_index(i)];
  // An even spread would be 1600 / 16 = 100 keys per shard. Requiring more than half of that
  // allows some variation but rejects clustering.
  for (int n : per_shard) EXPECT_GT(n, 50);
}

TEST(ShardedMap, ConditionalRemoveOnlyWhenPredicateHolds) {
  // e.g. unregister a session only when it is still the same connection
  ShardedMap<std::string, int> sessions;
  sessions.insert("CP1", 7);
  EXPECT_EQ(sessions.remove_if("CP1", [](const int& conn) { return conn == 6; }), std::nullopt);
  EXPECT_TRUE(sessions.contains("CP1"));
  EXPECT_EQ(sessions.remove_if("CP1", [](const int& conn) { return conn == 7; }), 7);
  EXPECT_FALSE(sessions.contains("CP1"));
}

TEST(ShardedMap, UpsertInsertsUpdatesAndRemoves) {
  ShardedMap<std::string, int> map;
  // The callback gets an empty optional for an absent key, and what it leaves there becomes the
  // entry: a value is stored, an empty optional removes the key. Its return value is passed back
  // to the caller.
  auto r = map.upsert("k", [](std::optional<int>& v) {
    bool had = v.has_value();
    v = 1;
    return had;
  });
  EXPECT_FALSE(r);
  map.upsert("k", [](std::optional<int>& v) { *v += 1; });
  EXPECT_EQ(map.get("k"), 2);
  map.upsert("k", [](std::optional<int>& v) { v.reset(); });
  EXPECT_FALSE(map.contains("k"));
}

TEST(ShardedMap, WholeMapOperations) {
  ShardedMap<int, int> map(4);
  for (int i = 0; i < 100; ++i) map.insert(i, i * i);
  auto keys = map.keys();
  // Sorted first so that the checks do not depend on the order in which shards are visited.
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(keys.size(), 100u);
  EXPECT_EQ(keys.front(), 0);
  EXPECT_EQ(keys.back(), 99);
  long sum = 0;
  map.for_each([&](const int&, const int& v) { sum += v; });
  // The sum of squares from 0 to 99 is 99 * 100 * 199 / 6.
  EXPECT_EQ(sum, 328350);
  EXPECT_EQ(map.remove_all_if([](const int& k, const int&) { return k % 2 == 0; }), 50u);
  EXPECT_EQ(map.size(), 50u);
  EXPECT_EQ(map.snapshot().size(), 50u);
}

TEST(ShardedMap, ConcurrentThreadsSeeEveryUpdate) {
  ShardedMap<int, long> counters(8);
  constexpr int kThreads = 8;
  constexpr int kKeys = 64;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counters, t] {
      for (int i = 0; i < kRounds; ++i) {
        // 7 and 64 share no factor, so each thread passes through all 64 keys every 64 rounds and
        // the threads keep meeting on the same ones.
        int key = (i * 7 + t) % kKeys;
        counters.upsert(key, [](std::optional<long>& v) { v = v.value_or(0) + 1; });
        // Private keys per thread: insert, read back and remove.
        int own = 1000 + t * kRounds + i;
        counters.insert(own, own);
        EXPECT_EQ(counters.get(own), own);
        EXPECT_EQ(counters.remove(own), own);
        (void)counters.size();
      }
    });
  }
  for (auto& t : threads) t.join();
  long total = 0;
  counters.for_each([&](const int& k, const long& v) {
    EXPECT_LT(k, kKeys);
    total += v;
  });
  // 8 * 2000 = 16000 increments; two upserts interleaving on one key would lose some.
  EXPECT_EQ(total, static_cast<long>(kThreads) * kRounds);
  EXPECT_EQ(counters.size(), static_cast<std::size_t>(kKeys));
}

}  // namespace
}  // namespace radu::async
