// End-to-end: the real radu-server binary runs only on its settings file's settings. A file
// that exists but does not load stops the start (the reason on stderr, status 1, nothing
// bound); a file without an administrator password loads once an account exists, and a
// SIGHUP reload that fails keeps the running settings and the running server.
#include <gtest/gtest.h>

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>

#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"

namespace radu::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRunStarted = "🚀 All servers started.";
constexpr const char* kSettingsRefused = "Settings not loaded, server not started: ";

bool accepts_on(unsigned short port) {
  boost::asio::io_context ctx;
  boost::asio::ip::tcp::socket socket(ctx);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

class SettingsStart : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env(bool with_admin_password) const {
    std::map<std::string, std::string> e{{"XDG_CONFIG_HOME", dir_.path().string()}, {"HOME", dir_.path().string()}};
    if (with_admin_password) e["OCPP_ADMIN_PASSWORD"] = "change-me-now";
    return e;
  }
  std::filesystem::path config_file() const { return dir_.path() / "kovalta-csms" / "config.toml"; }

  // Loopback hosts, station passwords, one allowed origin and a rate limit of their own;
  // no administrator password.
  std::string production_settings() const {
    return "[server]\napi_host = \"127.0.0.1\"\nws_host = \"127.0.0.1\"\napi_port = " + std::to_string(api_port_) +
           "\nws_port = " + std::to_string(ws_port_) +
           "\n\n[cors]\nallowed_origins = [\"https://ops.example\"]\n"
           "\n[rate_limit]\napi_requests_per_minute = 77\n"
           "\n[ws_auth]\nmode = \"basic\"\n";
  }

  // Asserts what a run on production_settings() shows, counting from output line `from`.
  void expect_production_run(ServerProcess& server, long from) const {
    EXPECT_GE(server.find("REST API server listening on http://127.0.0.1:" + std::to_string(api_port_), from), 0)
        << server.dump();
    EXPECT_GE(server.find("🔒 CORS: allowed origins: [\"https://ops.example\"]", from), 0) << server.dump();
    EXPECT_GE(server.find("🛡️  Rate limit (API): 77 req/min per IP", from), 0) << server.dump();
    EXPECT_EQ(server.count("allowing ANY origin"), 0u) << server.dump();
    // Station passwords are asked for: a station without one is closed right after the
    // upgrade, before any message of its own is taken.
    const std::size_t refusals = server.count("[CP-NO-PASSWORD] Authentication failed");
    EXPECT_ANY_THROW({
      StationClient station(ws_port_, "CP-NO-PASSWORD", "ocpp1.6");
      station.call("Heartbeat", "{}");
    });
    EXPECT_TRUE(server.wait_for("[CP-NO-PASSWORD] Authentication failed", kE2ePatience, refusals)) << server.dump();
  }

  TempDir dir_;
  unsigned short api_port_ = free_port();
  unsigned short ws_port_ = free_port();
};

// A file that exists and cannot be read, parsed or validated: nothing starts, whatever
// the environment gives.
TEST_F(SettingsStart, AFileThatDoesNotLoadStopsTheStartWithItsReason) {
  struct Case {
    const char* what;
    std::string content;                                          // empty: the path is a folder
    std::string reason;                                           // how the reason after kSettingsRefused begins
    std::optional<std::string> api_port_override = std::nullopt;  // OCPP_API_PORT: the test's port
  };
  const Case cases[] = {
      {"invalid TOML", "[server\napi_host = \"127.0.0.1\"\n", "Invalid TOML in " + config_file().string() + ": "},
      {"a value of the wrong type", "[server]\napi_port = \"8080\"\n",
       "Invalid TOML in " + config_file().string() + ": "},
      {"a rule broken", production_settings() + "\n[logging]\nlevel = \"loud\"\n",
       "Configuration validation failed:\n  • Invalid log level 'loud'."},
      {"a folder in its place", "", "Cannot read " + config_file().string() + ": "},
      {"a misspelt key", production_settings() + "\n[logging]\nformt = \"json\"\n",
       "Invalid TOML in " + config_file().string() +
           ": unknown setting `formt`, expected one of `level`, `format` "
           "(key `logging.formt`, line 17, column 1)"},
      {"a misspelt section", "[wsauth]\nmode = \"basic\"\n",
       "Invalid TOML in " + config_file().string() + ": unknown section `wsauth`"},
      {"an override that cannot be read", production_settings(),
       "Environment override cannot be read: OCPP_API_PORT: \"abc\" is not a port", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(config_file());
    if (c.content.empty()) {
      std::filesystem::create_directories(config_file());
    } else {
      write_text(config_file(), c.content);
    }
    ServerProcess server(RADU_SERVER_BINARY, {},
                         {{"XDG_CONFIG_HOME", dir_.path().string()},
                          {"HOME", dir_.path().string()},
                          {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                          {"OCPP_API_PORT", c.api_port_override.value_or(std::to_string(api_port_))},
                          {"OCPP_WS_PORT", std::to_string(ws_port_)}});
    ASSERT_EQ(server.wait_exit(), 1) << server.dump();
    std::string err;
    for (const auto& line : server.stderr_lines()) err += line + "\n";
    EXPECT_NE(err.find(std::string(kSettingsRefused) + c.reason), std::string::npos) << server.dump();
    EXPECT_EQ(server.count("Starting Kovalta RADU..."), 0u) << server.dump();
    EXPECT_FALSE(accepts_on(api_port_));
    EXPECT_FALSE(accepts_on(ws_port_));
  }
  std::filesystem::remove_all(config_file());
}

// The README's path: the administrator password given for the first run only. The first
// start without it stops with the rule's text; the start with it creates the account; every
// later start, without it, runs on the file's settings; a reload of a broken file keeps
// them.
TEST_F(SettingsStart, AFileWithoutAdminPasswordLoadsOnceAnAccountExists) {
  write_text(config_file(), production_settings());
  {
    ServerProcess first(RADU_SERVER_BINARY, {}, env(false));
    ASSERT_EQ(first.wait_exit(), 1) << first.dump();
    EXPECT_EQ(first.count("Failed to start server: Admin password must be at least 6 characters (got 0)"), 1u)
        << first.dump();
    EXPECT_EQ(first.count(kRunStarted), 0u) << first.dump();
    EXPECT_FALSE(accepts_on(api_port_));
    EXPECT_FALSE(accepts_on(ws_port_));
  }
  {
    ServerProcess with_password(RADU_SERVER_BINARY, {}, env(true));
    ASSERT_TRUE(with_password.wait_for(kRunStarted)) << with_password.dump();
    EXPECT_EQ(with_password.count("Default admin created: "), 1u) << with_password.dump();
    with_password.signal(SIGTERM);
    ASSERT_EQ(with_password.wait_exit(), 0) << with_password.dump();
  }

  ServerProcess later(RADU_SERVER_BINARY, {}, env(false));
  ASSERT_TRUE(later.wait_for(kRunStarted)) << later.dump();
  EXPECT_EQ(later.count("Settings loaded from " + config_file().string()), 1u) << later.dump();
  EXPECT_EQ(later.count("Creating default admin user..."), 0u) << later.dump();
  expect_production_run(later, 0);

  // A reload whose file no longer loads changes nothing and drops nothing: no new run, and
  // the running settings stay (station passwords still asked for).
  write_text(config_file(), "[server\n");
  later.signal(SIGHUP);
  ASSERT_TRUE(later.wait_for("Settings not loaded, keeping the previous settings: Invalid TOML in " +
                             config_file().string() + ": "))
      << later.dump();
  expect_production_run(later, 0);

  // So does a reload whose file names a key the settings do not have.
  write_text(config_file(), production_settings() + "\n[logging]\nlvl = \"debug\"\n");
  later.signal(SIGHUP);
  ASSERT_TRUE(later.wait_for("Settings not loaded, keeping the previous settings: Invalid TOML in " +
                             config_file().string() + ": unknown setting `lvl`"))
      << later.dump();
  expect_production_run(later, 0);
  EXPECT_EQ(later.count(kRunStarted), 1u) << later.dump();
  EXPECT_EQ(later.count("Shutting down"), 0u) << later.dump();
  later.signal(SIGTERM);
  ASSERT_EQ(later.wait_exit(), 0) << later.dump();
}

// One GET on a connection of its own; the status line of the answer.
std::string status_line_of(unsigned short port, const std::string& target) {
  boost::asio::io_context ctx;
  boost::asio::ip::tcp::socket socket(ctx);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(request));
  boost::asio::streambuf answer;
  boost::asio::read_until(socket, answer, "\r\n");
  std::istream in(&answer);
  std::string line;
  std::getline(in, line);
  return line;
}

// The settings of the run are what the stations are told and how the log is written:
// `server.heartbeat_interval` in the BootNotification answer of both versions,
// `logging.level` and `logging.format` while RADU_LOG is unset, the OCPP_LOG_* overrides
// over the file, and RADU_LOG over the level.
TEST_F(SettingsStart, TheRunFollowsTheHeartbeatIntervalAndTheLoggingSettings) {
  write_text(config_file(), "[server]\napi_host = \"127.0.0.1\"\nws_host = \"127.0.0.1\"\napi_port = " +
                                std::to_string(api_port_) + "\nws_port = " + std::to_string(ws_port_) +
                                "\nheartbeat_interval = 45\n\n[logging]\nlevel = \"debug\"\nformat = \"json\"\n");
  {
    ServerProcess server(RADU_SERVER_BINARY, {}, env(true));
    ASSERT_TRUE(server.wait_for(kRunStarted)) << server.dump();
    EXPECT_GE(server.find(R"("level":"INFO")"), 0) << server.dump();
    EXPECT_EQ(server.find(" INFO "), -1) << server.dump();  // no text line
    EXPECT_EQ(status_line_of(api_port_, "/health").rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_TRUE(server.wait_for(R"("level":"DEBUG")")) << server.dump();

    StationClient v16(ws_port_, "CP-HB-16", "ocpp1.6");
    EXPECT_NE(v16.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})")
                  .find(R"("interval":45,"status":"Accepted")"),
              std::string::npos);
    StationClient v201(ws_port_, "CP-HB-201", "ocpp2.0.1");
    EXPECT_NE(v201.call("BootNotification", R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V"}})")
                  .find(R"("interval":45,"status":"Accepted")"),
              std::string::npos);
    server.signal(SIGTERM);
    ASSERT_EQ(server.wait_exit(), 0) << server.dump();
  }

  auto overridden = env(false);
  overridden["OCPP_LOG_FORMAT"] = "text";
  overridden["OCPP_LOG_LEVEL"] = "warn";
  overridden["RADU_LOG"] = "info";  // the filter wins over the level
  ServerProcess server(RADU_SERVER_BINARY, {}, overridden);
  ASSERT_TRUE(server.wait_for(kRunStarted)) << server.dump();
  EXPECT_EQ(server.find(R"("level":)"), -1) << server.dump();
  EXPECT_EQ(status_line_of(api_port_, "/health").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(server.find("started processing request"), -1) << server.dump();
  server.signal(SIGTERM);
  ASSERT_EQ(server.wait_exit(), 0) << server.dump();
}

}  // namespace
}  // namespace radu::e2e
