#include "interfaces/ws/connection_loops.hpp"

#include <boost/asio/post.hpp>

#include "interfaces/ws/ocpp_server.hpp"
#include "shared/log/log.hpp"

namespace radu::ws {

ConnectionLoop::ConnectionLoop(net::LoopEnds& ends, async::TimerSource& timers, const time::Clock& clock,
                               std::chrono::nanoseconds ping_interval)
    : net::ConnectionLoop(ends), pings_(executor(), timers, clock, ping_interval) {}

void LoopSockets::Hook::enrol(LoopSockets& owner, LoopSocket* socket) noexcept {
  socket_ = socket;
  if (owner_ != nullptr) return;
  owner_ = &owner;
  next_ = owner.head_;
  if (next_ != nullptr) next_->prev_ = this;
  owner.head_ = this;
  ++owner.size_;
}

void LoopSockets::Hook::leave() noexcept {
  if (owner_ == nullptr) return;
  if (prev_ != nullptr)
    prev_->next_ = next_;
  else
    owner_->head_ = next_;
  if (next_ != nullptr) next_->prev_ = prev_;
  --owner_->size_;
  owner_ = nullptr;
  prev_ = next_ = nullptr;
  socket_ = nullptr;
}

LoopSockets::~LoopSockets() {
  // Hooks that outlive the list (none in a run that ended in order) forget it.
  while (head_ != nullptr) head_->leave();
}

std::size_t LoopSockets::close() noexcept {
  std::size_t closed = 0;
  for (Hook* hook = head_; hook != nullptr; hook = hook->next_) {
    if (hook->socket_ == nullptr || !hook->socket_->is_open()) continue;
    // Closing only completes the pending operations (their handlers are posted), so the
    // list does not change under this walk.
    boost::system::error_code ignored;
    hook->socket_->close(ignored);
    ++closed;
  }
  return closed;
}

void LoopSockets::stop_reading(const std::shared_ptr<void>& answered) {
  // Telling a connection only sets its flags, so the list does not change under this walk.
  for (Hook* hook = head_; hook != nullptr; hook = hook->next_) {
    if (hook->reader_ != nullptr) hook->reader_->stop_reading(answered);
  }
}

std::string LoopSockets::describe(std::size_t limit) const {
  std::string text;
  std::size_t named = 0;
  for (const Hook* hook = head_; hook != nullptr && named < limit; hook = hook->next_, ++named) {
    if (!text.empty()) text += "; ";
    text += hook->describer_ ? hook->describer_->describe() : std::string(hook->stage_);
  }
  return text;
}

void ConnectionLoop::close_sockets() {
  boost::asio::post(executor(), [this] {
    const std::size_t closed = sockets_.close();
    // A connection that stays on the list after its socket was closed is held by something
    // other than a socket operation: the line names the loop's count so a stop that hangs
    // says where.
    if (sockets_.size() > 0) {
      log::warn(kServerLifecycleLogTarget, "Connection loop: closed " + std::to_string(closed) + " sockets; " +
                                               std::to_string(sockets_.size()) +
                                               " connections still on it: " + sockets_.describe());
    }
  });
}

void ConnectionLoop::stop_reading(std::shared_ptr<void> applied, std::shared_ptr<void> answered) {
  boost::asio::post(executor(), [this, applied = std::move(applied), answered = std::move(answered)]() mutable {
    sockets_.stop_reading(answered);
    answered.reset();
    applied.reset();
  });
}

void ConnectionLoop::stop() {
  // What is still pending once the loop stops (a Close that lost its race with the grace
  // period) belongs to connections that have ended.
  stop_after([this] { pings_.stop(); });
}

void ConnectionLoops::close_sockets() {
  for_each([](ConnectionLoop& loop) { loop.close_sockets(); });
}

void ConnectionLoops::stop_reading(const std::shared_ptr<void>& applied, const std::shared_ptr<void>& answered) {
  for_each([&](ConnectionLoop& loop) { loop.stop_reading(applied, answered); });
}

}  // namespace radu::ws
