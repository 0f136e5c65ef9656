#pragma once
// The OCPP server's connection loops: the loops of net/connection_loops.hpp (one
// io_context per thread, a connection placed on one when it is accepted and kept there for
// its whole life) with what the OCPP server keeps per loop: the one ping schedule of its
// connections and the list of their sockets, through which a stop reaches every one.
//
//   ConnectionLoops loops(4, timers, clock, std::chrono::seconds(30));
//   auto& loop = loops.next();                  // round robin, for the accept loop
//   acceptor.async_accept(loop.executor(), ...); // the socket lives on that loop
//   ...
//   loops.stop_reading(applied, answered);       // at the stop: no new message is read
//   loops.close_sockets();                       // at the stop deadline
//   loops.stop();                                // after every connection has ended
//
// Thread safety: `next` is called by one task (the accept loop); `executor`,
// `close_sockets`, `stop_reading` and `stop` may be used from any thread but a loop's own;
// `pings` and `sockets` only on the loop's own thread. Ownership: the loops outlive every
// connection placed on them; `stop` (or the destructor) ends and joins the threads, and a
// set let go with loops still running keeps them (see net/connection_loops.hpp). The timer
// source and the clock must outlive the loops.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/net/connection_loops.hpp"
#include "interfaces/ws/ping_schedule.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::ws {

using net::LoopExecutor;
using net::LoopSocket;

// The sockets of one loop's connections, from the accept to the end of the connection: an
// intrusive list, so that enrolling costs no allocation. A connection enrols a `Hook` and
// points it at wherever its socket lives at the moment (the socket moves from the accept
// into the upgrade stream and then into the WebSocket); the hook leaves the list when it
// is destroyed. Closing a socket ends every operation pending on it, so the connection's
// own completions then run its end. Loop thread only (or after the loop's thread has been
// joined).
class LoopSockets {
 public:
  // What a connection says about itself when it stays on the list after its socket was
  // closed (the stop's log line names it).
  class Describer {
   public:
    [[nodiscard]] virtual std::string describe() const = 0;

   protected:
    ~Describer() = default;
  };

  // What a connection does when the server stops reading (stop_reading below).
  class Reader {
   public:
    // Starts no new read; `answered` is kept until the message in hand (if any) has its
    // answer queued.
    virtual void stop_reading(const std::shared_ptr<void>& answered) = 0;

   protected:
    ~Reader() = default;
  };

  class Hook {
   public:
    Hook() = default;
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
    ~Hook() { leave(); }
    // Enrols on `owner` (once), watching `socket` (none: nothing to close for now).
    void enrol(LoopSockets& owner, LoopSocket* socket) noexcept;
    void watch(LoopSocket* socket) noexcept { socket_ = socket; }
    // A fixed text naming the stage (for a connection task), or the connection itself.
    void stage(const char* text) noexcept { stage_ = text; }
    void describer(const Describer* d) noexcept { describer_ = d; }
    void reader(Reader* r) noexcept { reader_ = r; }
    void leave() noexcept;

   private:
    friend class LoopSockets;
    LoopSockets* owner_ = nullptr;
    Hook* prev_ = nullptr;
    Hook* next_ = nullptr;
    LoopSocket* socket_ = nullptr;
    const char* stage_ = "accepted";
    const Describer* describer_ = nullptr;
    Reader* reader_ = nullptr;
  };

  LoopSockets() = default;
  LoopSockets(const LoopSockets&) = delete;
  LoopSockets& operator=(const LoopSockets&) = delete;
  ~LoopSockets();

  // Closes every watched socket that is still open; the number closed.
  std::size_t close() noexcept;
  // Tells every connection on the list to read no more (see Reader).
  void stop_reading(const std::shared_ptr<void>& answered);
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // The stages of the connections on the list, for a stop that does not end, joined by
  // "; " ("upgrade request; connection CP1 (writer closing, closing)"); at most `limit`
  // named.
  [[nodiscard]] std::string describe(std::size_t limit = 8) const;

 private:
  Hook* head_ = nullptr;
  std::size_t size_ = 0;
};

namespace detail {
// Holds a loop's socket list ahead of its io_context (a base of the loop, see below).
struct LoopSocketsHolder {
  LoopSockets sockets_;
};
}  // namespace detail

// One loop with its ping schedule and its socket list. The list is held by the first base,
// so it outlives the io_context: a connection that the io_context's end destroys leaves the
// list on its way.
class ConnectionLoop : private detail::LoopSocketsHolder, public net::ConnectionLoop {
 public:
  ConnectionLoop(net::LoopEnds& ends, async::TimerSource& timers, const time::Clock& clock,
                 std::chrono::nanoseconds ping_interval);
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;
  ~ConnectionLoop() { stop(); }

  [[nodiscard]] PingSchedule& pings() noexcept { return pings_; }
  [[nodiscard]] LoopSockets& sockets() noexcept { return sockets_; }
  // Closes the loop's sockets on the loop's own thread (posted).
  void close_sockets();
  // Stops the reading of the loop's connections on the loop's own thread (posted):
  // `applied` is released once every connection on it has been told, `answered` once
  // each has queued the answer of the message it had in hand.
  void stop_reading(std::shared_ptr<void> applied, std::shared_ptr<void> answered);
  // Lets the loop finish what was posted to it before, ends the ping schedule on the
  // loop's thread (its sleep may be held by the timer source rather than by the loop) and
  // stops and joins the loop; pending operations are abandoned. Idempotent.
  void stop();

 private:
  PingSchedule pings_;
};

class ConnectionLoops : public net::ConnectionLoops<ConnectionLoop> {
 public:
  // `threads` loops (at least one).
  ConnectionLoops(std::size_t threads, async::TimerSource& timers, const time::Clock& clock,
                  std::chrono::nanoseconds ping_interval)
      : net::ConnectionLoops<ConnectionLoop>(threads, timers, clock, ping_interval) {}

  void close_sockets();
  void stop_reading(const std::shared_ptr<void>& applied, const std::shared_ptr<void>& answered);
};

}  // namespace radu::ws
