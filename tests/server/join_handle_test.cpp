#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <stdexcept>
#include <thread>

#include "server/join_handle.hpp"
#include "shared/async/oneshot.hpp"

namespace radu::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class JoinHandleTest : public ::testing::Test {
 protected:
  JoinHandleTest() {
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~JoinHandleTest() override {
    guard_.reset();
    for (auto& t : threads_) t.join();
  }
  JoinHandle::Result join(const JoinHandle& h, std::chrono::milliseconds limit) {
    auto f = asio::co_spawn(ioc_, h.join(Clock::now() + limit), asio::use_future);
    return f.get();
  }
  asio::awaitable<void> sleep(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
  }
  // Runs until the test sends on `release`'s sender.
  static asio::awaitable<void> held(async::OneshotReceiver<int> release) { (void)co_await release.recv(); }

  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{ioc_.get_executor()};
  std::vector<std::thread> threads_;
};

TEST_F(JoinHandleTest, ReportsNormalEndFailureAndTimeout) {
  auto quick = JoinHandle::spawn(ioc_.get_executor(), sleep(10ms));
  EXPECT_EQ(join(quick, 2000ms).outcome, JoinHandle::Outcome::finished);
  EXPECT_TRUE(quick.finished());
  // Joining a finished task again returns at once.
  EXPECT_EQ(join(quick, 0ms).outcome, JoinHandle::Outcome::finished);

  auto failing = JoinHandle::spawn(ioc_.get_executor(), []() -> asio::awaitable<void> {
    throw std::runtime_error("boom");
    co_return;
  }());
  auto failed = join(failing, 2000ms);
  EXPECT_EQ(failed.outcome, JoinHandle::Outcome::failed);
  EXPECT_EQ(failed.failure, "boom");

  auto [release, released] = async::make_oneshot<int>();
  auto slow = JoinHandle::spawn(ioc_.get_executor(), held(std::move(released)));
  EXPECT_EQ(join(slow, 20ms).outcome, JoinHandle::Outcome::timed_out);
  EXPECT_TRUE(std::move(release).send(1));
  EXPECT_EQ(join(slow, 2000ms).outcome, JoinHandle::Outcome::finished);
}

TEST_F(JoinHandleTest, ManyRacingJoinsAllWake) {
  for (int round = 0; round < 200; ++round) {
    auto task = JoinHandle::spawn(ioc_.get_executor(), sleep(0ms));
    EXPECT_EQ(join(task, 5000ms).outcome, JoinHandle::Outcome::finished) << round;
  }
}

}  // namespace
}  // namespace radu::server
