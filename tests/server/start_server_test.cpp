#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "server/launch.hpp"
#include "server/server.hpp"
#include "shared/log/capture.hpp"
#include "support/free_port.hpp"
#include "support/temp_dir.hpp"

namespace radu::server {
namespace {

namespace asio = boost::asio;

using radu::test::free_port;

// Whether something accepts connections on the loopback port.
bool listens(std::uint16_t port) {
  asio::io_context ctx;
  asio::ip::tcp::socket socket(ctx);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

std::optional<std::string> start_failure(config::AppConfig config) {
  asio::io_context ioc;
  std::optional<std::string> failure;
  bool started = false;
  asio::co_spawn(
      ioc,
      [&]() -> asio::awaitable<void> {
        auto r = co_await start_server(std::move(config), true, false);
        if (r) {
          started = true;
          co_await std::move(*r).shutdown();
        } else {
          failure = r.error().text;
        }
      },
      asio::detached);
  ioc.run();
  EXPECT_TRUE(started || failure.has_value());
  return failure;
}

// A PostgreSQL database that cannot be reached stops the start with the cause; the URL is
// logged with its password masked and the password reaches no line.
TEST(StartServer, UnreachablePostgresStopsTheStartWithItsCause) {
  log::Capture capture;
  config::AppConfig config;
  config.database.driver = config::DbType::postgres;
  config.database.postgres.host = "127.0.0.1";
  config.database.postgres.port = test::free_port();  // nothing listens there
  config.database.postgres.password = "p@ss/word";
  config.security.jwt_secret = "start-server-test-secret-0123456789";
  auto failure = start_failure(config);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("Connection Error: ")) << *failure;
  EXPECT_NE(failure->find("Connection refused"), std::string::npos) << *failure;
  EXPECT_EQ(failure->find("p@ss/word"), std::string::npos) << *failure;
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find("p@ss/word"), std::string::npos) << line;
  }
  EXPECT_TRUE(capture.find(kAllStartedText).empty());
  EXPECT_FALSE(capture.find("Database: postgres://ocpp:****@127.0.0.1:" + std::to_string(config.database.postgres.port) +
                            "/ocpp")
                   .empty());
}

// A successful start keeps every service it built for the run in its handle, with the
// ports it serves.
TEST(StartServer, TheHandleKeepsTheRunServicesAndPorts) {
  const auto dir = std::filesystem::temp_directory_path() / ("radu-start-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  config::AppConfig config;
  config.database.sqlite.path = (dir / "ocpp.db").string();
  config.server.api_host = "127.0.0.1";
  config.server.ws_host = "127.0.0.1";
  config.server.api_port = free_port();
  config.server.ws_port = free_port();
  config.security.jwt_secret = "start-server-test-secret-0123";
  asio::io_context ioc;
  bool checked = false;
  asio::co_spawn(
      ioc,
      [&]() -> asio::awaitable<void> {
        auto r = co_await start_server(config, true, false);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text);
        if (!r) co_return;
        const RunServices& s = r->services();
        EXPECT_NE(s.event_bus, nullptr);
        EXPECT_NE(s.repositories, nullptr);
        EXPECT_NE(s.session_registry, nullptr);
        EXPECT_NE(s.command_dispatcher, nullptr);
        EXPECT_NE(s.command_sender, nullptr);
        EXPECT_EQ(r->api_port(), config.server.api_port);
        EXPECT_EQ(r->ws_port(), config.server.ws_port);
        checked = true;
        co_await std::move(*r).shutdown();
      },
      asio::detached);
  ioc.run();
  EXPECT_TRUE(checked);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A listener that cannot be bound fails the start-up with a text naming what it serves
// and the address and port, so that the operator knows which one is taken.
TEST(StartServer, ATakenPortFailsNamingTheAddressAndPort) {
  const auto dir = std::filesystem::temp_directory_path() / ("radu-start-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  asio::io_context holder_io;
  asio::ip::tcp::acceptor taken(holder_io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = taken.local_endpoint().port();
  struct Case {
    bool api_taken;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {true, "REST API cannot listen on 127.0.0.1:" + std::to_string(port) + ": "},
      {false, "OCPP WebSocket cannot listen on 127.0.0.1:" + std::to_string(port) + ": "},
  };
  for (const auto& c : cases) {
    config::AppConfig config;
    config.database.sqlite.path = (dir / "ocpp.db").string();
    config.server.api_host = "127.0.0.1";
    config.server.ws_host = "127.0.0.1";
    config.server.api_port = c.api_taken ? port : free_port();
    config.server.ws_port = c.api_taken ? free_port() : port;
    config.security.jwt_secret = "start-server-test-secret-0123";
    auto failure = start_failure(config);
    ASSERT_TRUE(failure.has_value()) << c.expected_prefix;
    EXPECT_TRUE(failure->starts_with(c.expected_prefix)) << *failure;
    EXPECT_GT(failure->size(), c.expected_prefix.size()) << "the system's reason follows";
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A start-up that made the first administrator and then could not bind a listener says
// so in its failure: the account exists, with the configured password, though nothing
// serves. The next start on that database made none, whatever it ends in.
TEST(StartServer, AFailureAfterTheFirstAdministratorWasMadeSaysSo) {
  const auto dir = std::filesystem::temp_directory_path() / ("radu-start-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  asio::io_context holder_io;
  asio::ip::tcp::acceptor taken(holder_io, {asio::ip::make_address("127.0.0.1"), 0});
  config::AppConfig config;
  config.database.sqlite.path = (dir / "ocpp.db").string();
  config.server.api_host = "127.0.0.1";
  config.server.ws_host = "127.0.0.1";
  config.server.api_port = taken.local_endpoint().port();
  config.server.ws_port = free_port();
  config.security.jwt_secret = "start-server-test-secret-0123";
  config.admin.password = "first-admin-password";
  std::vector<bool> made;
  for (int run = 0; run < 2; ++run) {
    asio::io_context ioc;
    asio::co_spawn(
        ioc,
        [&]() -> asio::awaitable<void> {
          auto r = co_await start_server(config, true, true);
          EXPECT_FALSE(r.has_value());
          if (!r) {
            EXPECT_EQ(r.error().kind, StartupErrorKind::Listen) << r.error().text;
            made.push_back(r.error().first_admin_created);
          } else {
            co_await std::move(*r).shutdown();
          }
        },
        asio::detached);
    ioc.run();
  }
  EXPECT_EQ(made, (std::vector<bool>{true, false}));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The handle says whether its start-up created the first administrator: the first start
// on an empty database does, the next one on the same database does not. A start that
// must create it with a password under 6 bytes fails with the rule's text, binding
// nothing; once the account exists, later starts need no password at all.
TEST(StartServer, TheHandleTellsWhetherTheFirstAdministratorWasCreated) {
  const auto dir = std::filesystem::temp_directory_path() / ("radu-start-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  config::AppConfig config;
  config.database.sqlite.path = (dir / "ocpp.db").string();
  config.server.api_host = "127.0.0.1";
  config.server.ws_host = "127.0.0.1";
  config.security.jwt_secret = "start-server-test-secret-0123";
  std::vector<std::string> runs;  // "created", "found" or the start-up's failure
  for (const std::string password : {"", "short", "first-admin-password", "", "x"}) {
    config.admin.password = password;
    config.server.api_port = free_port();
    config.server.ws_port = free_port();
    asio::io_context ioc;
    asio::co_spawn(
        ioc,
        [&]() -> asio::awaitable<void> {
          auto r = co_await start_server(config, true, true);
          if (!r) {
            runs.push_back(r.error().text);
            EXPECT_FALSE(listens(config.server.api_port));
            EXPECT_FALSE(listens(config.server.ws_port));
            co_return;
          }
          runs.push_back(r->first_admin_created() ? "created" : "found");
          co_await std::move(*r).shutdown();
        },
        asio::detached);
    ioc.run();
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"Admin password must be at least 6 characters (got 0)",
                                            "Admin password must be at least 6 characters (got 5)", "created", "found",
                                            "found"}));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(StartServer, MissingDatabaseFolderFailsStartUp) {
  config::AppConfig config;
  config.database.sqlite.path = "/nonexistent-radu-folder/ocpp.db";
  auto failure = start_failure(config);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("Connection Error: ")) << *failure;
}

// A database folder that other users can write, a sticky shared one too, stops the start
// with the text that says why, before any database file is made there.
TEST(StartServer, ADatabaseFolderOthersCanWriteFailsStartUp) {
  radu::test::TempDir dir;
  const auto shared = dir / "shared";
  std::filesystem::create_directory(shared);
  for (mode_t mode : {mode_t{0777}, mode_t{01777}}) {
    ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
    config::AppConfig config;
    config.server.api_host = "127.0.0.1";
    config.server.api_port = free_port();
    config.server.ws_host = "127.0.0.1";
    config.server.ws_port = free_port();
    config.database.sqlite.path = (shared / "ocpp.db").string();
    auto failure = start_failure(config);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("Database folder " + shared.string() + " can be written by other users"),
              std::string::npos)
        << *failure;
    EXPECT_FALSE(std::filesystem::exists(shared / "ocpp.db"));
    EXPECT_FALSE(std::filesystem::exists(shared / "ocpp.db.lock"));
  }
}

TEST(ResolveSqlitePath, RelativePathsLandBesideTheSettingsFile) {
  struct Case {
    const char* configured;
    const char* expected;
  };
  const Case cases[] = {
      {"./ocpp.db", "/home/u/.config/kovalta-csms/ocpp.db"},
      {"data/ocpp.db", "/home/u/.config/kovalta-csms/data/ocpp.db"},
      {"../shared.db", "/home/u/.config/shared.db"},
      {"/var/lib/radu/ocpp.db", "/var/lib/radu/ocpp.db"},
  };
  for (const auto& c : cases) {
    config::AppConfig config;
    config.database.sqlite.path = c.configured;
    resolve_sqlite_path(config, "/home/u/.config/kovalta-csms/config.toml");
    EXPECT_EQ(config.database.sqlite.path, c.expected) << c.configured;
  }
}

}  // namespace
}  // namespace radu::server
