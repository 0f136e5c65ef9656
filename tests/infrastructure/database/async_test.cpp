#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/test_support.hpp"
#include "infrastructure/database/users.hpp"
#include "shared/log/capture.hpp"

namespace radu::db {
namespace {

namespace asio = boost::asio;
using testing::TempDir;

template <class T>
T run_io(asio::awaitable<T> task) {
  asio::io_context io;
  auto f = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return f.get();
}

UserEntity admin_row() {
  UserEntity u;
  u.id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  u.username = "admin";
  u.email = "admin@example.com";
  u.password_hash = "$2b$12$abcdefghijklmnopqrstuv";
  u.role = UserRole::Admin;
  u.is_active = true;
  u.created_at = time::UtcDateTime::from_unix(1'700'000'000);
  u.updated_at = time::UtcDateTime::from_unix(1'700'000'001);
  return u;
}

TEST(AsyncDatabase, StartUpSequenceOnTheWorkerThreads) {
  TempDir dir;
  const std::string url = testing::new_database_url(dir);
  log::Capture capture;
  auto result = run_io([&]() -> asio::awaitable<std::string> {
    const PoolOptions options;
    auto db = co_await connect_database(url, options);
    if (!db) co_return "connect: " + db.error().to_string();
    // Before the migrations the table is missing: counting fails.
    if (auto n = co_await count_users(*db); n) co_return std::string("count before migration succeeded");
    if (auto m = co_await Migrator::up(*db); !m) co_return "migrate: " + m.error().to_string();
    auto before = co_await count_users(*db);
    if (!before || *before != 0) co_return std::string("count after migration");
    const UserEntity row = admin_row();
    auto inserted = co_await insert_user(*db, row);
    if (!inserted) co_return "insert: " + inserted.error().to_string();
    if (inserted->role != UserRole::Admin || inserted->last_login_at) co_return std::string("read back");
    auto again = co_await insert_user(*db, row);
    if (again) co_return std::string("second insert succeeded");
    auto after = co_await count_users(*db);
    if (!after || *after != 1) co_return std::string("count after insert");
    auto tx = co_await db->transaction([](Connection& c) -> std::expected<void, DbError> {
      if (auto r = c.execute("DELETE FROM users"); !r) return std::unexpected(r.error());
      return std::unexpected(DbError::execution("undo"));
    });
    if (tx) co_return std::string("transaction succeeded");
    if ((co_await count_users(*db)).value_or(-1) != 1) co_return std::string("rollback");
    if (auto c = co_await db->close(); !c) co_return std::string("close failed");
    auto closed = co_await count_users(*db);
    if (closed) co_return std::string("request after close succeeded");
    co_return closed.error().to_string();
  }());
  EXPECT_EQ(result, "Connection Error: " + std::string(kPoolClosedText));
  EXPECT_EQ(capture.find("Migrations completed").size(), 0u);  // the start-up logs that line, not the runner
  EXPECT_EQ(capture.find("Database connected successfully").size(), 1u);
}

TEST(AsyncDatabase, ConnectFailureCompletesWithTheError) {
  auto text = run_io([]() -> asio::awaitable<std::string> {
    const std::string url = "sqlite:///no/such/folder/radu.db?mode=rwc";
    const PoolOptions options;
    auto r = co_await connect_database(url, options);
    co_return r ? std::string("connected") : r.error().to_string();
  }());
  EXPECT_TRUE(text.starts_with("Connection Error: unable to open database file")) << text;
}

TEST(AsyncDatabase, SharedWorkerPool) {
  TempDir dir;
  auto workers = std::make_shared<async::BlockingPool>(2);
  auto n = run_io([&]() -> asio::awaitable<std::expected<std::int64_t, DbError>> {
    const std::string url = dir.url();
    const PoolOptions options;
    auto db = co_await connect_database(url, options, workers);
    if (!db) co_return std::unexpected(db.error());
    co_return co_await db->run([&](Connection& c) -> std::expected<std::int64_t, DbError> {
      EXPECT_TRUE(workers->running_in_pool());
      return c.execute("CREATE TABLE t (x)");
    });
  }());
  EXPECT_TRUE(n) << n.error().to_string();
}

}  // namespace
}  // namespace radu::db
