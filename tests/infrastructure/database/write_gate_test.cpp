// The pool's write gate: writers of one pool take turns inside the process instead of
// meeting SQLite's file lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "infrastructure/database/connect.hpp"
#include "support/async_util.hpp"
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

  // Three writers; each transaction that has read stays open until another writer still to
  // come waits for the gate behind it. The autocommit write starts once a transaction is open.
  std::atomic<int> writers_left{3};
  std::atomic<bool> first_in{true};
  std::latch transaction_open(1);
  auto read_then_write = [&] {
    auto done = db->transaction_blocking([&](Connection& c) -> std::expected<std::int64_t, DbError> {
      std::int64_t n = 0;
      auto read = c.query("SELECT n FROM counter WHERE id = 1", {}, [&](const Row& row) {
        n = row.int64(0);
        return std::expected<void, DbError>{};
      });
      if (!read) return std::unexpected(read.error());
      if (first_in.exchange(false)) transaction_open.count_down();
      EXPECT_TRUE(radu::test::poll_until([&] { return writers_left.load() == 1 || c.writer_waiting(); }));
      const Value next(n + 1);
      return c.execute("UPDATE counter SET n = ? WHERE id = 1", std::span(&next, 1));
    });
    --writers_left;
    return done;
  };
  std::expected<std::int64_t, DbError> a = 0, b = 0, c = 0;
  std::thread ta([&] { a = read_then_write(); });
  std::thread tb([&] { b = read_then_write(); });
  std::thread tc([&] {
    transaction_open.wait();
    c = db->run_blocking([](Connection& conn) { return conn.execute("UPDATE counter SET n = n + 10 WHERE id = 1"); });
    --writers_left;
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
