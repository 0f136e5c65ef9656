// Reads on the caller's thread share one read transaction until the thread's queued work
// has run; writers are never held back longer than that, and every read sees every
// write committed before it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <expected>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "infrastructure/database/db_connection.hpp"
#include "infrastructure/database/test_support.hpp"

namespace radu::db {
namespace {

namespace asio = boost::asio;

struct Seen {
  std::thread::id thread;
  sqlite3* connection = nullptr;
  bool in_transaction = false;
  std::int64_t rows = -1;
  std::size_t idle = 0;
};

struct SharedReadFixture : ::testing::Test {
  testing::TempDir dir;
  std::shared_ptr<async::BlockingPool> workers = std::make_shared<async::BlockingPool>(2);
  std::shared_ptr<Pool> pool;
  std::optional<DbConnection> db;

  void SetUp() override {
    PoolOptions three;
    three.max_connections = 3;
    three.min_connections = 3;
    auto p = Pool::open(dir.file("ocpp.db"), OpenMode::ReadWriteCreate, three);
    ASSERT_TRUE(p) << p.error().to_string();
    pool = *p;
    db.emplace(pool, workers);
    ASSERT_TRUE(db->run_blocking([](Connection& c) { return c.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)"); }));
    ASSERT_TRUE(db->run_blocking([](Connection& c) { return c.execute("INSERT INTO t VALUES (1)"); }));
  }
  void TearDown() override {
    if (db) (void)db->close_blocking();
  }

  // Read work that counts the rows of t and notes where and how it ran.
  auto count(Seen& seen) {
    return [&seen, this](Connection& c) -> std::expected<void, DbError> {
      seen.thread = std::this_thread::get_id();
      seen.connection = c.raw();
      seen.in_transaction = !c.autocommit();
      seen.idle = pool->status().idle;
      return c.query("SELECT count(*) FROM t", {}, [&](const Row& r) {
        seen.rows = r.int64(0);
        return std::expected<void, DbError>{};
      });
    };
  }
  template <class T>
  T run_here(asio::awaitable<T> task) {
    asio::io_context io;
    auto done = asio::co_spawn(io, std::move(task), asio::use_future);
    io.run();
    return done.get();
  }
};

TEST_F(SharedReadFixture, ReadsOfOneRoundShareOneTransactionAndGiveTheConnectionBack) {
  Seen first, second;
  auto task = [&]() -> asio::awaitable<bool> {
    auto a = count(first);
    auto b = count(second);
    const bool ok_a = (co_await db->read(std::move(a))).has_value();
    const bool ok_b = (co_await db->read(std::move(b))).has_value();
    co_return ok_a&& ok_b;
  };
  ASSERT_TRUE(run_here(task()));
  EXPECT_EQ(first.thread, std::this_thread::get_id());
  EXPECT_EQ(second.thread, std::this_thread::get_id());
  EXPECT_EQ(first.connection, second.connection);
  EXPECT_TRUE(first.in_transaction);
  EXPECT_TRUE(second.in_transaction);
  EXPECT_EQ(second.idle, 2u);  // one connection lent to the shared read, no more
  EXPECT_EQ(second.rows, 1);
  EXPECT_EQ(pool->status().idle, 3u);  // back once the round has run

  // The connection comes back with no transaction and no read-only stretch left open.
  auto wrote = db->run_blocking([](Connection& c) { return c.execute("INSERT INTO t VALUES (2)"); });
  EXPECT_TRUE(wrote) << wrote.error().to_string();
}

// The write needs the gate that the round's shared read holds: awaiting it lets the round
// end, and the read after it sees the row.
TEST_F(SharedReadFixture, AWriteAwaitedBetweenTwoReadsIsSeenByTheSecond) {
  Seen before, after;
  auto task = [&]() -> asio::awaitable<std::string> {
    auto a = count(before);
    if (!co_await db->read(std::move(a))) co_return "first read failed";
    auto insert = [](Connection& c) { return c.execute("INSERT INTO t VALUES (2)"); };
    auto wrote = co_await db->write(std::move(insert));
    if (!wrote) co_return wrote.error().to_string();
    auto b = count(after);
    if (!co_await db->read(std::move(b))) co_return "second read failed";
    co_return "ok";
  };
  EXPECT_EQ(run_here(task()), "ok");
  EXPECT_EQ(before.rows, 1);
  EXPECT_EQ(after.rows, 2);
}

// A writer that waits for the gate ends the thread's shared read at its next read, even
// before the round is over; that read comes after the writer and sees its row.
TEST_F(SharedReadFixture, AWaitingWriterEndsTheSharedReadAtTheNextRead) {
  Seen before, after;
  std::future<std::expected<std::int64_t, DbError>> writer;
  auto task = [&]() -> asio::awaitable<std::string> {
    auto a = count(before);
    if (!co_await db->read(std::move(a))) co_return "first read failed";
    writer = std::async(std::launch::async, [this] {
      return db->run_blocking([](Connection& c) { return c.execute("INSERT INTO t VALUES (2)"); });
    });
    // Without letting the round end: wait until the writer is parked at the gate.
    auto probe = pool->try_acquire();
    if (!probe) co_return "no idle connection to watch the gate";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!(*probe)->writer_waiting() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    if (!(*probe)->writer_waiting()) co_return "the writer never came to the gate";
    probe.reset();
    auto b = count(after);
    if (!co_await db->read(std::move(b))) co_return "second read failed";
    co_return "ok";
  };
  EXPECT_EQ(run_here(task()), "ok");
  auto wrote = writer.get();
  EXPECT_TRUE(wrote) << wrote.error().to_string();
  EXPECT_EQ(before.rows, 1);
  EXPECT_EQ(after.rows, 2);  // inside the first read's transaction it would still count 1
}

}  // namespace
}  // namespace radu::db
