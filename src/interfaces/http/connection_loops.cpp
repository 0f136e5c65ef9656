#include "interfaces/http/connection_loops.hpp"

#include <utility>

namespace radu::http {

ConnectionLoops::ConnectionLoops(std::size_t threads, std::shared_ptr<ServerState> state)
    : net::ConnectionLoops<>(threads), state_(std::move(state)) {}

ConnectionLoops::~ConnectionLoops() {
  // Before the loops go (and, if they still run, are stopped): a connection that ends on
  // one of them meanwhile no longer reaches the timers of a serve() that may be gone.
  std::lock_guard lock(state_->mutex);
  state_->abandoned = true;
}

void ConnectionLoops::finish() {
  net::ConnectionLoops<>::finish([state = state_] {
    std::lock_guard lock(state->mutex);
    state->notify_loops_ended();
  });
}

}  // namespace radu::http
