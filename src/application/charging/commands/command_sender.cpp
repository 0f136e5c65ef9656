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

// The bytes a call counts against the waiting budget, given back once its text is handed
// to the connection or the call ends unsent (also when its coroutine is destroyed).
class CommandSender::Charge {
 public:
  Charge(std::atomic<std::size_t>& total, std::size_t bytes) : total_(total), bytes_(bytes) {}
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  ~Charge() { release(); }

  void release() {
    if (bytes_ != 0) total_.fetch_sub(std::exchange(bytes_, 0), std::memory_order_relaxed);
  }

 private:
  std::atomic<std::size_t>& total_;
  std::size_t bytes_;
};

std::shared_ptr<CommandSender> CommandSender::create(std::shared_ptr<session::SessionRegistry> registry,
                                                     CommandSenderOptions options) {
  return std::make_shared<CommandSender>(Private{}, std::move(registry), options);
}

CommandSender::CommandSender(Private, std::shared_ptr<session::SessionRegistry> registry, CommandSenderOptions options)
    : registry_(std::move(registry)),
      timeout_(options.timeout),
      timers_(options.timers ? *options.timers : async::steady_timers()),
      max_waiting_(options.max_waiting),
      wait_bound_(options.wait_bound),
      waiting_budget_(options.waiting_budget_bytes) {}

boost::asio::awaitable<CommandReply> CommandSender::send_command(std::string charge_point_id, std::string action,
                                                                 json::Value payload) {
  // The message id (used up even when the call fails) and the CALL text
  const std::uint64_t number = next_message_id_.fetch_add(1, std::memory_order_seq_cst);
  std::string message_id = std::string(kMessageIdPrefix) + std::to_string(number);
  std::string text = types::OcppFrame(types::Call{message_id, action, std::move(payload)}).to_json();

  // Logged for every call, also one that fails next for want of a session
  log::info(kLogTarget, kLogSendingCommand,
            {{"charge_point_id", charge_point_id}, {"action", action}, {"message_id", message_id}});

  // The call belongs to the connection current at its request.
  const auto connection_id = registry_->connection_id(charge_point_id);
  if (!connection_id) {
    co_return std::unexpected(CommandError::not_connected(session::not_connected_text(charge_point_id)));
  }
  const auto deadline = timers_.now() + wait_bound_;
  auto [wake_tx, wake_rx] = async::make_oneshot<LineTurn>();
  auto ticket = join_line(charge_point_id, *connection_id, std::move(wake_tx), text.size());
  if (!ticket && ticket.error().budget_full) {
    log::warn(kLogTarget, kLogCommandBudgetFull,
              {{"charge_point_id", charge_point_id},
               {"action", action},
               {"message_id", message_id},
               {"bytes", std::to_string(text.size())}});
    co_return std::unexpected(CommandError::busy(budget_full_text(waiting_budget_)));
  }
  if (!ticket) co_return std::unexpected(CommandError::busy(busy_text(charge_point_id, ticket.error().waiting)));
  Charge charge(waiting_bytes_, (*ticket)->charged);
  const std::size_t ahead = (*ticket)->ahead;
  Place place(*this, charge_point_id, std::move(*ticket));

  // Its turn, within its wait bound from now.
  const TurnOutcome turn = co_await wait_turn(deadline, wake_rx);
  if (turn != TurnOutcome::take) {
    place.leave();
    // The connection ended while it waited
    if (turn == TurnOutcome::closed) {
      co_return std::unexpected(CommandError::invalid_response(std::string(kChannelClosedText)));
    }
    // Its time for a turn is up: it is never sent.
    log::warn(kLogTarget, kLogCommandNotTaken,
              {{"charge_point_id", charge_point_id},
               {"action", action},
               {"message_id", message_id},
               {"ahead", std::to_string(ahead)}});
    co_return std::unexpected(CommandError::not_taken(not_taken_text(charge_point_id, ahead)));
  }

  // Its CALL, and the answer within the time-out from the write.
  const PendingKey key{charge_point_id, message_id};
  CommandReply reply = co_await write_and_wait(*connection_id, key, action, std::move(text), charge);
  place.leave();  // the next call's turn
  co_return reply;
}

boost::asio::awaitable<CommandSender::TurnOutcome> CommandSender::wait_turn(
    std::chrono::steady_clock::time_point deadline, async::OneshotReceiver<LineTurn>& turn) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto given = turn.try_recv();
  if (!given && given.error() == async::OneshotError::empty) {
    auto raced = co_await (turn.recv() || timers_.sleep_for(deadline - timers_.now()));
    // The wait bound passed: a turn or a close given at that same moment is still read.
    given = raced.index() == 0 ? std::move(std::get<0>(raced)) : turn.try_recv();
  }
  if (given && *given == LineTurn::granted) {
    // A turn that comes as the wait bound passes is not used.
    co_return timers_.now() < deadline ? TurnOutcome::take : TurnOutcome::expired;
  }
  if (given || given.error() == async::OneshotError::closed) co_return TurnOutcome::closed;
  co_return TurnOutcome::expired;
}

boost::asio::awaitable<CommandReply> CommandSender::write_and_wait(std::uint64_t connection_id, const PendingKey& key,
                                                                   const std::string& action, std::string text,
                                                                   Charge& charge) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The pending entry, tied to the call's connection, before the text leaves; a session
  // gone meanwhile takes the entry back.
  auto [reply_tx, reply_rx] = async::make_oneshot<CommandReply>();
  pending_.insert(key, PendingCommand{action, connection_id, std::move(reply_tx)});
  // Its time-out counts from before the text leaves: whoever reads the CALL reads the
  // clock later.
  const auto deadline = timers_.now() + timeout_;
  auto queued = registry_->send_to_connection(key.charge_point_id, connection_id, std::move(text));
  charge.release();  // the text is the connection's now, or gone
  if (!queued) {
    pending_.remove(key);
    co_return std::unexpected(CommandError::not_connected(std::move(queued.error().message)));
  }

  auto raced = co_await (reply_rx.recv() || timers_.sleep_for(deadline - timers_.now()));
  std::expected<CommandReply, async::OneshotError> received = std::unexpected(async::OneshotError::cancelled);
  if (raced.index() == 0) received = std::move(std::get<0>(raced));
  if (!received && received.error() == async::OneshotError::cancelled) {
    // The time-out passed. An answer taken from the table meanwhile is on its way and wins.
    if (pending_.remove(key)) {
      log::warn(kLogTarget, kLogCommandTimedOut,
                {{"charge_point_id", key.charge_point_id}, {"action", action}, {"message_id", key.message_id}});
      co_return std::unexpected(CommandError::timeout());
    }
    received = co_await reply_rx.recv();
  }
  if (received) co_return std::move(*received);
  // The sending end went away without an answer (for example the connection ended)
  pending_.remove(key);
  co_return std::unexpected(CommandError::invalid_response(std::string(kChannelClosedText)));
}

bool CommandSender::charge_budget(std::size_t bytes) {
  std::size_t used = waiting_bytes_.load(std::memory_order_relaxed);
  for (;;) {
    // A call is always taken when nothing else waits.
    if (used != 0 && (used > waiting_budget_ || bytes > waiting_budget_ - used)) return false;
    if (waiting_bytes_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed)) return true;
  }
}

std::expected<std::shared_ptr<LineTicket>, CommandSender::JoinRefusal> CommandSender::join_line(
    const std::string& charge_point_id, std::uint64_t connection_id, async::OneshotSender<LineTurn> wake,
    std::size_t bytes) {
  return lines_.upsert(
      charge_point_id,
      [&](std::optional<CommandLine>& line) -> std::expected<std::shared_ptr<LineTicket>, JoinRefusal> {
        if (!line) line.emplace();
        if (line->in_flight && line->waiting.size() >= max_waiting_) {
          return std::unexpected(JoinRefusal{line->waiting.size(), false});
        }
        // Only a call that waits behind another holds its text here; the others are
        // written at once.
        if (line->in_flight && !charge_budget(bytes)) return std::unexpected(JoinRefusal{line->waiting.size(), true});
        auto ticket = std::make_shared<LineTicket>(connection_id, std::move(wake));
        ticket->ahead = (line->in_flight ? 1 : 0) + line->waiting.size();
        if (line->in_flight) ticket->charged = bytes;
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
