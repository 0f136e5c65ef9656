/*
 * Checks how listen addresses are split into host and port, and how listeners are bound on real
 * loopback sockets. The bind tests go through bind_sync, which turns the coroutine into a blocking
 * call, and share one io_context per test so that acceptors can outlive the call that made them.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include <optional>

#include "interfaces/net/bind.hpp"

namespace radu::net {
namespace {

namespace asio = boost::asio;

TEST(SplitHostPort, SplitsAtLastColonAndStripsBrackets) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
  };
  // An empty host or port still counts as a split: "localhost:" gives "localhost" and "". Only
  // text without a colon fails.
  const Case cases[] = {
      {"0.0.0.0:8080", "0.0.0.0", "8080"}, {"127.0.0.1:0", "127.0.0.1", "0"}, {":9000", "", "9000"},
      {"[::1]:9000", "::1", "9000"},       {"::1:9000", "::1", "9000"},       {"localhost:", "localhost", ""},
  };
  for (const auto& c : cases) {
    auto parts = split_host_port(c.text);
    ASSERT_TRUE(parts.has_value()) << c.text;
    EXPECT_EQ(parts->host, c.host) << c.text;
    EXPECT_EQ(parts->port, c.port) << c.text;
  }
  EXPECT_FALSE(split_host_port("localhost").has_value());
}

std::expected<asio::ip::tcp::acceptor, BindError> bind_sync(asio::io_context& ioc, std::string address) {
  // Optional because an acceptor, and so the expected around it, has no default constructor.
  std::optional<std::expected<asio::ip::tcp::acceptor, BindError>> result;
  asio::co_spawn(
      ioc, [&]() -> asio::awaitable<void> { result.emplace(co_await bind_listener(ioc.get_executor(), address)); },
      asio::detached);
  // run() leaves the context stopped once its work is done; without restart() a second call would
  // return at once with result still empty.
  ioc.restart();
  ioc.run();
  return std::move(*result);
}

TEST(BindListener, BindsLoopbackAndReportsPortInUse) {
  asio::io_context ioc;
  auto first = bind_sync(ioc, "127.0.0.1:0");
  ASSERT_TRUE(first.has_value()) << first.error().text;
  const auto port = first->local_endpoint().port();
  EXPECT_NE(port, 0);
  // `first` is still open here, so its port is taken.
  auto second = bind_sync(ioc, "127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(second.has_value());
  EXPECT_FALSE(second.error().text.empty());
}

TEST(BindListener, RebindsRightAfterClose) {
  asio::io_context ioc;
  auto first = bind_sync(ioc, "127.0.0.1:0");
  ASSERT_TRUE(first.has_value());
  const auto port = first->local_endpoint().port();
  first->close();
  auto again = bind_sync(ioc, "127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(again.has_value()) << again.error().text;
}

TEST(BindListener, UnresolvableHostAndBadText) {
  asio::io_context ioc;
  // The .invalid domain is reserved and never resolves.
  auto none = bind_sync(ioc, "no-such-host.invalid:8080");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text, kNoAddressText);
  EXPECT_FALSE(bind_sync(ioc, "no-port-here").has_value());
}

}  // namespace
}  // namespace radu::net
