/*
 * Ends a transaction on the server's word alone and answers with the closed row or a refusal.
 * force_stop_transaction loads the row, refuses one that is missing or no longer Active, leaves
 * the close, the bill and the announcement to close_and_bill, and frees the connector last. A
 * refusal at any step returns before the connector is touched.
 */
#include "application/transactions/force_stop.hpp"

#include "application/transactions/close_and_bill.hpp"
#include "shared/log/log.hpp"

namespace radu::application::transactions {

namespace {

namespace ev = domain::events;
using Refusal = ForceStopRefusal;

}  // namespace

std::string transaction_not_found_text(std::int32_t id) { return "Transaction " + std::to_string(id) + " not found"; }

// The frame's shared_ptr keeps the bus alive while close_and_bill borrows it by reference.
// `claims`, `clock` and `timers` have no such hold and must outlive the call.
boost::asio::awaitable<std::expected<domain::Transaction, ForceStopRefusal>> force_stop_transaction(
    std::shared_ptr<db::RepositoryProvider> repositories, std::shared_ptr<events::EventBus> events,
    charging::services::BillingClaims& claims, const time::Clock& clock, async::TimerSource& timers, std::int32_t id) {
  auto tx_repo = repositories->transactions();
  auto loaded = co_await tx_repo->find_by_id(id);
  if (!loaded) co_return std::unexpected(Refusal::failed(loaded.error()));
  // The result has two layers: a failed read was answered above, and an empty value inside a good
  // read means there is no such row.
  if (!*loaded) co_return std::unexpected(Refusal{Refusal::Kind::NotFound, transaction_not_found_text(id)});
  domain::Transaction t = std::move(**loaded);
  auto conflict = [id](domain::TransactionStatus s) {
    return Refusal{Refusal::Kind::Conflict,
                   "Transaction " + std::to_string(id) + " already stopped (" + std::string(domain::to_text(s)) + ")"};
  };
  // An early answer from the loaded row, not the deciding check: a stop may still land after it,
  // and the AlreadyStopped case then refuses through the same lambda.
  if (t.status != domain::TransactionStatus::Active) co_return std::unexpected(conflict(t.status));
  ServerClose how{.reason = std::string(kForceStopReason),
                  .lines = BillingLines::sentence(kForceStopTarget, "Billing calculated for force-stopped transaction ",
                                                  "Billing failed for force-stopped transaction "),
                  .event_time = ServerClose::EventTime::AtClose,
                  .on_closed = [id](const domain::Transaction& closed) {
                    // Runs once the close is stored and before billing, so this line appears even
                    // when the bill then fails.
                    log::info(kForceStopTarget, "Transaction " + std::to_string(id) +
                                                    " force-stopped (CP: " + closed.charge_point_id +
                                                    ", Connector: " + std::to_string(closed.connector_id) + ")");
                  }};
  // `repositories` is copied, not moved, because the connector update below still needs it. `t` is
  // borrowed until the call ends and is replaced only afterwards.
  auto closed = co_await close_and_bill(repositories, *events, claims, clock, timers, t, std::move(how));
  using Outcome = ServerCloseResult::Outcome;
  // close_and_bill drops the billing's status, so Closed also covers a session whose bill failed
  // or was deferred.
  switch (closed.outcome) {
    case Outcome::ClaimHeld:
      // The claim is taken before the close, so this call has written nothing to the row.
      co_return std::unexpected(
          Refusal{Refusal::Kind::Conflict, std::string(charging::services::kBillingInProgressText)});
    // Failed comes with the error set, AlreadyStopped and Closed with the transaction, which is
    // what the unchecked dereferences here rely on.
    case Outcome::Failed: co_return std::unexpected(Refusal::failed(*closed.error));
    // A stop that landed since the load (the station's own, or another force stop) won.
    case Outcome::AlreadyStopped: co_return std::unexpected(conflict(closed.transaction->status));
    case Outcome::Closed: break;
  }
  t = std::move(*closed.transaction);
  // The close's time, not a new reading: the connector event then matches the session's events,
  // however long billing took.
  const time::UtcDateTime now = closed.closed_at;

  auto freed = co_await repositories->charge_points()->set_connector_status(t.charge_point_id, t.connector_id,
                                                                            domain::ConnectorStatus::Available);
  // The session is already closed and announced, so a failure here does not change the answer. The
  // event goes out only for a status that was stored.
  if (freed) {
    events->publish(ev::ConnectorStatusChanged{t.charge_point_id, static_cast<std::uint32_t>(t.connector_id),
                                               std::string(domain::to_text(domain::ConnectorStatus::Available)),
                                               std::nullopt, std::optional(std::string(kForceStopConnectorInfo)), now});
  } else if (freed.error().kind() != domain::ApiErrorKind::NotFound) {
    log::warn(kForceStopTarget, "Failed to update connector " + std::to_string(t.connector_id) +
                                    " status after force-stop: " + freed.error().to_string());
  }
  co_return t;
}

}  // namespace radu::application::transactions
