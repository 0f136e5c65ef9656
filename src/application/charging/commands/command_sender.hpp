#pragma once
// The sender of central-system calls: gives each call its own message id ("CS-1",
// "CS-2", … per sender), records it as pending, queues the CALL text on the charge
// point's current connection and waits for the matching CALLRESULT or CALLERROR.
//
//   auto sender = CommandSender::create(registry);
//   auto reply = co_await sender->send_command("CP1", "ClearCache", json::Object{});
//   // std::expected<json::Value, CommandError>
//
// A pending call belongs to the connection its CALL was queued on: `remove_pending`
// (the connection's cleanup) fails only that connection's calls, never those sent
// through a newer connection of the same id. A call with no answer fails with Timeout
// after the time-out (30 s unless given).
//
// Thread safety: every member may be called from any task or thread at once; each
// table access holds one shard lock for one map operation, and nothing is held while a
// caller waits. Ownership: created behind a shared pointer, shared by the server run; the
// timer source must outlive it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_error.hpp"
#include "application/charging/session/registry.hpp"
#include "shared/async/oneshot.hpp"
#include "shared/async/sharded_map.hpp"
#include "shared/async/timer.hpp"
#include "shared/json/value.hpp"

namespace radu::application::charging::commands {

inline constexpr std::string_view kLogTarget = "kovalta_radu::application::charging::commands";
inline constexpr std::string_view kLogSendingCommand = "Sending command";
inline constexpr std::string_view kLogCommandTimedOut = "Command timed out";
inline constexpr std::string_view kLogUnknownResponse = "Response for unknown request";
inline constexpr std::string_view kLogReceivedResponse = "Received response";
inline constexpr std::string_view kLogReceivedError = "Received error";
inline constexpr std::string_view kMessageIdPrefix = "CS-";
inline constexpr std::chrono::seconds kDefaultCommandTimeout{30};

using CommandReply = std::expected<json::Value, CommandError>;

struct PendingKey {
  std::string charge_point_id;
  std::string message_id;
  bool operator==(const PendingKey&) const = default;
};
struct PendingKeyHash {
  std::size_t operator()(const PendingKey& k) const noexcept {
    const std::size_t a = std::hash<std::string>{}(k.charge_point_id);
    const std::size_t b = std::hash<std::string>{}(k.message_id);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

struct PendingCommand {
  std::string action;
  std::uint64_t connection_id = 0;
  async::OneshotSender<CommandReply> reply;
};

struct CommandSenderOptions {
  std::chrono::steady_clock::duration timeout = kDefaultCommandTimeout;
  async::TimerSource* timers = nullptr;  // null: real time
};

class CommandSender {
  struct Private {};

 public:
  [[nodiscard]] static std::shared_ptr<CommandSender> create(std::shared_ptr<session::SessionRegistry> registry,
                                                             CommandSenderOptions options = {});
  CommandSender(Private, std::shared_ptr<session::SessionRegistry> registry, CommandSenderOptions options);

  // Sends one CALL and waits for its answer. `payload` is the serialised request record.
  boost::asio::awaitable<CommandReply> send_command(std::string charge_point_id, std::string action,
                                                    json::Value payload);

  // A CALLRESULT received from the charge point.
  void handle_response(std::string_view charge_point_id, std::string_view message_id, json::Value payload);
  // A CALLERROR received from the charge point (its details are not kept).
  void handle_error(std::string_view charge_point_id, std::string_view message_id, std::string error_code,
                    std::string error_description);

  // Fails (reply channel closed) every pending call of the id sent through connection
  // `connection_id`; returns how many.
  std::size_t remove_pending(std::string_view charge_point_id, std::uint64_t connection_id);

  [[nodiscard]] std::size_t pending_count() const { return pending_.size(); }

 private:
  std::shared_ptr<session::SessionRegistry> registry_;
  std::chrono::steady_clock::duration timeout_;
  async::TimerSource& timers_;
  async::ShardedMap<PendingKey, PendingCommand, PendingKeyHash> pending_;
  std::atomic<std::uint64_t> next_message_id_{1};
};

}  // namespace radu::application::charging::commands
