#include "application/charging/commands/command_sender.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "shared/log/log.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::application::charging::commands {

// A call's place in its charge point's line, given up however the call ends: also when
// its coroutine is destroyed before it finished.
class CommandSender::Place {
 public:
  Place(CommandSender& sender, const std::string& charge_point_id, std::shared_ptr<LineTicket> ticket)
      : sender_(sender), charge_point_id_(charge_point_id), ticket_(std::move(ticket)) {}
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() { leave(); }

  void leave() {
    if (ticket_) sender_.leave_line(charge_point_id_, std::exchange(ticket_, nullptr));
  }

 private:
  CommandSender& sender_;
  const std::string& charge_point_id_;
  std::shared_ptr<LineTicket> ticket_;
};

namespace {
// The turn of the line's next waiting call, or none in flight when nobody waits. Under
// the line's shard lock.
void pass_turn(CommandLine& line) {
  if (line.waiting.empty()) {
    line.in_flight = false;
    return;
  }
  auto next = std::move(line.waiting.front());
  line.waiting.pop_front();
  next->turn = LineTurn::granted;
  (void)std::move(next->wake).send(LineTurn::granted);
}
}  // namespace

std::shared_ptr<CommandSender> CommandSender::create(std::shared_ptr<session::SessionRegistry> registry,
                                                     CommandSenderOptions options) {
  return std::make_shared<CommandSender>(Private{}, std::move(registry), options);
}

CommandSender::CommandSender(Private, std::shared_ptr<session::SessionRegistry> registry, CommandSenderOptions options)
    : registry_(std::move(registry)),
      timeout_(options.timeout),
      timers_(options.timers ? *options.timers : async::steady_timers()),
      max_waiting_(options.max_waiting) {}

boost::asio::awaitable<CommandReply> CommandSender::send_command(std::string charge_point_id, std::string action,
                                                                 json::Value payload) {
  using namespace boost::asio::experimental::awaitable_operators;

  // The message id (used up even when the call fails) and the CALL text
  const std::uint64_t number = next_message_id_.fetch_add(1, std::memory_order_seq_cst);
  std::string message_id = std::string(kMessageIdPrefix) + std::to_string(number);
  const std::string text = types::OcppFrame(types::Call{message_id, action, std::move(payload)}).to_json();

  // Logged for every call, also one that fails next for want of a session
  log::info(kLogTarget, kLogSendingCommand,
            {{"charge_point_id", charge_point_id}, {"action", action}, {"message_id", message_id}});

  // The call belongs to the connection current at its request.
  const auto connection_id = registry_->connection_id(charge_point_id);
  if (!connection_id) {
    co_return std::unexpected(CommandError::not_connected(session::not_connected_text(charge_point_id)));
  }
  const auto deadline = timers_.now() + timeout_;
  auto [wake_tx, wake_rx] = async::make_oneshot<LineTurn>();
  auto ticket = join_line(charge_point_id, *connection_id, std::move(wake_tx));
  if (!ticket) co_return std::unexpected(CommandError::busy(busy_text(charge_point_id, ticket.error())));
  Place place(*this, charge_point_id, std::move(*ticket));

  // Its turn, its CALL and the answer, all within the call's own time-out from now; an
  // answer that is ready together with the deadline wins.
  const PendingKey key{charge_point_id, message_id};
  std::optional<CommandReply> result;
  (void)co_await (run_call(deadline, *connection_id, wake_rx, key, action, text, result) ||
                  timers_.sleep_for(timeout_));
  place.leave();  // the next call's turn
  if (result) co_return std::move(*result);

  // The deadline passed, before the call's turn came (it was never sent) or before its
  // answer.
  pending_.remove(key);
  log::warn(kLogTarget, kLogCommandTimedOut,
            {{"charge_point_id", charge_point_id}, {"action", action}, {"message_id", message_id}});
  co_return std::unexpected(CommandError::timeout());
}

boost::asio::awaitable<void> CommandSender::run_call(std::chrono::steady_clock::time_point deadline,
                                                     std::uint64_t connection_id,
                                                     async::OneshotReceiver<LineTurn>& turn, const PendingKey& key,
                                                     const std::string& action, const std::string& text,
                                                     std::optional<CommandReply>& result) {
  // The deadline ends the waits below; nothing after them awaits.
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  const auto closed = [&] {
    result = std::unexpected(CommandError::invalid_response(std::string(kChannelClosedText)));
  };

  auto given = co_await turn.recv();
  if (!given && given.error() == async::OneshotError::cancelled) co_return;  // time is up while waiting
  if (!given || *given != LineTurn::granted) {
    closed();  // the connection ended while the call waited
    co_return;
  }
  // Its time may be up as its turn comes, before the deadline's wake-up got here.
  auto cancel = co_await boost::asio::this_coro::cancellation_state;
  if (cancel.cancelled() != boost::asio::cancellation_type::none || timers_.now() >= deadline) co_return;

  // The pending entry, tied to the call's connection, before the text leaves; a session
  // gone meanwhile takes the entry back.
  auto [reply_tx, reply_rx] = async::make_oneshot<CommandReply>();
  pending_.insert(key, PendingCommand{action, connection_id, std::move(reply_tx)});
  auto queued = registry_->send_to_connection(key.charge_point_id, connection_id, text);
  if (!queued) {
    pending_.remove(key);
    result = std::unexpected(CommandError::not_connected(std::move(queued.error().message)));
    co_return;
  }

  auto received = co_await reply_rx.recv();
  if (!received && received.error() == async::OneshotError::cancelled) received = reply_rx.try_recv();
  if (received) {
    result = std::move(*received);  // answered
    co_return;
  }
  if (received.error() == async::OneshotError::empty) co_return;  // time is up
  // The sending end went away without an answer (for example the connection ended)
  pending_.remove(key);
  closed();
}

std::expected<std::shared_ptr<LineTicket>, std::size_t> CommandSender::join_line(const std::string& charge_point_id,
                                                                                 std::uint64_t connection_id,
                                                                                 async::OneshotSender<LineTurn> wake) {
  return lines_.upsert(
      charge_point_id,
      [&](std::optional<CommandLine>& line) -> std::expected<std::shared_ptr<LineTicket>, std::size_t> {
        if (!line) line.emplace();
        if (line->in_flight && line->waiting.size() >= max_waiting_) return std::unexpected(line->waiting.size());
        auto ticket = std::make_shared<LineTicket>(connection_id, std::move(wake));
        if (!line->in_flight) {
          line->in_flight = true;
          ticket->turn = LineTurn::granted;
          (void)std::move(ticket->wake).send(LineTurn::granted);
        } else {
          line->waiting.push_back(ticket);
        }
        return ticket;
      });
}

void CommandSender::leave_line(const std::string& charge_point_id, const std::shared_ptr<LineTicket>& ticket) {
  lines_.upsert(charge_point_id, [&](std::optional<CommandLine>& line) {
    if (!line) return;
    const LineTurn was = std::exchange(ticket->turn, LineTurn::left);
    if (was == LineTurn::waiting) {
      std::erase(line->waiting, ticket);
    } else if (was == LineTurn::granted) {
      pass_turn(*line);
    }
    if (!line->in_flight && line->waiting.empty()) line.reset();  // no entry for an idle charge point
  });
}

void CommandSender::handle_response(std::string_view charge_point_id, std::string_view message_id,
                                    json::Value payload) {
  auto entry = pending_.remove(PendingKey{std::string(charge_point_id), std::string(message_id)});
  if (!entry) {
    log::warn(kLogTarget, kLogUnknownResponse, {{"charge_point_id", charge_point_id}, {"message_id", message_id}});
    return;
  }
  log::info(kLogTarget, kLogReceivedResponse,
            {{"charge_point_id", charge_point_id}, {"action", entry->action}, {"message_id", message_id}});
  (void)std::move(entry->reply).send(CommandReply(std::move(payload)));
}

void CommandSender::handle_error(std::string_view charge_point_id, std::string_view message_id, std::string error_code,
                                 std::string error_description) {
  auto entry = pending_.remove(PendingKey{std::string(charge_point_id), std::string(message_id)});
  if (!entry) return;
  log::warn(kLogTarget, kLogReceivedError,
            {{"charge_point_id", charge_point_id},
             {"action", entry->action},
             {"message_id", message_id},
             {"error_code", error_code},
             {"error_description", error_description}});
  (void)std::move(entry->reply)
      .send(std::unexpected(CommandError::call_error(std::move(error_code), std::move(error_description))));
}

std::size_t CommandSender::remove_pending(std::string_view charge_point_id, std::uint64_t connection_id) {
  // The waiting calls first, so that none of them is given the turn that the failed
  // pending call passes on.
  std::size_t closed = 0;
  lines_.update(std::string(charge_point_id), [&](CommandLine& line) {
    closed = std::erase_if(line.waiting, [&](const std::shared_ptr<LineTicket>& ticket) {
      if (ticket->connection_id != connection_id) return false;
      ticket->turn = LineTurn::closed;
      (void)std::move(ticket->wake).send(LineTurn::closed);
      return true;
    });
  });
  // Dropping an entry drops its reply sender: the waiting call wakes with its channel
  // closed.
  return closed + pending_.remove_all_if([&](const PendingKey& key, const PendingCommand& command) {
    return key.charge_point_id == charge_point_id && command.connection_id == connection_id;
  });
}

std::size_t CommandSender::waiting_count(std::string_view charge_point_id) const {
  return lines_.with(std::string(charge_point_id), [](const CommandLine& line) { return line.waiting.size(); })
      .value_or(0);
}

}  // namespace radu::application::charging::commands
