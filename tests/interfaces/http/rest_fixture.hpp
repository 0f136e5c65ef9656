#pragma once
// A REST router over a migrated temporary database (an SQLite file, or on the
// test_interfaces_on_postgres run a PostgreSQL database; real repositories, event bus and
// charge point service), served on a loopback port by the real HTTP server, with a
// synchronous client. The router's monotonic clock is the test's. `bearer(role)` gives
// the "Authorization" value of a stored, active account of that role.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../../infrastructure/database/test_support.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report_store.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "interfaces/http/router/modules.hpp"
#include "interfaces/http/router/router.hpp"
#include "shared/async/blocking_pool.hpp"
#include "shared/json/parse.hpp"

namespace radu::http::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

inline const std::string kRestJwtSecret = "rest-test-secret-0123456789";

// The JSON value at a path of member names in `body` (an empty path: the whole document);
// none when the body is no JSON or a member on the path is absent.
inline std::optional<json::Value> json_at(std::string_view body, std::initializer_list<std::string_view> path) {
  auto doc = json::parse(body);
  if (!doc) return std::nullopt;
  json::Value v = std::move(*doc);
  for (std::string_view name : path) {
    const json::Object* o = v.if_object();
    const json::Value* m = o ? o->find(name) : nullptr;
    if (!m) return std::nullopt;
    json::Value next = *m;
    v = std::move(next);
  }
  return v;
}

struct Reply {
  unsigned status = 0;
  std::string body;
  beast::http::response<beast::http::string_body> raw;
  std::string header(std::string_view name) const {
    auto it = raw.find(beast::string_view(name.data(), name.size()));
    return it == raw.end() ? std::string("<none>") : std::string(it->value());
  }
};

class RestFixture : public ::testing::Test {
 protected:
  // Builds the router with `modules` (every module of the server when empty) and serves it.
  void start(std::vector<ModuleRoutes> modules = {}, config::AppConfig settings = {}) {
    auto db = db::connect_database_blocking(db::testing::new_database_url(dir_), db::PoolOptions{}, db_workers_);
    ASSERT_TRUE(db) << db.error().to_string();
    auto migrated = db::Migrator::up_blocking(*db);
    ASSERT_TRUE(migrated) << migrated.error().to_string();
    repositories_ = std::make_shared<db::Repositories>(*db);
    event_bus_ = application::events::EventBus::create();
    session_registry_ = application::charging::session::SessionRegistry::create();
    RouterInputs inputs{
        .repositories = repositories_,
        .session_registry = session_registry_,
        .command_dispatcher = nullptr,
        .db = std::move(*db),
        .jwt = jwt_,
        .heartbeat_monitor =
            application::charging::services::HeartbeatMonitor::create(repositories_, session_registry_),
        .event_bus = event_bus_,
        .charge_point_service = application::charging::services::ChargePointService::create(repositories_),
        .settings = std::move(settings),
        .metrics = metrics::handle(),
        .device_reports = application::charging::services::DeviceReportStore::create(),
        .steady_clock = [this] { return now_.load(); },
    };
    db_ = std::make_unique<db::DbConnection>(inputs.db);
    router_ = std::make_shared<RestRouter>(std::move(inputs), modules.empty() ? rest_modules() : modules);
    serve_router();
  }

  // Serves `router_` on a free loopback port (`port_`) on two I/O threads, until TearDown.
  void serve_router() {
    tcp::acceptor acceptor(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port_ = acceptor.local_endpoint().port();
    stop_timer_.expires_at(asio::steady_timer::time_point::max());
    auto stop = [this]() -> asio::awaitable<void> {
      boost::system::error_code ec;
      co_await stop_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    };
    done_ = asio::co_spawn(ioc_, serve(std::move(acceptor), router_->handler(), stop), asio::use_future);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }

  void TearDown() override {
    if (!threads_.empty()) {
      asio::post(stop_timer_.get_executor(), [this] { stop_timer_.cancel(); });
      done_.wait_for(std::chrono::seconds(5));
      guard_.reset();
      ioc_.stop();
      for (auto& t : threads_) t.join();
    }
    router_.reset();
    if (db_) (void)db_->close_blocking();
    // serve() has waited for the work its handlers left on its loops (an API key's
    // last-use stamp); anything else still in flight on the pool is joined here, while
    // `ioc_` still exists.
    db_workers_->join();
  }

  void advance(std::chrono::nanoseconds d) { now_.store(now_.load() + d); }

  // The router's session registry (register a session to make a charge point connected).
  const std::shared_ptr<application::charging::session::SessionRegistry>& registry() const { return session_registry_; }

  void exec(const std::string& sql) {
    auto r = db_->run_blocking([&](db::Connection& c) { return c.execute(sql); });
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }

  // "Bearer <jwt>" of an active account "<role>-user" with that role, stored on first use
  // (its password hash is a placeholder: such an account cannot log in).
  std::string bearer(Role role) {
    const std::string name = std::string(application::identity::role_text(role)) + "-user";
    const std::string id = "u-" + name;
    if (!stored_roles_[static_cast<int>(role)]) {
      exec(
          "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) "
          "VALUES ('" +
          id + "', '" + name + "', '" + name + "@example.com', '!', '" +
          std::string(application::identity::role_text(role)) +
          "', TRUE, '2024-03-01T09:00:00+00:00', '2024-03-01T09:00:00+00:00')");
      stored_roles_[static_cast<int>(role)] = true;
    }
    return "Bearer " + jwt_.generate_token(id, name, application::identity::role_text(role)).value();
  }

  // One request on a new connection from `from` (a loopback address).
  Reply send(beast::http::verb method, std::string target, std::string body = {},
             std::vector<std::pair<std::string, std::string>> headers = {}, const std::string& from = "127.0.0.1") {
    asio::io_context io;
    tcp::socket socket(io);
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    beast::http::request<beast::http::string_body> req{method, target, 11};
    req.set(beast::http::field::host, "localhost");
    for (auto& [k, v] : headers) req.set(k, v);
    req.body() = std::move(body);
    if (!req.body().empty() || method == beast::http::verb::post || method == beast::http::verb::put)
      req.prepare_payload();
    beast::http::write(socket, req);
    beast::flat_buffer buffer;
    beast::http::response_parser<beast::http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    if (method == beast::http::verb::head) parser.skip(true);
    beast::http::read(socket, buffer, parser);
    Reply r;
    r.raw = parser.release();
    r.status = r.raw.result_int();
    r.body = r.raw.body();
    return r;
  }
  Reply get(std::string target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return send(beast::http::verb::get, std::move(target), {}, std::move(headers));
  }
  Reply post_json(std::string target, std::string body, std::string content_type = "application/json",
                  std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", std::move(content_type));
    return send(beast::http::verb::post, std::move(target), std::move(body), std::move(headers));
  }

  db::testing::TempDir dir_;
  crypto::JwtService jwt_{kRestJwtSecret, crypto::kJwtIssuer, 24};
  std::shared_ptr<db::Repositories> repositories_;
  std::shared_ptr<application::events::EventBus> event_bus_;
  std::shared_ptr<application::charging::session::SessionRegistry> session_registry_;
  std::array<bool, 3> stored_roles_{};
  std::atomic<std::chrono::steady_clock::time_point> now_{std::chrono::steady_clock::time_point{} +
                                                          std::chrono::hours(1000)};
  std::shared_ptr<async::BlockingPool> db_workers_ = std::make_shared<async::BlockingPool>(4);
  std::unique_ptr<db::DbConnection> db_;
  std::shared_ptr<RestRouter> router_;
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{ioc_.get_executor()};
  asio::steady_timer stop_timer_{ioc_};
  std::future<std::expected<void, ServeError>> done_;
  std::vector<std::thread> threads_;
  unsigned short port_ = 0;
};

}  // namespace radu::http::testing
