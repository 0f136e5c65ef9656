#pragma once
// The threads that run the OCPP connections: one io_context per thread, each run by that
// thread alone. A connection is placed on one loop when it is accepted and stays there for
// its whole life, so its reader, its message handler and its writer never hand over
// between threads and need no strand. Each loop has the one ping schedule of its
// connections.
//
//   ConnectionLoops loops(4, timers, clock, std::chrono::seconds(30));
//   auto& loop = loops.next();                  // round robin, for the accept loop
//   acceptor.async_accept(loop.executor(), ...); // the socket lives on that loop
//   ...
//   loops.stop();                                // after every connection has ended
//
// Thread safety: `next` is called by one task (the accept loop); `executor` may be used
// from any thread; `pings` only on the loop's own thread. Ownership: the loops outlive
// every connection placed on them; `stop` (or the destructor) ends and joins the threads,
// and must not be called from one of them. The timer source and the clock must outlive the
// loops.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "interfaces/ws/ping_schedule.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::ws {

using LoopExecutor = boost::asio::io_context::executor_type;

class ConnectionLoop {
 public:
  ConnectionLoop(async::TimerSource& timers, const time::Clock& clock, std::chrono::nanoseconds ping_interval);
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;
  ~ConnectionLoop();

  [[nodiscard]] LoopExecutor executor() noexcept { return context_.get_executor(); }
  [[nodiscard]] PingSchedule& pings() noexcept { return pings_; }
  // Lets the loop finish what it has (pending operations are abandoned) and joins it.
  void stop();

 private:
  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<LoopExecutor>> work_;
  PingSchedule pings_;
  std::thread thread_;
};

class ConnectionLoops {
 public:
  // `threads` loops (at least one).
  ConnectionLoops(std::size_t threads, async::TimerSource& timers, const time::Clock& clock,
                  std::chrono::nanoseconds ping_interval);

  ConnectionLoop& next() noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return loops_.size(); }
  void stop();

 private:
  std::vector<std::unique_ptr<ConnectionLoop>> loops_;
  std::size_t next_ = 0;
};

// The number of connection loops of a server: `configured` when set, else one per core.
[[nodiscard]] std::size_t connection_loop_count(std::size_t configured) noexcept;

}  // namespace radu::ws
