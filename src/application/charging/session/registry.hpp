#pragma once
// The registry of connected charge points: one session per charge point id, through
// which every text the central system sends to that charge point travels.
//
//   auto registry = SessionRegistry::create();
//   auto [tx, rx] = make_outbound_queue();
//   auto outcome = registry->register_session("CP1", std::move(tx), OcppVersion::V16);
//   registry->send_message("CP1", text);      // queued for the connection's writer
//   registry->unregister("CP1", connection_id);
//
// Rules:
// - A registration of an id that already has a session replaces it (`Replaced`): the old
//   session's queue is closed with Close 1000 "Evicted by new connection", which ends the
//   old connection.
// - A registration less than 2 whole seconds after the id's last `unregister` is refused
//   (`Debounced`); the given queue is closed.
// - `unregister` removes the session only when it is still the given connection's, and
//   records the disconnect time for the debounce. `force_unregister` (server shutdown)
//   removes whatever session the id has, closes it with 1001 and records nothing.
// - Connection ids count from 1 per registry.
// - The gauge `ocpp_connected_stations` follows the number of sessions.
//
// Thread safety: every operation may be called from any thread at once; each step holds
// one shard lock for one map operation and nothing waits. Ownership: created behind a
// shared pointer and shared by the whole server run; the clock must outlive it.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "application/charging/session/outbound_queue.hpp"
#include "application/charging/session/send_error.hpp"
#include "domain/charge_point/model.hpp"
#include "shared/async/sharded_map.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::charging::session {

using domain::OcppVersion;

inline constexpr std::string_view kLogTarget = "kovalta_radu::application::charging::session::registry";
inline constexpr std::string_view kLogDebouncing = "Reconnection too fast — debouncing";
inline constexpr std::string_view kLogEvicting = "Evicting stale session — new connection replaces old";
inline constexpr std::string_view kLogRegistering = "Registering charge point session";
inline constexpr std::string_view kLogUnregistered = "Unregistered charge point session";
inline constexpr std::string_view kLogForceUnregistered = "Force-unregistered charge point session";
inline constexpr std::string_view kConnectedStationsGauge = "ocpp_connected_stations";
inline constexpr std::string_view kSendFailedPrefix = "Failed to send message: ";
inline constexpr std::string_view kEvictedReason = "Evicted by new connection";
inline constexpr std::string_view kShutdownReason = "Server shutting down";
inline constexpr std::int64_t kDebounceSeconds = 2;

// "Charge point " + id + " not connected".
std::string not_connected_text(std::string_view charge_point_id);
// The text of a send addressed to a connection that is no longer the id's session:
// "Connection " + n + " of charge point " + id + " is no longer current".
std::string stale_connection_text(std::string_view charge_point_id, std::uint64_t connection_id);

struct ChargePointSession {
  std::string charge_point_id;
  std::shared_ptr<OutboundSender> sender;  // the only sending end; shared for copies of reads
  OcppVersion ocpp_version = OcppVersion::V16;
  std::uint64_t connection_id = 0;
  time::UtcDateTime connected_at;
  time::UtcDateTime last_activity;
  // The last text or Pong from the station (`touch`); none before its first.
  std::optional<time::UtcDateTime> last_sign_of_life;

  // Puts `text` on the queue; fails with the queue's kind and "Failed to send message: "
  // + its text (Closed "… channel closed" once the writer is gone).
  std::expected<void, SendError> send_text(std::string text) const;
};

struct Registered {
  std::uint64_t connection_id;
};
struct Replaced {
  std::uint64_t connection_id;
  OcppVersion old_version;
  time::UtcDateTime old_connected_at;
  time::UtcDateTime old_last_activity;
  std::uint64_t old_connection_id;
};
struct Debounced {
  std::int64_t retry_after_seconds;
};
using RegisterOutcome = std::variant<Registered, Replaced, Debounced>;

class SessionRegistry {
  struct Private {};

 public:
  [[nodiscard]] static std::shared_ptr<SessionRegistry> create(const time::Clock& clock = time::system_clock());
  SessionRegistry(Private, const time::Clock& clock);

  RegisterOutcome register_session(std::string_view charge_point_id, OutboundSender sender, OcppVersion version);
  // Removes the id's session when its connection id is `connection_id`; the queue is
  // closed with `close` (none: the writer stops without a Close frame).
  void unregister(std::string_view charge_point_id, std::uint64_t connection_id,
                  std::optional<CloseFrame> close = std::nullopt);
  // Removes the id's session whatever its connection; its writer sends Close 1001.
  void force_unregister(std::string_view charge_point_id);
  // Records a sign of life of the id's session (a text or a Pong from its station): its
  // `last_activity` and `last_sign_of_life` become now.
  void touch(std::string_view charge_point_id);

  // Queues `text` for whichever session the id has; NotConnected (not_connected_text)
  // without one, else as send_text.
  std::expected<void, SendError> send_message(std::string_view charge_point_id, std::string text) const;
  // Queues `text` only when the id's session is connection `connection_id`; otherwise
  // fails: NotConnected, or StaleConnection (stale_connection_text).
  std::expected<void, SendError> send_to_connection(std::string_view charge_point_id, std::uint64_t connection_id,
                                                    std::string text) const;

  [[nodiscard]] bool is_connected(std::string_view charge_point_id) const;
  [[nodiscard]] std::optional<OcppVersion> get_version(std::string_view charge_point_id) const;
  [[nodiscard]] std::optional<std::uint64_t> connection_id(std::string_view charge_point_id) const;
  [[nodiscard]] std::optional<ChargePointSession> get(std::string_view charge_point_id) const;
  // The id's session's last sign of life; none without a session or before its first.
  [[nodiscard]] std::optional<time::UtcDateTime> last_sign_of_life(std::string_view charge_point_id) const;
  [[nodiscard]] std::vector<std::string> connected_ids() const;
  [[nodiscard]] std::size_t session_count() const { return sessions_.size(); }
  // Whether the id has a recorded disconnect time (for tests of the debounce pruning).
  [[nodiscard]] bool has_disconnect_record(std::string_view charge_point_id) const;

 private:
  void update_gauge() const;
  void prune_disconnects(time::UtcDateTime now);

  const time::Clock& clock_;
  async::ShardedMap<std::string, ChargePointSession> sessions_;
  async::ShardedMap<std::string, time::UtcDateTime> last_disconnect_;
  std::atomic<std::uint64_t> next_connection_id_{1};
  std::atomic<std::uint64_t> unregisters_{0};
};

}  // namespace radu::application::charging::session
