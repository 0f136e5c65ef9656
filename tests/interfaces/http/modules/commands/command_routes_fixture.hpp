#pragma once
// The command routes end to end in one process, over real sockets on loopback: the REST
// router on the real HTTP server (RestFixture) and the OCPP server with the real 1.6 and
// 2.0.1 message handling, over one temporary database, sharing the registry, the command
// sender (its time-out on a manual timer) and the dispatcher (a manual clock).
//
//   start_commands();
//   Station cp(ws_port_, "CP1", "ocpp1.6");
//   auto reply = rest_async(http::verb::post, "/api/v1/charge-points/CP1/clear-cache", "{}");
//   auto call = cp.next_call();                 // the CALL on the station's socket
//   cp.reply(call, R"({"status":"Accepted"})");
//   Reply r = reply.get();                      // the REST answer
//
// `Station` is a blocking WebSocket client on its own io_context. Its waits, and the
// fixture's waits for a session or a pending time-out, end on the event; their bound
// (radu::test::kTestPatience) is reached only when the event never comes.

#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <future>
#include <string>
#include <utility>

#include "../../rest_fixture.hpp"
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/handlers/ocpp_v16/adapter.hpp"
#include "application/charging/handlers/ocpp_v201/adapter.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report_store.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "interfaces/ws/negotiator.hpp"
#include "interfaces/ws/ocpp_server.hpp"
#include "shared/async/shutdown.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/types/ocpp_frame.hpp"
#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::http::testing {

namespace websocket = beast::websocket;

// One CALL the server sent to a station.
struct StationCall {
  std::string id;
  std::string action;
  json::Value payload;
};

class Station {
 public:
  Station(unsigned short port, const std::string& id, const std::string& subprotocol) : ws_(io_) {
    auto dial = [&]() -> asio::awaitable<void> {
      co_await beast::get_lowest_layer(ws_).async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                          asio::use_awaitable);
      ws_.set_option(websocket::stream_base::decorator([subprotocol](websocket::request_type& req) {
        req.set(beast::http::field::sec_websocket_protocol, subprotocol);
      }));
      co_await ws_.async_handshake("127.0.0.1", "/ocpp/" + id, asio::use_awaitable);
    };
    radu::test::run(io_, dial());
  }
  ~Station() { close(); }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  void close() {
    if (!ws_.is_open()) return;
    auto bye = [&]() -> asio::awaitable<void> {
      co_await ws_.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
    };
    try {
      radu::test::run(io_, bye());
    } catch (...) {
    }
  }

  void send_text(std::string text) {
    auto write = [&]() -> asio::awaitable<void> {
      ws_.text(true);
      co_await ws_.async_write(asio::buffer(text), asio::use_awaitable);
    };
    radu::test::run(io_, write());
  }
  // The next text the server sends.
  std::string read_text() {
    auto read = [&]() -> asio::awaitable<std::string> {
      beast::flat_buffer buffer;
      co_await ws_.async_read(buffer, asio::use_awaitable);
      co_return beast::buffers_to_string(buffer.data());
    };
    return radu::test::run(io_, read());
  }

  // One station call; the CALLRESULT payload (or the whole frame of anything else).
  std::string call(const std::string& action, const std::string& payload) {
    const std::string id = "st" + std::to_string(++n_);
    send_text("[2,\"" + id + "\",\"" + action + "\"," + payload + "]");
    std::string reply = read_text();
    const std::string head = "[3,\"" + id + "\",";
    if (!reply.starts_with(head)) return reply;
    return reply.substr(head.size(), reply.size() - head.size() - 1);
  }

  // The next CALL of the server (fails the test when the next text is something else).
  StationCall next_call() {
    const std::string text = read_text();
    auto frame = types::OcppFrame::parse(text);
    if (!frame || !frame->if_call()) {
      ADD_FAILURE() << "expected a CALL, got " << text;
      return {};
    }
    auto* c = frame->if_call();
    return StationCall{c->unique_id, c->action, c->payload};
  }
  void reply(const StationCall& call, const std::string& payload) {
    send_text("[3,\"" + call.id + "\"," + payload + "]");
  }
  void reply_error(const StationCall& call, const std::string& code, const std::string& description) {
    send_text("[4,\"" + call.id + "\",\"" + code + "\",\"" + description + "\",{}]");
  }

 private:
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  int n_ = 0;
};

inline json::Value parse_json(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << "not JSON: " << text;
  return v ? std::move(*v) : json::Value();
}
inline std::string compact(const json::Value& v) {
  std::string out;
  json::write(v, out);
  return out;
}

inline double commands_total(std::string_view label) {
  return metrics::counter("ocpp_commands_total", {{"action", std::string(label)}}).Value();
}

// One row of a command flow table: the REST call on CP1 (its path after
// /api/v1/charge-points/CP1/ and its body), the CALL it must make the station receive
// (action, and payload compared as JSON), the station's reply, and the REST answer: the
// whole body for a 200, its start for any other status. The three forms leave out what
// a table does not vary: the method (POST) and the status (200).
struct CommandFlow {
  CommandFlow(std::string name, std::string subprotocol, std::string path, std::string body, std::string action,
              std::string payload, std::string reply, std::string answer)
      : CommandFlow(std::move(name), std::move(subprotocol), beast::http::verb::post, std::move(path), std::move(body),
                    std::move(action), std::move(payload), std::move(reply), 200, std::move(answer)) {}
  CommandFlow(std::string name, std::string subprotocol, beast::http::verb method, std::string path, std::string body,
              std::string action, std::string payload, std::string reply, std::string answer)
      : CommandFlow(std::move(name), std::move(subprotocol), method, std::move(path), std::move(body),
                    std::move(action), std::move(payload), std::move(reply), 200, std::move(answer)) {}
  CommandFlow(std::string name, std::string subprotocol, std::string path, std::string body, std::string action,
              std::string payload, std::string reply, unsigned status, std::string answer)
      : CommandFlow(std::move(name), std::move(subprotocol), beast::http::verb::post, std::move(path), std::move(body),
                    std::move(action), std::move(payload), std::move(reply), status, std::move(answer)) {}

  std::string name;  // the test's name
  std::string subprotocol;
  beast::http::verb method;
  std::string path;
  std::string body;
  std::string action;
  std::string payload;
  std::string reply;
  unsigned status;
  std::string answer;

 private:
  CommandFlow(std::string name, std::string subprotocol, beast::http::verb method, std::string path, std::string body,
              std::string action, std::string payload, std::string reply, unsigned status, std::string answer)
      : name(std::move(name)),
        subprotocol(std::move(subprotocol)),
        method(method),
        path(std::move(path)),
        body(std::move(body)),
        action(std::move(action)),
        payload(std::move(payload)),
        reply(std::move(reply)),
        status(status),
        answer(std::move(answer)) {}
};

// The rows' names as the test names of INSTANTIATE_TEST_SUITE_P.
inline std::string command_flow_name(const ::testing::TestParamInfo<CommandFlow>& info) { return info.param.name; }

class CommandRoutesFixture : public RestFixture {
 protected:
  void start_commands() {
    auto db = db::connect_database_blocking(dir_.url(), db::PoolOptions{});
    ASSERT_TRUE(db) << db.error().to_string();
    ASSERT_TRUE(db::Migrator::up_blocking(*db));
    repositories_ = std::make_shared<db::Repositories>(*db);
    event_bus_ = events_;
    service_ = application::charging::services::ChargePointService::create(repositories_, service_clock_);
    sender_ = application::charging::commands::CommandSender::create(
        registry_, application::charging::commands::CommandSenderOptions{std::chrono::seconds(30), &timers_,
                                                                         max_waiting_commands_});
    dispatcher_ = application::charging::commands::CommandDispatcher::create(sender_, registry_, clock_);
    RouterInputs inputs{
        .repositories = repositories_,
        .session_registry = registry_,
        .command_dispatcher = dispatcher_,
        .db = *db,
        .jwt = jwt_,
        .heartbeat_monitor = nullptr,
        .event_bus = events_,
        .charge_point_service = service_,
        .settings = {},
        .metrics = metrics::handle(),
        .device_reports = reports_,
        .steady_clock = [this] { return now_.load(); },
    };
    db_ = std::make_unique<db::DbConnection>(std::move(*db));
    router_ = std::make_shared<RestRouter>(std::move(inputs), rest_modules());
    operator_ = bearer(Role::Operator);

    auto negotiator = std::make_shared<ws::ProtocolNegotiator>();
    negotiator->register_adapter(domain::OcppVersion::V16,
                                 std::make_shared<application::charging::handlers::ocpp_v16::OcppV16Adapter>(
                                     service_, repositories_, sender_, events_));
    negotiator->register_adapter(domain::OcppVersion::V201,
                                 application::charging::handlers::ocpp_v201::OcppV201Adapter::create(
                                     service_, repositories_, sender_, events_, reports_));
    tcp::acceptor ws_acceptor(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    ws_port_ = ws_acceptor.local_endpoint().port();
    ws::OcppServerOptions options;
    options.shutdown_grace = std::chrono::milliseconds(20);
    options.close_grace = std::chrono::milliseconds(100);
    ws::OcppServer ocpp(config::OcppServerConfig{"127.0.0.1", 300, ws_port_}, negotiator, registry_, sender_, events_,
                        repositories_, 600, {}, std::move(options));
    ocpp.with_shutdown(shutdown_.signal());
    ocpp_done_ = asio::co_spawn(
        ioc_,
        [ocpp = std::move(ocpp), acceptor = std::move(ws_acceptor)]() mutable -> asio::awaitable<void> {
          co_await ocpp.run(std::move(acceptor));
        },
        asio::use_future);

    serve_router();
  }

  // Requests as an operator.
  Reply op_post(std::string target, std::string body) {
    return post_json(std::move(target), std::move(body), "application/json", {{"Authorization", operator_}});
  }
  Reply op_get(std::string target) { return get(std::move(target), {{"Authorization", operator_}}); }

  void TearDown() override {
    if (ocpp_done_.valid()) {
      shutdown_.trigger();
      ocpp_done_.wait_for(std::chrono::seconds(5));
    }
    RestFixture::TearDown();
  }

  // A REST request answered on another thread, so the test can play the station meanwhile.
  std::future<Reply> rest_async(beast::http::verb method, std::string target, std::string body = {}) {
    return std::async(std::launch::async, [this, method, target = std::move(target), body = std::move(body)] {
      std::vector<std::pair<std::string, std::string>> headers{{"Authorization", operator_}};
      if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
      return send(method, target, body, headers);
    });
  }

  // One command exchange with a station of `subprotocol` connected as CP1: the REST call
  // to /api/v1/charge-points/CP1/<path>, the CALL it makes the station receive (action
  // compared, payload compared as JSON) and the station's `station_reply`; the REST reply.
  Reply exchange_with_station(const std::string& subprotocol, beast::http::verb method, const std::string& path,
                              const std::string& body, const std::string& action, const std::string& payload,
                              const std::string& station_reply) {
    Station cp(ws_port_, "CP1", subprotocol);
    if (!connected("CP1")) {
      ADD_FAILURE() << "CP1 did not connect";
      return {};
    }
    auto reply = rest_async(method, "/api/v1/charge-points/CP1/" + path, body);
    auto call = cp.next_call();
    EXPECT_EQ(call.action, action);
    EXPECT_EQ(compact(call.payload), compact(parse_json(payload)));
    cp.reply(call, station_reply);
    return reply.get();
  }

  // Plays one table row on started routes (see CommandFlow).
  void play(const CommandFlow& row) {
    Reply r =
        exchange_with_station(row.subprotocol, row.method, row.path, row.body, row.action, row.payload, row.reply);
    EXPECT_EQ(r.status, row.status) << r.body;
    if (row.status == 200u) {
      EXPECT_EQ(r.body, row.answer);
    } else {
      EXPECT_TRUE(r.body.starts_with(row.answer)) << r.body;
    }
  }

  // Waits (really) until `pred` holds; false when it never does (radu::test::kTestPatience).
  // For the registry's state, which tells no one when it changes.
  template <class P>
  static bool command_routes_eventually(P pred) {
    return radu::test::poll_until(pred);
  }

  // Waits until the registry has a session for `id`.
  bool connected(const std::string& id) {
    return command_routes_eventually([&] { return registry_->is_connected(id); });
  }

  // Once the sender waits on its time-out (one more sleep than `before`), fires it. The
  // time is moved only then: a move before the sleep began would be lost.
  void expire_commands(std::size_t before = 0) {
    ASSERT_TRUE(timers_.wait_for_sleeps_beyond(before)) << "no command waits on its time-out";
    timers_.advance(std::chrono::seconds(30));
  }

  std::string sql(const std::string& statement) {
    std::string out = "<no row>";
    auto work = [&](db::Connection& c) -> std::expected<void, db::DbError> {
      return c.query(statement, {}, [&](const db::Row& row) -> std::expected<void, db::DbError> {
        out = row.type(0) == db::StoredType::Null ? "<null>" : row.text(0);
        return {};
      });
    };
    auto done = db_->run_blocking(std::move(work));
    if (!done) return "<error " + done.error().to_string() + ">";
    return out;
  }

  std::shared_ptr<application::charging::session::SessionRegistry> registry_ =
      application::charging::session::SessionRegistry::create();
  std::shared_ptr<application::events::EventBus> events_ = application::events::EventBus::create();
  radu::test::ManualTimerSource timers_{radu::test::ManualTimerSource::Mode::manual};
  // The sender's bound of calls waiting for one charge point, when a test sets it before
  // start_commands.
  std::size_t max_waiting_commands_ = application::charging::commands::kDefaultMaxWaitingCommands;
  time::ManualClock clock_;
  std::shared_ptr<application::charging::services::ChargePointService> service_;
  // The charge point service's clock when a test sets it before start_commands (else the system clock).
  std::shared_ptr<const time::Clock> service_clock_;
  std::shared_ptr<application::charging::commands::CommandSender> sender_;
  std::shared_ptr<application::charging::commands::CommandDispatcher> dispatcher_;
  // Shared by the REST routes and the 2.0.1 message handling (NotifyReport).
  std::shared_ptr<application::charging::services::DeviceReportStore> reports_ =
      application::charging::services::DeviceReportStore::create(clock_);
  async::ShutdownCoordinator shutdown_{5};
  std::string operator_;
  std::future<void> ocpp_done_;
  unsigned short ws_port_ = 0;
};

}  // namespace radu::http::testing
