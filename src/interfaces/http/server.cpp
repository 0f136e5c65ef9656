#include "interfaces/http/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "shared/log/span_scope.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// A connection loop's executor, and a socket and stream on one.
using LoopExecutor = asio::io_context::executor_type;
using LoopSocket = asio::basic_stream_socket<tcp, LoopExecutor>;
using LoopStream = beast::basic_stream<tcp, LoopExecutor>;
// What is read and dropped after an answer to a request whose body was too large.
constexpr std::size_t kDrainLimit = 8 * 1024 * 1024;
constexpr std::chrono::seconds kDrainTime{5};

// The executor a connection's coroutine runs on: its loop's, with every function run
// inside the connection's current request span (`RequestContext::span`), read when the
// function runs. Work spawned on it may outlive the connection (a detached last-use stamp
// of an API key), so each copy shares the slot's ownership.
template <class Inner>
class SpanSlotExecutor {
 public:
  SpanSlotExecutor(Inner inner, std::shared_ptr<const log::Span> slot) noexcept
      : inner_(std::move(inner)), slot_(std::move(slot)) {}

  template <class Property>
  auto query(const Property& p) const noexcept(noexcept(asio::query(std::declval<const Inner&>(), p)))
      -> decltype(asio::query(std::declval<const Inner&>(), p)) {
    return asio::query(inner_, p);
  }

  template <class Property>
  auto require(const Property& p) const
      -> SpanSlotExecutor<std::decay_t<decltype(asio::require(std::declval<const Inner&>(), p))>> {
    return {asio::require(inner_, p), slot_};
  }

  template <class Property>
  auto prefer(const Property& p) const
      -> SpanSlotExecutor<std::decay_t<decltype(asio::prefer(std::declval<const Inner&>(), p))>> {
    return {asio::prefer(inner_, p), slot_};
  }

  template <class F>
  void execute(F&& f) const {
    inner_.execute([slot = slot_, f = std::forward<F>(f)]() mutable {
      const log::SpanScope scope(*slot);
      std::move(f)();
    });
  }

  friend bool operator==(const SpanSlotExecutor& a, const SpanSlotExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.slot_.get() == b.slot_.get();
  }
  friend bool operator!=(const SpanSlotExecutor& a, const SpanSlotExecutor& b) noexcept { return !(a == b); }

 private:
  Inner inner_;
  std::shared_ptr<const log::Span> slot_;
};

class Connection;

using ConnectionList = std::list<std::weak_ptr<Connection>>;

// State shared by the accept loop, the stop watcher and every connection of one serve().
struct ServerState {
  std::mutex mutex;
  // Written under the mutex; read without it on a connection's request loop.
  std::atomic<bool> stopping{false};
  bool accepting = true;
  // The open connections (what the cap counts and the stop walks). Each connection keeps
  // its own place in the list, so adding and removing one costs the same however many
  // are open.
  ConnectionList connections;
  // Connection coroutines that have not ended yet (what the final drain waits for).
  std::size_t live = 0;
  // Completes the final wait of serve(): cancelled when the last connection ends.
  std::shared_ptr<asio::steady_timer> drained;
  // Connection loops whose thread still runs; `loops_ended` expires when the last ends.
  std::size_t loops_running = 0;
  std::shared_ptr<asio::steady_timer> loops_ended;
  // Set when serve() is torn down without finishing (its executor went away): the loops'
  // ends then tell nobody.
  bool abandoned = false;

  void notify_if_drained() {
    // Caller holds the mutex.
    if (!abandoned && !accepting && live == 0 && drained) expire(drained);
  }

  void notify_loop_ended() {
    // Caller holds the mutex.
    if (--loops_running == 0 && !abandoned && loops_ended) expire(loops_ended);
  }

 private:
  static void expire(const std::shared_ptr<asio::steady_timer>& timer) {
    asio::post(timer->get_executor(), [t = timer] { t->expires_at(asio::steady_timer::time_point::min()); });
  }
};

// The connection loops of one serve(): an io_context per thread, each run by its own
// thread alone. `next` gives the loops in turn (one caller, the accept loop). `finish`
// lets every loop end once it runs out of work (pending operations, posted functions,
// coroutines spawned on it); each thread then tells the state, and the loops can go.
//
// Loops torn down before they finished (serve() left by an exception, or its frame
// destroyed with the run's io_context) are stopped and their threads joined, but their
// io_contexts are kept for the rest of the process: work parked elsewhere (a blocking-pool
// job, a write batch, a command's reply) still holds a handler for one of them and hands
// it over when it completes.
class ConnectionLoops {
 public:
  ConnectionLoops(std::size_t threads, std::shared_ptr<ServerState> state) : state_(std::move(state)) {
    const std::size_t n = std::max<std::size_t>(threads, 1);
    {
      std::lock_guard lock(state_->mutex);
      state_->loops_running = n;
    }
    // A thread that cannot be started fails the constructor; the loops already running
    // are stopped and joined by their own destructors.
    loops_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) loops_.push_back(std::make_unique<Loop>(state_));
  }
  ConnectionLoops(const ConnectionLoops&) = delete;
  ConnectionLoops& operator=(const ConnectionLoops&) = delete;

  ~ConnectionLoops() {
    bool finished;
    {
      std::lock_guard lock(state_->mutex);
      finished = state_->loops_running == 0;
      state_->abandoned = !finished;
    }
    if (finished) return;
    for (auto& loop : loops_) loop->stop();
    static std::mutex kept_mutex;
    static auto* kept = new std::vector<std::unique_ptr<Loop>>();  // never destroyed, see above
    std::lock_guard lock(kept_mutex);
    for (auto& loop : loops_) kept->push_back(std::move(loop));
  }

  LoopExecutor next() noexcept {
    Loop& loop = *loops_[next_];
    next_ = (next_ + 1) % loops_.size();
    return loop.context.get_executor();
  }

  void finish() {
    for (auto& loop : loops_) loop->work.reset();
  }

  // After every loop has told the state that it ended.
  void join() {
    for (auto& loop : loops_) {
      if (loop->thread.joinable()) loop->thread.join();
    }
  }

 private:
  struct Loop {
    explicit Loop(const std::shared_ptr<ServerState>& state)
        : thread([this, state] {
            context.run();
            std::lock_guard lock(state->mutex);
            state->notify_loop_ended();
          }) {}
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    ~Loop() { stop(); }

    void stop() {
      if (!thread.joinable()) return;
      context.stop();
      thread.join();
    }

    asio::io_context context{1};
    std::optional<asio::executor_work_guard<LoopExecutor>> work{context.get_executor()};
    // Last: started once the io_context and the work guard exist.
    std::thread thread;
  };

  std::shared_ptr<ServerState> state_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::size_t next_ = 0;
};

// Whether a request names a Transfer-Encoding whose last coding is not chunked, so that
// the end of its body cannot be known.
bool unframed_body(const beast::http::request_parser<beast::http::string_body>& parser) {
  return parser.get().find(beast::http::field::transfer_encoding) != parser.get().end() && !parser.chunked();
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(LoopSocket socket, std::shared_ptr<ServerState> state, Handler handler,
             ServeLimits limits)
      : stream_(std::move(socket)),
        state_(std::move(state)),
        handler_(std::move(handler)),
        limits_(limits) {}

  // The stop of the connection's upgraded run, if any; the caller holds the state's mutex.
  std::function<void()> take_upgrade_stop_locked() { return std::exchange(upgrade_stop_, {}); }

  // The executor to run `run()` on (see SpanSlotExecutor).
  SpanSlotExecutor<LoopExecutor> executor() { return {stream_.get_executor(), span_}; }

  // Takes a place in the state's list of open connections; the caller holds the mutex.
  void register_locked() {
    place_ = state_->connections.insert(state_->connections.end(), weak_from_this());
    registered_ = true;
  }

  // Gives the connection's place up (once; later calls do nothing). Called before the
  // socket is closed, so a peer that has seen the close finds the place free.
  void release() {
    std::lock_guard lock(state_->mutex);
    if (!registered_) return;
    state_->connections.erase(place_);
    registered_ = false;
  }

  // Closes the connection if it is waiting for a request; called from any thread.
  void stop_if_idle() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      if (self->idle_) {
        beast::error_code ignored;
        self->stream_.socket().cancel(ignored);
      }
    });
  }

  asio::awaitable<void> run() {
    boost::system::error_code ec;
    RequestContext context;
    auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) context.peer = peer;
    beast::flat_buffer buffer;
    for (;;) {
      *span_ = {};
      if (state_->stopping.load(std::memory_order_acquire) && buffer.size() == 0) break;
      beast::http::request_parser<beast::http::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(limits_.header_limit));
      // The length of a body is judged after its header (a limit set on the parser would
      // fail the header read itself); the limit then bounds a chunked body.
      parser.body_limit(boost::none);
      idle_ = buffer.size() == 0;
      stream_.expires_after(idle_ ? limits_.idle_timeout : limits_.read_timeout);
      auto [head_ec, head_n] = co_await beast::http::async_read_header(stream_, buffer, parser, kTuple);
      idle_ = false;
      if (head_ec == beast::http::error::header_limit) {
        co_await write_plain(beast::http::status::request_header_fields_too_large, false);
        break;
      }
      // A body whose length the header does not tell (a Transfer-Encoding that does not
      // end in chunked, or chunked named twice) cannot be told apart from the next
      // request: answered 400, and the connection closes after it.
      if (head_ec == beast::http::error::bad_transfer_encoding || (!head_ec && unframed_body(parser))) {
        co_await write_plain(beast::http::status::bad_request, false);
        co_await drain_unread();
        break;
      }
      if (head_ec) break;  // closed, timed out, cancelled at stop or malformed
      // A body over the limit is not read: the request is answered without it (the
      // answer says why) and the connection closes, as its rest was never consumed.
      context.body_too_large = false;
      const auto length = parser.content_length();
      if (length && *length > limits_.body_limit) {
        context.body_too_large = true;
      } else if (!parser.is_done()) {
        parser.body_limit(limits_.body_limit);
        stream_.expires_after(limits_.read_timeout);
        auto [body_ec, body_n] = co_await beast::http::async_read(stream_, buffer, parser, kTuple);
        if (body_ec == beast::http::error::body_limit) {
          context.body_too_large = true;
        } else if (body_ec) {
          break;
        }
      }
      Request request = parser.release();
      if (context.body_too_large) request.body().clear();
      const bool keep_alive = request.keep_alive() && !context.body_too_large;
      const unsigned version = request.version();
      const bool head = request.method() == beast::http::verb::head;
      stream_.expires_never();
      slot_.upgrade.reset();
      context.upgrade = version == 11 && !context.body_too_large ? &slot_ : nullptr;
      context.span = span_.get();
      Response response = co_await handler_(std::move(request), context);
      if (slot_.upgrade && response.result() == beast::http::status::switching_protocols && !head) {
        // The switched connection runs outside the request that switched it.
        *span_ = {};
        co_await run_upgraded(std::move(*slot_.upgrade), std::move(response));
        co_return;
      }
      slot_.upgrade.reset();
      const bool stopping = state_->stopping.load(std::memory_order_acquire);
      response.version(version);
      response.keep_alive(keep_alive && !stopping);
      response.prepare_payload();
      if (head) {
        // The answer to HEAD keeps the length of the body it would have had.
        response.body().clear();
      }
      stream_.expires_after(limits_.read_timeout);
      auto [write_ec, written] = co_await beast::http::async_write(stream_, response, kTuple);
      if (!write_ec && context.body_too_large) co_await drain_unread();
      if (write_ec || !response.keep_alive()) break;
    }
    release();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

 private:
  // Hands the socket to the upgrade's run. Its stop is registered under the state's
  // mutex, so either the stop watcher takes it or this sees the stop and calls it itself.
  asio::awaitable<void> run_upgraded(Upgrade upgrade, Response answer) {
    bool stopping;
    {
      std::lock_guard lock(state_->mutex);
      stopping = state_->stopping;
      if (!stopping) upgrade_stop_ = upgrade.stop;
    }
    if (stopping && upgrade.stop) upgrade.stop();
    co_await upgrade.run(tcp::socket(stream_.release_socket()), std::move(answer));
    {
      std::lock_guard lock(state_->mutex);
      upgrade_stop_ = {};
    }
    release();
  }

  // After answering a request whose body was not read: stops sending and reads the rest
  // of what the peer sends (at most kDrainLimit bytes, for at most kDrainTime), so that
  // closing with unread data does not reset the connection before the peer has read the
  // answer.
  asio::awaitable<void> drain_unread() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 16 * 1024> scratch{};
    std::size_t drained = 0;
    stream_.expires_after(kDrainTime);
    while (drained < kDrainLimit) {
      auto [ec, n] = co_await stream_.async_read_some(asio::buffer(scratch), kTuple);
      if (ec) break;
      drained += n;
    }
  }

  asio::awaitable<void> write_plain(beast::http::status status, bool keep_alive) {
    Response response{status, 11};
    response.keep_alive(keep_alive);
    response.prepare_payload();
    stream_.expires_after(limits_.read_timeout);
    co_await beast::http::async_write(stream_, response, kTuple);
  }

  LoopStream stream_;
  std::shared_ptr<ServerState> state_;
  Handler handler_;
  ServeLimits limits_;
  bool idle_ = false;  // touched on the connection's loop only
  UpgradeSlot slot_;   // the handler's upgrade, on the connection's loop only
  // The request's ambient span, on the connection's loop only; shared with the executors.
  std::shared_ptr<log::Span> span_ = std::make_shared<log::Span>();
  std::function<void()> upgrade_stop_;  // under the state's mutex
  ConnectionList::iterator place_;      // under the state's mutex
  bool registered_ = false;             // under the state's mutex
};

// Answers a connection over the cap with kConnectionCapAnswer and closes it, without
// waiting: the answer goes out if the socket's send buffer takes it at once (a fresh
// socket's always does), and nothing is read.
template <class Socket>
void refuse(Socket& socket) {
  boost::system::error_code ec;
  socket.non_blocking(true, ec);
  if (!ec) socket.send(asio::buffer(kConnectionCapAnswer.data(), kConnectionCapAnswer.size()), 0, ec);
  socket.shutdown(Socket::shutdown_send, ec);
  socket.close(ec);
}

}  // namespace

std::size_t effective_connection_cap(std::uint64_t configured, std::optional<std::uint64_t> descriptor_limit) {
  std::uint64_t cap = configured;
  if (descriptor_limit) cap = std::min(cap, *descriptor_limit / 4 * 3 + *descriptor_limit % 4 * 3 / 4);
  return static_cast<std::size_t>(std::max<std::uint64_t>(cap, 1));
}

std::optional<std::uint64_t> descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

asio::awaitable<std::expected<void, ServeError>> serve(tcp::acceptor listener, Handler handler,
                                                      StopCondition stop, ServeLimits limits) {
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<ServerState>();
  // The acceptor and the drain timer are shared by the accept loop, the stop watcher and
  // the connections' end notices; all of them touch these on one strand.
  auto strand = asio::make_strand(executor);
  state->drained = std::make_shared<asio::steady_timer>(strand);
  state->drained->expires_at(asio::steady_timer::time_point::max());
  state->loops_ended = std::make_shared<asio::steady_timer>(strand);
  state->loops_ended->expires_at(asio::steady_timer::time_point::max());
  auto acceptor = std::make_shared<tcp::acceptor>(std::move(listener));
  const std::size_t threads =
      limits.connection_threads > 0 ? limits.connection_threads : std::max(1u, std::thread::hardware_concurrency());
  auto loops = std::make_shared<ConnectionLoops>(threads, state);

  asio::co_spawn(
      strand,
      [stop = std::move(stop), state, acceptor]() -> asio::awaitable<void> {
        co_await stop();
        std::list<std::shared_ptr<Connection>> open;
        std::vector<std::function<void()>> upgraded;
        {
          std::lock_guard lock(state->mutex);
          state->stopping.store(true, std::memory_order_release);
          for (auto& weak : state->connections) {
            if (auto c = weak.lock()) {
              if (auto stop_upgraded = c->take_upgrade_stop_locked()) upgraded.push_back(std::move(stop_upgraded));
              open.push_back(std::move(c));
            }
          }
        }
        boost::system::error_code ignored;
        acceptor->close(ignored);
        for (auto& c : open) c->stop_if_idle();
        for (auto& stop_upgraded : upgraded) stop_upgraded();
      },
      asio::detached);

  auto& refused = metrics::counter(kRefusedConnectionsMetric);
  const std::size_t cap = std::max<std::size_t>(limits.max_connections, 1);
  auto accept_loop = [executor, state, acceptor, loops, handler = std::move(handler), limits, cap,
                      &refused]() -> asio::awaitable<std::expected<void, ServeError>> {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(loops->next(), kTuple);
      if (state->stopping.load(std::memory_order_acquire)) co_return std::expected<void, ServeError>{};
      if (ec) {
        if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
          co_return std::unexpected(ServeError{ec.message()});
        }
        // A failed accept (such as running out of descriptors) does not end the server;
        // a short pause keeps a lasting failure from spinning.
        asio::steady_timer pause(executor, std::chrono::milliseconds(50));
        co_await pause.async_wait(kTuple);
        continue;
      }
      bool full;
      {
        std::lock_guard lock(state->mutex);
        full = state->connections.size() >= cap;
      }
      if (full) {
        refused.Increment();
        refuse(socket);
        continue;
      }
      auto connection = std::make_shared<Connection>(std::move(socket), state, handler, limits);
      {
        std::lock_guard lock(state->mutex);
        ++state->live;
        connection->register_locked();
      }
      asio::co_spawn(
          connection->executor(), [connection]() { return connection->run(); },
          [state, connection](std::exception_ptr) {
            connection->release();
            std::lock_guard lock(state->mutex);
            --state->live;
            state->notify_if_drained();
          });
    }
  };

  auto drain = [state]() -> asio::awaitable<void> {
    // Runs on the strand, like the notices that expire the timer, so none is missed.
    {
      std::lock_guard lock(state->mutex);
      state->accepting = false;
      if (state->live == 0) co_return;
    }
    co_await state->drained->async_wait(kTuple);
  };
  // Once every connection has ended, the loops run what is left on them (work a handler
  // started and did not await) and end.
  auto loops_drain = [state, loops]() -> asio::awaitable<void> {
    loops->finish();
    co_await state->loops_ended->async_wait(kTuple);
    loops->join();
  };
  auto result = co_await asio::co_spawn(strand, std::move(accept_loop), asio::use_awaitable);
  co_await asio::co_spawn(strand, std::move(drain), asio::use_awaitable);
  co_await asio::co_spawn(strand, std::move(loops_drain), asio::use_awaitable);
  {
    std::lock_guard lock(state->mutex);
    state->drained.reset();
    state->loops_ended.reset();
  }
  co_return result;
}

}  // namespace radu::http
