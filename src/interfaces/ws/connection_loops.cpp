#include "interfaces/ws/connection_loops.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

namespace radu::ws {

ConnectionLoop::ConnectionLoop(async::TimerSource& timers, const time::Clock& clock,
                               std::chrono::nanoseconds ping_interval)
    : context_(1), work_(context_.get_executor()), pings_(context_.get_executor(), timers, clock, ping_interval) {
  thread_ = std::thread([this] { context_.run(); });
}

ConnectionLoop::~ConnectionLoop() { stop(); }

void ConnectionLoop::stop() {
  if (!thread_.joinable()) return;
  // On the loop's own thread: the ping schedule's sleep ends first (its timer source may
  // hold it beyond the loop), then the loop. What is still pending then (a Close that
  // lost its race with the grace period) belongs to connections that have ended.
  boost::asio::post(context_, [this] {
    pings_.stop();
    context_.stop();
  });
  work_.reset();
  thread_.join();
}

ConnectionLoops::ConnectionLoops(std::size_t threads, async::TimerSource& timers, const time::Clock& clock,
                                 std::chrono::nanoseconds ping_interval) {
  const std::size_t n = std::max<std::size_t>(threads, 1);
  loops_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) loops_.push_back(std::make_unique<ConnectionLoop>(timers, clock, ping_interval));
}

ConnectionLoop& ConnectionLoops::next() noexcept {
  ConnectionLoop& loop = *loops_[next_];
  next_ = (next_ + 1) % loops_.size();
  return loop;
}

void ConnectionLoops::stop() {
  for (auto& loop : loops_) loop->stop();
}

std::size_t connection_loop_count(std::size_t configured) noexcept {
  if (configured > 0) return configured;
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace radu::ws
