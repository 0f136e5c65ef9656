// Accepting a charge point connection: the per-address limit, the upgrade and the
// handshakes, the authentication and the registration.
#include "interfaces/ws/admission.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "interfaces/net/client_address.hpp"
#include "interfaces/net/stream.hpp"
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
constexpr std::string_view kRateLimitedBody = "Too many connections from this address, retry later";
constexpr std::string_view kBasicChallenge = "Basic realm=\"OCPP\", charset=\"UTF-8\"";

struct Upgraded {
  std::shared_ptr<WsStream> ws;
  HandshakeInfo info;
};

// The TCP socket under either stream of the upgrade.
LoopSocket& tcp_of(UpgradeStream& stream) { return stream.socket(); }
LoopSocket& tcp_of(net::Stream& stream) { return stream.next_layer(); }

// The stream the WebSocket runs over, from the one that read its upgrade request.
net::Stream final_stream(UpgradeStream& stream) {
  stream.expires_never();
  return net::Stream(stream.release_socket());
}
net::Stream final_stream(net::Stream& stream) { return std::move(stream); }

// The TLS session under either stream (none in the clear).
ssl_st* native_tls(UpgradeStream&) { return nullptr; }
ssl_st* native_tls(net::Stream& stream) { return stream.native_tls(); }

// A refusal answered before any WebSocket exists: a plain-text HTTP answer, then the
// sending side shut so the peer reads it to its end.
template <class Stream>
asio::awaitable<void> refuse_upgrade(Stream& stream, unsigned version, beast::http::status status,
                                     std::string_view body, std::string_view retry_after = {},
                                     std::string_view authenticate = {}) {
  beast::http::response<beast::http::string_body> refusal{status, version};
  refusal.set(beast::http::field::content_type, "text/plain; charset=utf-8");
  if (!retry_after.empty()) refusal.set(beast::http::field::retry_after, retry_after);
  if (!authenticate.empty()) refusal.set(beast::http::field::www_authenticate, authenticate);
  refusal.keep_alive(false);
  refusal.body() = std::string(body);
  refusal.prepare_payload();
  auto [write_ec, written] = co_await beast::http::async_write(stream, refusal, kTuple);
  (void)write_ec;
  (void)written;
  boost::system::error_code ignored;
  tcp_of(stream).shutdown(tcp::socket::shutdown_send, ignored);
}

// Closes the socket when the upgrade takes longer than its time-out (over TLS, whose
// handshake and request read have no time-out of their own); gone with the upgrade.
class UpgradeDeadline {
 public:
  UpgradeDeadline(LoopSocket& socket, std::chrono::steady_clock::duration after) : timer_(socket.get_executor()) {
    timer_.expires_after(after);
    timer_.async_wait([&socket, live = live_](boost::system::error_code ec) {
      if (ec || !*live) return;
      boost::system::error_code ignored;
      socket.close(ignored);
    });
  }
  UpgradeDeadline(const UpgradeDeadline&) = delete;
  UpgradeDeadline& operator=(const UpgradeDeadline&) = delete;
  ~UpgradeDeadline() {
    *live_ = false;
    timer_.cancel();
  }

 private:
  std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
  asio::steady_timer timer_;
};

// Whether the mode counts failed authentications per (address, id): Basic and
// certificates.
bool guarded_mode(const config::WsAuthConfig& ws_auth) { return basic_mode(ws_auth) || certificate_mode(ws_auth); }

// The upgrade request, read before accepting so the path and headers are at hand, the
// checks that may refuse it with an HTTP answer (the id, the connection rate, the
// failure limits, the authentication), and the WebSocket handshake. A coroutine of its
// own, so that the request, its parser and buffer are gone once the connection is open.
// `client` is the client's address as the connection tells it; an X-Forwarded-For header
// from a trusted proxy changes it.
template <class Stream>
asio::awaitable<std::expected<Upgraded, ConnectionError>> upgrade_over(Stream& stream, const ConnectionServices& svc,
                                                                       tcp::endpoint& client, std::string& client_text,
                                                                       LoopSockets::Hook& hook) {
  const ConnectionServices* services = &svc;
  hook.stage("upgrade request");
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
    if (!services->trusted_proxies.empty() && services->trusted_proxies.contains(client.address())) {
      std::string forwarded;
      const auto fields = request.equal_range("X-Forwarded-For");
      for (auto field = fields.first; field != fields.second; ++field) {
        if (!forwarded.empty()) forwarded += ',';
        forwarded += std::string_view(field->value());
      }
      if (auto address = net::forwarded_client(forwarded, services->trusted_proxies)) {
        client = tcp::endpoint(*address, 0);
        client_text = endpoint_text(client);
      }
    }
    UpgradeRequest upgrade_request{std::string(request.target()), std::nullopt, std::nullopt};
    if (auto it = request.find(beast::http::field::sec_websocket_protocol); it != request.end()) {
      upgrade_request.subprotocol_header = std::string(it->value());
    }
    if (auto it = request.find(beast::http::field::authorization); it != request.end()) {
      upgrade_request.authorization_header = std::string(it->value());
    }
    info = negotiate_handshake(upgrade_request, client_text, client.port(), services->negotiator->supported_versions());
    if (!is_usable_charge_point_id(info.charge_point_id)) {
      // Refused before any WebSocket exists: the answer is a plain 400.
      co_await refuse_upgrade(stream, request.version(), beast::http::status::bad_request, kUnusableIdText);
      co_return std::unexpected(ConnectionError{std::string(kUnusableIdText)});
    }
    const std::string ip = client.address().to_string();
    // The settings of the last reload, read once: one connection is judged by one set.
    const config::WsAuthConfig ws_auth = services->ws_auth_now();
    // The connection rate, by the id now known: a pair that authenticated from this
    // address has a budget of its own.
    const bool known = services->auth_failures->is_known(ip, info.charge_point_id);
    if (!services->rate->admit(ip, known ? std::optional<std::string>(info.charge_point_id) : std::nullopt)) {
      log::warn(kServerLogTarget, "🛡️ WS rate limit exceeded for IP " + ip + ", refusing connection");
      co_await refuse_upgrade(stream, request.version(), beast::http::status::too_many_requests, kRateLimitedBody,
                              "60");
      co_return std::unexpected(ConnectionError{std::string(kRateLimitedBody), true});
    }
    // An id that used up its failed authentications from this address, or an address that
    // failed too many ids, is refused before anything is looked up or hashed.
    if (guarded_mode(ws_auth)) {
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
    // Authentication, before the WebSocket exists: a refused station gets an HTTP answer
    // (401, or 503 when the server cannot judge now), never an open connection.
    const std::string& id = info.charge_point_id;
    std::optional<StationAuthFailure> failure;
    std::optional<net::StationCertificate> certificate;
    if (certificate_mode(ws_auth)) {
      auto verified = net::verify_station_certificate(native_tls(stream), id);
      if (!verified) {
        failure = StationAuthFailure{std::string(kCertificateRefusedText), verified.error()};
      } else {
        certificate = std::move(*verified);
      }
    }
    if (!failure) {
      failure = co_await authenticate_charge_point(id, info.authorization_header, ws_auth,
                                                   *services->repositories, *services->legacy_hashes);
    }
    if (failure) {
      log::warn(kServerLogTarget, "[" + id + "] Authentication failed from " + client_text + ": " + failure->log_text);
      if (failure->refused_credentials && guarded_mode(ws_auth)) {
        services->auth_failures->record_failure(ip, id);
      }
      if (failure->retry_later || !failure->refused_credentials) {
        co_await refuse_upgrade(stream, request.version(), beast::http::status::service_unavailable, failure->reason,
                                "1");
      } else {
        const std::string_view challenge = basic_mode(ws_auth) ? kBasicChallenge : std::string_view{};
        co_await refuse_upgrade(stream, request.version(), beast::http::status::unauthorized, failure->reason, {},
                                challenge);
      }
      co_return std::unexpected(ConnectionError{failure->log_text, true});
    }
    if (certificate) {
      log::info(kServerLogTarget, "[" + id + "] Client certificate accepted: subject " + certificate->subject +
                                      ", serial " + certificate->serial);
    }
    services->auth_failures->record_success(ip, id);
  }

  auto ws = std::make_shared<WsStream>(final_stream(stream));
  hook.watch(&ws->next_layer().socket());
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

// The upgrade in the clear (read through a Beast TCP stream, for its time-out) or over
// TLS (the handshake first; one deadline covers it and the request).
asio::awaitable<std::expected<Upgraded, ConnectionError>> upgrade_connection(LoopSocket socket,
                                                                             const ConnectionServices& svc,
                                                                             tcp::endpoint& client,
                                                                             std::string& client_text,
                                                                             LoopSockets::Hook& hook) {
  const ConnectionServices* services = &svc;
  if (!services->tls) {
    UpgradeStream stream(std::move(socket));
    hook.watch(&stream.socket());
    stream.expires_after(services->options.handshake_timeout);
    co_return co_await upgrade_over(stream, *services, client, client_text, hook);
  }
  net::Stream stream(std::move(socket), services->tls->ws());
  hook.watch(&stream.next_layer());
  hook.stage("TLS handshake");
  std::optional<UpgradeDeadline> deadline(std::in_place, stream.next_layer(), services->options.handshake_timeout);
  auto [handshake_ec] = co_await stream.async_handshake(kTuple);
  if (handshake_ec) {
    log::info(kServerLogTarget, "TLS handshake with " + client_text + " failed: " + handshake_ec.message());
    co_return std::unexpected(ConnectionError{handshake_ec.message(), true});
  }
  auto upgraded = co_await upgrade_over(stream, *services, client, client_text, hook);
  deadline.reset();
  co_return upgraded;
}

// The acceptance up to the session's registration: nothing (the connection was refused and
// closed), the admitted connection, or the error that ended it.
asio::awaitable<std::expected<std::optional<Admitted>, ConnectionError>> open_connection(
    LoopSocket socket, std::shared_ptr<ConnectionServices> services, LoopSockets::Hook& hook) {
  const tcp::endpoint peer = socket.remote_endpoint();
  // The client: the peer, or the one a trusted proxy's PROXY header names.
  tcp::endpoint client = peer;
  if (!services->trusted_proxies.empty() && services->trusted_proxies.contains(peer.address())) {
    hook.stage("PROXY header");
    auto told = co_await net::read_proxy_header(socket, services->options.handshake_timeout);
    if (!told) {
      log::warn(kServerLogTarget, "Dropping connection from proxy " + endpoint_text(peer) + ": " + told.error());
      co_return std::optional<Admitted>{};
    }
    if (*told) client = **told;
  }
  std::string peer_text = endpoint_text(client);
  log::info(kServerLogTarget, "New connection from: " + peer_text);
  auto upgraded = co_await upgrade_connection(std::move(socket), *services, client, peer_text, hook);
  // The upgrade's streams are gone unless it succeeded; nothing ran in between that could
  // have closed through the hook.
  hook.watch(upgraded ? &upgraded->ws->next_layer().socket() : nullptr);
  hook.stage("registration");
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

  // The stop's deadline closed the socket meanwhile: nothing is registered (nor a live
  // session of the same id evicted).
  if (!ws->next_layer().socket().is_open()) co_return std::optional<Admitted>{};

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
  co_return std::optional<Admitted>{Admitted{std::move(ws), std::move(handler), std::move(state), std::move(queue_rx),
                                            std::move(log), peer_text}};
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
      std::string client_text = (**opened).client_text;
      serve_connection(std::move(**opened), std::move(services), std::move(client_text), std::move(tracker), loop);
    }
  } catch (const std::exception& e) {
    failed = ConnectionError{e.what()};
  }
  if (failed) log::error(kServerLogTarget, "Connection error from " + peer_text + ": " + failed->text);
}

bool ConnectionRateLimiter::admit(const std::string& ip, const std::optional<std::string>& known_id) {
  const auto now = clock_.monotonic();
  // A known pair counts in a budget of its own, apart from the address's.
  const std::string key = known_id ? ip + '\n' + *known_id : ip;
  const bool admitted = recent_.upsert(key, [&](std::optional<std::vector<std::chrono::nanoseconds>>& slot) {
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
