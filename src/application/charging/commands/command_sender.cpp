#include "application/charging/commands/command_sender.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "shared/log/log.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::application::charging::commands {

std::shared_ptr<CommandSender> CommandSender::create(std::shared_ptr<session::SessionRegistry> registry,
                                                     CommandSenderOptions options) {
  return std::make_shared<CommandSender>(Private{}, std::move(registry), options);
}

CommandSender::CommandSender(Private, std::shared_ptr<session::SessionRegistry> registry, CommandSenderOptions options)
    : registry_(std::move(registry)),
      timeout_(options.timeout),
      timers_(options.timers ? *options.timers : async::steady_timers()) {}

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

  // The pending entry, tied to the connection the text is queued on, before it leaves
  const auto connection_id = registry_->connection_id(charge_point_id);
  if (!connection_id) {
    co_return std::unexpected(CommandError::not_connected(session::not_connected_text(charge_point_id)));
  }
  auto [reply_tx, reply_rx] = async::make_oneshot<CommandReply>();
  PendingKey key{charge_point_id, message_id};
  pending_.insert(key, PendingCommand{action, *connection_id, std::move(reply_tx)});

  // The text queued on that connection; a session gone meanwhile takes the entry back.
  auto queued = registry_->send_to_connection(charge_point_id, *connection_id, text);
  if (!queued) {
    pending_.remove(key);
    co_return std::unexpected(CommandError::not_connected(std::move(queued.error().message)));
  }

  // The wait; a value that is ready together with the deadline wins
  auto outcome = co_await (reply_rx.recv() || timers_.sleep_for(timeout_));
  std::expected<CommandReply, async::OneshotError> received =
      outcome.index() == 0 ? std::move(std::get<0>(outcome)) : reply_rx.try_recv();
  if (received) co_return std::move(*received);  // answered
  if (received.error() == async::OneshotError::empty) {
    // The deadline passed.
    pending_.remove(key);
    log::warn(kLogTarget, kLogCommandTimedOut,
              {{"charge_point_id", charge_point_id}, {"action", action}, {"message_id", message_id}});
    co_return std::unexpected(CommandError::timeout());
  }
  // The sending end went away without an answer (for example the connection ended)
  pending_.remove(key);
  co_return std::unexpected(CommandError::invalid_response(std::string(kChannelClosedText)));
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
  // Dropping an entry drops its reply sender: the waiting call wakes with its channel
  // closed.
  return pending_.remove_all_if([&](const PendingKey& key, const PendingCommand& command) {
    return key.charge_point_id == charge_point_id && command.connection_id == connection_id;
  });
}

}  // namespace radu::application::charging::commands
