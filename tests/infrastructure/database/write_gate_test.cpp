// The pool's write gate: writers of one pool take turns inside the process instead of
// meeting SQLite's file lock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "infrastructure/database/connect.hpp"
#include "test_support.hpp"

namespace radu::db {
namespace {

using namespace std::chrono_literals;

// Two transactions that read before they write: on SQLite alone the second writer
// of such a pair fails at once with "database is locked" (its wait could never end), and
// an autocommit write meanwhile waits in the busy handler. With the gate all of them pass.
TEST(WriteGateTest, ReadThenWriteTransactionsAndAutocommitWritesAllSucceed) {
  testing::TempDir dir;
  auto db = connect_database_blocking(dir.url(), PoolOptions{});
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->run_blocking(
      [](Connection& c) { return c.execute("CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)"); }));
  ASSERT_TRUE(db->run_blocking([](Connection& c) { return c.execute("INSERT INTO counter VALUES (1, 0)"); }));

  auto read_then_write = [&] {
    return db->transaction_blocking([](Connection& c) -> std::expected<std::int64_t, DbError> {
      std::int64_t n = 0;
      auto read = c.query("SELECT n FROM counter WHERE id = 1", {}, [&](const Row& row) {
        n = row.int64(0);
        return std::expected<void, DbError>{};
      });
      if (!read) return std::unexpected(read.error());
      std::this_thread::sleep_for(30ms);  // both readers are in before either writes
      const Value next(n + 1);
      return c.execute("UPDATE counter SET n = ? WHERE id = 1", std::span(&next, 1));
    });
  };
  std::expected<std::int64_t, DbError> a = 0, b = 0, c = 0;
  std::thread ta([&] { a = read_then_write(); });
  std::thread tb([&] { b = read_then_write(); });
  std::thread tc([&] {
    std::this_thread::sleep_for(10ms);
    c = db->run_blocking([](Connection& conn) { return conn.execute("UPDATE counter SET n = n + 10 WHERE id = 1"); });
  });
  ta.join();
  tb.join();
  tc.join();
  EXPECT_TRUE(a) << a.error().message();
  EXPECT_TRUE(b) << b.error().message();
  EXPECT_TRUE(c) << c.error().message();
  std::int64_t n = -1;
  ASSERT_TRUE(db->run_blocking([&](Connection& conn) {
    return conn.query("SELECT n FROM counter", {}, [&](const Row& row) {
      n = row.int64(0);
      return std::expected<void, DbError>{};
    });
  }));
  EXPECT_EQ(n, 12);  // every write counted: no lost update
  (void)db->close_blocking();
}

}  // namespace
}  // namespace radu::db
