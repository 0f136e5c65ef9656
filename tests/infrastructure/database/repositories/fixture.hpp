#pragma once
// A migrated temporary database with the repositories over it, a manual clock,
// and helpers to await repository operations and to look at rows directly.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "infrastructure/database/test_support.hpp"
#include "shared/log/capture.hpp"
#include "support/async_util.hpp"

namespace radu::db::testing {

inline const time::UtcDateTime kT0 = time::UtcDateTime::from_unix(1'709'287'200);  // 2024-03-01T10:00:00Z

class RepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = connect_database_blocking(dir_.url(), PoolOptions{});
    ASSERT_TRUE(db) << db.error().to_string();
    db_ = std::make_unique<DbConnection>(std::move(*db));
    auto m = Migrator::up_blocking(*db_);
    ASSERT_TRUE(m) << m.error().to_string();
    repos_ = std::make_shared<Repositories>(*db_, clock_);
  }
  void TearDown() override {
    repos_.reset();
    if (db_) (void)db_->close_blocking();
  }

  // Runs one repository operation to its end.
  template <class T>
  T await(boost::asio::awaitable<T> task) {
    return radu::test::run(io_, std::move(task));
  }

  void exec(const std::string& sql) {
    auto r = db_->run_blocking([&](Connection& c) { return c.execute(sql); });
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
  // The first column of every result row as text ("NULL" for NULL).
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    auto r = db_->run_blocking([&](Connection& c) -> std::expected<void, DbError> {
      return c.query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
        out.push_back(row.type(0) == StoredType::Null ? "NULL" : row.text(0));
        return {};
      });
    });
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().to_string());
    return out;
  }
  std::string value(const std::string& sql) {
    auto v = column(sql);
    return v.empty() ? "<no row>" : v.front();
  }
  // A charge point row, for the tables that refer to one.
  void add_charge_point(const std::string& id) {
    exec("INSERT INTO charge_points (id, vendor, model, status, registered_at) VALUES ('" + id +
         "', 'V', 'M', 'Online', '2024-03-01T10:00:00+00:00')");
  }

  TempDir dir_;
  std::shared_ptr<time::ManualClock> clock_ = std::make_shared<time::ManualClock>(kT0);
  std::unique_ptr<DbConnection> db_;
  std::shared_ptr<Repositories> repos_;
  boost::asio::io_context io_;
};

// Expects a database failure: Storage "Database error: …".
template <class T>
void expect_db_error(const RepoResult<T>& r) {
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), domain::ApiErrorKind::Storage);
  EXPECT_TRUE(r.error().text().starts_with("Database error: ")) << r.error().to_string();
}

template <class T>
void expect_not_found(const RepoResult<T>& r, std::string_view entity, std::string_view value) {
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), domain::ApiError::not_found(std::string(entity), "id", std::string(value)))
      << r.error().to_string();
}

}  // namespace radu::db::testing
