#pragma once
// Force stop: closes on the server side a transaction that is stuck as Active, without
// a word to the charge point (which may be offline, unknown or still charging).
//
//   auto r = co_await force_stop_transaction(repos, events, claims, clock, timers, id);
//
// Steps: load the transaction (missing: NotFound "Transaction <id> not found"; not
// Active: Conflict "Transaction <id> already stopped (<status>)"); take its billing
// claim (waiting for another caller's, see services::take_billing_claim; one that is
// never given back: Conflict "Transaction is still being billed"); close it as
// Completed with stop reason "ForceStop", stopped now, at its last known meter value
// (the last meter value received, else the meter start), so the energy it delivered is
// kept; INFO "Transaction <id> force-stopped (CP: <cp>, Connector: <n>)"; bill and
// announce it under that claim (bill_and_announce: success: INFO "Billing calculated for
// force-stopped transaction <id>: <total> <currency>" and TransactionBilled; failure, a
// billing that fails for good stored as Failed: WARN "Billing failed for force-stopped
// transaction <id>: <error>", total 0 and "UZS"; then TransactionStopped with the
// delivered energy, reason "ForceStop" and the close's time); set the connector
// Available (ConnectorStatusChanged, or WARN "Failed to update connector <n> status
// after force-stop: <error>"; a charge point that is not stored is skipped). The answer
// is the transaction as closed.
//
// The close is conditioned on the row still being Active, so a stop that lands between
// the load and the close (the station's own, or a second force stop) wins and this one
// answers the Conflict. The claim is held from before the close until the session is
// announced, so a station's stop that meets the closed row in that time neither bills
// nor announces it: one finished session, one bill, one TransactionBilled and one
// TransactionStopped.
//
// Thread safety: stateless; borrows its arguments for the duration of the call.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "application/charging/services/billing.hpp"
#include "application/events/event_bus.hpp"
#include "domain/transaction/model.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::transactions {

inline constexpr std::string_view kForceStopTarget = "kovalta_radu::interfaces::http::modules::transactions";
inline constexpr std::string_view kForceStopReason = "ForceStop";
inline constexpr std::string_view kForceStopConnectorInfo = "Force-stopped transaction";

struct ForceStopRefusal {
  // Storage: the repository's Storage kind (the display text as for Failed).
  enum class Kind { NotFound, Conflict, Failed, Storage };
  Kind kind = Kind::Failed;
  std::string text;

  // A repository failure: Storage or Failed by its kind, with its display text.
  [[nodiscard]] static ForceStopRefusal failed(const domain::ApiError& e) {
    return ForceStopRefusal{e.is_database_error() ? Kind::Storage : Kind::Failed, e.to_string()};
  }
};

// "Transaction <id> not found".
std::string transaction_not_found_text(std::int32_t id);

boost::asio::awaitable<std::expected<domain::Transaction, ForceStopRefusal>> force_stop_transaction(
    std::shared_ptr<db::RepositoryProvider> repositories, std::shared_ptr<events::EventBus> events,
    charging::services::BillingClaims& claims, const time::Clock& clock, async::TimerSource& timers,
    std::int32_t transaction_id);

}  // namespace radu::application::transactions
