#pragma once
// The REST server's connection loops: the loops of net/connection_loops.hpp (one
// io_context per thread, each accepted connection kept on one for its whole life), with
// the end that `serve` needs: once every connection has ended, `finish` lets each loop run
// what is left on it (a coroutine a handler spawned and did not await, such as an API
// key's last-use stamp) and the state's `loops_ended` timer expires when the last one has
// run out of work; `serve` then joins them.
//
// Thread safety: as net::ConnectionLoops (`next` from the accept loop only; `finish` and
// `join` from the strand of `serve`). Ownership: shared by the accept loop and `serve`;
// when the last holder lets go the state hears no more from the loops, and loops still
// running then are stopped, joined and kept for the rest of the process.
#include <cstddef>
#include <memory>

#include "interfaces/http/server_state.hpp"
#include "interfaces/net/connection_loops.hpp"

namespace radu::http {

class ConnectionLoops : public net::ConnectionLoops<> {
 public:
  ConnectionLoops(std::size_t threads, std::shared_ptr<ServerState> state);
  ConnectionLoops(const ConnectionLoops&) = delete;
  ConnectionLoops& operator=(const ConnectionLoops&) = delete;
  ~ConnectionLoops();

  // Lets every loop end once it runs out of work; the last to end expires the state's
  // `loops_ended` timer.
  void finish();

 private:
  std::shared_ptr<ServerState> state_;
};

}  // namespace radu::http
