/*
 * Maps each charge point id to its current session and routes outgoing text into that session's
 * queue. Two sharded maps carry the state: sessions_ holds the current sessions, and
 * last_disconnect_ holds the times that register_session checks before it admits an id. The
 * connection id handed out at registration is the token that unregister and send_to_connection
 * compare, so a connection that has been replaced can neither remove its successor nor write to
 * it. No lock spans two map operations, so the order of steps in register_session and unregister
 * matters.
 */
#include "application/charging/session/registry.hpp"

#include "shared/log/log.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/time/format.hpp"

namespace radu::application::charging::session {

namespace {
// Every this many unregisters, disconnect times older than the debounce window are
// dropped, so ids that never come back do not accumulate.
constexpr std::uint64_t kPruneEvery = 64;

std::string time_text(time::UtcDateTime t) {
  return time::format_rfc3339(t, time::SecondsFormat::AutoSi, time::Offset::Z);
}
}  // namespace

std::string not_connected_text(std::string_view charge_point_id) {
  return "Charge point " + std::string(charge_point_id) + " not connected";
}

std::string stale_connection_text(std::string_view charge_point_id, std::uint64_t connection_id) {
  return "Connection " + std::to_string(connection_id) + " of charge point " + std::string(charge_point_id) +
         " is no longer current";
}

std::expected<void, SendError> ChargePointSession::send_text(std::string text) const {
  // A null sender is reported as Closed with the usual prefix, so callers can treat it like a
  // queue whose writer is gone.
  if (!sender) {
    return std::unexpected(
        SendError{SendError::Kind::Closed, std::string(kSendFailedPrefix) + std::string(kChannelClosedText)});
  }
  auto sent = sender->send(std::move(text));
  // The queue's kind passes through unchanged, so callers can still tell Closed from BacklogFull;
  // only the message gains the prefix.
  if (!sent)
    return std::unexpected(SendError{sent.error().kind, std::string(kSendFailedPrefix) + sent.error().message});
  return {};
}

std::shared_ptr<SessionRegistry> SessionRegistry::create(const time::Clock& clock) {
  // make_shared needs a public constructor; the Private tag marks that constructor as meant for
  // this factory alone.
  return std::make_shared<SessionRegistry>(Private{}, clock);
}

SessionRegistry::SessionRegistry(Private, const time::Clock& clock) : clock_(clock) {}

void SessionRegistry::update_gauge() const {
  // The gauge is set from the map's size rather than stepped up and down, so a replacement, which
  // leaves the count as it was, needs no special case.
  metrics::gauge(kConnectedStationsGauge).Set(static_cast<double>(sessions_.size()));
}

RegisterOutcome SessionRegistry::register_session(std::string_view charge_point_id, OutboundSender sender,
                                                  OcppVersion version) {
  const std::string id(charge_point_id);
  // A reconnect within the debounce is refused.
  if (auto last = last_disconnect_.get(id)) {
    // Only whole seconds count: a reconnect 1.9 s after the disconnect has elapsed = 1, which is
    // below 2, so it is refused with a retry hint of 2 - 1 = 1 second. At 2.0 s it is admitted.
    const std::int64_t elapsed = clock_.now().whole_seconds_since(*last);
    if (elapsed < kDebounceSeconds) {
      // The connection's own WARN names the refusal; this records the registry's decision.
      log::info(kLogTarget, kLogDebouncing,
                {{"charge_point_id", id}, {"elapsed_seconds", elapsed}, {"debounce_seconds", kDebounceSeconds}});
      // The registry was given this sender by value, so it has to close it itself before refusing.
      // Neither map is changed on this path, so repeated early attempts do not prolong the
      // debounce.
      sender.close(std::nullopt);
      return Debounced{kDebounceSeconds - elapsed};
    }
  }
  // An earlier session of the same id is evicted.
  std::optional<ChargePointSession> old = sessions_.remove(id);
  // Eviction writes nothing to last_disconnect_, so a takeover starts no debounce. The removed
  // copy is kept until the end because the Replaced outcome is built from it.
  if (old) {
    // The connection's own WARN names the eviction; this records the registry's change.
    log::info(kLogTarget, kLogEvicting,
              {{"charge_point_id", id},
               {"old_version", std::string(domain::display_name(old->ocpp_version))},
               {"connected_since", time_text(old->connected_at)},
               {"last_activity", time_text(old->last_activity)}});
    // Only the queue is closed here. When the old connection later calls unregister with its own
    // connection id, that id no longer matches and the call changes nothing.
    if (old->sender) old->sender->close(CloseFrame{1000, std::string(kEvictedReason)});
  }
  // The new session: its connection id, the log line, the entry.
  const std::uint64_t connection_id = next_connection_id_.fetch_add(1);
  log::info(kLogTarget, kLogRegistering,
            {{"charge_point_id", id},
             {"ocpp_version", std::string(domain::display_name(version))},
             {"connection_id", connection_id}});
  // One clock reading fills both connected_at and last_activity, so they start out equal;
  // last_sign_of_life stays empty until the first touch.
  const auto now = clock_.now();
  ChargePointSession session{
      id, std::make_shared<OutboundSender>(std::move(sender)), version, connection_id, now, now, std::nullopt};
  // Another thread may have inserted a session for this id since the removal above. The insert
  // hands back whatever it displaced, so that queue is closed as well and its writer does not
  // linger.
  if (auto displaced = sessions_.insert(id, std::move(session))) {
    // A concurrent registration of the same id: the later insert wins.
    if (displaced->sender) displaced->sender->close(CloseFrame{1000, std::string(kEvictedReason)});
  }
  // The disconnect time forgotten, the gauge updated, the outcome returned.
  last_disconnect_.remove(id);
  // This runs after the insert so that the size already includes the new session.
  update_gauge();
  if (old) {
    return Replaced{connection_id, old->ocpp_version, old->connected_at, old->last_activity, old->connection_id};
  }
  return Registered{connection_id};
}

void SessionRegistry::unregister(std::string_view charge_point_id, std::uint64_t connection_id,
                                 std::optional<CloseFrame> close) {
  const std::string id(charge_point_id);
  // The disconnect's time is read before the session leaves the map: whoever sees it gone
  // (and moves a manual clock on, say) finds a debounce that began no later than that.
  const auto now = clock_.now();
  // The comparison and the removal are one map operation, so no replacement can slip in between
  // them. For example, if connection 5 was replaced by 6, a late unregister for 5 finds 6, the
  // predicate is false and the session stays.
  auto removed = sessions_.remove_if(
      id, [connection_id](const ChargePointSession& s) { return s.connection_id == connection_id; });
  // Leaving here skips the disconnect time, the gauge and the prune counter, so a late call from
  // an evicted connection cannot start a debounce against its successor.
  if (!removed) return;
  last_disconnect_.insert(id, now);
  update_gauge();
  log::info(kLogTarget, kLogUnregistered, {{"charge_point_id", id}, {"connection_id", connection_id}});
  if (removed->sender) removed->sender->close(std::move(close));
  // fetch_add returns the value before the increment, so the 64th successful unregister sees 63,
  // and 63 % 64 == 63 triggers the pruning. Each value goes to one thread, so one caller in 64
  // does the work.
  if (unregisters_.fetch_add(1) % kPruneEvery == kPruneEvery - 1) prune_disconnects(now);
}

void SessionRegistry::prune_disconnects(time::UtcDateTime now) {
  last_disconnect_.remove_all_if([now](const std::string&, const time::UtcDateTime& at) {
    // This is the exact complement of the refusal test in register_session: a time is dropped once
    // it could no longer cause a refusal. A time recorded by another thread after `now` was read
    // gives a smaller or negative difference and is kept.
    return now.whole_seconds_since(at) >= kDebounceSeconds;
  });
}

void SessionRegistry::force_unregister(std::string_view charge_point_id) {
  auto removed = sessions_.remove(std::string(charge_point_id));
  if (!removed) return;
  // No disconnect time is written before or after this, so a forced removal does not itself
  // debounce the id's next registration.
  update_gauge();
  log::info(kLogTarget, kLogForceUnregistered, {{"charge_point_id", charge_point_id}});
  if (removed->sender) removed->sender->close(CloseFrame{1001, std::string(kShutdownReason)});
}

void SessionRegistry::touch(std::string_view charge_point_id) {
  const auto now = clock_.now();
  sessions_.update(std::string(charge_point_id), [now](ChargePointSession& s) {
    s.last_activity = now;
    s.last_sign_of_life = now;
  });
}

std::optional<time::UtcDateTime> SessionRegistry::last_sign_of_life(std::string_view charge_point_id) const {
  auto seen = sessions_.with(std::string(charge_point_id),
                             [](const ChargePointSession& s) { return s.last_sign_of_life; });
  // Two levels of optional are flattened: the outer one is empty without a session, the inner one
  // before the first touch. Callers see none in both cases.
  return seen ? *seen : std::nullopt;
}

std::expected<void, SendError> SessionRegistry::send_message(std::string_view charge_point_id, std::string text) const {
  auto sent = sessions_.with(std::string(charge_point_id),
                             [&text](const ChargePointSession& s) { return s.send_text(std::move(text)); });
  // The outer optional is empty only when the id has no session; a failure of the queue itself
  // sits inside it and is returned below as it is.
  if (!sent) return std::unexpected(SendError{SendError::Kind::NotConnected, not_connected_text(charge_point_id)});
  return *sent;
}

std::expected<void, SendError> SessionRegistry::send_to_connection(std::string_view charge_point_id,
                                                                   std::uint64_t connection_id,
                                                                   std::string text) const {
  // The connection check and the send happen within one map operation. Calling connection_id()
  // first and send_message() afterwards would leave a gap in which a new connection could receive
  // text meant for the old one.
  auto sent =
      sessions_.with(std::string(charge_point_id), [&](const ChargePointSession& s) -> std::expected<void, SendError> {
        if (s.connection_id != connection_id) {
          return std::unexpected(
              SendError{SendError::Kind::StaleConnection, stale_connection_text(charge_point_id, connection_id)});
        }
        return s.send_text(std::move(text));
      });
  if (!sent) return std::unexpected(SendError{SendError::Kind::NotConnected, not_connected_text(charge_point_id)});
  return *sent;
}

bool SessionRegistry::is_connected(std::string_view charge_point_id) const {
  return sessions_.contains(std::string(charge_point_id));
}

std::optional<OcppVersion> SessionRegistry::get_version(std::string_view charge_point_id) const {
  return sessions_.with(std::string(charge_point_id), [](const ChargePointSession& s) { return s.ocpp_version; });
}

std::optional<std::uint64_t> SessionRegistry::connection_id(std::string_view charge_point_id) const {
  return sessions_.with(std::string(charge_point_id), [](const ChargePointSession& s) { return s.connection_id; });
}

std::optional<ChargePointSession> SessionRegistry::get(std::string_view charge_point_id) const {
  // The result is a snapshot whose times do not follow later touches, but its sender is shared
  // with the stored session, so sending through the copy reaches the same queue.
  return sessions_.get(std::string(charge_point_id));
}

std::vector<std::string> SessionRegistry::connected_ids() const { return sessions_.keys(); }

bool SessionRegistry::has_disconnect_record(std::string_view charge_point_id) const {
  return last_disconnect_.contains(std::string(charge_point_id));
}

}  // namespace radu::application::charging::session
