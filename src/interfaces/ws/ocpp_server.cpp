#include "interfaces/ws/ocpp_server.hpp"

#include <atomic>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "interfaces/ws/auth.hpp"
#include "interfaces/ws/handshake.hpp"
#include "interfaces/ws/heap_trim.hpp"
#include "shared/async/oneshot.hpp"
#include "shared/json/parse.hpp"
#include "shared/log/log.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/time/format.hpp"
#include "shared/types/frame_log.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using types::loggable_frame;
using namespace asio::experimental::awaitable_operators;
using application::charging::session::CloseFrame;
using application::charging::session::OutboundReceiver;
using application::charging::session::QueueClosed;
// Every connection object names its loop's executor type, so no operation of the hot path
// goes through a type-erased executor. The upgrade request is read through a Beast TCP
// stream (for its time-out), whose socket then moves into the WebSocket over the bare
// socket; the WebSocket's own timer covers the handshakes.
using UpgradeStream = beast::basic_stream<tcp, LoopExecutor>;
using WsStream = websocket::stream<LoopSocket>;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::seconds kRateWindow{60};
constexpr std::uint64_t kLimiterSweepEvery = 1024;
constexpr std::size_t kUpgradeHeaderLimit = 16 * 1024;
// A message is read in steps: the first step waits with a small buffer (all that an idle
// connection holds for reading), the following ones grow with the message. A buffer that
// grew beyond the first step is given back once its message is taken out, so what one
// message needed is not kept while the connection waits for the next.
constexpr std::size_t kFirstReadBytes = 64;
constexpr std::size_t kNextReadBytes = 16 * 1024;
constexpr std::chrono::milliseconds kAcceptBackoffStart{100};
constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};
constexpr std::string_view kEvictedReason = "Evicted by new connection";
constexpr std::string_view kShutdownText = application::charging::session::kShutdownReason;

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

// "2024-05-01 10:00:00.5 UTC": the date, the time with a fraction only when needed, "UTC".
std::string log_time(time::UtcDateTime t) {
  std::string text = time::format_rfc3339(t, time::SecondsFormat::AutoSi, time::Offset::Z);
  if (auto pos = text.find('T'); pos != std::string::npos) text[pos] = ' ';
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  return text + " UTC";
}

void shutdown_socket(WsStream& ws) {
  boost::system::error_code ignored;
  ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
}

// Sends a Close frame (reason cut to the protocol limit) and then shuts the TCP stream
// down: the peer gets `close_grace` to answer the Close, so a peer that does not read
// cannot hold the connection open. The outcome of the send is not used.
asio::awaitable<void> close_connection(std::shared_ptr<WsStream> ws, std::uint16_t code, std::string reason,
                                       std::shared_ptr<ConnectionServices> services) {
  auto [done_tx, done_rx] = async::make_oneshot<bool>();
  auto close_op = [](std::shared_ptr<WsStream> ws, websocket::close_reason frame,
                     async::OneshotSender<bool> done) -> asio::awaitable<void> {
    auto [ec] = co_await ws->async_close(frame, kTuple);
    (void)ec;
    (void)std::move(done).send(true);
  };
  websocket::close_reason frame;
  frame.code = code;
  frame.reason = close_reason(reason);
  asio::co_spawn(co_await asio::this_coro::executor, close_op(ws, frame, std::move(done_tx)), asio::detached);
  co_await (done_rx.recv() || services->timers->sleep_for(services->options.close_grace));
  shutdown_socket(*ws);
}

struct ConnectionError {
  std::string text;
};

// What a connection shares with its queue's overflow callback, which runs on the thread
// of the send that overflowed.
struct ConnectionState {
  std::string id;
  std::uint64_t connection_id = 0;
  std::atomic<bool> backlog_exceeded{false};
};

// The message counters, found once (the registry's references stay valid).
struct MessageCounters {
  prometheus::Counter& inbound_text = counter("inbound", "text");
  prometheus::Counter& inbound_binary = counter("inbound", "binary");
  prometheus::Counter& inbound_ping = counter("inbound", "ping");
  prometheus::Counter& inbound_pong = counter("inbound", "pong");
  prometheus::Counter& inbound_close = counter("inbound", "close");
  prometheus::Counter& outbound_text = counter("outbound", "text");
  prometheus::Counter& outbound_ping = counter("outbound", "ping");

  static prometheus::Counter& counter(std::string_view direction, std::string_view type) {
    return metrics::counter(kMessagesMetric, {{"direction", std::string(direction)}, {"type", std::string(type)}});
  }
};

const MessageCounters& message_counters() {
  static const MessageCounters counters;
  return counters;
}

// One charge point connection from its registration on: the only reader and the only
// writer of its socket, both driven by completion handlers on the connection's loop (one
// thread), so an idle connection holds nothing but its pending read and its place in the
// loop's ping schedule.
//
// Reader: hands texts to the handler one at a time (the next read starts once the handler
// is done) and queues its replies on this connection only. When the socket ends the reader
// runs the connection's cleanup.
//
// Writer: takes the outbound queue's texts one at a time; when the queue is empty it arms
// the queue's waker and holds nothing. A reply the reader queues is written at once on
// the same thread; a text queued from elsewhere (a command) posts a wake-up to the loop.
// The ping schedule's tick sends the Ping (after the write in progress) or, when no Pong
// came since the last one, closes the connection. A closed queue sends its Close frame.
// Whenever the writer ends it shuts the TCP stream down, so the reader's pending read ends
// too: a connection cannot outlive its writer.
class Connection final : public PingSchedule::Member, public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<WsStream> ws, std::unique_ptr<OcppMessageHandler> handler,
             std::shared_ptr<ConnectionState> state, OutboundReceiver queue,
             std::shared_ptr<ConnectionServices> services, log::Logger log, std::string peer_text,
             std::shared_ptr<void> tracker, PingSchedule& pings)
      : ws_(std::move(ws)),
        handler_(std::move(handler)),
        state_(std::move(state)),
        queue_(std::in_place, std::move(queue)),
        services_(std::move(services)),
        log_(std::move(log)),
        peer_text_(std::move(peer_text)),
        tracker_(std::move(tracker)),
        pings_(pings) {}

  void start() {
    queue_->set_waker([weak = weak_from_this(), executor = ws_->get_executor()] {
      // The reader queuing its reply on the loop's own thread writes it itself right after.
      if (executor.running_in_this_thread()) {
        if (auto self = weak.lock(); self && self->queuing_reply_) return;
      }
      asio::post(executor, [weak] {
        if (auto self = weak.lock()) self->pump();
      });
    });
    ws_->control_callback([weak = weak_from_this()](websocket::frame_type kind, beast::string_view) {
      auto self = weak.lock();
      if (!self) return;
      if (kind == websocket::frame_type::ping) {
        self->log_.info("[" + self->state_->id + "] Ping received");
        message_counters().inbound_ping.Increment();
      } else if (kind == websocket::frame_type::pong) {
        self->pong_ = true;
        self->log_.info("[" + self->state_->id + "] Pong received");
        message_counters().inbound_pong.Increment();
      }
    });
    pings_.add(weak_from_this());
    read(kFirstReadBytes);
    pump();  // a queue closed before the connection started (shutdown meanwhile)
  }

  // A tick of the loop's ping schedule.
  bool on_ping_tick() override {
    if (writer_ == Writer::closing || writer_ == Writer::done) return false;
    if (!pong_) {
      // While a handler runs the reader cannot see Pongs; the check waits until it is done.
      if (handling_) return true;
      log_.warn("[" + state_->id + "] No Pong received within ping interval — closing dead connection");
      metrics::counter(kDeadConnectionsMetric, {{"reason", "pong_timeout"}}).Increment();
      pending_close_ = CloseFrame{static_cast<std::uint16_t>(websocket::close_code::policy_error),
                                  std::string(kPongTimeoutReason)};
      pump();
      return false;
    }
    pong_ = false;
    ping_due_ = true;
    pump();
    return true;
  }

 private:
  enum class Writer : std::uint8_t { idle, writing, closing, done };

  // --- reader ---

  void read(std::size_t limit) {
    ws_->async_read_some(buffer_, limit, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(boost::system::error_code ec) {
    const std::string& id = state_->id;
    if (!ec && !ws_->is_message_done()) return read(kNextReadBytes);
    if (ec == websocket::error::closed) {
      const auto& reason = ws_->reason();
      std::string frame = reason.code == websocket::close_code::none
                              ? std::string("none")
                              : "code " + std::to_string(static_cast<unsigned>(reason.code)) +
                                    ", reason \"" + std::string(reason.reason.c_str()) + "\"";
      log_.info("[" + id + "] Close frame received: " + frame);
      message_counters().inbound_close.Increment();
      return finish();
    }
    if (ec == asio::error::eof) return finish();
    if (ec) {
      log_.error("[" + id + "] WebSocket error: " + ec.message());
      return finish();
    }
    if (!ws_->got_text()) {
      log_.warn("[" + id + "] Binary message received (" + std::to_string(buffer_.size()) +
                " bytes), ignoring");
      message_counters().inbound_binary.Increment();
      release_buffer();
      return next_message();
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    release_buffer();
    asio::co_spawn(ws_->get_executor(), handle(std::move(text)),
                   [self = shared_from_this()](std::exception_ptr e) {
                     if (!e) return self->next_message();
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& x) {
                       log::error(kServerLogTarget, "Connection error from " + self->peer_text_ + ": " + x.what());
                     }
                     shutdown_socket(*self->ws_);
                     self->finish();
                   });
  }

  // After a message: wait for the next one, unless the writer is closing the connection.
  void next_message() {
    if (closing_) return finish();
    read(kFirstReadBytes);
  }

  void release_buffer() {
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > kFirstReadBytes) buffer_.shrink_to_fit();
  }

  log::Logger message_log(const std::string& unique_id) const {
    return log_.child("ocpp_msg", {{"cp", state_->id}, {"unique_id", unique_id}});
  }

  // One text: read once, logged in the message span, handed to the handler with what was
  // read, and the reply queued and written.
  asio::awaitable<void> handle(std::string text) {
    const std::string& id = state_->id;
    auto parsed = json::parse(text);
    std::string unique_id = "unknown";
    if (parsed) {
      const auto* array = parsed->if_array();
      if (array && array->size() >= 2 && (*array)[1].is_string()) unique_id = (*array)[1].as_string();
    }
    if (log_.enabled(log::Level::info)) {
      const std::string logged = parsed ? loggable_frame(text, *parsed) : loggable_frame(text);
      message_log(unique_id).info("<- " + logged);
    }
    message_counters().inbound_text.Increment();
    services_->registry->touch(id);
    std::expected<types::OcppFrame, types::OcppFrameError> frame =
        std::unexpected(types::OcppFrameError::empty_array());
    if (parsed) {
      frame = types::OcppFrame::from_value(std::move(*parsed), text);
    } else {
      frame = std::unexpected(types::OcppFrameError::invalid_json(parsed.error().to_string()));
    }
    handling_ = true;
    auto reply = co_await handler_->handle_frame(text, std::move(frame));
    handling_ = false;
    if (reply) {
      queuing_reply_ = true;
      auto queued = services_->registry->send_to_connection(id, state_->connection_id, std::move(*reply));
      queuing_reply_ = false;
      if (!queued) message_log(unique_id).error("[" + id + "] Failed to send response: " + queued.error());
      pump();
    }
  }

  // The connection's cleanup, once.
  void finish() {
    if (finished_) return;
    finished_ = true;
    const std::string& id = state_->id;
    ws_->control_callback();
    services_->registry->unregister(id, state_->connection_id);
    services_->command_sender->remove_pending(id, state_->connection_id);
    services_->event_bus->publish(
        domain::events::ChargePointDisconnected{id, time::system_clock().now(), std::nullopt});
    log_.info("[" + id + "] Disconnected");
  }

  // --- writer ---

  // Starts the next write when none is in progress: a Close that is due, a Ping that is
  // due, else the next queued item; with nothing queued the queue's waker is armed.
  void pump() {
    if (writer_ != Writer::idle) return;
    if (pending_close_) {
      CloseFrame frame = std::move(*pending_close_);
      pending_close_.reset();
      return begin_close(frame.code, std::move(frame.reason));
    }
    if (ping_due_) {
      ping_due_ = false;
      message_counters().outbound_ping.Increment();
      writer_ = Writer::writing;
      ws_->async_ping({}, [self = shared_from_this()](boost::system::error_code ec) {
        self->writer_ = Writer::idle;
        if (ec) {
          self->log_.error("[" + self->state_->id + "] Ping send error: " + ec.message());
          return self->end_writer();
        }
        self->pump();
      });
      return;
    }
    auto item = queue_->try_recv_or_arm();
    if (!item) return;
    if (auto* text = std::get_if<std::string>(&item->value)) {
      if (log_.enabled(log::Level::info)) log_.info("[" + state_->id + "] -> " + loggable_frame(*text));
      message_counters().outbound_text.Increment();
      out_ = std::move(*text);
      writer_ = Writer::writing;
      ws_->text(true);
      ws_->async_write(asio::buffer(out_), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
        self->on_written(ec);
      });
      return;
    }
    if (auto* closed = std::get_if<QueueClosed>(&item->value); closed && closed->frame) {
      if (closed->frame->code == 1001 && closed->frame->reason == kShutdownText) {
        log_.info("[" + state_->id + "] Connection closing due to server shutdown");
      }
      return begin_close(closed->frame->code, std::move(closed->frame->reason));
    }
    end_writer();  // closed without a frame
  }

  void on_written(boost::system::error_code ec) {
    writer_ = Writer::idle;
    out_ = std::string();  // what one reply needed is not kept while idle
    if (ec) {
      if (!state_->backlog_exceeded.load()) log_.error("[" + state_->id + "] Send error: " + ec.message());
      return end_writer();
    }
    pump();
  }

  // The closing handshake; from now on the reader starts no new read: with no read
  // pending, Beast's close operation reads the peer's frames itself (up to its Close), and
  // a read started after it would find the stream in the middle of a frame.
  void begin_close(std::uint16_t code, std::string reason) {
    writer_ = Writer::closing;
    closing_ = true;
    asio::co_spawn(ws_->get_executor(), close_connection(ws_, code, std::move(reason), services_),
                   [self = shared_from_this()](std::exception_ptr) { self->end_writer(); });
  }

  // A connection without its writer can send nothing more: end it, so that the reader's
  // pending read ends too. Later sends to a still registered session fail with "channel
  // closed".
  void end_writer() {
    if (writer_ == Writer::done) return;
    writer_ = Writer::done;
    closing_ = true;
    shutdown_socket(*ws_);
    queue_.reset();
  }

  std::shared_ptr<WsStream> ws_;
  std::unique_ptr<OcppMessageHandler> handler_;
  std::shared_ptr<ConnectionState> state_;
  std::optional<OutboundReceiver> queue_;
  std::shared_ptr<ConnectionServices> services_;
  log::Logger log_;
  std::string peer_text_;
  std::shared_ptr<void> tracker_;  // released when the connection object goes
  PingSchedule& pings_;
  beast::flat_buffer buffer_;
  std::string out_;  // the text being written
  std::optional<CloseFrame> pending_close_;
  Writer writer_ = Writer::idle;
  // All on the loop's one thread.
  bool pong_ = true;
  bool ping_due_ = false;
  bool handling_ = false;
  bool queuing_reply_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

struct Upgraded {
  std::shared_ptr<WsStream> ws;
  HandshakeInfo info;
};

// 1. the upgrade request, read before accepting so the path and headers are at hand, and
// the WebSocket handshake. A coroutine of its own, so that the request, its parser and
// buffer are gone once the connection is open.
asio::awaitable<std::expected<Upgraded, ConnectionError>> upgrade_connection(
    LoopSocket socket, const ConnectionServices& svc, const tcp::endpoint& peer,
    const std::string& peer_text) {
  const ConnectionServices* services = &svc;
  UpgradeStream stream(std::move(socket));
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
    info = negotiate_handshake(upgrade_request, peer_text, peer.port(),
                               services->negotiator->supported_versions());
  }

  stream.expires_never();
  auto ws = std::make_shared<WsStream>(stream.release_socket());
  ws->read_message_max(services->options.max_message_bytes);
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = services->options.handshake_timeout;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws->set_option(timeouts);
  ws->set_option(websocket::stream_base::decorator(
      [subprotocol = info.subprotocol](websocket::response_type& res) {
        if (subprotocol) res.set(beast::http::field::sec_websocket_protocol, *subprotocol);
      }));
  auto [accept_ec] = co_await ws->async_accept(request, kTuple);
  if (accept_ec) co_return std::unexpected(ConnectionError{accept_ec.message()});
  // The decorator is only needed for the handshake.
  ws->set_option(websocket::stream_base::decorator([](websocket::response_type&) {}));
  co_return Upgraded{std::move(ws), std::move(info)};
}

// A connection that passed the handshake, authentication and registration.
struct Admitted {
  std::shared_ptr<WsStream> ws;
  std::unique_ptr<OcppMessageHandler> handler;
  std::shared_ptr<ConnectionState> state;
  OutboundReceiver queue;
  log::Logger log;
};

// Steps 1 to 5: nothing (the connection was refused and closed), the admitted connection,
// or the error that ended it.
asio::awaitable<std::expected<std::optional<Admitted>, ConnectionError>> open_connection(
    LoopSocket socket, std::shared_ptr<ConnectionServices> services) {
  const tcp::endpoint peer = socket.remote_endpoint();
  const std::string peer_text = endpoint_text(peer);
  log::info(kServerLogTarget, "New connection from: " + peer_text);
  auto upgraded = co_await upgrade_connection(std::move(socket), *services, peer, peer_text);
  if (!upgraded) co_return std::unexpected(std::move(upgraded).error());
  std::shared_ptr<WsStream> ws = std::move(upgraded->ws);
  const HandshakeInfo info = std::move(upgraded->info);

  // 2. defaults, span and announcement
  const OcppVersion version = info.ocpp_version.value_or(OcppVersion::V16);
  const std::string id = info.charge_point_id;
  const std::string version_text = display(version);
  log::Logger log(kServerLogTarget,
                  log::Span("ws_connection", {{"charge_point_id", id},
                                              {"ocpp_version", version_text},
                                              {"remote_addr", peer_text}}));
  log.info("Connected from " + peer_text + " via " + version_text);

  // 3. authentication
  auto failure = co_await authenticate_charge_point(id, info.authorization_header, services->ws_auth,
                                                    *services->repositories, *services->blocking);
  if (failure) {
    log.warn("[" + id + "] Authentication failed from " + peer_text + ": " + failure->log_text);
    co_await close_connection(ws, static_cast<std::uint16_t>(websocket::close_code::policy_error),
                              failure->reason, services);
    co_return std::optional<Admitted>{};
  }

  // 4. the version's handler
  auto handler = services->negotiator->create_handler(version, id);
  if (!handler) {
    co_return std::unexpected(
        ConnectionError{"No adapter registered for " + version_text + " — cannot handle connection"});
  }

  // 5. registration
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
    log.warn("[" + state->id + "] Outbound backlog of " + std::to_string(bytes) +
             " bytes exceeds the limit of " + std::to_string(limit) + " bytes — closing connection");
    metrics::counter(kDeadConnectionsMetric, {{"reason", "outbound_backlog"}}).Increment();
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
             log_time(replaced->old_connected_at) + ", last active " +
             log_time(replaced->old_last_activity) + ")");
    services->command_sender->remove_pending(id, replaced->old_connection_id);
    services->event_bus->publish(domain::events::ChargePointDisconnected{
        id, time::system_clock().now(), std::string(kEvictedReason)});
  } else {
    connection_id = std::get<application::charging::session::Registered>(outcome).connection_id;
  }
  services->event_bus->publish(domain::events::ChargePointConnected{
      id, std::string(domain::short_name(version)), time::system_clock().now(), peer_text});

  state->connection_id = connection_id;
  // A session registered after the shutdown signal was missed by the server's own round
  // of closes: it closes itself with 1001 (its writer sends the Close once it starts).
  // The registry is locked by both sides, so a session is seen by that round or sees
  // the flag, never neither.
  if (services->shutdown && services->shutdown->is_triggered()) {
    services->registry->unregister(id, connection_id, CloseFrame{1001, std::string(kShutdownText)});
  }
  co_return std::optional<Admitted>{Admitted{std::move(ws), std::move(handler), std::move(state),
                                            std::move(queue_rx), std::move(log)}};
}

// 6. the connection's reader and writer on its loop. Each end reaches the other: the
// writer shuts the stream down when it stops, the reader's end closes the queue. At server
// shutdown the server closes every session's queue with 1001.
void serve_connection(Admitted c, std::shared_ptr<ConnectionServices> services, std::string peer_text,
                      std::shared_ptr<void> tracker, PingSchedule& pings) {
  auto connection = std::make_shared<Connection>(std::move(c.ws), std::move(c.handler), std::move(c.state),
                                                 std::move(c.queue), std::move(services), std::move(c.log),
                                                 std::move(peer_text), std::move(tracker), pings);
  connection->start();
}

asio::awaitable<void> connection_task(LoopSocket socket, std::shared_ptr<ConnectionServices> services,
                                      std::shared_ptr<void> tracker, PingSchedule& pings) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  const std::string peer_text = ec ? std::string("unknown") : endpoint_text(peer);
  if (ec) co_return;  // the peer is already gone
  std::optional<ConnectionError> failed;
  try {
    auto opened = co_await open_connection(std::move(socket), services);
    if (!opened) {
      failed = std::move(opened).error();
    } else if (*opened) {
      serve_connection(std::move(**opened), std::move(services), peer_text, std::move(tracker), pings);
    }
  } catch (const std::exception& e) {
    failed = ConnectionError{e.what()};
  }
  if (failed) log::error(kServerLogTarget, "Connection error from " + peer_text + ": " + failed->text);
}

// Closes the shared oneshot when the last holder of the token lets go.
struct TrackerToken {
  async::OneshotSender<bool> done;
};

}  // namespace

std::optional<std::string> extract_unique_id(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  const auto* array = value->if_array();
  if (!array || array->size() < 2 || !(*array)[1].is_string()) return std::nullopt;
  return (*array)[1].as_string();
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

OcppServer::OcppServer(config::OcppServerConfig config, std::shared_ptr<ProtocolNegotiator> negotiator,
                       std::shared_ptr<application::charging::session::SessionRegistry> registry,
                       std::shared_ptr<application::charging::commands::CommandSender> command_sender,
                       std::shared_ptr<application::events::EventBus> event_bus,
                       std::shared_ptr<db::RepositoryProvider> repositories,
                       std::uint32_t ws_connections_per_minute, config::WsAuthConfig ws_auth,
                       OcppServerOptions options)
    : config_(std::move(config)) {
  services_ = std::make_shared<ConnectionServices>();
  services_->registry = std::move(registry);
  services_->negotiator = std::move(negotiator);
  services_->command_sender = std::move(command_sender);
  services_->event_bus = std::move(event_bus);
  services_->repositories = std::move(repositories);
  services_->blocking = options.blocking ? options.blocking : std::make_shared<async::BlockingPool>(2);
  services_->ws_auth = std::move(ws_auth);
  services_->timers = options.timers ? options.timers : &async::steady_timers();
  limiter_ = std::make_shared<ConnectionRateLimiter>(
      ws_connections_per_minute, options.clock ? *options.clock : time::system_clock());
  services_->options = std::move(options);
}

OcppServer& OcppServer::with_shutdown(async::ShutdownSignal signal) {
  services_->shutdown = std::move(signal);
  return *this;
}

void OcppServer::accept_charge_point_connection(LoopSocket socket, ConnectionLoop& loop,
                                                std::shared_ptr<void> tracker) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return;
  const std::string ip = peer.address().to_string();
  if (!limiter_->admit(ip)) {
    log::warn(kServerLogTarget, "🛡️ WS rate limit exceeded for IP " + ip + ", dropping connection");
    socket.close(ec);
    return;
  }
  auto executor = socket.get_executor();
  asio::co_spawn(executor, connection_task(std::move(socket), services_, std::move(tracker), loop.pings()),
                 asio::detached);
}

asio::awaitable<void> OcppServer::run(tcp::acceptor listener) {
  const std::string address = config_.address();
  std::string protocols;
  for (auto v : services_->negotiator->supported_versions()) {
    if (!protocols.empty()) protocols += ", ";
    protocols += display(v);
  }
  log::info(kServerLogTarget, "🔌 OCPP Central System started on ws://" + address);
  log::info(kServerLogTarget, "   Supported protocols: " + protocols);
  log::info(kServerLogTarget, "   Charge points should connect to: ws://" + address + "/ocpp/{charge_point_id}");

  // Every connection task holds a copy of the token; the receiver closes when the last
  // one is released.
  auto [tracker_tx, tracker_rx] = async::make_oneshot<bool>();
  auto tracker = std::make_shared<TrackerToken>(TrackerToken{std::move(tracker_tx)});
  auto& timers = *services_->timers;
  // The connections' own threads, stopped once every connection has ended.
  const time::Clock& clock = services_->options.clock ? *services_->options.clock : time::system_clock();
  ConnectionLoops loops(connection_loop_count(services_->options.connection_threads), timers, clock,
                        services_->options.ping_interval);
  // What a burst of connections freed goes back to the system while the server runs.
  if (services_->shutdown) {
    const auto executor = co_await asio::this_coro::executor;
    auto trimming = trim_heap_until(timers, services_->options.heap_trim_period, services_->shutdown->subscribe());
    asio::co_spawn(executor, std::move(trimming), asio::detached);
  }

  auto backoff = kAcceptBackoffStart;
  for (;;) {
    // A listener that never fires when the run has no shutdown signal.
    auto never = async::shutdown_channel();
    auto listener_wait = services_->shutdown
                             ? services_->shutdown->subscribe()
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

  log::info(kServerLogTarget, "🛑 WebSocket server received shutdown signal");
  // The port is given back at once, so a restart can bind it while this run's
  // connections are still closing.
  boost::system::error_code ignored;
  listener.close(ignored);
  const auto ids = services_->registry->connected_ids();
  if (!ids.empty()) {
    log::info(kServerLogTarget,
              "📢 Notifying " + std::to_string(ids.size()) + " connected charge points about shutdown...");
    for (const auto& id : ids) log::info(kServerLogTarget, "  → Closing connection to " + id);
  }
  // Every session's writer sends Close 1001 now; what is still connected after the grace
  // (for example registered meanwhile) is removed by force.
  for (const auto& id : ids) {
    if (auto connection = services_->registry->connection_id(id)) {
      services_->registry->unregister(id, *connection, CloseFrame{1001, std::string(kShutdownText)});
    }
  }
  co_await timers.sleep_for(services_->options.shutdown_grace);
  for (const auto& id : ids) services_->registry->force_unregister(id);
  // Connections still in their handshake end by its time-out; wait for every task.
  tracker.reset();
  (void)co_await tracker_rx.recv();
  loops.stop();
  log::info(kServerLogTarget, "✅ WebSocket server shutdown complete");
}

}  // namespace radu::ws
