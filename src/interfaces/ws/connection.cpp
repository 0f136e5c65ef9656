// The connection loop of one charge point: its reader, its writer and its Close.
#include "interfaces/ws/connection.hpp"

#include <array>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core.hpp>

#include "interfaces/ws/handshake.hpp"
#include "interfaces/ws/message_allocator.hpp"
#include "shared/async/oneshot.hpp"
#include "shared/json/parse.hpp"
#include "shared/log/span_executor.hpp"
#include "shared/metrics/metrics.hpp"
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

namespace {

// A message is read in steps: the first step waits with a small buffer (all that an idle
// connection holds for reading), the following ones grow with the message. A buffer that
// grew beyond the first step is given back once its message is taken out, so what one
// message needed is not kept while the connection waits for the next.
constexpr std::size_t kFirstReadBytes = 64;
constexpr std::size_t kNextReadBytes = 16 * 1024;

// A large message's buffer is mapped on its own, so that its memory goes back to the
// system with it (message_allocator.hpp).
using MessageBuffer = beast::basic_flat_buffer<MessageAllocator<char>>;

// What the buffer of a message in progress holds once the next step is read into it: a read
// takes what room the buffer has (at least 512 bytes), and a buffer with less room than
// that grows to twice its content.
std::size_t held_after_next_read(const MessageBuffer& buffer) {
  constexpr std::size_t kLeastRoom = 512;
  const std::size_t size = buffer.size();
  const std::size_t capacity = buffer.capacity();
  if (capacity - size >= kLeastRoom) return capacity;
  return std::max(2 * size, size + kLeastRoom);
}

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
// runs the connection's cleanup. At the server's stop it reads no more: the message in hand
// is answered, one that arrives on the read still pending is left unhandled (the station
// sends it again to the next run), and the writer's end then runs the cleanup.
//
// Writer: takes the outbound queue's texts one at a time; when the queue is empty it arms
// the queue's waker and holds nothing. A reply the reader queues is written at once on
// the same thread; a text queued from elsewhere (a command) posts a wake-up to the loop.
// The ping schedule's tick sends the Ping (after the write in progress) or, when no Pong
// came since the last one, closes the connection. A closed queue sends its Close frame.
// Whenever the writer ends it shuts the TCP stream down, so the reader's pending read ends
// too: a connection cannot outlive its writer.
class Connection final : public PingSchedule::Member,
                         public LoopSockets::Describer,
                         public LoopSockets::Reader,
                         public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<WsStream> ws, std::unique_ptr<OcppMessageHandler> handler,
             std::shared_ptr<ConnectionState> state, OutboundReceiver queue,
             std::shared_ptr<ConnectionServices> services, log::Logger log, std::string peer_text,
             std::shared_ptr<void> tracker, ConnectionLoop& loop)
      : ws_(std::move(ws)),
        handler_(std::move(handler)),
        state_(std::move(state)),
        queue_(std::in_place, std::move(queue)),
        services_(std::move(services)),
        log_(std::move(log)),
        peer_text_(std::move(peer_text)),
        tracker_(std::move(tracker)),
        pings_(loop.pings()) {
    socket_hook_.enrol(loop.sockets(), &ws_->next_layer().socket());
    socket_hook_.describer(this);
    socket_hook_.reader(this);
  }

  std::string describe() const override {
    static constexpr std::array<const char*, 4> kWriter{"idle", "writing", "closing", "done"};
    std::string text = "connection " + state_->id + " (writer " + kWriter[static_cast<std::size_t>(writer_)];
    if (handling_) text += ", handling a message";
    if (stopped_) text += ", reading stopped";
    if (closing_) text += ", closing";
    if (finished_) text += ", finished";
    return text + ")";
  }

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
        // A Pong is a sign of life, as any text is (the heartbeat monitor's stale rule).
        self->services_->registry->touch(self->state_->id);
        self->log_.info("[" + self->state_->id + "] Pong received");
        message_counters().inbound_pong.Increment();
      }
    });
    pings_.add(weak_from_this());
    // Registered after the server's stop began: nothing is read (its queue is closed with
    // 1001 already).
    if (services_->shutdown && services_->shutdown->is_triggered()) stopped_ = true;
    if (stopped_)
      parked_ = shared_from_this();
    else
      read(kFirstReadBytes);
    pump();  // a queue closed before the connection started (shutdown meanwhile)
  }

  // The server's stop: the message in hand keeps `answered` until its answer is queued.
  void stop_reading(const std::shared_ptr<void>& answered) override {
    if (stopped_ || finished_) return;
    stopped_ = true;
    if (in_message_) answered_ = answered;
  }

  // A tick of the loop's ping schedule.
  bool on_ping_tick() override {
    if (writer_ == Writer::closing || writer_ == Writer::done) return false;
    if (!pong_) {
      // While a handler runs, while the budget holds the next read back, or once reading
      // stopped at the server's stop (whose Close follows), the reader cannot see Pongs;
      // the check waits.
      if (handling_ || stopped_ || waiting_for_budget_) return true;
      log_.warn("[" + state_->id + "] No Pong received within ping interval — closing dead connection");
      metrics::counter(kDeadConnectionsMetric, {{"reason", std::string(kDeadPongReason)}}).Increment();
      // A write still in progress a whole interval after the Ping came due means the peer
      // does not read: a Close behind it would wait for ever, so the stream is shut down
      // (which ends the write, the writer and the reader).
      if (writer_ == Writer::writing) {
        shutdown_socket(*ws_);
        return false;
      }
      pending_close_ =
          CloseFrame{static_cast<std::uint16_t>(websocket::close_code::policy_error), std::string(kPongTimeoutReason)};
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
    read_pending_ = true;
    auto on_read = [self = shared_from_this()](boost::system::error_code ec, std::size_t) { self->on_read(ec); };
    ws_->async_read_some(buffer_, limit, asio::bind_cancellation_slot(read_cancel_.slot(), std::move(on_read)));
  }

  void on_read(boost::system::error_code ec) {
    read_pending_ = false;
    const std::string& id = state_->id;
    if (!ec && !ws_->is_message_done()) {
      // Taken out of the budget meanwhile: the message is dropped and nothing more is read
      // (the closing handshake reads the peer's frames itself).
      if (over_budget_) {
        release_buffer();
        if (writer_ == Writer::done) finish();
        return;
      }
      return next_step();
    }
    // During our own closing handshake the WebSocket layer reads the peer's frames itself
    // and ends the read as aborted once the handshake is over; so does the writer's end
    // (end_writer). The peer's Close, when one came, is the stream's reason; none means
    // the stream ended without one. Neither is a receive error.
    const bool our_close_ended = ec == asio::error::operation_aborted && closing_;
    if (our_close_ended && ws_->reason().code == websocket::close_code::none) {
      // The close operation may have taken the read over before the peer's Close came: it
      // goes on reading up to that Close, and the writer's end reports it and finishes.
      if (writer_ != Writer::done) return;
      return finish();
    }
    if (ec == websocket::error::closed || our_close_ended) {
      note_peer_close();
      return finish();
    }
    if (ec == asio::error::eof) return finish();
    if (ec) {
      // A station's connection that breaks (reset, cut) is the station's to restore by
      // reconnecting: worth a warning, not an operator's error.
      log_.warn("[" + id + "] WebSocket error: " + ec.message());
      return finish();
    }
    if (stopped_) {
      // Read after the stop began: it gets no answer, so it is not handled either.
      log_.info("[" + id + "] Message left unhandled: the server is stopping");
      release_buffer();
      return next_message();
    }
    if (!ws_->got_text()) {
      log_.warn("[" + id + "] Binary message received (" + std::to_string(buffer_.size()) + " bytes), ignoring");
      message_counters().inbound_binary.Increment();
      release_buffer();
      return next_message();
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    release_buffer();
    // Read once here, for the message span and for the handler.
    auto parsed = json::parse(text);
    log::Logger in_message = message_log(unique_id_of(parsed));
    // The handling runs on an executor that puts the message span (inside the
    // connection's) around each of its steps, so the handler's lines, and the work it
    // hands to the database, carry both.
    const log::SpanExecutor in_span(ws_->get_executor(), in_message.span());
    in_message_ = true;
    asio::co_spawn(in_span, handle(std::move(text), std::move(parsed), std::move(in_message)),
                   [self = shared_from_this()](std::exception_ptr e) {
                     // The answer, if any, is queued: a stop waiting for it may go on.
                     self->in_message_ = false;
                     self->answered_.reset();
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

  // After a message: wait for the next one, unless the writer is closing the connection
  // or the server is stopping (then the writer's end finishes the connection).
  void next_message() {
    if (closing_ || finished_) return finish();
    if (stopped_) {
      // No read holds the connection now: it keeps itself until its cleanup.
      parked_ = shared_from_this();
      return;
    }
    read(kFirstReadBytes);
  }

  void release_buffer() {
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > kFirstReadBytes) buffer_.shrink_to_fit();
    if (held_in_budget_) {
      held_in_budget_ = false;
      (void)budget_place_.hold(0);
    }
  }

  // --- the budget of unfinished messages ---

  // The next read of an unfinished message, when the budget lets it grow; while the budget
  // waits for memory that closing connections give back, nothing is read (the connection
  // keeps itself until the budget resumes it).
  void next_step() {
    switch (fits_budget()) {
      case MessageBudget::Step::go: return read(kNextReadBytes);
      case MessageBudget::Step::close: return;
      case MessageBudget::Step::wait:
        waiting_for_budget_ = shared_from_this();
        return;
    }
  }

  // The budget has memory again (on the loop's thread).
  void budget_resumed() {
    if (!waiting_for_budget_) return;
    const auto self = std::move(waiting_for_budget_);
    if (finished_) return;
    if (over_budget_ || closing_ || stopped_) {
      // No read follows (the closing handshake or the stop ends the connection): the
      // message is dropped.
      release_buffer();
      if (writer_ == Writer::done) finish();
      return;
    }
    next_step();
  }

  // Before the next step of an unfinished message: whether what it will hold fits the
  // connection's limit before its first accepted BootNotification and the server's
  // budget. When it does not, the message is dropped and the connection closed (1009).
  MessageBudget::Step fits_budget() {
    const auto& options = services_->options;
    if (!booted_ && buffer_.size() > options.max_unfinished_bytes_before_boot) {
      log_.warn("[" + state_->id + "] Unfinished message of " + std::to_string(buffer_.size()) +
                " bytes before an accepted BootNotification exceeds the limit of " +
                std::to_string(options.max_unfinished_bytes_before_boot) + " bytes — closing connection");
      close_over_budget(kBudgetBeforeBootReason, kBeforeBootCloseText);
      return MessageBudget::Step::close;
    }
    if (!budget_place_.joined()) {
      budget_place_ = services_->unfinished->join(
          [weak = weak_from_this(), executor = ws_->get_executor()] {
            asio::post(executor, [weak] {
              if (auto self = weak.lock()) self->taken_out_of_budget();
            });
          },
          [weak = weak_from_this(), executor = ws_->get_executor()] {
            asio::post(executor, [weak] {
              if (auto self = weak.lock()) self->budget_resumed();
            });
          });
    }
    const std::size_t held = held_after_next_read(buffer_);
    const auto step = budget_place_.hold(held);
    if (step != MessageBudget::Step::close) {
      // Waiting, it still holds what it held before (counted as such).
      held_in_budget_ = true;
      return step;
    }
    log_.warn("[" + state_->id + "] Unfinished messages exceed the server's budget of " +
              std::to_string(services_->unfinished->limit()) + " bytes; this connection holds the most (" +
              std::to_string(held) + " bytes) — closing connection");
    close_over_budget(kBudgetServerReason, kServerBudgetCloseText);
    return MessageBudget::Step::close;
  }

  // Another connection's step took this one out of the budget (on the loop's thread).
  void taken_out_of_budget() {
    if (over_budget_) return;
    over_budget_ = true;
    if (waiting_for_budget_) {
      // No read is pending: the message's memory goes back at once.
      const auto self = std::move(waiting_for_budget_);
      release_buffer();
      if (finished_) return;
      if (closing_) {
        if (writer_ == Writer::done) finish();
        return;
      }
    }
    if (closing_ || finished_) return;
    log_.warn("[" + state_->id + "] Unfinished messages exceed the server's budget of " +
              std::to_string(services_->unfinished->limit()) +
              " bytes; this connection holds the most — closing connection");
    metrics::counter(kMessageBudgetMetric, {{"reason", std::string(kBudgetServerReason)}}).Increment();
    pending_close_ =
        CloseFrame{static_cast<std::uint16_t>(websocket::close_code::too_big), std::string(kServerBudgetCloseText)};
    pump();
  }

  // The message in hand is dropped (no read is pending) and the connection closed.
  void close_over_budget(std::string_view reason, std::string_view text) {
    metrics::counter(kMessageBudgetMetric, {{"reason", std::string(reason)}}).Increment();
    over_budget_ = true;
    release_buffer();
    budget_place_.leave();
    pending_close_ = CloseFrame{static_cast<std::uint16_t>(websocket::close_code::too_big), std::string(text)};
    pump();
    if (writer_ == Writer::done) finish();
  }

  // The message id of an OCPP-J text (element 1 of its array, when a string), for the
  // message span only; "unknown" for anything else.
  static std::string_view unique_id_of(const std::expected<json::Value, json::ParseError>& parsed) {
    if (!parsed) return "unknown";
    const auto* array = parsed->if_array();
    if (array && array->size() >= 2 && (*array)[1].is_string()) return (*array)[1].as_string();
    return "unknown";
  }

  log::Logger message_log(std::string_view unique_id) const {
    return log_.child("ocpp_msg", {{"cp", state_->id}, {"unique_id", unique_id}});
  }

  // One text, read once: logged in the message span, handed to the handler with what was
  // read, and the reply queued and written. Runs inside `in_message`'s span.
  asio::awaitable<void> handle(std::string text, std::expected<json::Value, json::ParseError> parsed,
                               log::Logger in_message) {
    const std::string& id = state_->id;
    if (in_message.enabled(log::Level::info)) {
      const std::string logged = parsed ? loggable_frame(text, *parsed) : loggable_frame(text);
      in_message.info("<- " + logged);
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
    // The handler tells when it has accepted the station's BootNotification.
    if (!booted_ && handler_->boot_accepted()) booted_ = true;
    if (reply) {
      queuing_reply_ = true;
      auto queued = services_->registry->send_to_connection(id, state_->connection_id, std::move(*reply));
      queuing_reply_ = false;
      if (!queued) in_message.error("[" + id + "] Failed to send response: " + queued.error().message);
      pump();
    }
  }

  // The peer's Close, once: its line and its count.
  void note_peer_close() {
    if (peer_close_noted_) return;
    peer_close_noted_ = true;
    const auto& reason = ws_->reason();
    std::string frame = reason.code == websocket::close_code::none
                            ? std::string("none")
                            : "code " + std::to_string(static_cast<unsigned>(reason.code)) + ", reason \"" +
                                  std::string(reason.reason.c_str()) + "\"";
    log_.info("[" + state_->id + "] Close frame received: " + frame);
    message_counters().inbound_close.Increment();
  }

  // The connection's cleanup, once.
  void finish() {
    const auto parked = std::move(parked_);  // goes once the cleanup is done
    const auto waited = std::move(waiting_for_budget_);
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
          self->log_.warn("[" + self->state_->id + "] Ping send error: " + ec.message());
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
      if (!state_->backlog_exceeded.load()) log_.warn("[" + state_->id + "] Send error: " + ec.message());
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
    asio::co_spawn(ws_->get_executor(),
                   close_connection(ws_, code, std::move(reason), services_,
                                    CloseHandle{close_cancel_.slot(), shared_from_this()}),
                   [self = shared_from_this()](std::exception_ptr) { self->end_writer(); });
  }

  // A connection without its writer can send nothing more: end it, so that the reader's
  // pending read ends too. Later sends to a still registered session fail with "channel
  // closed".
  //
  // Shutting the socket down ends every operation waiting on the socket, but the
  // WebSocket layer can also park its read and its close on each other, off the socket:
  // a read that fails a bad frame keeps the read side and waits for the write side to
  // send its own Close, while the close in progress holds the write side and waits for
  // the read side. Neither would ever end, and the connection would outlive its socket.
  // Both are undone here (the read then ends as at the end of our closing handshake).
  void end_writer() {
    if (writer_ == Writer::done) return;
    auto self = shared_from_this();  // the undone read's handler may hold the last other one
    writer_ = Writer::done;
    closing_ = true;
    shutdown_socket(*ws_);
    queue_.reset();
    close_cancel_.emit(asio::cancellation_type::terminal);
    read_cancel_.emit(asio::cancellation_type::terminal);
    // A reader that stopped reading has nothing pending to end it; the peer's Close that our
    // closing handshake read in its place is reported here.
    if (!read_pending_ && !in_message_) {
      if (!finished_ && ws_->reason().code != websocket::close_code::none) note_peer_close();
      finish();
    }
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
  LoopSockets::Hook socket_hook_;  // leaves the loop's list when the connection object goes
  MessageBuffer buffer_;
  std::string out_;  // the text being written
  std::optional<CloseFrame> pending_close_;
  // The reader's read and the writer's close listen on these (end_writer); they go with
  // the connection, which outlives both operations.
  asio::cancellation_signal read_cancel_;
  asio::cancellation_signal close_cancel_;
  Writer writer_ = Writer::idle;
  // All on the loop's one thread.
  bool pong_ = true;
  bool ping_due_ = false;
  bool handling_ = false;
  bool queuing_reply_ = false;
  bool closing_ = false;
  bool finished_ = false;
  // The reader: a read is pending; a message is being handled and answered; the server's
  // stop has begun (no new read).
  bool read_pending_ = false;
  bool in_message_ = false;
  bool stopped_ = false;
  bool peer_close_noted_ = false;
  // The station's BootNotification was accepted (the limit before it no longer applies);
  // the message in progress was dropped for the budget (nothing more is read).
  bool booted_ = false;
  bool over_budget_ = false;
  bool held_in_budget_ = false;  // the budget counts bytes of this connection's message
  // Set while the budget holds the next read back: the connection itself, kept until then.
  std::shared_ptr<Connection> waiting_for_budget_;
  // The connection's place in the server's budget, from its first unfinished message.
  MessageBudget::Place budget_place_;
  std::shared_ptr<void> answered_;  // the stop's token, while the message in hand is answered
  // The connection itself, from the moment a reader that stopped reading has nothing
  // pending until the cleanup (its writer's end runs it).
  std::shared_ptr<Connection> parked_;
};

}  // namespace

void shutdown_socket(WsStream& ws) {
  boost::system::error_code ignored;
  ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> close_connection(std::shared_ptr<WsStream> ws, std::uint16_t code, std::string reason,
                                       std::shared_ptr<ConnectionServices> services, CloseHandle handle) {
  auto [done_tx, done_rx] = async::make_oneshot<bool>();
  auto close_op = [](std::shared_ptr<WsStream> ws, websocket::close_reason frame, async::OneshotSender<bool> done,
                     std::shared_ptr<void> owner) -> asio::awaitable<void> {
    auto [ec] = co_await ws->async_close(frame, kTuple);
    (void)ec;
    (void)std::move(done).send(true);
    (void)owner;
  };
  websocket::close_reason frame;
  frame.code = code;
  frame.reason = close_reason(reason);
  asio::co_spawn(co_await asio::this_coro::executor, close_op(ws, frame, std::move(done_tx), std::move(handle.owner)),
                 asio::bind_cancellation_slot(handle.slot, asio::detached));
  co_await (done_rx.recv() || services->timers->sleep_for(services->options.close_grace));
  shutdown_socket(*ws);
}

void serve_connection(Admitted c, std::shared_ptr<ConnectionServices> services, std::string peer_text,
                      std::shared_ptr<void> tracker, ConnectionLoop& loop) {
  auto connection = std::make_shared<Connection>(std::move(c.ws), std::move(c.handler), std::move(c.state),
                                                 std::move(c.queue), std::move(services), std::move(c.log),
                                                 std::move(peer_text), std::move(tracker), loop);
  connection->start();
}

}  // namespace radu::ws
