#pragma once
// What the parts of one `serve` share: the listener's accept loop and stop watcher, every
// connection, and the final waits of `serve` (server.cpp).
//
// Thread safety: the mutex guards every member but `stopping`, which is written under it
// and read without it on a connection's request loop. The two timers belong to the strand
// of `serve`: the notices below post their expiry there. Ownership: shared by everything
// above; the timers are set by `serve` and reset at its end.
#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace radu::http {

class Connection;

using ConnectionList = std::list<std::weak_ptr<Connection>>;

struct ServerState {
  std::mutex mutex;
  std::atomic<bool> stopping{false};
  bool accepting = true;
  // The open connections (what the cap counts and the stop walks). Each connection keeps
  // its own place in the list, so adding and removing one costs the same however many
  // are open.
  ConnectionList connections;
  // The open connections of each client address that has one (what the per-address cap
  // counts).
  std::unordered_map<boost::asio::ip::address, std::size_t> per_address;
  // Connection coroutines that have not ended yet (what the final drain waits for).
  std::size_t live = 0;
  // Completes the final wait of serve(): expired when the last connection ends.
  std::shared_ptr<boost::asio::steady_timer> drained;
  // Expired when the last connection loop has run out of work.
  std::shared_ptr<boost::asio::steady_timer> loops_ended;
  // Set when the connection loops are let go (serve() ended, or was torn down without
  // finishing when its executor went away): their ends then tell nobody.
  bool abandoned = false;

  void notify_if_drained() {
    // Caller holds the mutex.
    if (!abandoned && !accepting && live == 0 && drained) expire(drained);
  }

  void notify_loops_ended() {
    // Caller holds the mutex.
    if (!abandoned && loops_ended) expire(loops_ended);
  }

 private:
  static void expire(const std::shared_ptr<boost::asio::steady_timer>& timer) {
    boost::asio::post(timer->get_executor(),
                      [t = timer] { t->expires_at(boost::asio::steady_timer::time_point::min()); });
  }
};

}  // namespace radu::http
