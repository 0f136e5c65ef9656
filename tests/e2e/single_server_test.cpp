// End-to-end: one radu-server per database file, and a start that cannot make its first
// administrator stops (on either engine). Real processes on loopback ports over one temporary settings folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/server_process.hpp"
#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/migrator/migrator.hpp"

namespace radu::e2e {
namespace {

constexpr const char* kSingleServerStarted = "🚀 All servers started.";

bool serves_on(unsigned short port) {
  boost::asio::io_context ctx;
  boost::asio::ip::tcp::socket socket(ctx);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

class SingleServer : public ::testing::Test {
 protected:
  // The environment of a server over the test's settings folder, on its own two ports.
  std::map<std::string, std::string> env(unsigned short api, unsigned short ws) const {
    return {{"XDG_CONFIG_HOME", dir_.path().string()},
            {"HOME", dir_.path().string()},
            {"OCPP_ADMIN_PASSWORD", "change-me-now"},
            {"OCPP_API_PORT", std::to_string(api)},
            {"OCPP_WS_PORT", std::to_string(ws)}};
  }
  std::filesystem::path database() const { return dir_.path() / "kovalta-csms" / "ocpp.db"; }

  TempDir dir_;
};

// A second server on a database file in use is refused before it binds or writes anything,
// naming the file and the holder; the first serves on. After a SIGKILL of the first, whose
// lock the kernel dropped with it, the next start runs on the same file.
TEST_F(SingleServer, ASecondServerOnTheSameDatabaseIsRefusedAlsoAfterASigkill) {
  const unsigned short api1 = free_port(), ws1 = free_port(), api2 = free_port(), ws2 = free_port();
  auto first = std::make_unique<ServerProcess>(RADU_SERVER_BINARY, std::vector<std::string>{}, env(api1, ws1));
  ASSERT_TRUE(first->wait_for(kSingleServerStarted)) << first->dump();

  ServerProcess second(RADU_SERVER_BINARY, {}, env(api2, ws2));
  EXPECT_EQ(second.wait_exit(), 1) << second.dump();
  const std::string refusal = "Failed to start server: Database " + database().string() +
                              " is in use by another RADU process (pid " + std::to_string(first->pid()) + ")";
  EXPECT_EQ(second.count(refusal), 1u) << second.dump();
  EXPECT_EQ(second.count(kSingleServerStarted), 0u) << second.dump();
  EXPECT_EQ(second.count("Running database migrations..."), 0u) << second.dump();
  EXPECT_FALSE(serves_on(api2));
  EXPECT_FALSE(serves_on(ws2));
  EXPECT_TRUE(serves_on(api1));
  EXPECT_TRUE(serves_on(ws1));

  first->signal(SIGKILL);
  EXPECT_EQ(first->wait_exit(), std::nullopt);  // ended by the signal
  first.reset();
  ASSERT_TRUE(std::filesystem::exists(database().string() + ".lock")) << "the lock file is left, and must not block";

  ServerProcess third(RADU_SERVER_BINARY, {}, env(api2, ws2));
  ASSERT_TRUE(third.wait_for(kSingleServerStarted)) << third.dump();
  EXPECT_TRUE(serves_on(api2));
  third.signal(SIGTERM);
  EXPECT_EQ(third.wait_exit(), 0) << third.dump();

  // An orderly stop frees the file too.
  ServerProcess fourth(RADU_SERVER_BINARY, {}, env(api1, ws1));
  ASSERT_TRUE(fourth.wait_for(kSingleServerStarted)) << fourth.dump();
  fourth.signal(SIGTERM);
  EXPECT_EQ(fourth.wait_exit(), 0) << fourth.dump();
}

// A first start whose administrator cannot be stored (the store refuses the insert) stops
// with status 1 and the reason, binding nothing, instead of serving with no account.
// On the PostgreSQL run the store is the server's PostgreSQL database, refusing with the
// full disk's SQLSTATE.
TEST_F(SingleServer, AFirstAdministratorThatCannotBeStoredStopsTheStart) {
  std::filesystem::create_directories(database().parent_path());
  std::string url = "sqlite://" + database().string() + "?mode=rwc";
  std::vector<std::string> refuse = {
      "CREATE TRIGGER refuse_users BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'disk is full'); END"};
  if (e2e_on_postgres()) {
    std::ofstream(database().parent_path() / "config.toml") << postgres_database_settings(dir_.path());
    url = test_database_url_below(dir_.path());
    refuse = {
        "CREATE FUNCTION refuse_users() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE EXCEPTION 'disk is full' USING ERRCODE = 'disk_full'; END $$",
        "CREATE TRIGGER refuse_users BEFORE INSERT ON users FOR EACH ROW EXECUTE FUNCTION refuse_users()"};
  }
  {
    auto db = db::connect_database_blocking(url, db::PoolOptions{});
    ASSERT_TRUE(db) << db.error().to_string();
    ASSERT_TRUE(db::Migrator::up_blocking(*db));
    for (const auto& sql : refuse) {
      auto refused = db->run_blocking([&sql](db::Connection& c) { return c.execute(std::string_view(sql)); });
      ASSERT_TRUE(refused) << refused.error().to_string();
    }
    (void)db->close_blocking();
  }
  const unsigned short api = free_port(), ws = free_port();
  ServerProcess server(RADU_SERVER_BINARY, {}, env(api, ws));
  EXPECT_EQ(server.wait_exit(), 1) << server.dump();
  EXPECT_EQ(server.count("Failed to start server: Failed to create admin user: "), 1u) << server.dump();
  EXPECT_GE(server.count("disk is full"), 1u) << server.dump();
  EXPECT_EQ(server.count(kSingleServerStarted), 0u) << server.dump();
  EXPECT_FALSE(serves_on(api));
  EXPECT_FALSE(serves_on(ws));
}

}  // namespace
}  // namespace radu::e2e
