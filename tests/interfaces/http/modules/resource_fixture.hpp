#pragma once
// The fixture of the REST resource tests: the real router and HTTP server over a
// migrated temporary database (RestFixture), requests sent with an administrator's
// bearer token, rows seeded by SQL, and a wall clock of the test's own for the modules
// that take one.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <string>
#include <utility>
#include <vector>

#include "../rest_fixture.hpp"
#include "shared/time/clock.hpp"

namespace radu::http::testing {

namespace http_verb = boost::beast::http;

// 2025-03-07T12:00:00Z, a Friday.
inline time::UtcDateTime resource_test_now() { return time::UtcDateTime::from_unix(1'741'348'800, 0); }

// The clock of the modules a test builds with `resource_clock()`; tests set it.
inline time::ManualClock& resource_clock() {
  static time::ManualClock clock{resource_test_now()};
  return clock;
}

class ResourceFixture : public RestFixture {
 protected:
  void start_resources(std::vector<ModuleRoutes> modules = {}) {
    resource_clock().set(resource_test_now());
    start(std::move(modules));
    token_ = bearer(Role::Admin);
  }

  // One request with the administrator's token (or the given one); a body is sent as JSON.
  Reply call(http_verb::verb method, std::string target, std::string body = {}, std::string token = {}) {
    std::vector<std::pair<std::string, std::string>> headers{{"Authorization", token.empty() ? token_ : token}};
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return send(method, std::move(target), std::move(body), std::move(headers));
  }
  Reply get_as_admin(std::string target) { return call(http_verb::verb::get, std::move(target)); }

  // Runs one statement on the test database (seeding, breaking a table).
  void sql(const std::string& statement, std::vector<db::Value> params = {}) {
    auto done = db_->run_blocking([&](db::Connection& c) { return c.execute(statement, params); });
    ASSERT_TRUE(done) << statement << ": " << done.error().to_string();
  }

  // The first column of the first row of a query (none: no row, or NULL).
  std::optional<db::Value> scalar(const std::string& query, std::vector<db::Value> params = {}) {
    std::optional<db::Value> out;
    auto done = db_->run_blocking([&](db::Connection& c) {
      return c.query(query, params, [&](const db::Row& row) -> std::expected<void, db::DbError> {
        if (!out) {
          db::Value v = row.value(0);
          if (!v.is_null()) out = std::move(v);
        }
        return {};
      });
    });
    EXPECT_TRUE(done) << query;
    return out;
  }

  template <class T>
  T run_on_server(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(ioc_, std::move(task), boost::asio::use_future).get();
  }

  std::string token_;
};

}  // namespace radu::http::testing
