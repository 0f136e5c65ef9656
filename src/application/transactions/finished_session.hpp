#pragma once
// The end of a charging session, billed and announced: the one step that every stop of a
// transaction takes once its own close is stored (the station's StopTransaction and
// TransactionEvent Ended, the operator's remote stop and force stop).
//
//   FinishedSession session{.charge_point_id = cp, .transaction_id = id, ...};
//   auto lines = BillingLines::fields(kTarget, "Transaction billing calculated", "Failed to calculate billing");
//   auto billing = StopBilling::once(claims, stopped_now);   // or claimed(claim), made_by_stop(outcome)
//   auto status = co_await bill_and_announce(repositories, *events, timers, std::move(billing),
//                                            std::move(session), std::move(lines));
//
// (The session is named before the co_await: GCC 12 frees the members of a braced
// aggregate written inside the co_await expression twice.)
//
// What it writes: the bill, as the caller's StopBilling says:
//   once(claims, stopped_now)  services::bill_stopped_transaction: billed at most once per
//                              transaction (under the claim, only a bill still Pending),
//                              a billing that fails for good stored as Failed (a
//                              station's stop);
//   claimed(claim)             services::bill_claimed_transaction: the same under the
//                              claim the caller took before its close (force stop, the
//                              remote stop's provisional close), given back once the
//                              session is announced;
//   made_by_stop(outcome)      nothing: the stop's own write billed it (a provisional stop
//                              restated by the station's report), `outcome` says how.
// The stop itself is the caller's: this step never touches the transaction row.
//
// What it logs, in the caller's BillingLines:
//   fields(target, billed, failed)        INFO <billed> {charge_point_id, transaction_id,
//                                         total_cost, currency, energy_kwh}; ERROR
//                                         <failed> {charge_point_id, transaction_id, error};
//   sentence(target, billed, failed)      INFO "<billed><id>: <total> <currency>" (the
//                                         total as utils::plain_number writes it); WARN
//                                         "<failed><id>: <error>".
// The error is the billing's display text, empty when it gave none. A skipped billing
// logs nothing here.
//
// What it publishes (and so what ocpp_transactions_total counts): Billed:
// TransactionBilled (billed_event), then TransactionStopped (stopped_event); Failed:
// TransactionStopped with total 0 and currency "UZS"; Skipped (billed or failed before,
// or being billed by another caller): nothing; Deferred (the storage refused the bill;
// still Pending): nothing but the failure line, the sweep of unbilled stops announces it
// once billed. It returns the status.
//
// Thread safety: stateless; runs on the caller's task. Ownership: borrows the bus, the
// timers and the claims for the duration of the call (the claims of the server run, held
// by ChargePointService); a session's clock must outlive the call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "application/charging/services/billing.hpp"
#include "application/events/event_bus.hpp"
#include "domain/events/types.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::transactions {

// The conversions from the bill's stored figures to the events' numbers.
// Minor currency units to major ones (1875 → 18.75).
[[nodiscard]] constexpr double major_from_minor(std::int64_t minor) noexcept {
  return static_cast<double>(minor) / 100.0;
}
// Wh to kWh (12345 → 12.345).
[[nodiscard]] constexpr double kwh_from_wh(std::int64_t wh) noexcept { return static_cast<double>(wh) / 1000.0; }
// Seconds to minutes (90 → 1.5).
[[nodiscard]] constexpr double minutes_from_seconds(std::int64_t seconds) noexcept {
  return static_cast<double>(seconds) / 60.0;
}

// What the events say of the finished session besides the bill.
struct FinishedSession {
  std::string charge_point_id;
  std::int32_t transaction_id = 0;
  std::optional<std::string> id_tag{};
  std::int32_t meter_stop = 0;  // Wh, as stored
  std::optional<std::string> reason{};
  std::optional<std::string> external_order_id{};
  // The energy both events carry, in Wh, when the stopping side measured it itself from
  // the meter values it closed at (an operator's stop); none: the bill's energy, and 0 in
  // the TransactionStopped of an unbilled stop (a station's stop).
  std::optional<std::int64_t> delivered_wh{};
  // Both events' time: `timestamp`, or, when `clock` is set, the clock's time as each
  // event is published.
  time::UtcDateTime timestamp{};
  const time::Clock* clock = nullptr;
};

// How the step bills the session (see the contract above).
struct StopBilling {
  enum class Kind : std::uint8_t { Once, Claimed, Made };
  Kind kind = Kind::Once;
  charging::services::BillingClaims* claims = nullptr;      // Once
  bool stopped_now = false;                                 // Once
  std::optional<charging::services::BillingClaim> claim{};  // Claimed
  charging::services::BillOnceOutcome made{};               // Made

  [[nodiscard]] static StopBilling once(charging::services::BillingClaims& claims, bool stopped_now) {
    return StopBilling{Kind::Once, &claims, stopped_now, std::nullopt, {}};
  }
  [[nodiscard]] static StopBilling claimed(charging::services::BillingClaim claim) {
    return StopBilling{Kind::Claimed, nullptr, false, std::move(claim), {}};
  }
  [[nodiscard]] static StopBilling made_by_stop(charging::services::BillOnceOutcome outcome) {
    return StopBilling{Kind::Made, nullptr, false, std::nullopt, std::move(outcome)};
  }
};

// The two log lines of the billing, in the stopping path's own words (see the contract).
struct BillingLines {
  enum class Form : std::uint8_t { Fields, Sentence };
  Form form = Form::Fields;
  std::string_view target;
  std::string billed;
  std::string failed;

  [[nodiscard]] static BillingLines fields(std::string_view target, std::string billed, std::string failed) {
    return BillingLines{Form::Fields, target, std::move(billed), std::move(failed)};
  }
  [[nodiscard]] static BillingLines sentence(std::string_view target, std::string billed, std::string failed) {
    return BillingLines{Form::Sentence, target, std::move(billed), std::move(failed)};
  }
};

// TransactionBilled of the session billed as `bill`, at `at`: energy (delivered_wh, else
// the bill's) and duration converted, each amount and the price per kWh in major units.
[[nodiscard]] domain::events::TransactionBilled billed_event(const FinishedSession& session,
                                                             const charging::services::BillingResult& bill,
                                                             time::UtcDateTime at);

// TransactionStopped of the session, at `at`: with its bill's energy (unless delivered_wh
// is set), total and currency, or unbilled (`bill` null): energy delivered_wh or 0, total
// 0, currency "UZS".
[[nodiscard]] domain::events::TransactionStopped stopped_event(const FinishedSession& session,
                                                               const charging::services::BillingResult* bill,
                                                               time::UtcDateTime at);

boost::asio::awaitable<charging::services::BillOnceStatus> bill_and_announce(
    std::shared_ptr<db::RepositoryProvider> repositories, events::EventBus& events, async::TimerSource& timers,
    StopBilling billing, FinishedSession session, BillingLines lines);

}  // namespace radu::application::transactions
