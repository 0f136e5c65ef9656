// One notification client's session: handshake, reader, writer, expiry watch
// (contract: notification_session.hpp).
#include "interfaces/ws/notification_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

#include <vector>

#include "interfaces/ws/notification_welcome.hpp"
#include "shared/log/log.hpp"

namespace radu::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view kLogConnected = "Notification WebSocket client connected";
constexpr std::string_view kLogDisconnected = "Notification WebSocket client disconnected";
constexpr std::string_view kLogWelcomeFailed = "Failed to send welcome message: ";
constexpr std::string_view kLogText = "Received text message: ";
constexpr std::string_view kLogPong = "Received pong";
constexpr std::string_view kLogClientClose = "Client sent close";
constexpr std::string_view kLogWsError = "WebSocket error: ";
constexpr std::string_view kLogStreamEnded = "WebSocket stream ended";
constexpr std::string_view kLogSendFailed = "Failed to send event: ";
constexpr std::string_view kLogEventSent = "Event sent to client: ";
constexpr std::string_view kLogBusClosed = "Event bus closed";
// Clients send nothing the stream needs; a large message is refused by the WebSocket layer.
constexpr std::size_t kMaxClientMessage = 64 * 1024;
// Events taken from the bus per turn (the bus retains 1024).
constexpr std::size_t kMaxBatchEvents = 1024;

void info(std::string_view m) { log::info(kNotificationsLogTarget, m); }

asio::awaitable<void> read_client(NotificationSocket& ws, ClientWake& wake) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(
        buffer, asio::bind_cancellation_slot(wake.read_cancel.slot(), asio::as_tuple(asio::use_awaitable)));
    if (ec) {
      if (ws.next_layer().overflowed()) {
        // Told by the overflow's own line.
      } else if (ec == websocket::error::closed) {
        if (!wake.ending) info(kLogClientClose);
      } else if (ec == asio::error::eof || ec == beast::error::timeout || ec == asio::error::connection_reset) {
        info(kLogStreamEnded);
      } else if (!wake.ending) {
        log::warn(kNotificationsLogTarget, std::string(kLogWsError) + ec.message());
      }
      break;
    }
    if (ws.got_text() && log::enabled(log::Level::debug, kNotificationsLogTarget)) {
      log::debug(kNotificationsLogTarget, std::string(kLogText) + beast::buffers_to_string(buffer.data()));
    }
    buffer.consume(n);
  }
  wake.reader_done = true;
  wake.timer.cancel();
}

// Waits on the client's wake timer until it is cancelled (or `until` passes).
asio::awaitable<void> sleep_on(ClientWake& wake, asio::steady_timer::time_point until) {
  wake.timer.expires_at(until);
  (void)co_await wake.timer.async_wait(asio::as_tuple(asio::use_awaitable));
  wake.timer.expires_at(asio::steady_timer::time_point::max());
}

asio::awaitable<void> forward_events(NotificationSocket& ws, application::events::EventSubscriber& sub,
                                     const NotificationQuery& query, ClientWake& wake) {
  NotificationCorked& out = ws.next_layer();
  std::vector<application::events::SharedEvent> batch;
  batch.reserve(kMaxBatchEvents);
  std::string own_text;  // an event published before anybody subscribed has no text yet
  const bool debug = log::enabled(log::Level::debug, kNotificationsLogTarget);
  for (;;) {
    if (wake.ending || wake.reader_done) break;
    if (!ws.is_open()) {
      // The WebSocket layer is closing (the client's close is being answered): no frame
      // may follow its close frame; the reader's end wakes this.
      co_await sleep_on(wake, asio::steady_timer::time_point::max());
      continue;
    }
    if (!sub.ready()) {
      auto next = co_await (sub.wait() || wake.timer.async_wait(asio::as_tuple(asio::use_awaitable)));
      if (next.index() == 1) continue;  // woken: the flags say why
    }
    const auto started = asio::steady_timer::clock_type::now();
    batch.clear();
    const bool open = sub.try_recv_batch(batch, kMaxBatchEvents);
    std::size_t appended = 0;
    bool failed = false;
    for (const auto& event : batch) {
      if (!query.matches(event->event)) continue;
      std::string_view text = event->json;
      if (text.empty()) {
        own_text.clear();
        domain::events::write_json(event->event, own_text);
        text = own_text;
      }
      // A batch larger than the backlog bound goes out in parts; no frame may follow a
      // close that began meanwhile.
      if (!out.has_room_for(text.size())) {
        if (co_await out.flush()) {
          failed = true;
          break;
        }
        if (!ws.is_open() || wake.ending || wake.reader_done) break;
      }
      out.append_text(text);
      ++appended;
    }
    if (appended > 0 || failed) {
      // One socket write for the whole batch; the next batch waits for it, so a client
      // that reads slowly falls behind on the bus (and loses events), never the server.
      if (auto ec = co_await out.flush()) {
        if (!out.overflowed()) log::error(kNotificationsLogTarget, std::string(kLogSendFailed) + ec.message());
        break;
      }
      if (debug) {
        std::size_t told = 0;  // the first `appended` matching events went out
        for (const auto& event : batch) {
          if (told == appended) break;
          if (query.matches(event->event)) {
            log::debug(kNotificationsLogTarget,
                       std::string(kLogEventSent) + std::string(event->event.event.event_type()));
            ++told;
          }
        }
      }
    }
    if (!open) {
      log::warn(kNotificationsLogTarget, kLogBusClosed);
      break;
    }
    if (appended > 0 && !wake.ending && !wake.reader_done) {
      // What arrives within the batch window goes out together with the next batch.
      co_await sleep_on(wake, started + kBatchWindow);
    }
  }
  if (wake.ending && !wake.reader_done) {
    // The server ends the stream: it stops (the client is told to come back to the next
    // run) or the credential no longer admits the client. The reader takes the client's
    // answer.
    auto [ec] = co_await ws.async_close(
        *wake.ending, asio::bind_cancellation_slot(wake.close_cancel.slot(), asio::as_tuple(asio::use_awaitable)));
    (void)ec;
  } else if (!wake.reader_done) {
    beast::error_code ignored;
    ws.next_layer().next_layer().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    ws.next_layer().next_layer().socket().close(ignored);
  }
}

// Ends the client with kCredentialExpiredReason once its credential's validity has run
// out, then waits to be cancelled (by the end of the stream). The wait is measured once,
// from the clock at the start, and slept in parts that a timer takes (a key may be valid
// for centuries).
asio::awaitable<void> watch_expiry(std::shared_ptr<ClientWake> wake) {
  constexpr std::int64_t kPartSeconds = 7 * 24 * 3600;
  const time::UtcDateTime until = *wake->valid_until;
  const time::UtcDateTime now = wake->clock->now();
  std::int64_t seconds = until.unix_seconds() - now.unix_seconds();
  std::int64_t nanos = static_cast<std::int64_t>(until.subsec_nanos()) - static_cast<std::int64_t>(now.subsec_nanos());
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --seconds;
  }
  const auto sleep = [&](std::chrono::nanoseconds d) -> asio::awaitable<bool> {
    co_await wake->timers->sleep_for(std::chrono::duration_cast<async::TimerSource::duration>(d));
    co_return (co_await asio::this_coro::cancellation_state).cancelled() == asio::cancellation_type::none;
  };
  if (seconds >= 0) {  // else it has run out already
    for (; seconds > kPartSeconds; seconds -= kPartSeconds) {
      if (!co_await sleep(std::chrono::seconds(kPartSeconds))) co_return;
    }
    if (!co_await sleep(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos))) co_return;
  }
  end_for_credential(wake, kCredentialExpiredReason);
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  (void)co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

asio::awaitable<void> serve_notification_client(net::TimedStream socket,
                                                beast::http::request<beast::http::empty_body> head,
                                                beast::http::response<beast::http::string_body> answer,
                                                std::shared_ptr<application::events::EventBus> bus,
                                                NotificationQuery query, NotificationHub::Ticket ticket,
                                                std::shared_ptr<ClientWake> wake) {
  NotificationSocket ws(std::move(socket));
  // The opening handshake only writes the answer, which the corked socket takes at once;
  // its bound is the WebSocket layer's own, never the (short) going-away grace.
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // The answer keeps the headers the HTTP layers gave it (request id, CORS, rate limit).
  ws.set_option(websocket::stream_base::decorator([answer = std::move(answer)](websocket::response_type& res) {
    for (const auto& field : answer) {
      const auto name = field.name();
      if (name == beast::http::field::content_length || name == beast::http::field::content_type ||
          name == beast::http::field::transfer_encoding || name == beast::http::field::connection ||
          name == beast::http::field::upgrade) {
        continue;
      }
      res.set(field.name_string(), field.value());
    }
  }));
  auto [ec] = co_await ws.async_accept(head, asio::as_tuple(asio::use_awaitable));
  if (ec) {
    wake->finished = true;
    wake->grace.cancel();
    co_return;
  }
  co_await run_notification_client(std::move(ws), std::move(bus), std::move(query), std::move(ticket), std::move(wake));
}

asio::awaitable<void> run_notification_client(NotificationSocket ws, std::shared_ptr<application::events::EventBus> bus,
                                              NotificationQuery query, NotificationHub::Ticket ticket,
                                              std::shared_ptr<ClientWake> wake) {
  // Cleared on the strand before the socket goes, so the grace timer never closes a
  // socket that is gone.
  struct SocketMark {
    ClientWake& wake;
    ~SocketMark() {
      wake.socket = nullptr;
      wake.finished = true;
      wake.grace.cancel();
    }
  } mark{*wake};
  wake->socket = &ws.next_layer().next_layer().socket();
  // A closing handshake (either side's) takes at most the grace period.
  websocket::stream_base::timeout limits = websocket::stream_base::timeout::suggested(beast::role_type::server);
  limits.handshake_timeout = wake->grace_period;
  ws.set_option(limits);
  ws.next_layer().limit_backlog(wake->backlog_limit, [limit = wake->backlog_limit, addr = wake->remote_addr,
                                                      user = wake->username](std::size_t waiting) {
    log::warn(kNotificationsLogTarget, kBacklogPassedText,
              {{"remote_addr", addr}, {"username", user}, {"waiting_bytes", waiting}, {"limit_bytes", limit}});
  });
  ws.read_message_max(kMaxClientMessage);
  ws.control_callback([](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) log::debug(kNotificationsLogTarget, kLogPong);
  });
  // Subscribed before the welcome: an event published meanwhile follows it.
  auto sub = bus->subscribe();
  // The client's place, given back before its subscriber goes (declared after it): once
  // the bus has let the subscriber go ("Event subscriber disconnected"), the hub has room.
  const NotificationHub::Ticket place = std::move(ticket);
  const std::string welcome = notification_welcome(query);
  auto [ec, n] = co_await ws.async_write(asio::buffer(welcome), asio::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec) {
    log::error(kNotificationsLogTarget, std::string(kLogWelcomeFailed) + ec.message());
    co_return;
  }
  info(kLogConnected);
  if (wake->valid_until) {
    co_await ((read_client(ws, *wake) && forward_events(ws, sub, query, *wake)) || watch_expiry(wake));
  } else {
    co_await (read_client(ws, *wake) && forward_events(ws, sub, query, *wake));
  }
  info(kLogDisconnected);
}

}  // namespace radu::ws
