// Group commit of short writes, and reads that run on the caller's thread.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/repositories/common.hpp"
#include "infrastructure/database/test_support.hpp"
#include "infrastructure/database/write_batcher.hpp"

namespace radu::db {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Work = std::function<std::expected<void, DbError>(Connection&)>;

// A job that runs `work` and reports its final outcome ("ok" or the error's text).
class TestJob final : public WriteBatcher::Job {
 public:
  TestJob(Work work, std::string& outcome, std::latch& done) : work_(std::move(work)), outcome_(outcome), done_(done) {}
  void run(Connection& c) override { result_ = work_(c); }
  void finish(const DbError* lost) override {
    if (lost && (!result_ || *result_))
      outcome_ = lost->to_string();
    else
      outcome_ = *result_ ? "ok" : result_->error().to_string();
    done_.count_down();
  }

 private:
  Work work_;
  std::string& outcome_;
  std::latch& done_;
  std::optional<std::expected<void, DbError>> result_;
};

std::expected<void, DbError> exec(Connection& c, const std::string& sql) {
  auto r = c.execute(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}

Work insert(int id) {
  return [id](Connection& c) { return exec(c, "INSERT INTO t VALUES (" + std::to_string(id) + ")"); };
}

int commit_counter(void* n) {
  ++*static_cast<std::atomic<int>*>(n);
  return 0;
}

struct Fixture {
  testing::TempDir dir;
  std::shared_ptr<async::BlockingPool> workers = std::make_shared<async::BlockingPool>(2);
  std::optional<DbConnection> db;
  std::shared_ptr<Pool> pool;
  std::atomic<int> commits{0};

  Fixture() {
    PoolOptions one;
    one.max_connections = 1;  // every batch runs on the same connection, whose commits we count
    one.min_connections = 1;
    auto p = Pool::open(dir.file("ocpp.db"), OpenMode::ReadWriteCreate, one);
    EXPECT_TRUE(p);
    pool = *p;
    db.emplace(pool, workers);
    auto made = db->run_blocking([&](Connection& c) -> std::expected<void, DbError> {
      sqlite3_commit_hook(c.raw(), &commit_counter, &commits);
      return exec(c, "CREATE TABLE t (id INTEGER PRIMARY KEY)");
    });
    EXPECT_TRUE(made);
    commits = 0;
  }
  std::vector<int> ids() {
    std::vector<int> out;
    (void)db->run_blocking([&](Connection& c) {
      return c.query("SELECT id FROM t ORDER BY id", {}, [&](const Row& r) {
        out.push_back(static_cast<int>(r.int64(0)));
        return std::expected<void, DbError>{};
      });
    });
    return out;
  }
};

// A first job that holds its batch open until released, so that the jobs submitted after
// it has started queue behind it.
struct Holder {
  std::promise<void> started;
  std::promise<void> release;
  Work work() {
    return [this, gate = release.get_future().share()](Connection& c) {
      started.set_value();
      gate.wait();
      return exec(c, "INSERT INTO t VALUES (1)");
    };
  }
};

// Submits works[0] (first's work), waits until it runs, queues the others behind it and
// releases it: works[1..] form one batch. Gives every job's final outcome.
std::vector<std::string> run_behind(WriteBatcher& batcher, Holder& first, const std::vector<Work>& works) {
  std::vector<std::string> outcomes(works.size());
  std::latch done(static_cast<std::ptrdiff_t>(works.size()));
  batcher.submit(std::make_unique<TestJob>(works[0], outcomes[0], done));
  first.started.get_future().wait();
  for (std::size_t i = 1; i < works.size(); ++i) {
    batcher.submit(std::make_unique<TestJob>(works[i], outcomes[i], done));
  }
  first.release.set_value();
  done.wait();
  return outcomes;
}

// The writes queued while a batch commits share the next batch's one commit; each job is
// reported only after that commit, and every row is stored.
TEST(WriteBatcherTest, QueuedWritesShareOneCommit) {
  Fixture f;
  auto batcher = std::make_shared<WriteBatcher>(f.pool, f.workers);
  constexpr int kJobs = 50;
  std::vector<std::string> outcomes(kJobs);
  std::latch done(kJobs);
  Holder first;
  batcher->submit(std::make_unique<TestJob>(first.work(), outcomes[0], done));
  first.started.get_future().wait();
  for (int i = 1; i < kJobs; ++i) batcher->submit(std::make_unique<TestJob>(insert(i + 1), outcomes[i], done));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(f.commits.load(), 0);  // nothing is reported before its commit
  EXPECT_EQ(outcomes[1], "");
  first.release.set_value();
  done.wait();
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(outcomes[i], "ok") << i;
  EXPECT_EQ(f.commits.load(), 2);  // the first job alone, then the 49 queued behind it
  EXPECT_EQ(f.ids().size(), static_cast<std::size_t>(kJobs));
}

// One batch, one failure each way: a job that fails alone keeps its own error and leaves
// its neighbours' rows; a job whose statements must stand together (a savepoint inside
// the batch) leaves nothing; a job that ends the whole transaction fails the jobs before
// it with its own cause (never a text that blames another write), and the jobs after it
// run in a new transaction. The storage's health follows: failing with that cause, and
// well again, once, when the next transaction commits its writes.
TEST(WriteBatcherTest, FailuresStayWithTheirJob) {
  Fixture f;
  // A statement that fails the way a full disk does: SQLite ends the transaction.
  ASSERT_TRUE(f.db->run_blocking([](Connection& c) {
    if (auto t = exec(c, "CREATE TABLE full_disk (x INTEGER)"); !t) return t;
    return exec(c,
                "CREATE TRIGGER full_disk_refuses BEFORE INSERT ON full_disk "
                "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END");
  }));
  auto batcher = std::make_shared<WriteBatcher>(f.pool, f.workers);
  std::atomic<int> recovered{0};
  batcher->health()->on_recovered([&] { ++recovered; });
  Holder first;
  const std::vector<Work> works = {
      first.work(),
      insert(1),  // duplicate key: fails alone
      [](Connection& c) -> std::expected<void, DbError> {
        // two statements that stand or fall together: the second fails, the first is undone
        auto r = in_transaction(c, [&]() -> RepoResult<void> {
          if (auto a = c.execute("INSERT INTO t VALUES (2)"); !a) return std::unexpected(database_error(a.error()));
          if (auto b = c.execute("INSERT INTO t VALUES (1)"); !b) return std::unexpected(database_error(b.error()));
          return {};
        });
        if (!r) return std::unexpected(DbError::execution("pair refused"));
        return {};
      },
      insert(3),
      [](Connection& c) -> std::expected<void, DbError> {
        (void)exec(c, "INSERT INTO t VALUES (4)");
        return exec(c, "INSERT INTO full_disk VALUES (1)");
      },
      insert(5),
      insert(6),
  };
  const auto outcomes = run_behind(*batcher, first, works);
  EXPECT_EQ(outcomes[0], "ok");
  EXPECT_NE(outcomes[1].find("UNIQUE constraint failed"), std::string::npos) << outcomes[1];
  EXPECT_EQ(outcomes[2], "Execution Error: pair refused");
  for (int k : {3, 4}) {
    EXPECT_TRUE(outcomes[k].starts_with("Execution Error: database or disk is full")) << k << ": " << outcomes[k];
  }
  EXPECT_EQ(outcomes[5], "ok");
  EXPECT_EQ(outcomes[6], "ok");
  EXPECT_EQ(f.ids(), (std::vector<int>{1, 5, 6}));
  EXPECT_FALSE(batcher->health()->state().failing);
  EXPECT_EQ(recovered.load(), 1);
}

// A batch that failed leaves the storage failing, with the failure's cause, until a
// later transaction commits a write; one that wrote nothing (a flush barrier) tells
// nothing.
TEST(WriteBatcherTest, HealthTellsTheLastWritesCause) {
  Fixture f;
  ASSERT_TRUE(f.db->run_blocking([](Connection& c) {
    if (auto t = exec(c, "CREATE TABLE ro (x INTEGER)"); !t) return t;
    return exec(c,
                "CREATE TRIGGER ro_refuses BEFORE INSERT ON ro "
                "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END");
  }));
  auto batcher = std::make_shared<WriteBatcher>(f.pool, f.workers);
  int recovered = 0;
  batcher->health()->on_recovered([&] { ++recovered; });
  auto run_one = [&](Work work) {
    std::string outcome;
    std::latch done(1);
    batcher->submit(std::make_unique<TestJob>(std::move(work), outcome, done));
    done.wait();
    return outcome;
  };
  EXPECT_NE(run_one([](Connection& c) { return exec(c, "INSERT INTO ro VALUES (1)"); }).find("readonly"),
            std::string::npos);
  auto state = batcher->health()->state();
  EXPECT_TRUE(state.failing);
  EXPECT_NE(state.reason.find("attempt to write a readonly database"), std::string::npos) << state.reason;
  EXPECT_EQ(run_one([](Connection&) -> std::expected<void, DbError> { return {}; }), "ok");
  EXPECT_TRUE(batcher->health()->state().failing);
  EXPECT_EQ(recovered, 0);
  EXPECT_EQ(run_one(insert(1)), "ok");
  EXPECT_FALSE(batcher->health()->state().failing);
  EXPECT_EQ(recovered, 1);
}

// A failure counts for kFailingWindow when nothing is written after it.
TEST(WriteHealthTest, AFailureCountsForThirtySeconds) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  WriteHealth health([&] { return now; });
  EXPECT_FALSE(health.state().failing);
  health.record_failure(DbError::execution("database is locked (SQLite error 5)", DbFault::Storage));
  now += WriteHealth::kFailingWindow - std::chrono::milliseconds(1);
  EXPECT_TRUE(health.state().failing);
  EXPECT_EQ(health.state().reason, "Execution Error: database is locked (SQLite error 5)");
  now += std::chrono::milliseconds(1);
  EXPECT_FALSE(health.state().failing);
}

// A failed commit fails every job of its batch, and nothing of the batch is stored.
TEST(WriteBatcherTest, FailedCommitFailsTheWholeBatch) {
  Fixture f;
  ASSERT_TRUE(f.db->run_blocking([](Connection& c) {
    return exec(c, "CREATE TABLE child (p INTEGER REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED)");
  }));
  auto batcher = std::make_shared<WriteBatcher>(f.pool, f.workers);
  Holder first;
  const std::vector<Work> works = {
      first.work(),
      insert(2),
      [](Connection& c) { return exec(c, "INSERT INTO child VALUES (99)"); },  // refused only at COMMIT
      insert(3),
  };
  const auto outcomes = run_behind(*batcher, first, works);
  EXPECT_EQ(outcomes[0], "ok");
  for (std::size_t i = 1; i < works.size(); ++i) {
    EXPECT_NE(outcomes[i].find("FOREIGN KEY constraint failed"), std::string::npos) << outcomes[i];
  }
  EXPECT_EQ(f.ids(), (std::vector<int>{1}));
}

// Through the handle: concurrent coroutine writes on several I/O threads all land, in
// fewer commits than writes; a read runs on the caller's thread while nothing writes,
// waits on a worker while a writer holds the gate, and refuses to write.
// Writes that nobody awaits are still run by close(): with every worker thread busy the
// batcher's own drain cannot start, so close() runs the queue itself before the pool goes.
TEST(WriteBatcherTest, CloseRunsTheQueuedWritesItself) {
  Fixture f;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::latch busy(2);
  for (int i = 0; i < 2; ++i) {
    f.workers->post([&busy, gate] {
      busy.count_down();
      gate.wait();
    });
  }
  busy.wait();
  std::vector<std::string> outcomes(3);
  std::latch done(3);
  for (int i = 0; i < 3; ++i) f.db->submit_write(std::make_unique<TestJob>(insert(20 + i), outcomes[i], done));
  ASSERT_TRUE(f.db->close_blocking());
  EXPECT_TRUE(done.try_wait());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "ok", "ok"}));
  release.set_value();
  auto pool = Pool::open(f.dir.file("ocpp.db"), OpenMode::ReadWrite, PoolOptions{});
  ASSERT_TRUE(pool);
  DbConnection again(*pool, f.workers);
  std::vector<std::int64_t> ids;
  (void)again.run_blocking([&](Connection& c) {
    return c.query("SELECT id FROM t ORDER BY id", {}, [&](const Row& r) {
      ids.push_back(r.int64(0));
      return std::expected<void, DbError>{};
    });
  });
  EXPECT_EQ(ids, (std::vector<std::int64_t>{20, 21, 22}));
  (void)again.close_blocking();
}

TEST(WriteBatcherTest, HandleWritesAndReads) {
  Fixture f;
  asio::io_context io;
  constexpr int kWrites = 200;
  std::vector<std::future<bool>> writes;
  for (int i = 10; i < 10 + kWrites; ++i) {
    // The coroutine's state is in its parameters: the lambda object is gone before it runs.
    auto task = [](Fixture& f, int i) -> asio::awaitable<bool> {
      auto work = insert(i);
      auto r = co_await f.db->write(std::move(work));
      co_return r.has_value();
    };
    writes.push_back(asio::co_spawn(io, task(f, i), asio::use_future));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  for (auto& t : threads) t.join();
  for (auto& w : writes) EXPECT_TRUE(w.get());
  EXPECT_EQ(f.ids().size(), static_cast<std::size_t>(kWrites));
  EXPECT_LT(f.commits.load(), kWrites);

  struct Seen {
    std::thread::id thread;
    std::int64_t rows = -1;
  };
  auto count = [](Seen& seen) {
    return [&seen](Connection& c) -> std::expected<void, DbError> {
      seen.thread = std::this_thread::get_id();
      return c.query("SELECT count(*) FROM t", {}, [&](const Row& r) {
        seen.rows = r.int64(0);
        return std::expected<void, DbError>{};
      });
    };
  };
  auto read_on_io = [&](Seen& seen) {
    asio::io_context ctx;
    auto task = [&]() -> asio::awaitable<bool> {
      auto work = count(seen);
      auto r = co_await f.db->read(std::move(work));
      co_return r.has_value();
    };
    auto done = asio::co_spawn(ctx, task(), asio::use_future);
    ctx.run();
    return done.get();
  };

  Seen here;
  ASSERT_TRUE(read_on_io(here));
  EXPECT_EQ(here.thread, std::this_thread::get_id());
  EXPECT_EQ(here.rows, kWrites);

  // A second pool connection for the writer, who holds the gate across its transaction.
  PoolOptions two;
  two.max_connections = 2;
  two.min_connections = 2;
  auto pool2 = Pool::open(f.dir.file("ocpp.db"), OpenMode::ReadWrite, two);
  ASSERT_TRUE(pool2);
  DbConnection db2(*pool2, f.workers);
  std::promise<void> in_tx, finish;
  auto finish_f = finish.get_future();
  std::thread writer([&] {
    (void)db2.transaction_blocking([&](Connection& c) {
      auto r = exec(c, "INSERT INTO t VALUES (100000)");
      in_tx.set_value();
      finish_f.wait();
      return r;
    });
  });
  in_tx.get_future().wait();
  Seen waited;
  std::thread reader([&] {
    DbConnection db_same_gate(*pool2, f.workers);
    asio::io_context ctx;
    auto task = [&]() -> asio::awaitable<bool> {
      auto work = count(waited);
      auto r = co_await db_same_gate.read(std::move(work));
      co_return r.has_value();
    };
    auto done = asio::co_spawn(ctx, task(), asio::use_future);
    ctx.run();
    EXPECT_TRUE(done.get());
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(waited.rows, -1);  // still waiting for the writer
  finish.set_value();
  writer.join();
  reader.join();
  EXPECT_NE(waited.thread, std::thread::id());
  EXPECT_EQ(waited.rows, kWrites + 1);  // it read after the commit

  auto sneaky = [](Connection& c) { return exec(c, "DELETE FROM t"); };
  asio::io_context ctx;
  auto task = [&]() -> asio::awaitable<std::string> {
    auto r = co_await f.db->read(sneaky);
    co_return r ? std::string("deleted") : r.error().to_string();
  };
  auto refused = asio::co_spawn(ctx, task(), asio::use_future);
  ctx.run();
  EXPECT_EQ(refused.get(), "Execution Error: a writing statement in a read-only operation");
  EXPECT_EQ(f.ids().size(), static_cast<std::size_t>(kWrites + 1));  // nothing deleted
  (void)db2.close_blocking();
  (void)f.db->close_blocking();
}

}  // namespace
}  // namespace radu::db
