// The OCPP server: the run's set-up (`serve`), the accept loop (`accept_until_shutdown`),
// the hand-over of each socket to a connection loop, and the orderly stop of the run
// (`stop_connections`). Accepting and handshakes are in admission.cpp, the
// connection loop of one charge point in connection.cpp.
#include "interfaces/ws/ocpp_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "interfaces/ws/admission.hpp"
#include "interfaces/ws/connection.hpp"
#include "interfaces/ws/heap_trim.hpp"
#include "shared/async/oneshot.hpp"
#include "shared/log/log.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::ws {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using application::charging::session::CloseFrame;

namespace {

constexpr std::string_view kLoopsFailedPrefix = "OCPP connection loops could not be started: ";
constexpr std::chrono::milliseconds kAcceptBackoffStart{100};
constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};

// Closes the shared oneshot when the last holder of the token lets go.
struct TrackerToken {
  async::OneshotSender<bool> done;
};

// One open connection's place under the cap, held with the run's token until the
// connection has ended.
class OpenConnection {
 public:
  OpenConnection(std::shared_ptr<void> tracker, std::shared_ptr<std::atomic<std::size_t>> open)
      : tracker_(std::move(tracker)), open_(std::move(open)) {
    open_->fetch_add(1, std::memory_order_relaxed);
  }
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;
  ~OpenConnection() { open_->fetch_sub(1, std::memory_order_relaxed); }

 private:
  std::shared_ptr<void> tracker_;
  std::shared_ptr<std::atomic<std::size_t>> open_;
};

// Answers a connection over the cap with kConnectionCapAnswer and closes it, without
// waiting: the answer goes out if the socket's send buffer takes it at once (a fresh
// socket's always does), and nothing is read.
void refuse_over_cap(LoopSocket& socket) {
  boost::system::error_code ec;
  socket.non_blocking(true, ec);
  if (!ec) socket.send(asio::buffer(kConnectionCapAnswer.data(), kConnectionCapAnswer.size()), 0, ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

}  // namespace

OcppServer::OcppServer(config::OcppServerConfig config, std::shared_ptr<ProtocolNegotiator> negotiator,
                       std::shared_ptr<application::charging::session::SessionRegistry> registry,
                       std::shared_ptr<application::charging::commands::CommandSender> command_sender,
                       std::shared_ptr<application::events::EventBus> event_bus,
                       std::shared_ptr<db::RepositoryProvider> repositories, std::uint32_t ws_connections_per_minute,
                       config::WsAuthConfig ws_auth, OcppServerOptions options)
    : config_(std::move(config)) {
  services_ = std::make_shared<ConnectionServices>();
  services_->registry = std::move(registry);
  services_->negotiator = std::move(negotiator);
  services_->command_sender = std::move(command_sender);
  services_->event_bus = std::move(event_bus);
  services_->repositories = std::move(repositories);
  auto legacy_pool = options.blocking
                         ? options.blocking
                         : std::make_shared<async::BlockingPool>(std::max<std::size_t>(1, options.legacy_hash_threads));
  services_->legacy_hashes = std::make_shared<LegacyHashChecks>(std::move(legacy_pool), options.max_legacy_hash_checks);
  const time::Clock& clock = options.clock ? *options.clock : time::system_clock();
  services_->auth_failures =
      std::make_shared<AuthFailureLimiter>(ws_auth.auth_failures_per_minute, ws_auth.auth_failed_ids_per_minute, clock);
  services_->ws_auth = std::move(ws_auth);
  services_->timers = options.timers ? options.timers : &async::steady_timers();
  services_->unfinished = std::make_shared<MessageBudget>(options.max_unfinished_bytes);
  limiter_ = std::make_shared<ConnectionRateLimiter>(ws_connections_per_minute, clock);
  services_->rate = limiter_;
  services_->tls = options.tls;
  services_->trusted_proxies = options.trusted_proxies;
  services_->options = std::move(options);
}

OcppServer::SettingsApplier OcppServer::settings_applier() const {
  return [limiter = limiter_, services = services_](std::uint32_t ws_connections_per_minute,
                                                    const config::WsAuthConfig& ws_auth) {
    limiter->set_max_per_minute(ws_connections_per_minute);
    services->auth_failures->set_limits(ws_auth.auth_failures_per_minute, ws_auth.auth_failed_ids_per_minute);
    services->set_ws_auth(ws_auth);
  };
}

OcppServer& OcppServer::with_shutdown(async::ShutdownSignal signal) {
  services_->shutdown = std::move(signal);
  return *this;
}

void OcppServer::accept_charge_point_connection(LoopSocket socket, ConnectionLoop& loop,
                                                std::shared_ptr<void> tracker) {
  // The cap first: a refused connection costs one write and a close, and no address's rate.
  auto& open = *services_->open_connections;
  if (open.load(std::memory_order_relaxed) >= std::max<std::size_t>(services_->options.max_connections, 1)) {
    metrics::counter(kRefusedConnectionsMetric).Increment();
    refuse_over_cap(socket);
    return;
  }
  tracker = std::make_shared<OpenConnection>(std::move(tracker), services_->open_connections);
  // The per-address connection rate is judged once the upgrade's target is read (admission.cpp).
  auto executor = socket.get_executor();
  asio::co_spawn(executor, connection_task(std::move(socket), services_, std::move(tracker), loop), asio::detached);
}

bool OcppServerStop::force() {
  std::shared_ptr<ConnectionLoops> loops;
  {
    std::lock_guard lock(mutex_);
    forced_ = true;
    if (!ended_) loops = loops_;
  }
  if (!loops) return false;
  // Posted before the stop, so each loop closes its sockets before it stops.
  loops->close_sockets();
  loops->stop();
  return true;
}

void OcppServerStop::attach(std::shared_ptr<ConnectionLoops> loops) {
  bool forced = false;
  {
    std::lock_guard lock(mutex_);
    loops_ = loops;
    forced = forced_;
  }
  if (forced) loops->stop();
}

void OcppServerStop::detach() {
  // The stopped loops stay until this handle goes: work parked outside them (a sleep in a
  // timer source that is not theirs) can still hand a completion to one, which is then
  // queued, never run, instead of reaching a freed context.
  std::lock_guard lock(mutex_);
  ended_ = true;
}

asio::awaitable<void> OcppServer::run(tcp::acceptor listener) {
  // The accept loop and the heap trim race their work against the shutdown signal with
  // `||`, whose two sides run as coroutines of their own on the calling coroutine's
  // executor; the side that ends first cancels the other from the thread it ended on.
  // On the run's multi-threaded executor that cancellation could meet the other side
  // running on a second thread (Asio's cancellation slots are not thread-safe): the
  // cancellation is lost or lands in a freed handler. On a strand of their own both sides,
  // and every cancellation between them, take turns.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await asio::co_spawn(strand, serve(std::move(listener)), asio::use_awaitable);
}

asio::awaitable<void> OcppServer::serve(tcp::acceptor listener) {
  const std::string address = config_.address();
  std::string protocols;
  for (auto v : services_->negotiator->supported_versions()) {
    if (!protocols.empty()) protocols += ", ";
    protocols += display(v);
  }
  log::info(kServerLifecycleLogTarget, "🔌 OCPP Central System started on ws://" + address);
  log::info(kServerLifecycleLogTarget, "   Supported protocols: " + protocols);
  log::info(kServerLifecycleLogTarget,
            "   Charge points should connect to: ws://" + address + "/ocpp/{charge_point_id}");

  // Every connection task holds a copy of the token; the receiver closes when the last
  // one is released.
  auto [tracker_tx, tracker_rx] = async::make_oneshot<bool>();
  std::shared_ptr<void> tracker = std::make_shared<TrackerToken>(TrackerToken{std::move(tracker_tx)});
  auto& timers = *services_->timers;
  // The connections' own threads, stopped once every connection has ended.
  const time::Clock& clock = services_->options.clock ? *services_->options.clock : time::system_clock();
  // Shared with the stop handle, which can end them when the caller's deadline passes.
  // Their descriptors are opened here; without them the run serves nothing, and says so.
  std::shared_ptr<ConnectionLoops> loops_owner;
  try {
    loops_owner = std::make_shared<ConnectionLoops>(net::connection_loop_count(services_->options.connection_threads),
                                                    timers, clock, services_->options.ping_interval);
  } catch (const std::exception& e) {
    log::error(kServerLogTarget, std::string(kLoopsFailedPrefix) + e.what());
    co_return;
  }
  ConnectionLoops& loops = *loops_owner;
  stop_->attach(loops_owner);
  // What a burst of connections freed goes back to the system while the server runs.
  if (services_->shutdown) {
    const auto executor = co_await asio::this_coro::executor;
    auto trimming = trim_heap_until(timers, services_->options.heap_trim_period, services_->shutdown->subscribe());
    asio::co_spawn(executor, std::move(trimming), asio::detached);
  }

  co_await accept_until_shutdown(listener, loops, tracker);
  co_await stop_connections(listener, loops, std::move(tracker), std::move(tracker_rx));
  loops.stop();
  stop_->detach();
  log::info(kServerLifecycleLogTarget, kShutdownCompleteText);
}

asio::awaitable<void> OcppServer::accept_until_shutdown(tcp::acceptor& listener, ConnectionLoops& loops,
                                                        const std::shared_ptr<void>& tracker) {
  auto& timers = *services_->timers;
  auto backoff = kAcceptBackoffStart;
  for (;;) {
    // A listener that never fires when the run has no shutdown signal.
    auto never = async::shutdown_channel();
    auto listener_wait = services_->shutdown ? services_->shutdown->subscribe()
                                             : async::ShutdownSignal(never.sender, never.flag).subscribe();
    ConnectionLoop& loop = loops.next();
    auto got = co_await (std::move(listener_wait).wait() || listener.async_accept(loop.executor(), kTuple));
    if (got.index() == 0) break;
    auto [ec, socket] = std::move(std::get<1>(got));
    if (ec) {
      log::error(kServerLogTarget, "Failed to accept connection: " + ec.message());
      auto pause = services_->shutdown ? services_->shutdown->subscribe()
                                       : async::ShutdownSignal(never.sender, never.flag).subscribe();
      auto slept = co_await (std::move(pause).wait() || timers.sleep_for(backoff));
      if (slept.index() == 0) break;
      backoff = std::min(backoff * 2, kAcceptBackoffMax);
      continue;
    }
    backoff = kAcceptBackoffStart;
    accept_charge_point_connection(std::move(socket), loop, tracker);
  }
}

asio::awaitable<void> OcppServer::stop_connections(tcp::acceptor& listener, ConnectionLoops& loops,
                                                   std::shared_ptr<void> tracker,
                                                   async::OneshotReceiver<bool> tracker_rx) {
  auto& timers = *services_->timers;
  log::info(kServerLifecycleLogTarget, kShutdownSignalText);
  // The port is given back at once, so a restart can bind it while this run's
  // connections are still closing.
  boost::system::error_code ignored;
  listener.close(ignored);
  const auto ids = services_->registry->connected_ids();
  if (!ids.empty()) {
    log::info(kServerLifecycleLogTarget,
              "📢 Notifying " + std::to_string(ids.size()) + " connected charge points about shutdown...");
    for (const auto& id : ids) log::info(kServerLifecycleLogTarget, "  → Closing connection to " + id);
  }
  // No station message is read from here on, and every message already in hand is
  // answered before its connection's Close: a message is either answered or not handled
  // at all, so a station that sends again what got no answer stores nothing twice.
  {
    auto [applied_tx, applied_rx] = async::make_oneshot<bool>();
    auto [answered_tx, answered_rx] = async::make_oneshot<bool>();
    auto applied = std::make_shared<TrackerToken>(TrackerToken{std::move(applied_tx)});
    auto answered = std::make_shared<TrackerToken>(TrackerToken{std::move(answered_tx)});
    loops.stop_reading(std::move(applied), std::move(answered));
    // Each loop tells its connections on its own thread; a loop that cannot run it any more
    // (stopped by force) lets go of both when it goes.
    auto told = co_await (applied_rx.recv() || timers.sleep_for(services_->options.answer_grace));
    if (told.index() == 0) log::info(kServerLifecycleLogTarget, kReadingStoppedText);
    auto done = co_await (answered_rx.recv() || timers.sleep_for(services_->options.answer_grace));
    if (done.index() == 1) log::warn(kServerLifecycleLogTarget, kAnswersLateText);
  }
  // Every session's writer sends Close 1001 now, after the answers queued before it; what
  // is still connected after the grace (for example registered meanwhile) is removed by
  // force.
  for (const auto& id : ids) {
    if (auto connection = services_->registry->connection_id(id)) {
      services_->registry->unregister(id, *connection, CloseFrame{1001, std::string(kShutdownText)});
    }
  }
  co_await timers.sleep_for(services_->options.shutdown_grace);
  for (const auto& id : ids) services_->registry->force_unregister(id);
  // Every connection has had its Close queued (one whose upgrade completes after the
  // signal closes itself with 1001); one close grace on, whatever is still open has its
  // socket closed, which ends every operation pending on it: a peer that reads nothing of
  // a write in progress, one that never answers the Close, one still half-way through its
  // upgrade request (whose own time-out is longer). Then wait for every task.
  tracker.reset();
  auto ended = co_await (tracker_rx.recv() || timers.sleep_for(services_->options.close_grace));
  if (ended.index() == 1) {
    log::warn(kServerLifecycleLogTarget, kStopDeadlineText);
    loops.close_sockets();
    auto again = co_await (tracker_rx.recv() || timers.sleep_for(services_->options.close_grace));
    // Still not ended: the loops say what is left on them (nothing more is closed).
    if (again.index() == 1) {
      loops.close_sockets();
      (void)co_await tracker_rx.recv();
    }
  }
}

}  // namespace radu::ws
