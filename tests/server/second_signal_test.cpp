#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <optional>

#include "server/launch.hpp"
#include "shared/log/capture.hpp"

namespace radu::server {
namespace {

namespace asio = boost::asio;

// While a stop runs, SIGHUP is passed over and the next SIGINT or SIGTERM ends the process
// (here: the injected end) with 128 + the signal number, after one WARN line.
TEST(SecondSignal, EndsOnTheNextStopSignalAfterAWarning) {
  struct Case {
    int signo;
    const char* name;
  };
  for (const Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}}) {
    asio::io_context ioc;
    asio::signal_set signals(ioc, SIGINT, SIGTERM, SIGHUP);
    log::Capture capture(log::Level::info, "test_launcher");
    std::optional<int> ended;
    asio::co_spawn(ioc, end_on_second_signal(signals, "test_launcher", [&](int status) { ended = status; }),
                   asio::detached);
    // The waits are registered before the signals are raised: both run on this thread.
    asio::post(ioc, [&] {
      std::raise(SIGHUP);
      std::raise(c.signo);
    });
    ioc.run();
    ASSERT_TRUE(ended.has_value()) << c.name;
    EXPECT_EQ(*ended, 128 + c.signo);
    ASSERT_EQ(capture.events().size(), 1u) << c.name;
    EXPECT_EQ(capture.events()[0].level, log::Level::warn);
    EXPECT_EQ(capture.events()[0].message, std::string(c.name) + " received again while stopping: ending at once");
  }
}

// A stop that ends first cancels the watch: nothing is logged and nothing ends.
TEST(SecondSignal, ACancelledWatchEndsNothing) {
  asio::io_context ioc;
  asio::signal_set signals(ioc, SIGINT, SIGTERM);
  log::Capture capture(log::Level::info, "test_launcher");
  bool ended = false;
  asio::co_spawn(ioc, end_on_second_signal(signals, "test_launcher", [&](int) { ended = true; }), asio::detached);
  asio::post(ioc, [&] { signals.cancel(); });
  ioc.run();
  EXPECT_FALSE(ended);
  EXPECT_TRUE(capture.events().empty());
}

}  // namespace
}  // namespace radu::server
