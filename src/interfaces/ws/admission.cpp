// Accepting a charge point connection: the per-address limit, the upgrade and the
// handshakes, the authentication and the registration.
#include "interfaces/ws/admission.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "interfaces/ws/auth.hpp"
#include "interfaces/ws/connection.hpp"
#include "interfaces/ws/handshake.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/time/format.hpp"

namespace radu::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using application::charging::session::CloseFrame;
// The upgrade request is read through a Beast TCP stream (for its time-out), whose socket
// then moves into the WebSocket over the bare socket.
using UpgradeStream = beast::basic_stream<tcp, LoopExecutor>;

namespace {

constexpr std::chrono::seconds kRateWindow{60};
constexpr std::uint64_t kLimiterSweepEvery = 1024;
constexpr std::size_t kUpgradeHeaderLimit = 16 * 1024;
constexpr std::string_view kEvictedReason = "Evicted by new connection";

// "2024-05-01 10:00:00.5 UTC": the date, the time with a fraction only when needed, "UTC".
std::string log_time(time::UtcDateTime t) {
  std::string text = time::format_rfc3339(t, time::SecondsFormat::AutoSi, time::Offset::Z);
  if (auto pos = text.find('T'); pos != std::string::npos) text[pos] = ' ';
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  return text + " UTC";
}

struct ConnectionError {
  std::string text;
  // Refused on purpose and already logged: no error line.
  bool refused = false;
};

constexpr std::string_view kAuthLimitedIdBody =
    "Too many failed authentications of this charge point from this address, retry later";
constexpr std::string_view kAuthLimitedBody =
    "Too many failed authentications of different charge points from this address, retry later";

struct Upgraded {
  std::shared_ptr<WsStream> ws;
  HandshakeInfo info;
};

// A refusal answered before any WebSocket exists: a plain-text HTTP answer, then the
// sending side shut so the peer reads it to its end.
asio::awaitable<void> refuse_upgrade(UpgradeStream& stream, unsigned version, beast::http::status status,
                                     std::string_view body, std::string_view retry_after = {}) {
  beast::http::response<beast::http::string_body> refusal{status, version};
  refusal.set(beast::http::field::content_type, "text/plain; charset=utf-8");
  if (!retry_after.empty()) refusal.set(beast::http::field::retry_after, retry_after);
  refusal.keep_alive(false);
  refusal.body() = std::string(body);
  refusal.prepare_payload();
  auto [write_ec, written] = co_await beast::http::async_write(stream, refusal, kTuple);
  (void)write_ec;
  (void)written;
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// The upgrade request, read before accepting so the path and headers are at hand, and
// the WebSocket handshake. A coroutine of its own, so that the request, its parser and
// buffer are gone once the connection is open.
asio::awaitable<std::expected<Upgraded, ConnectionError>> upgrade_connection(LoopSocket socket,
                                                                             const ConnectionServices& svc,
                                                                             const tcp::endpoint& peer,
                                                                             const std::string& peer_text,
                                                                             LoopSockets::Hook& hook) {
  const ConnectionServices* services = &svc;
  UpgradeStream stream(std::move(socket));
  hook.watch(&stream.socket());
  hook.stage("upgrade request");
  stream.expires_after(services->options.handshake_timeout);
  beast::flat_buffer buffer;
  beast::http::request_parser<beast::http::empty_body> parser;
  parser.header_limit(kUpgradeHeaderLimit);
  auto [read_ec, read_n] = co_await beast::http::async_read(stream, buffer, parser, kTuple);
  (void)read_n;
  if (read_ec) co_return std::unexpected(ConnectionError{read_ec.message()});
  auto request = parser.release();

  HandshakeInfo info;
  const bool upgrade = websocket::is_upgrade(request);
  if (upgrade) {
    UpgradeRequest upgrade_request{std::string(request.target()), std::nullopt, std::nullopt};
    if (auto it = request.find(beast::http::field::sec_websocket_protocol); it != request.end()) {
      upgrade_request.subprotocol_header = std::string(it->value());
    }
    if (auto it = request.find(beast::http::field::authorization); it != request.end()) {
      upgrade_request.authorization_header = std::string(it->value());
    }
    info = negotiate_handshake(upgrade_request, peer_text, peer.port(), services->negotiator->supported_versions());
    if (!is_usable_charge_point_id(info.charge_point_id)) {
      // Refused before any WebSocket exists: the answer is a plain 400.
      co_await refuse_upgrade(stream, request.version(), beast::http::status::bad_request, kUnusableIdText);
      co_return std::unexpected(ConnectionError{std::string(kUnusableIdText)});
    }
    // An id that used up its failed authentications from this address, or an address that
    // failed too many ids, is refused before anything is looked up or hashed.
    if (basic_mode(services->ws_auth_now())) {
      const std::string ip = peer.address().to_string();
      const auto refusal = services->auth_failures->blocked(ip, info.charge_point_id);
      if (refusal != AuthRefusal::none) {
        const bool one_id = refusal == AuthRefusal::charge_point;
        if (one_id) {
          log::warn(kServerLogTarget, "🛡️ WS authentication failure limit exceeded for IP " + ip +
                                          " and charge point " + info.charge_point_id + ", refusing connection");
          metrics::counter(kAuthLimitedMetric, {}).Increment();
        } else {
          log::warn(kServerLogTarget, "🛡️ WS authentication failed for too many charge point ids from IP " + ip +
                                          ", refusing connection");
          metrics::counter(kAuthFailedIdsLimitedMetric, {}).Increment();
        }
        const std::string_view body = one_id ? kAuthLimitedIdBody : kAuthLimitedBody;
        co_await refuse_upgrade(stream, request.version(), beast::http::status::too_many_requests, body, "60");
        co_return std::unexpected(ConnectionError{std::string(body), true});
      }
    }
  }

  stream.expires_never();
  auto ws = std::make_shared<WsStream>(stream.release_socket());
  hook.watch(&ws->next_layer());
  hook.stage("WebSocket handshake");
  ws->read_message_max(services->options.max_message_bytes);
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = services->options.handshake_timeout;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws->set_option(timeouts);
  ws->set_option(websocket::stream_base::decorator([subprotocol = info.subprotocol](websocket::response_type& res) {
    if (subprotocol) res.set(beast::http::field::sec_websocket_protocol, *subprotocol);
  }));
  auto [accept_ec] = co_await ws->async_accept(request, kTuple);
  if (accept_ec) co_return std::unexpected(ConnectionError{accept_ec.message()});
  // The decorator is only needed for the handshake.
  ws->set_option(websocket::stream_base::decorator([](websocket::response_type&) {}));
  co_return Upgraded{std::move(ws), std::move(info)};
}

// The acceptance up to the session's registration: nothing (the connection was refused and
// closed), the admitted connection, or the error that ended it.
asio::awaitable<std::expected<std::optional<Admitted>, ConnectionError>> open_connection(
    LoopSocket socket, std::shared_ptr<ConnectionServices> services, LoopSockets::Hook& hook) {
  const tcp::endpoint peer = socket.remote_endpoint();
  const std::string peer_text = endpoint_text(peer);
  log::info(kServerLogTarget, "New connection from: " + peer_text);
  auto upgraded = co_await upgrade_connection(std::move(socket), *services, peer, peer_text, hook);
  // The upgrade's streams are gone unless it succeeded; nothing ran in between that could
  // have closed through the hook.
  hook.watch(upgraded ? &upgraded->ws->next_layer() : nullptr);
  hook.stage("authentication and registration");
  if (!upgraded) {
    if (upgraded.error().refused) co_return std::optional<Admitted>{};
    co_return std::unexpected(std::move(upgraded).error());
  }
  std::shared_ptr<WsStream> ws = std::move(upgraded->ws);
  const HandshakeInfo info = std::move(upgraded->info);

  // The connection's defaults, its log span and its announcement.
  const OcppVersion version = info.ocpp_version.value_or(OcppVersion::V16);
  const std::string id = info.charge_point_id;
  const std::string version_text = display(version);
  log::Logger log(kServerLogTarget,
                  log::Span("ws_connection",
                            {{"charge_point_id", id}, {"ocpp_version", version_text}, {"remote_addr", peer_text}}));
  log.info("Connected from " + peer_text + " via " + version_text);

  // Authentication.
  const config::WsAuthConfig ws_auth = services->ws_auth_now();
  auto failure = co_await authenticate_charge_point(id, info.authorization_header, ws_auth, *services->repositories,
                                                    *services->legacy_hashes);
  if (failure) {
    log.warn("[" + id + "] Authentication failed from " + peer_text + ": " + failure->log_text);
    if (failure->refused_credentials && basic_mode(ws_auth)) {
      services->auth_failures->record_failure(peer.address().to_string(), id);
    }
    const auto code =
        failure->retry_later ? websocket::close_code::try_again_later : websocket::close_code::policy_error;
    co_await close_connection(ws, static_cast<std::uint16_t>(code), failure->reason, services);
    co_return std::optional<Admitted>{};
  }

  if (basic_mode(ws_auth)) services->auth_failures->record_success(peer.address().to_string(), id);

  // The stop's deadline closed the socket meanwhile: nothing is registered (nor a live
  // session of the same id evicted).
  if (!ws->next_layer().is_open()) co_return std::optional<Admitted>{};

  // The version's handler.
  auto handler = services->negotiator->create_handler(version, id);
  if (!handler) {
    co_return std::unexpected(
        ConnectionError{"No adapter registered for " + version_text + " — cannot handle connection"});
  }

  // Registration in the session registry.
  auto [queue_tx, queue_rx] =
      application::charging::session::make_outbound_queue(services->options.max_outbound_backlog_bytes);
  // Set before the session is registered, so that no send can overflow unobserved.
  auto state = std::make_shared<ConnectionState>();
  state->id = id;
  // A peer that lets its outbound backlog overflow does not read: a Close frame would
  // never reach it, so the TCP stream is shut down, which ends the writer and the reader.
  queue_rx.on_overflow([weak = std::weak_ptr<WsStream>(ws), state, log,
                        limit = services->options.max_outbound_backlog_bytes](std::size_t bytes) {
    state->backlog_exceeded.store(true);
    log.warn("[" + state->id + "] Outbound backlog of " + std::to_string(bytes) + " bytes exceeds the limit of " +
             std::to_string(limit) + " bytes — closing connection");
    metrics::counter(kDeadConnectionsMetric, {{"reason", std::string(kDeadBacklogReason)}}).Increment();
    if (auto ws = weak.lock()) {
      asio::post(ws->get_executor(), [ws] { shutdown_socket(*ws); });
    }
  });
  const auto outcome = services->registry->register_session(id, std::move(queue_tx), version);
  std::uint64_t connection_id = 0;
  if (const auto* debounced = std::get_if<application::charging::session::Debounced>(&outcome)) {
    const std::string seconds = std::to_string(debounced->retry_after_seconds);
    log.warn("[" + id + "] Reconnection rejected — debounce active, retry in " + seconds + "s");
    co_await close_connection(ws, static_cast<std::uint16_t>(websocket::close_code::try_again_later),
                              "Reconnecting too fast, retry in " + seconds + "s", services);
    co_return std::optional<Admitted>{};
  }
  if (const auto* replaced = std::get_if<application::charging::session::Replaced>(&outcome)) {
    connection_id = replaced->connection_id;
    log.warn("[" + id + "] Evicted previous session (was " + display(replaced->old_version) + " since " +
             log_time(replaced->old_connected_at) + ", last active " + log_time(replaced->old_last_activity) + ")");
    services->command_sender->remove_pending(id, replaced->old_connection_id);
    services->event_bus->publish(
        domain::events::ChargePointDisconnected{id, time::system_clock().now(), std::string(kEvictedReason)});
  } else {
    connection_id = std::get<application::charging::session::Registered>(outcome).connection_id;
  }
  services->event_bus->publish(domain::events::ChargePointConnected{id, std::string(domain::short_name(version)),
                                                                    time::system_clock().now(), peer_text});

  state->connection_id = connection_id;
  // A session registered after the shutdown signal was missed by the server's own round
  // of closes: it closes itself with 1001 (its writer sends the Close once it starts).
  // The registry is locked by both sides, so a session is seen by that round or sees
  // the flag, never neither.
  if (services->shutdown && services->shutdown->is_triggered()) {
    services->registry->unregister(id, connection_id, CloseFrame{1001, std::string(kShutdownText)});
  }
  co_return std::optional<Admitted>{
      Admitted{std::move(ws), std::move(handler), std::move(state), std::move(queue_rx), std::move(log)}};
}

}  // namespace

// Built by appending: in an optimised build GCC 12 warns about the inlined copies of the
// concatenation form ("[" + text + "]:" + port; -Wrestrict, -Wstringop-overflow), false
// positives both.
std::string endpoint_text(const tcp::endpoint& ep) {
  const auto address = ep.address();
  std::string text;
  if (address.is_v6()) text += '[';
  text += address.to_string();
  if (address.is_v6()) text += ']';
  text += ':';
  text += std::to_string(ep.port());
  return text;
}

asio::awaitable<void> connection_task(LoopSocket socket, std::shared_ptr<ConnectionServices> services,
                                      std::shared_ptr<void> tracker, ConnectionLoop& loop) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  const std::string peer_text = ec ? std::string("unknown") : endpoint_text(peer);
  if (ec) co_return;  // the peer is already gone
  // Until the connection is handed to its reader and writer, the stop reaches its socket
  // through this hook (the connection then enrols its own).
  LoopSockets::Hook hook;
  hook.enrol(loop.sockets(), &socket);
  std::optional<ConnectionError> failed;
  try {
    auto opened = co_await open_connection(std::move(socket), services, hook);
    if (!opened) {
      failed = std::move(opened).error();
    } else if (*opened) {
      hook.leave();
      serve_connection(std::move(**opened), std::move(services), peer_text, std::move(tracker), loop);
    }
  } catch (const std::exception& e) {
    failed = ConnectionError{e.what()};
  }
  if (failed) log::error(kServerLogTarget, "Connection error from " + peer_text + ": " + failed->text);
}

bool ConnectionRateLimiter::admit(const std::string& ip) {
  const auto now = clock_.monotonic();
  const bool admitted = recent_.upsert(ip, [&](std::optional<std::vector<std::chrono::nanoseconds>>& slot) {
    auto& list = slot ? *slot : slot.emplace();
    std::erase_if(list, [&](std::chrono::nanoseconds at) { return now - at >= kRateWindow; });
    const bool ok = list.size() < max_per_minute_;
    if (ok) list.push_back(now);
    if (list.empty()) slot.reset();  // nothing left to remember for this address
    return ok;
  });
  if (calls_.fetch_add(1) % kLimiterSweepEvery == kLimiterSweepEvery - 1) {
    recent_.remove_all_if([now](const std::string&, const std::vector<std::chrono::nanoseconds>& list) {
      return list.empty() || now - list.back() >= kRateWindow;
    });
  }
  return admitted;
}

}  // namespace radu::ws
