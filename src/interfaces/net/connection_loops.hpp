#pragma once
// Connection loops: the threads on which a server runs its connections. Each loop is one
// io_context run by one thread of its own. A server places each accepted connection on
// the next loop in turn and the connection stays there for its whole life, so nothing of
// it hands over between threads and it needs no strand: its socket and streams name the
// loop's executor type (`LoopExecutor`), with no type-erased executor on their path.
// Both servers (REST and OCPP) run their connections on these loops, each on a set of its
// own; a server that keeps something per loop (the OCPP ping schedule and socket list)
// derives its loop type from `ConnectionLoop`.
//
//   ConnectionLoops<> loops(connection_loop_count(configured));
//   acceptor.async_accept(loops.next().executor(), ...);  // the socket lives on that loop
//   ...
//   loops.finish([] { /* last loop ran out of work */ });  // an orderly end: let them drain,
//   loops.join();                                          // then join
//   // or loops.stop(): each loop stops on its own thread and is joined
//
// Thread safety: `next` is called by one task (the accept loop); `executor` from any
// thread; `finish`, `join` and `stop` from any thread but a loop's own, and `stop` by two
// threads at once (the end of a run and a forced stop). Ownership: the set owns its loops
// and outlives every connection placed on them. A set let go while a loop of it still runs
// (neither run out of work nor stopped, e.g. its server's coroutine destroyed with the run's
// io_context) stops and joins those threads but keeps the loops, io_contexts included, for
// the rest of the process: work parked elsewhere (a blocking-pool job, a write batch, a
// command's reply) may still hold a handler for one of them and hand it over when it
// completes; it is then queued, never run, instead of reaching a freed io_context.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

namespace radu::net {

using LoopExecutor = boost::asio::io_context::executor_type;
// An accepted socket on its connection loop.
using LoopSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, LoopExecutor>;

// The number of connection loops of a server: `configured` when set, else one per core
// (at least one).
[[nodiscard]] std::size_t connection_loop_count(std::size_t configured) noexcept;

// How many threads of one set still run, and whom the last to end tells (see `finish`).
// Thread-safe.
class LoopEnds {
 public:
  LoopEnds() = default;
  LoopEnds(const LoopEnds&) = delete;
  LoopEnds& operator=(const LoopEnds&) = delete;

  void started();
  // A thread left its io_context's run; the last one calls the notice, on its own thread.
  void ended();
  // `notice` runs when the last running thread ends (at once when none runs).
  void notify(std::function<void()> notice);
  // Drops the notice; true when no thread runs any more.
  bool let_go();

 private:
  std::mutex mutex_;
  std::size_t running_ = 0;
  std::function<void()> notice_;
};

// One loop: an io_context with its reactor's descriptors and the thread that runs it, both
// made by the constructor (descriptors or a thread that cannot be had fail it). The
// io_context runs until it is stopped or, after `finish`, runs out of work: pending
// operations, posted functions and coroutines spawned on it (one a handler started and did
// not await) all end first.
class ConnectionLoop {
 public:
  explicit ConnectionLoop(LoopEnds& ends);
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;
  ~ConnectionLoop() { stop(); }

  [[nodiscard]] LoopExecutor executor() noexcept { return context_.get_executor(); }
  // Lets the loop end once it runs out of work.
  void finish() noexcept { work_.reset(); }
  // Joins the thread once it has ended (after `finish`, or after a stop already asked).
  void join();
  // Stops the loop at once (after the function it runs now) and joins it; what is still
  // pending on it stays there. Idempotent.
  void stop();

 protected:
  // Stops the loop on its own thread: posted, so what was posted to it before runs first,
  // then `last` runs there and the io_context stops; joins the thread. Idempotent. For a
  // loop type whose own state must end on the loop's thread.
  template <class F>
  void stop_after(F last) {
    if (!thread_.joinable()) return;
    boost::asio::post(context_, [this, last = std::move(last)]() mutable {
      last();
      context_.stop();
    });
    work_.reset();
    thread_.join();
  }

 private:
  boost::asio::io_context context_{1};
  std::optional<boost::asio::executor_work_guard<LoopExecutor>> work_{context_.get_executor()};
  // Last: started once the io_context and the work guard exist.
  std::thread thread_;
};

namespace detail {
// Keeps `loop` for the rest of the process (see the file comment).
void keep_for_the_process(std::shared_ptr<void> loop);
}  // namespace detail

// The loops of one server. `Loop` is `ConnectionLoop` or a type derived from it,
// constructible from (LoopEnds&, args...), whose `stop()` (hiding the base's, when it adds
// a last step) stops it.
template <class Loop = ConnectionLoop>
class ConnectionLoops {
 public:
  // `threads` loops (at least one), each made from `args` (passed to every one). A thread
  // that cannot be started fails the constructor; the loops already running are stopped and
  // joined by their own destructors.
  template <class... Args>
  explicit ConnectionLoops(std::size_t threads, Args&&... args) {
    const std::size_t n = std::max<std::size_t>(threads, 1);
    loops_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) loops_.push_back(std::make_unique<Loop>(ends_, args...));
  }
  ConnectionLoops(const ConnectionLoops&) = delete;
  ConnectionLoops& operator=(const ConnectionLoops&) = delete;

  ~ConnectionLoops() {
    if (ends_.let_go()) return;
    for (auto& loop : loops_) loop->stop();
    for (auto& loop : loops_) detail::keep_for_the_process(std::shared_ptr<Loop>(std::move(loop)));
  }

  // The loops in turn.
  Loop& next() noexcept {
    Loop& loop = *loops_[next_];
    next_ = (next_ + 1) % loops_.size();
    return loop;
  }
  [[nodiscard]] std::size_t size() const noexcept { return loops_.size(); }

  // Lets every loop end once it runs out of work; `all_ended` runs on the thread of the
  // last loop to end (not at all when the set is let go first).
  void finish(std::function<void()> all_ended) {
    ends_.notify(std::move(all_ended));
    for (auto& loop : loops_) loop->finish();
  }
  // After every loop has ended.
  void join() {
    for (auto& loop : loops_) loop->join();
  }
  // Stops every loop (each `Loop::stop`) and joins it. Idempotent.
  void stop() {
    std::lock_guard lock(stop_mutex_);
    for (auto& loop : loops_) loop->stop();
  }

 protected:
  template <class F>
  void for_each(F f) {
    for (auto& loop : loops_) f(*loop);
  }

 private:
  // Before the loops: their threads report to it until they are joined.
  LoopEnds ends_;
  std::mutex stop_mutex_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::size_t next_ = 0;
};

}  // namespace radu::net
