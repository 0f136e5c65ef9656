#pragma once
// The OCPP WebSocket server: accepts charge point connections on an already bound
// listener, limits connections per address, and runs each admitted connection (handshake,
// authentication, registration, reader and writer) until it ends or the run shuts down.
//
//   OcppServer server(config, negotiator, registry, sender, bus, repos, 600, ws_auth, opts);
//   server.with_shutdown(signal);
//   co_await server.run(std::move(listener));  // returns after shutdown, all connections gone
//
// Connections run on the server's connection loops (one io_context per thread, see
// connection_loops.hpp): a connection stays on the loop that accepted it, so it needs no
// strand. Its writer is the only code that writes to the socket, and every outbound text
// reaches it through the session registry; one ping schedule per loop keeps them alive. At shutdown
// the listener is closed at once and the connections read no more station messages; once
// the messages already being handled are answered (at most `answer_grace`), every session
// is removed and closed with 1001 (a session that registers after the signal reads
// nothing and closes itself the same way), the sockets still open `shutdown_grace` +
// `close_grace` after that are closed, whatever stage their connection is in, and `run`
// returns only once every connection task has ended.
//
// When the caller's own deadline passes first, `stop_handle()->force()` ends what is left:
// every socket closed, the connection loops stopped and their threads joined, so nothing
// of the run's connections runs any more (for example while the process ends).
//
// Thread safety: `run` is called once; the server's shared services guard their own
// state. Ownership: the server holds shared references to the services; the clock and
// timer source in the options must outlive it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/session/registry.hpp"
#include "application/events/event_bus.hpp"
#include "config/security_settings.hpp"
#include "config/server_settings.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "interfaces/net/tls.hpp"
#include "interfaces/ws/auth_guard.hpp"
#include "interfaces/ws/connection_loops.hpp"
#include "interfaces/ws/message_budget.hpp"
#include "interfaces/ws/negotiator.hpp"
#include "shared/async/blocking_pool.hpp"
#include "shared/async/oneshot.hpp"
#include "shared/async/sharded_map.hpp"
#include "shared/async/shutdown.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"
#include "shared/utils/address_range.hpp"

namespace radu::ws {

inline constexpr std::string_view kServerLogTarget = "kovalta_radu::interfaces::ws::ocpp_server";
// The server's own life-cycle lines (banner, shutdown signal, completion) under a target of
// their own below the server's, so that a log filter can keep them and drop the
// per-connection lines.
inline constexpr std::string_view kServerLifecycleLogTarget = "kovalta_radu::interfaces::ws::ocpp_server::lifecycle";
inline constexpr std::string_view kShutdownSignalText = "🛑 WebSocket server received shutdown signal";
inline constexpr std::string_view kShutdownCompleteText = "✅ WebSocket server shutdown complete";
inline constexpr std::string_view kStopDeadlineText =
    "⏳ Closing the sockets of connections still open at the shutdown deadline";
inline constexpr std::string_view kReadingStoppedText =
    "⏸ Station messages are no longer read; answering those being handled";
inline constexpr std::string_view kAnswersLateText =
    "⏳ Station messages still being handled at the end of the answer grace; closing without their answers";
inline constexpr std::string_view kMessagesMetric = "ws_messages_total";
inline constexpr std::string_view kDeadConnectionsMetric = "ws_connections_dead";
// Its `reason`s: no pong in time, or a station that read nothing while its answers piled up.
inline constexpr std::string_view kDeadPongReason = "pong_timeout";
inline constexpr std::string_view kDeadBacklogReason = "outbound_backlog";
// Connections refused at the upgrade because their charge point id used up its failed
// authentications from their address (ws_auth.auth_failures_per_minute).
inline constexpr std::string_view kAuthLimitedMetric = "ws_auth_failures_limited_total";
inline constexpr std::string_view kPongTimeoutReason = "No Pong received within ping interval";
// Connections refused at once, unread, because `OcppServerOptions::max_connections` were
// open (a counter).
inline constexpr std::string_view kRefusedConnectionsMetric = "ws_connections_refused_total";
// The whole answer to a connection over the cap.
inline constexpr std::string_view kConnectionCapAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Connection: close\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 33\r\n"
    "\r\n"
    "Too many open station connections";
// Connections closed with 1009 for what their unfinished message held (a counter, by
// `reason`: kBudgetServerReason or kBudgetBeforeBootReason).
inline constexpr std::string_view kMessageBudgetMetric = "ws_message_budget_closed_total";
inline constexpr std::string_view kBudgetServerReason = "server_budget";
inline constexpr std::string_view kBudgetBeforeBootReason = "before_boot";
inline constexpr std::string_view kServerBudgetCloseText = "Unfinished messages over the server's budget";
inline constexpr std::string_view kBeforeBootCloseText = "Unfinished message too large before BootNotification";

struct OcppServerOptions {
  std::chrono::steady_clock::duration ping_interval = std::chrono::seconds(30);
  std::chrono::steady_clock::duration handshake_timeout = std::chrono::seconds(10);
  std::chrono::steady_clock::duration shutdown_grace = std::chrono::milliseconds(500);
  // At the stop: how long the messages already being handled have to be answered before
  // the connections are closed.
  std::chrono::steady_clock::duration answer_grace = std::chrono::seconds(2);
  // How long a peer has to answer a Close frame before the TCP stream is shut down.
  std::chrono::steady_clock::duration close_grace = std::chrono::seconds(2);
  std::size_t max_message_bytes = 4 * 1024 * 1024;
  // Bytes the unfinished messages of all connections may hold together; past it the
  // connection holding the most is closed with 1009.
  std::size_t max_unfinished_bytes = 64 * 1024 * 1024;
  // Bytes the unfinished message of a connection may hold before the connection's first
  // accepted BootNotification; past it the connection is closed with 1009.
  std::size_t max_unfinished_bytes_before_boot = 64 * 1024;
  // Connections open at once (from the accept to the end, upgrades in progress included);
  // one more is answered kConnectionCapAnswer at once, unread, and counted in
  // kRefusedConnectionsMetric. At least 1 is used.
  std::size_t max_connections = std::numeric_limits<std::size_t>::max();
  // Bytes of outbound texts a connection may have waiting; beyond it the peer is taken
  // as not reading and the connection is closed.
  std::size_t max_outbound_backlog_bytes = 4 * 1024 * 1024;
  // Rate-limit instants and the ping schedule's slots; null: the system clock.
  const time::Clock* clock = nullptr;
  // Pings, graces, back-off and the heap trim; null: real time.
  async::TimerSource* timers = nullptr;
  // Where bcrypt checks of hashes stored in the old form run; null: a pool of the
  // server's own with `legacy_hash_threads` threads. Never the pool of the REST logins.
  std::shared_ptr<async::BlockingPool> blocking;
  std::size_t legacy_hash_threads = 2;
  // bcrypt checks waiting or running at once; past it a station is told to retry later.
  std::size_t max_legacy_hash_checks = 32;
  // Threads (connection loops) that run the connections; 0: one per core.
  std::size_t connection_threads = 0;
  // How often the heap's free pages are given back to the system (while the server runs).
  std::chrono::nanoseconds heap_trim_period = std::chrono::seconds(10);
  // The TLS contexts of station handshakes; null: the listener speaks in the clear.
  std::shared_ptr<net::TlsContexts> tls;
  // Peers whose PROXY header and X-Forwarded-For name the client (server.trusted_proxies).
  utils::AddressRanges trusted_proxies;
};

// Per-address upgrade history: at most `max_per_minute` admitted connections from one IP
// address within any 60 seconds, judged once the upgrade's target is read. A charge point
// id known at that address (it authenticated from there, AuthFailureLimiter) has a budget
// of the same size of its own and does not count in the address's, so others'
// connections from the address never refuse it. Thread-safe; one shard lock per check.
class ConnectionRateLimiter {
 public:
  ConnectionRateLimiter(std::uint32_t max_per_minute, const time::Clock& clock)
      : max_per_minute_(max_per_minute), clock_(clock) {}
  // Records and admits the connection, or refuses it (not recorded); `known_id`: the id of
  // a known pair, counted in that pair's budget.
  bool admit(const std::string& ip, const std::optional<std::string>& known_id = std::nullopt);
  [[nodiscard]] std::size_t tracked_addresses() const { return recent_.size(); }
  // A settings reload: the next admissions count against `max_per_minute`.
  void set_max_per_minute(std::uint32_t max_per_minute) noexcept { max_per_minute_.store(max_per_minute); }

 private:
  std::atomic<std::uint32_t> max_per_minute_;
  const time::Clock& clock_;
  async::ShardedMap<std::string, std::vector<std::chrono::nanoseconds>> recent_;
  std::atomic<std::uint64_t> calls_{0};
};

// What every connection task of one server run shares.
struct ConnectionServices {
  std::shared_ptr<application::charging::session::SessionRegistry> registry;
  std::shared_ptr<ProtocolNegotiator> negotiator;
  std::shared_ptr<application::charging::commands::CommandSender> command_sender;
  std::shared_ptr<application::events::EventBus> event_bus;
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<LegacyHashChecks> legacy_hashes;
  std::shared_ptr<AuthFailureLimiter> auth_failures;
  std::shared_ptr<ConnectionRateLimiter> rate;
  // The station authentication settings as the last reload left them; an admission reads
  // them once (`ws_auth_now`), so one connection is checked by one set of settings.
  [[nodiscard]] config::WsAuthConfig ws_auth_now() const {
    std::lock_guard lock(ws_auth_mutex);
    return ws_auth;
  }
  void set_ws_auth(config::WsAuthConfig next) {
    std::lock_guard lock(ws_auth_mutex);
    ws_auth = std::move(next);
  }
  config::WsAuthConfig ws_auth;  // read through ws_auth_now once connections run
  mutable std::mutex ws_auth_mutex;
  // From the options: null in the clear.
  std::shared_ptr<net::TlsContexts> tls;
  utils::AddressRanges trusted_proxies;
  std::optional<async::ShutdownSignal> shutdown;
  OcppServerOptions options;
  async::TimerSource* timers = nullptr;
  // What the unfinished messages of all connections hold.
  std::shared_ptr<MessageBudget> unfinished;
  // Connections open now, from the accept to their end.
  std::shared_ptr<std::atomic<std::size_t>> open_connections = std::make_shared<std::atomic<std::size_t>>(0);
};

// The forced end of one server run's connections, for the caller whose wait for `run`
// has passed its deadline.
//
// Thread safety: `force` may be called from any thread but a connection loop's, and more
// than once. Ownership: shared by the server's run and its caller; it keeps the run's
// connection loops, so a run's stopped loops (forced or not, with the work that can no
// longer run on them) stay in memory until both have let go, and a late completion
// posted to one of them is queued, never run.
class OcppServerStop {
 public:
  // Closes every socket of every connection loop, stops the loops and joins their
  // threads; false when the run had no loops (not started, or already ended).
  bool force();

 private:
  friend class OcppServer;
  // The run's loops, from its start (a loop started after `force` is stopped at once);
  // after its end they are kept, stopped, until the handle goes.
  void attach(std::shared_ptr<ConnectionLoops> loops);
  void detach();

  std::mutex mutex_;
  std::shared_ptr<ConnectionLoops> loops_;
  bool forced_ = false;
  bool ended_ = false;
};

class OcppServer {
 public:
  OcppServer(config::OcppServerConfig config, std::shared_ptr<ProtocolNegotiator> negotiator,
             std::shared_ptr<application::charging::session::SessionRegistry> registry,
             std::shared_ptr<application::charging::commands::CommandSender> command_sender,
             std::shared_ptr<application::events::EventBus> event_bus,
             std::shared_ptr<db::RepositoryProvider> repositories, std::uint32_t ws_connections_per_minute,
             config::WsAuthConfig ws_auth, OcppServerOptions options = {});

  OcppServer& with_shutdown(async::ShutdownSignal signal);

  // Serves `listener` until the shutdown signal; then closes the listener, removes every
  // session and waits for every connection task.
  boost::asio::awaitable<void> run(boost::asio::ip::tcp::acceptor listener);

  // A settings reload, applied to the connections admitted from now on (those connected
  // stay): `ws_auth` (mode, unknown charge points, failure limits) and the connection rate
  // per address. The function outlives a move of the server into its task.
  using SettingsApplier = std::function<void(std::uint32_t ws_connections_per_minute, const config::WsAuthConfig&)>;
  [[nodiscard]] SettingsApplier settings_applier() const;

  // The forced stop of this server's run (see above); valid before and after `run`.
  [[nodiscard]] std::shared_ptr<OcppServerStop> stop_handle() const { return stop_; }

 private:
  // `run` on a strand of its own.
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor listener);
  // Accepts onto the loops in turn until the shutdown signal; each connection holds a copy
  // of `tracker`.
  boost::asio::awaitable<void> accept_until_shutdown(boost::asio::ip::tcp::acceptor& listener, ConnectionLoops& loops,
                                                     const std::shared_ptr<void>& tracker);
  // The orderly stop: the listener closed, reading stopped and every message in hand
  // answered, Close 1001 queued, then the sockets still open closed; returns once
  // `tracker_rx` tells that the last connection (and `tracker`) has let go.
  boost::asio::awaitable<void> stop_connections(boost::asio::ip::tcp::acceptor& listener, ConnectionLoops& loops,
                                                std::shared_ptr<void> tracker, async::OneshotReceiver<bool> tracker_rx);
  void accept_charge_point_connection(LoopSocket socket, ConnectionLoop& loop, std::shared_ptr<void> tracker);

  config::OcppServerConfig config_;
  std::shared_ptr<ConnectionServices> services_;
  std::shared_ptr<ConnectionRateLimiter> limiter_;
  std::shared_ptr<OcppServerStop> stop_ = std::make_shared<OcppServerStop>();
};

}  // namespace radu::ws
