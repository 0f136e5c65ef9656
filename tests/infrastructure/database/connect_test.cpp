#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/test_support.hpp"
#include "infrastructure/database/url.hpp"
#include "shared/log/capture.hpp"
#include "support/async_util.hpp"
#include "support/free_port.hpp"

namespace radu::db {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

PoolOptions options(std::uint32_t max, std::uint32_t min, std::uint64_t timeout = 5) {
  PoolOptions o;
  o.max_connections = max;
  o.min_connections = min;
  o.connect_timeout_seconds = timeout;
  return o;
}

std::vector<std::string> db_messages(const log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& e : capture.events()) {
    if (e.target == kLogTarget) out.push_back(e.message);
  }
  return out;
}

TEST(ConnectDatabase, DefaultSettingsLogThreeLinesAndOpenTwoConnections) {
  TempDir dir;
  log::Capture capture;
  const std::string url = dir.url();
  auto db = connect_database_blocking(url, PoolOptions{});
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(
      db_messages(capture),
      (std::vector<std::string>{"Connecting to database: " + url,
                                "\U0001F5C4\uFE0F  DB pool: max=10, min=2, connect_timeout=5s, idle_timeout=300s, "
                                "max_lifetime=1800s",
                                "Database connected successfully"}));
  for (const auto& e : capture.events()) {
    EXPECT_EQ(e.level, log::Level::info);
  }
  EXPECT_EQ(db->status().size, 2u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("ocpp.db")));
  db->close_blocking();
}

TEST(ConnectDatabase, PoolLineShowsValuesUnchanged) {
  PoolOptions o{0, 0, 0, 0, 18446744073709551615ULL};
  EXPECT_EQ(pool_log_line(o),
            "\U0001F5C4\uFE0F  DB pool: max=0, min=0, connect_timeout=0s, idle_timeout=0s, "
            "max_lifetime=18446744073709551615s");
}

TEST(ConnectDatabase, MinZeroOpensOneConnectionAndPutsItBack) {
  TempDir dir;
  auto db = connect_database_blocking(dir.url(), options(10, 0));
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(db->status().size, 1u);
  EXPECT_EQ(db->status().idle, 1u);
}

TEST(ConnectDatabase, MissingFolderFailsWithSqliteText) {
  TempDir dir;
  log::Capture capture;
  auto db = connect_database_blocking("sqlite://" + dir.file("nope/ocpp.db") + "?mode=rwc", PoolOptions{});
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), DbErrorKind::Connection);
  EXPECT_TRUE(db.error().to_string().starts_with("Connection Error: unable to open database file"))
      << db.error().to_string();
  EXPECT_EQ(db_messages(capture).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nope"));
}

TEST(ConnectDatabase, NotADatabaseFails) {
  TempDir dir;
  {
    std::FILE* f = std::fopen(dir.file("junk.db").c_str(), "wb");
    std::fputs("this is no database file, just some text that is long enough to be a header", f);
    std::fclose(f);
  }
  auto db = connect_database_blocking(dir.url("junk.db"), PoolOptions{});
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().to_string().starts_with("Connection Error: file is not a database")) << db.error().to_string();
}

// A PostgreSQL server that cannot be reached fails the connect with libpq's cause, on one
// line; the password is in no line and no error.
TEST(ConnectDatabase, UnreachablePostgresFailsWithTheCauseAndMaskedUrl) {
  log::Capture capture;
  const std::string port = std::to_string(radu::test::free_port());  // nothing listens there
  auto db = connect_database_blocking("postgres://ocpp:s3cret@127.0.0.1:" + port + "/ocpp", PoolOptions{});
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), DbErrorKind::Connection);
  EXPECT_TRUE(db.error().is_storage_failure());
  const std::string text = db.error().to_string();
  EXPECT_TRUE(text.starts_with("Connection Error: connection to server at \"127.0.0.1\", port " + port + " failed"))
      << text;
  EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  const auto lines = db_messages(capture);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Connecting to database: postgres://ocpp:****@127.0.0.1:" + port + "/ocpp");
  for (const auto& e : capture.events()) {
    EXPECT_EQ(e.message.find("s3cret"), std::string::npos);
  }
}

TEST(ConnectDatabase, UnparsableUrlIsRefused) {
  for (const std::string url : {"", "./ocpp.db", "1sqlite://x.db", "postgres://u:p@host:99999/db"}) {
    auto db = connect_database_blocking(url, PoolOptions{});
    ASSERT_FALSE(db) << url;
    EXPECT_EQ(db.error().to_string(),
              "Connection Error: The connection string '" + config::mask_database_url(url) + "' cannot be parsed.")
        << url;
  }
}

TEST(ConnectDatabase, MaxZeroEndsInAnOrderlyError) {
  TempDir dir;
  log::Capture capture;
  auto db = connect_database_blocking(dir.url(), options(0, 2));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), DbErrorKind::Connection);
  // Refused before any connection is waited for: the pool's own refusal, not a time-out.
  EXPECT_NE(db.error().to_string().find(kPoolNoCapacityText), std::string::npos) << db.error().to_string();
  EXPECT_EQ(db_messages(capture).size(), 2u);
}

TEST(ConnectDatabase, RelativePathCountsFromWorkingFolder) {
  TempDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto db = connect_database_blocking("sqlite://./ocpp.db?mode=rwc", PoolOptions{});
  std::filesystem::current_path(old);
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_TRUE(std::filesystem::exists(dir.file("ocpp.db")));
}

TEST(ConnectDatabase, ModeRwDoesNotCreateTheFile) {
  TempDir dir;
  auto db = connect_database_blocking("sqlite://" + dir.file("x.db") + "?mode=rw", PoolOptions{});
  ASSERT_FALSE(db);
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.db")));
  auto bad = connect_database_blocking("sqlite://" + dir.file("x.db") + "?mode=xyz", PoolOptions{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), DbErrorKind::Connection);
}

// The file holds password and key hashes: one the connect creates is the owner's alone,
// whatever the process's umask lets through, and so are its write-ahead log and its shared
// memory file. A file that already exists keeps the mode it has.
TEST(ConnectDatabase, ACreatedFileAndItsJournalAreOwnerOnly) {
  TempDir dir;
  struct Umask {
    mode_t old = ::umask(022);
    ~Umask() { ::umask(old); }
  } umask_022;
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777u;
  };
  {
    auto db = connect_database_blocking(dir.url(), PoolOptions{});
    ASSERT_TRUE(db) << db.error().to_string();
    db->close_blocking();
  }
  EXPECT_EQ(mode_of(dir.file("ocpp.db")), 0600u);

  auto conn = Connection::open(dir.file("ocpp.db"), OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn) << conn.error().to_string();
  ASSERT_TRUE(conn->execute("CREATE TABLE t (x INTEGER)"));
  ASSERT_TRUE(conn->execute("BEGIN"));
  ASSERT_TRUE(conn->execute("INSERT INTO t VALUES (1)"));
  EXPECT_EQ(mode_of(dir.file("ocpp.db-wal")), 0600u);
  EXPECT_EQ(mode_of(dir.file("ocpp.db-shm")), 0600u);
  ASSERT_TRUE(conn->execute("ROLLBACK"));

  {
    std::FILE* f = std::fopen(dir.file("shared.db").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  ASSERT_EQ(::chmod(dir.file("shared.db").c_str(), 0640), 0);
  auto shared = Connection::open(dir.file("shared.db"), OpenMode::ReadWriteCreate);
  ASSERT_TRUE(shared) << shared.error().to_string();
  EXPECT_EQ(mode_of(dir.file("shared.db")), 0640u);
}

// A link in the database file's place is refused and what it points at is left alone; a
// link among the folders of the path is followed.
TEST(ConnectDatabase, ALinkInTheDatabaseFilesPlaceIsNeverFollowed) {
  TempDir dir;
  {
    std::FILE* f = std::fopen(dir.file("target").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  std::filesystem::create_symlink(dir.file("target"), dir.file("planted.db"));
  for (OpenMode mode : {OpenMode::ReadWriteCreate, OpenMode::ReadWrite, OpenMode::ReadOnly}) {
    EXPECT_FALSE(Connection::open(dir.file("planted.db"), mode));
  }
  EXPECT_FALSE(connect_database_blocking("sqlite://" + dir.file("planted.db") + "?mode=rwc", PoolOptions{}));
  EXPECT_EQ(std::filesystem::file_size(dir.file("target")), 0u);
  // A dangling link is not created through either.
  std::filesystem::create_symlink(dir.file("nothing-yet"), dir.file("dangling.db"));
  EXPECT_FALSE(Connection::open(dir.file("dangling.db"), OpenMode::ReadWriteCreate));
  EXPECT_FALSE(std::filesystem::exists(dir.file("nothing-yet")));

  std::filesystem::create_directory(dir.file("real"));
  std::filesystem::create_directory_symlink(dir.file("real"), dir.file("folder-link"));
  auto via_folder = Connection::open(dir.file("folder-link") + "/ocpp.db", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(via_folder) << via_folder.error().to_string();
  EXPECT_TRUE(std::filesystem::exists(dir.file("real") + "/ocpp.db"));
}

TEST(ParseSqliteUrl, TakesThePathUnchanged) {
  auto t = parse_sqlite_url("sqlite://C:\\Users\\me\\AppData\\ocpp.db?mode=rwc");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->path, "C:\\Users\\me\\AppData\\ocpp.db");
  EXPECT_EQ(t->mode, OpenMode::ReadWriteCreate);
  auto rel = parse_sqlite_url("SQLite://data/ocpp.db?mode=rwc");
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->path, "data/ocpp.db");
}

// --- pool limits -------------------------------------------------------------------

TEST(Pool, NeverOpensMoreThanMaxAndTimesOutWaiters) {
  TempDir dir;
  auto db = connect_database_blocking(dir.url(), options(2, 5, 1));
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(db->status().size, 2u);  // min above max opens max

  std::promise<void> both_held, release;
  auto released = release.get_future().share();
  std::atomic<int> held{0};
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i) {
    holders.emplace_back([&] {
      (void)db->run_blocking([&](Connection&) -> std::expected<void, DbError> {
        if (++held == 2) both_held.set_value();
        released.wait();
        return {};
      });
    });
  }
  both_held.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  auto r = db->run_blocking([](Connection&) -> std::expected<int, DbError> { return 1; });
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Connection Error: " + std::string(kPoolTimedOutText));
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 3s);
  EXPECT_EQ(db->status().size, 2u);
  release.set_value();
  for (auto& t : holders) t.join();
  auto ok = db->run_blocking([](Connection&) -> std::expected<int, DbError> { return 1; });
  EXPECT_TRUE(ok);
}

TEST(Pool, WaiterGetsTheConnectionThatComesBack) {
  TempDir dir;
  auto db = connect_database_blocking(dir.url(), options(1, 1, 5));
  ASSERT_TRUE(db);
  std::promise<void> holding;
  std::thread holder([&] {
    (void)db->run_blocking([&](Connection&) -> std::expected<void, DbError> {
      holding.set_value();
      std::this_thread::sleep_for(200ms);
      return {};
    });
  });
  holding.get_future().wait();
  auto r = db->run_blocking(
      [](Connection& c) -> std::expected<std::int64_t, DbError> { return c.execute("CREATE TABLE t (x)"); });
  holder.join();
  EXPECT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(db->status().size, 1u);
}

TEST(Pool, IdleConnectionsAboveMinimumAreClosed) {
  TempDir dir;
  PoolOptions o = options(4, 1, 5);
  o.idle_timeout_seconds = 0;
  auto db = connect_database_blocking(dir.url(), o);
  ASSERT_TRUE(db);
  std::vector<std::thread> ts;
  std::latch held(3);
  for (int i = 0; i < 3; ++i) {
    ts.emplace_back([&] {
      (void)db->run_blocking([&](Connection&) -> std::expected<void, DbError> {
        held.arrive_and_wait();  // three connections in use at once
        return {};
      });
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_GE(db->status().size, 1u);
  // The reaper closes the idle ones on its own schedule; the pool tells no one.
  EXPECT_TRUE(radu::test::poll_until([&] { return db->status().size <= 1; }));
  EXPECT_EQ(db->status().size, 1u);
}

// A TEMP table lives on one connection only: it tells whether a request got the
// same connection back or a new one.
bool same_connection_again(DbConnection& db) {
  (void)db.run_blocking([](Connection& c) { return c.execute("CREATE TEMP TABLE IF NOT EXISTS mark (x)"); });
  return db
      .run_blocking([](Connection& c) -> std::expected<bool, DbError> {
        bool found = false;
        auto r = c.query("SELECT name FROM sqlite_temp_master WHERE name = 'mark'", {},
                         [&](const Row&) -> std::expected<void, DbError> {
                           found = true;
                           return {};
                         });
        if (!r) return std::unexpected(r.error());
        return found;
      })
      .value();
}

TEST(Pool, OldConnectionsAreRetired) {
  TempDir dir;
  PoolOptions young = options(1, 1, 5);
  auto kept = connect_database_blocking(dir.url("a.db"), young);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(same_connection_again(*kept));

  PoolOptions old = options(1, 1, 5);
  old.max_lifetime_seconds = 0;  // every connection is over its lifetime at once
  auto retired = connect_database_blocking(dir.url("b.db"), old);
  ASSERT_TRUE(retired);
  EXPECT_FALSE(same_connection_again(*retired));
  EXPECT_LE(retired->status().size, 1u);
}

TEST(Pool, ManyThreadsShareAFewConnections) {
  TempDir dir;
  auto db = connect_database_blocking(dir.url(), options(3, 1, 5));
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->run_blocking([](Connection& c) { return c.execute("CREATE TABLE t (x)"); }));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const Value v[] = {std::int64_t{t * 100 + i}};
        auto r = db->run_blocking([&](Connection& c) { return c.execute("INSERT INTO t VALUES (?)", v); });
        if (!r) ++failures;
        EXPECT_LE(db->status().size, 3u);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  auto n = db->run_blocking([](Connection& c) -> std::expected<std::int64_t, DbError> {
    std::int64_t count = 0;
    auto r = c.query("SELECT count(*) FROM t", {}, [&](const Row& row) -> std::expected<void, DbError> {
      count = row.int64(0);
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return count;
  });
  EXPECT_EQ(n.value(), 40);
}

TEST(Pool, CloseFailsLaterRequestsAndWaitsForConnectionsInUse) {
  TempDir dir;
  auto db = connect_database_blocking(dir.url(), options(2, 2, 5));
  ASSERT_TRUE(db);
  DbConnection copy = *db;
  std::promise<void> holding;
  std::atomic<bool> work_done{false};
  std::thread holder([&] {
    (void)copy.run_blocking([&](Connection&) -> std::expected<void, DbError> {
      holding.set_value();
      // Still in use once the close has begun: the close must wait for it.
      EXPECT_TRUE(radu::test::poll_until([&] { return copy.is_closed(); }));
      work_done = true;
      return {};
    });
  });
  holding.get_future().wait();
  EXPECT_TRUE(db->close_blocking());
  EXPECT_TRUE(work_done);
  EXPECT_EQ(db->status().size, 0u);
  holder.join();
  auto r = copy.run_blocking([](Connection&) -> std::expected<int, DbError> { return 1; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Connection Error: " + std::string(kPoolClosedText));
  EXPECT_TRUE(copy.is_closed());
  EXPECT_TRUE(db->close_blocking());  // a second close does nothing
}

TEST(Pool, TransactionRollsBackOnFailure) {
  TempDir dir;
  auto db = connect_database_blocking(dir.url(), options(2, 1));
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->run_blocking([](Connection& c) { return c.execute("CREATE TABLE t (x)"); }));
  auto failed = db->transaction_blocking([](Connection& c) -> std::expected<void, DbError> {
    if (auto r = c.execute("INSERT INTO t VALUES (1)"); !r) return std::unexpected(r.error());
    return std::unexpected(DbError::execution("stop"));
  });
  EXPECT_FALSE(failed);
  ASSERT_TRUE(db->transaction_blocking([](Connection& c) { return c.execute("INSERT INTO t VALUES (2)"); }));
  std::vector<std::int64_t> xs;
  ASSERT_TRUE(db->run_blocking([&](Connection& c) {
    return c.query("SELECT x FROM t", {}, [&](const Row& row) -> std::expected<void, DbError> {
      xs.push_back(row.int64(0));
      return {};
    });
  }));
  EXPECT_EQ(xs, std::vector<std::int64_t>{2});
}

}  // namespace
}  // namespace radu::db
