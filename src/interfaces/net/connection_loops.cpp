#include "interfaces/net/connection_loops.hpp"

#include <boost/asio/steady_timer.hpp>

namespace radu::net {

std::size_t connection_loop_count(std::size_t configured) noexcept {
  if (configured > 0) return configured;
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

void LoopEnds::started() {
  std::lock_guard lock(mutex_);
  ++running_;
}

void LoopEnds::ended() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0 && notice_) notice_();
}

void LoopEnds::notify(std::function<void()> notice) {
  std::lock_guard lock(mutex_);
  if (running_ == 0) {
    if (notice) notice();
    return;
  }
  notice_ = std::move(notice);
}

bool LoopEnds::let_go() {
  std::lock_guard lock(mutex_);
  notice_ = {};
  return running_ == 0;
}

ConnectionLoop::ConnectionLoop(LoopEnds& ends) {
  // The io_context opens its reactor's descriptors (epoll, its wake-up, its timer) with
  // the first socket or timer made on it. Made here, at the server's start, they are
  // there before any connection: a loop whose first connection came when the process had
  // run out of descriptors would otherwise throw out of that connection's accept.
  { const boost::asio::steady_timer opens_reactor(context_); }
  ends.started();
  try {
    thread_ = std::thread([this, &ends] {
      context_.run();
      ends.ended();
    });
  } catch (...) {
    ends.ended();
    throw;
  }
}

void ConnectionLoop::join() {
  if (thread_.joinable()) thread_.join();
}

void ConnectionLoop::stop() {
  if (!thread_.joinable()) return;
  context_.stop();
  thread_.join();
}

namespace detail {

void keep_for_the_process(std::shared_ptr<void> loop) {
  static std::mutex kept_mutex;
  static auto* kept = new std::vector<std::shared_ptr<void>>();  // never destroyed
  std::lock_guard lock(kept_mutex);
  kept->push_back(std::move(loop));
}

}  // namespace detail

}  // namespace radu::net
