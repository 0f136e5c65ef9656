// End-to-end: the real radu-server binary on free loopback ports with a temporary
// settings folder.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <fstream>
#include <sstream>

#include "e2e/faults/fault_support.hpp"
#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"

namespace radu::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;

constexpr const char* kStarted = "🚀 All servers started.";

bool can_connect(unsigned short port) {
  asio::io_context ctx;
  asio::ip::tcp::socket socket(ctx);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

beast::http::response<beast::http::string_body> http_get(unsigned short port, const std::string& target) {
  asio::io_context ctx;
  asio::ip::tcp::socket socket(ctx);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  beast::http::request<beast::http::empty_body> req{beast::http::verb::get, target, 11};
  req.set(beast::http::field::host, "127.0.0.1");
  beast::http::write(socket, req);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> res;
  beast::http::read(socket, buffer, res);
  return res;
}

// A plain TCP client of the OCPP port, for sending an upgrade request in pieces.
class RawClient {
 public:
  explicit RawClient(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Reads until `count` bytes are buffered or `limit` passes; what was read is kept.
  bool read_at_least(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received_.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[512];
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      received_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  std::string& received() { return received_; }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Asserts that every text appears in the output, each after the one before it.
void expect_in_order(const ServerProcess& server, const std::vector<std::string>& texts, long from = 0) {
  long at = from;
  for (const auto& text : texts) {
    long found = server.find(text, at);
    ASSERT_GE(found, 0) << "missing, or out of order: " << text << "\n" << server.dump();
    at = found + 1;
  }
}

class ServerLifecycle : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", dir_.path().string()},
            {"HOME", dir_.path().string()},
            {"OCPP_ADMIN_PASSWORD", "change-me-now"},
            {"OCPP_API_PORT", std::to_string(api_port_)},
            {"OCPP_WS_PORT", std::to_string(ws_port_)}};
  }
  std::filesystem::path config_file() const { return dir_.path() / "kovalta-csms" / "config.toml"; }
  // A change that a SIGHUP can only apply with a new run: the REST listener's address.
  void move_rest_listener() const {
    std::string text = read_file(config_file());
    const std::string from = R"(api_host = "0.0.0.0")";
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), R"(api_host = "127.0.0.1")");
    std::ofstream(config_file(), std::ios::binary | std::ios::trunc) << text;
  }

  TempDir dir_;
  unsigned short api_port_ = free_port();
  unsigned short ws_port_ = free_port();
};

TEST_F(ServerLifecycle, FreshStartServesAndShutsDownInOrder) {
  ServerProcess server(RADU_SERVER_BINARY, {}, env());
  ASSERT_TRUE(server.wait_for(kStarted)) << server.dump();

  // The settings file was created with its header and sections in order, the database
  // beside it.
  const std::string text = read_file(config_file());
  EXPECT_TRUE(
      text.starts_with("# Kovalta RADU — Configuration\n"
                       "# Изменения вступят в силу после перезапуска сервера.\n\n"))
      << text;
  std::vector<std::string> sections = {"[server]",  "[database]", "[security]",   "[admin]",
                                       "[logging]", "[cors]",     "[rate_limit]", "[ws_auth]"};
  std::size_t at = 0;
  for (const auto& s : sections) {
    auto pos = text.find("\n" + s + "\n", at);
    ASSERT_NE(pos, std::string::npos) << s << "\n" << text;
    at = pos + 1;
  }
  EXPECT_TRUE(std::filesystem::exists(config_file().parent_path() / "ocpp.db"));

  expect_in_order(server, {"Starting Kovalta RADU...", "📊 Prometheus metrics recorder installed",
                           "📊 Prometheus metrics recorder ready", "Database: sqlite://",
                           "JWT configured with 24h token expiration", "Connecting to database: sqlite://",
                           "🗄️  DB pool: max=10, min=2, connect_timeout=5s, idle_timeout=300s, "
                           "max_lifetime=1800s",
                           "Database connected successfully", "Running database migrations...", "Migrations completed",
                           "Creating default admin user...",
                           "Default admin created: ", "⚠️  Please change the admin password immediately!",
                           "🔔 Event bus initialized for real-time notifications",
                           "REST API server listening on http://0.0.0.0:" + std::to_string(api_port_),
                           "Swagger UI available at http://0.0.0.0:" + std::to_string(api_port_) + "/docs/", kStarted});
  // The JWT secret is not configured: the run uses a random one and says so.
  EXPECT_EQ(server.count("tokens will not survive a restart"), 1u) << server.dump();

  // The API answers (a path no route serves: 404 with an empty body); the OCPP port listens.
  auto res = http_get(api_port_, "/api/v1/anything");
  EXPECT_EQ(res.result(), beast::http::status::not_found);
  EXPECT_TRUE(res.body().empty());
  EXPECT_TRUE(can_connect(ws_port_));

  const long before_stop = static_cast<long>(server.lines().size());
  server.signal(SIGTERM);
  ASSERT_EQ(server.wait_exit(), 0) << server.dump();
  expect_in_order(server,
                  {"🛑 Shutting down OCPP Central System...", "🛑 Shutdown signal triggered",
                   "⏳ Waiting for server tasks to complete...", "WebSocket server stopped", "REST API server stopped",
                   "✅ Database connection closed", "👋 Kovalta RADU shutdown complete"},
                  before_stop);
  EXPECT_EQ(server.count("🛑 REST API server received shutdown signal"), 1u);
  EXPECT_FALSE(can_connect(api_port_));
  EXPECT_FALSE(can_connect(ws_port_));
}

TEST_F(ServerLifecycle, SighupRestartsWithMetricsRecorderKept) {
  ServerProcess server(RADU_SERVER_BINARY, {}, env());
  ASSERT_TRUE(server.wait_for(kStarted)) << server.dump();
  move_rest_listener();
  server.signal(SIGHUP);
  ASSERT_TRUE(server.wait_for(kStarted, kE2ePatience, 1)) << server.dump();
  EXPECT_EQ(server.count("📊 Prometheus metrics recorder installed"), 1u);
  EXPECT_EQ(server.count("📊 Prometheus metrics recorder ready"), 2u);
  EXPECT_EQ(server.count("👋 Kovalta RADU shutdown complete"), 1u);
  // The second run found its administrator and created none.
  EXPECT_EQ(server.count("Creating default admin user..."), 1u);
  EXPECT_EQ(http_get(api_port_, "/").result(), beast::http::status::not_found);
  EXPECT_TRUE(can_connect(ws_port_));
  server.signal(SIGINT);
  ASSERT_EQ(server.wait_exit(), 0) << server.dump();
}

// /metrics of a run shows the OCPP series (a booted station, its messages) beside the
// HTTP series of the REST requests (labelled by route template); /health answers its record.
TEST_F(ServerLifecycle, MetricsShowTheOcppAndHttpSeriesAndHealthAnswers) {
  ServerProcess server(RADU_SERVER_BINARY, {}, env());
  ASSERT_TRUE(server.wait_for(kStarted)) << server.dump();
  {
    StationClient station(ws_port_, "CP-METRICS", "ocpp1.6");
    const std::string boot = station.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
    ASSERT_NE(boot.find("\"Accepted\""), std::string::npos) << boot;
    auto health = http_get(api_port_, "/health");
    EXPECT_EQ(health.result(), beast::http::status::ok);
    EXPECT_TRUE(health.body().starts_with(R"({"status":"ok","version":")")) << health.body();
    EXPECT_NE(health.body().find(R"("connected_charge_points":1)"), std::string::npos) << health.body();
    (void)http_get(api_port_, "/no/such/route");

    auto metrics = http_get(api_port_, "/metrics");
    ASSERT_EQ(metrics.result(), beast::http::status::ok);
    const std::string& text = metrics.body();
    for (const std::string series :
         {"ocpp_connected_stations 1", "http_requests_total{method=\"GET\",path=\"/health\",status=\"200\"} 1",
          "http_requests_total{method=\"GET\",path=\"unmatched\",status=\"404\"} 1",
          "http_request_duration_seconds_bucket{method=\"GET\",path=\"/health\""}) {
      EXPECT_NE(text.find(series), std::string::npos) << series << "\n" << text;
    }
    // The boot published events, counted by type.
    EXPECT_NE(text.find("ocpp_events_total{type=\""), std::string::npos) << text;
  }
  server.signal(SIGTERM);
  ASSERT_EQ(server.wait_exit(), 0) << server.dump();
}

// An upgrade request half sent when SIGHUP comes and finished after it: the connection
// registers after the signal, so it is closed with 1001 at once, and the run's listener is
// already closed, so the restart binds the OCPP port and serves.
TEST_F(ServerLifecycle, SighupWithUpgradeInFlightClosesItAndTheRestartServes) {
  ServerProcess server(RADU_SERVER_BINARY, {}, env());
  ASSERT_TRUE(server.wait_for(kStarted)) << server.dump();
  RawClient late(ws_port_);
  ASSERT_TRUE(late.connected());
  ASSERT_TRUE(late.send("GET /ocpp/LATE-CP HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  ASSERT_TRUE(server.wait_for("New connection from: ")) << server.dump();

  move_rest_listener();
  server.signal(SIGHUP);
  ASSERT_TRUE(server.wait_for("🛑 WebSocket server received shutdown signal")) << server.dump();
  ASSERT_TRUE(
      late.send("Upgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: ocpp1.6\r\n\r\n"));
  // The handshake completes, then a Close frame 1001 follows without anything sent.
  ASSERT_TRUE(late.read_at_least(1, kE2ePatience)) << server.dump();
  const auto head_end = [&] { return late.received().find("\r\n\r\n"); };
  while (head_end() == std::string::npos) ASSERT_TRUE(late.read_at_least(late.received().size() + 1, kE2ePatience));
  ASSERT_TRUE(late.received().starts_with("HTTP/1.1 101")) << late.received();
  const std::size_t frame = head_end() + 4;
  ASSERT_TRUE(late.read_at_least(frame + 4, kE2ePatience)) << server.dump();
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(late.received()[frame + i]); };
  EXPECT_EQ(byte(0), 0x88u);  // FIN + Close
  EXPECT_EQ((byte(2) << 8) | byte(3), 1001);
  EXPECT_TRUE(server.wait_for("[LATE-CP] Connection closing due to server shutdown")) << server.dump();

  ASSERT_TRUE(server.wait_for(kStarted, kE2ePatience, 1)) << server.dump();
  EXPECT_EQ(server.count("did not stop within"), 0u) << server.dump();
  faults::SyncStation station(ws_port_, "AFTER-RESTART");
  const auto boot = station.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  EXPECT_TRUE(boot.ok()) << boot.payload << "\n" << server.dump();
  server.signal(SIGINT);
  ASSERT_EQ(server.wait_exit(), 0) << server.dump();
}

// A port already taken fails start-up: exit code non-zero, the error on stderr, nothing
// left listening and no "All servers started".
// A second SIGTERM while the stop still runs (a station that never answers the closing
// handshake holds it for its grace period) ends the launcher at once after a warning, with
// the status of a process ended by SIGTERM.
TEST_F(ServerLifecycle, ASecondSigtermEndsASlowStopAtOnce) {
  ServerProcess server(RADU_SERVER_BINARY, {}, env());
  ASSERT_TRUE(server.wait_for(kStarted)) << server.dump();
  RawClient station(ws_port_);
  ASSERT_TRUE(station.connected());
  ASSERT_TRUE(
      station.send("GET /ocpp/E2E-HUNG HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: ocpp1.6\r\n\r\n"));
  ASSERT_TRUE(station.read_at_least(12, kE2ePatience));
  EXPECT_TRUE(station.received().starts_with("HTTP/1.1 101")) << station.received();
  ASSERT_TRUE(server.wait_for("Registering charge point session")) << server.dump();

  server.signal(SIGTERM);
  ASSERT_TRUE(server.wait_for("🛑 Shutting down OCPP Central System...")) << server.dump();
  ASSERT_EQ(server.count("👋 Kovalta RADU shutdown complete"), 0u) << server.dump();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait_exit(), 128 + SIGTERM) << server.dump();
  EXPECT_EQ(server.count("SIGTERM received again while stopping: ending at once"), 1u) << server.dump();
  EXPECT_EQ(server.count("👋 Kovalta RADU shutdown complete"), 0u) << server.dump();
}

TEST_F(ServerLifecycle, PortInUseFailsStartUpLeavingNothingRunning) {
  for (bool block_api : {true, false}) {
    SCOPED_TRACE(block_api ? "REST port taken" : "OCPP port taken");
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(block_api ? api_port_ : ws_port_);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);

    ServerProcess server(RADU_SERVER_BINARY, {}, env());
    auto code = server.wait_exit();
    ::close(blocker);
    ASSERT_TRUE(code.has_value()) << server.dump();
    EXPECT_NE(*code, 0);
    EXPECT_EQ(server.count(kStarted), 0u) << server.dump();
    // The reason names what could not listen, and where.
    const std::string named = std::string("Failed to start server: ") + (block_api ? "REST API" : "OCPP WebSocket") +
                              " cannot listen on 0.0.0.0:" + std::to_string(block_api ? api_port_ : ws_port_) + ": ";
    EXPECT_EQ(server.count(named), 1u) << server.dump();
    EXPECT_FALSE(can_connect(block_api ? ws_port_ : api_port_));
  }
}

}  // namespace
}  // namespace radu::e2e
