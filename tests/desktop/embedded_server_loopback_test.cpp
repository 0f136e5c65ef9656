// The embedded server with the real start-up, over loopback.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "desktop/core/embedded_server.hpp"
#include "desktop/fixture.hpp"
#include "infrastructure/database/claim.hpp"
#include "support/async_util.hpp"
#include "support/lock_holder.hpp"

namespace radu::desktop {
namespace {

namespace asio = boost::asio;
using radu::test::IoThreads;
using radu::test::spawn;

bool accepts(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

// The state over a settings file with these ports, started by the real start-up.
EmbeddedServer real_server(const test::TempDir& dir, std::uint16_t api, std::uint16_t ws) {
  EXPECT_TRUE(test::valid_settings(api, ws).save(dir / "config.toml"));
  return test::make_server(dir / "config.toml", nullptr);
}

TEST(EmbeddedServerLoopback, StartsServesAndStops) {
  test::TempDir dir;
  const auto api = test::free_port();
  auto ws = test::free_port();
  while (ws == api) ws = test::free_port();
  auto server = real_server(dir, api, ws);
  IoThreads io(2);

  auto started = spawn(io.context(), server.start()).get();
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(accepts(api));
  EXPECT_TRUE(accepts(ws));
  // The relative database path landed beside the settings file.
  EXPECT_TRUE(std::filesystem::exists(dir / "ocpp.db"));
  EXPECT_EQ(server.status(), (ServerStatus{true, api, ws, (dir / "config.toml").string(), ""}));
  spawn(io.context(), server.stop()).get();
  EXPECT_FALSE(accepts(api));
  EXPECT_FALSE(accepts(ws));
}

TEST(EmbeddedServerLoopback, TakenPortFailsTheStartAndAFreedOneSucceeds) {
  test::TempDir dir;
  asio::io_context blocker_io;
  asio::ip::tcp::acceptor blocker(blocker_io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto api = blocker.local_endpoint().port();
  auto server = real_server(dir, api, test::free_port());
  IoThreads io(2);

  auto started = spawn(io.context(), server.start()).get();
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("Не удалось запустить сервер: ")) << started.error();
  EXPECT_FALSE(server.running_now());
  blocker.close();
  started = spawn(io.context(), server.start()).get();
  ASSERT_TRUE(started.has_value()) << started.error();
  spawn(io.context(), server.stop()).get();
}

// A database file that another process holds (as another server would) fails the start
// with the file and the holder's id, binding nothing; once that process is killed the next
// start runs on the same file.
TEST(EmbeddedServerLoopback, ADatabaseInUseElsewhereFailsTheStartUntilItsHolderEnds) {
  test::TempDir dir;
  const auto api = test::free_port();
  auto ws = test::free_port();
  while (ws == api) ws = test::free_port();
  auto server = real_server(dir, api, ws);
  const auto database = dir / "ocpp.db";
  radu::test::LockHolder holder(db::DatabaseClaim::lock_path_of(database));
  ASSERT_TRUE(holder.held());
  IoThreads io(2);

  auto started = spawn(io.context(), server.start()).get();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "Не удалось запустить сервер: Database " + database.string() +
                                 " is in use by another RADU process (pid " + std::to_string(holder.pid()) + ")");
  EXPECT_EQ(server.status().start_error, started.error());
  EXPECT_FALSE(server.running_now());
  EXPECT_FALSE(accepts(api));
  EXPECT_FALSE(accepts(ws));

  holder.kill();
  started = spawn(io.context(), server.start()).get();
  ASSERT_TRUE(started.has_value()) << started.error();
  spawn(io.context(), server.stop()).get();
}

}  // namespace
}  // namespace radu::desktop
