#pragma once
// The sender of central-system calls: gives each call its own message id ("CS-1",
// "CS-2", … per sender), records it as pending, queues the CALL text on the charge
// point's current connection and waits for the matching CALLRESULT or CALLERROR.
//
//   auto sender = CommandSender::create(registry);
//   auto reply = co_await sender->send_command("CP1", "ClearCache", json::Object{});
//   // std::expected<json::Value, CommandError>
//
// One call at a time to each charge point: a CALL is written only once the one before
// it to the same charge point has its CALLRESULT, its CALLERROR or its time-out; calls
// made meanwhile wait in order of their requests (at most `max_waiting`; one more is
// refused at once with Busy, "Charge point <id> is busy: N commands waiting").
//
// Two time limits per call. Waiting for its turn: at most `wait_bound` (30 s) from its
// request; a call whose turn has not come by then is never sent and fails with NotTaken,
// "Charge point <id> did not take the command: N commands before it" (N: the calls ahead
// of it at its request). Once written: its answer within `timeout` (30 s) from the
// write, else Timeout ("Response timeout"). So the charge point never holds two CALLs,
// and a caller told "Response timeout" knows the charge point got the call.
//
// The bytes of the CALL texts that wait behind another call, across all charge points,
// count against one budget (`waiting_budget_bytes`, 64 MiB); a call that would wait and
// go beyond it is refused at once with Busy (budget_full_text()), nothing sent. A call
// whose line is idle is written at once and never counted; one is always let wait when
// no other call waits, whatever its size.
//
// A call belongs to the connection that was current at its request: `remove_pending`
// (the connection's cleanup) fails only that connection's calls, sent or waiting, never
// those of a newer connection of the same id.
//
// Thread safety: every member may be called from any task or thread at once; each
// table access holds one shard lock for one map operation, and nothing is held while a
// caller waits. Ownership: created behind a shared pointer, shared by the server run; the
// timer source must outlive it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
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
inline constexpr std::string_view kLogCommandNotTaken = "Command not taken";
inline constexpr std::string_view kLogCommandBudgetFull = "Command refused: waiting commands budget full";
inline constexpr std::string_view kLogUnknownResponse = "Response for unknown request";
inline constexpr std::string_view kLogReceivedResponse = "Received response";
inline constexpr std::string_view kLogReceivedError = "Received error";
inline constexpr std::string_view kMessageIdPrefix = "CS-";
inline constexpr std::chrono::seconds kDefaultCommandTimeout{30};
inline constexpr std::chrono::seconds kDefaultCommandWaitBound{30};
inline constexpr std::size_t kDefaultMaxWaitingCommands = 32;
inline constexpr std::size_t kDefaultWaitingCommandBudgetBytes = 64 * 1024 * 1024;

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

// A call's place among the calls to one charge point. Its state changes only under the
// lock of its line's shard.
enum class LineTurn : std::uint8_t {
  waiting,  // behind another call
  granted,  // its CALL may be written (the line's one call in flight)
  closed,   // its connection ended while it waited
  left,     // gave up its place
};
struct LineTicket {
  std::uint64_t connection_id = 0;
  LineTurn turn = LineTurn::waiting;
  std::size_t ahead = 0;    // the calls before it at its joining, the one in flight included
  std::size_t charged = 0;  // its bytes counted against the waiting budget (it joined behind another)
  async::OneshotSender<LineTurn> wake;  // tells the waiting call of `granted` or `closed`
  explicit LineTicket(std::uint64_t connection, async::OneshotSender<LineTurn> sender)
      : connection_id(connection), wake(std::move(sender)) {}
};
// The calls to one charge point: whether one is in flight, and those waiting in order.
struct CommandLine {
  bool in_flight = false;
  std::deque<std::shared_ptr<LineTicket>> waiting;
};

struct CommandSenderOptions {
  // A written call's time for its answer, from the write.
  std::chrono::steady_clock::duration timeout = kDefaultCommandTimeout;
  async::TimerSource* timers = nullptr;  // null: real time
  // Calls that may wait behind the one a charge point has not answered yet.
  std::size_t max_waiting = kDefaultMaxWaitingCommands;
  // A call's time for its turn, from its request.
  std::chrono::steady_clock::duration wait_bound = kDefaultCommandWaitBound;
  // The bytes that the CALL texts waiting for their turn may hold together.
  std::size_t waiting_budget_bytes = kDefaultWaitingCommandBudgetBytes;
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

  // Fails (reply channel closed) every call of the id made for connection
  // `connection_id`, pending or still waiting for its turn; returns how many.
  std::size_t remove_pending(std::string_view charge_point_id, std::uint64_t connection_id);

  [[nodiscard]] std::size_t pending_count() const { return pending_.size(); }
  // Calls of the id waiting for their turn (not yet sent).
  [[nodiscard]] std::size_t waiting_count(std::string_view charge_point_id) const;
  // The bytes of the CALL texts waiting for their turn, across all charge points.
  [[nodiscard]] std::size_t waiting_bytes() const { return waiting_bytes_.load(std::memory_order_relaxed); }

 private:
  class Place;
  class Charge;

  enum class TurnOutcome : std::uint8_t { take, closed, expired };
  // Waits for the call's turn until `deadline`: take it, or the connection ended while it
  // waited, or its time for a turn is up (also when the turn comes just then).
  boost::asio::awaitable<TurnOutcome> wait_turn(std::chrono::steady_clock::time_point deadline,
                                                async::OneshotReceiver<LineTurn>& turn);
  // Writes the CALL and waits for its answer within the time-out from the write; gives
  // the charge back once the text is the connection's.
  boost::asio::awaitable<CommandReply> write_and_wait(std::uint64_t connection_id, const PendingKey& key,
                                                      const std::string& action, std::string text, Charge& charge);
  // Why a call could not join its line: the line is full (`waiting` calls wait), or it
  // would wait and its `bytes` do not fit the waiting budget.
  struct JoinRefusal {
    std::size_t waiting = 0;
    bool budget_full = false;
  };
  // Joins the id's line with a CALL text of `bytes`.
  std::expected<std::shared_ptr<LineTicket>, JoinRefusal> join_line(const std::string& charge_point_id,
                                                                    std::uint64_t connection_id,
                                                                    async::OneshotSender<LineTurn> wake,
                                                                    std::size_t bytes);
  // Gives up the ticket's place; a granted turn passes to the next waiting call.
  void leave_line(const std::string& charge_point_id, const std::shared_ptr<LineTicket>& ticket);
  // Counts `bytes` against the waiting budget; false (nothing counted) past it.
  bool charge_budget(std::size_t bytes);

  std::shared_ptr<session::SessionRegistry> registry_;
  std::chrono::steady_clock::duration timeout_;
  async::TimerSource& timers_;
  std::size_t max_waiting_;
  std::chrono::steady_clock::duration wait_bound_;
  std::size_t waiting_budget_;
  std::atomic<std::size_t> waiting_bytes_{0};
  async::ShardedMap<PendingKey, PendingCommand, PendingKeyHash> pending_;
  async::ShardedMap<std::string, CommandLine> lines_;
  std::atomic<std::uint64_t> next_message_id_{1};
};

}  // namespace radu::application::charging::commands
