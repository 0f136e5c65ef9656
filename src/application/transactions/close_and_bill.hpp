#pragma once
// The server's own close of an Active transaction, billed and announced: the one flow of
// force stop and of the remote stop's provisional close.
//
//   ServerClose how{.reason = "ForceStop", .lines = BillingLines::sentence(…), .on_closed = …};
//   auto closed = co_await close_and_bill(repositories, *events, claims, clock, timers, active, std::move(how));
//
// Steps: take the transaction's billing claim (waiting for another caller's, see
// services::take_billing_claim; one that is never given back: ClaimHeld); close the row
// with `reason`, stopped now, at its last known meter value (the last meter value
// received, else the meter start), conditioned on the row still being Active (a stop that
// landed since the caller's load wins: AlreadyStopped, with the row as that stop left it;
// a failed write: Failed, with its error); `on_closed` with the row as closed; then bill
// and announce the session under the claim (bill_and_announce, StopBilling::claimed,
// the delivered energy measured from the meter values closed at, in `lines`). The claim is
// held from before the close until the session is announced, so a station's stop that
// meets the closed row in that time neither bills nor announces it.
//
// Thread safety: stateless; borrows its arguments for the duration of the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "application/charging/services/billing.hpp"
#include "application/events/event_bus.hpp"
#include "application/transactions/finished_session.hpp"
#include "domain/transaction/model.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::transactions {

struct ServerClose {
  std::string reason;
  BillingLines lines;
  // The events' time: the close's (AtClose), or the clock's as each event is published.
  enum class EventTime : std::uint8_t { AtClose, AtPublish };
  EventTime event_time = EventTime::AtClose;
  // Called once the close is stored, before the bill (the caller's line).
  std::function<void(const domain::Transaction&)> on_closed;
};

struct ServerCloseResult {
  enum class Outcome : std::uint8_t { Closed, ClaimHeld, AlreadyStopped, Failed };
  Outcome outcome = Outcome::Failed;
  // Closed: the row as closed; AlreadyStopped: as the winning stop left it.
  std::optional<domain::Transaction> transaction;
  // Failed: the close's error.
  std::optional<domain::ApiError> error;
  // Closed: the time the row was closed at (the server's clock).
  time::UtcDateTime closed_at{};
};

// `active` is the transaction as the caller loaded it, found Active.
boost::asio::awaitable<ServerCloseResult> close_and_bill(std::shared_ptr<db::RepositoryProvider> repositories,
                                                         events::EventBus& events,
                                                         charging::services::BillingClaims& claims,
                                                         const time::Clock& clock, async::TimerSource& timers,
                                                         const domain::Transaction& active, ServerClose how);

}  // namespace radu::application::transactions
