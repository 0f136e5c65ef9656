#pragma once
// Transaction billing with connector pricing: energy × the price per kWh, plus the
// started minutes × the price per minute, plus the session fee (billing_math.hpp), at the
// prices fixed when the session started (a session stored by an earlier release, which
// has none, at its connector's prices of the time of the bill).
//
//   auto r = co_await retry_with_backoff(kBillingOperation, kBillingRetryConfig,
//                                        [&] { return calculate_transaction_billing(repos, id); },
//                                        timers);
//
// calculate_transaction_billing, for one stopped transaction:
// 1. load it (none: NotFound "Transaction"/"id"); no stop time: Validation
//    "Cannot calculate billing for active transaction";
// 2. load its charge point (none: NotFound "ChargePoint"/"id") and the first connector
//    with its number (none: NotFound "Connector"/"id"/"<cp>:<n>");
// 3. price it (billing_math.hpp) at the session's prices. A negative energy (or an amount beyond the 32-bit
//    fields) is not billed: the billing status is stored as Failed with zero amounts,
//    WARN "Transaction not billed: negative energy" names it, the connector totals stay
//    untouched, and the call fails with Validation and the refusal's text (not retried);
// 4. store the billing (status Calculated; energy, time and fee each in its column) and
//    add energy and total cost to the connector's
//    lifetime and shift totals, both in one database transaction, so a retried attempt
//    never adds them twice; a failure is returned (a database failure is transient, so
//    the caller's retry repeats the whole calculation);
// 5. INFO "Transaction billing calculated (connector pricing)"; return the result.
//
// Thread safety: stateless; runs on the caller's task. Ownership: borrows the provider
// for the duration of the call.
//
// Billing a stopped transaction at most once (`bill_stopped_transaction`), for every
// caller that stops a transaction (StopTransaction, TransactionEvent Ended, the remote
// stop's provisional close and force stop, through transactions::bill_and_announce).
// The billing status of the row is the record of what happened:
//   Pending     never billed: the stop was stored but its bill was not (yet) — the one
//               state that any stop may bill;
//   Calculated  billed; Failed  billing failed for good (charge point or connector
//               missing, negative energy, or the retries gave up) — a repeated stop
//               changes nothing, publishes nothing and counts nothing.
// Within a server run, `BillingClaims` lets one caller at a time bill a transaction, and
// the status is read under the claim, so two stops that race (a stop sent again while
// the first is still being billed, a force stop meeting the station's own stop) bill and
// announce it once. The central system's own stops (force stop, the remote stop's
// provisional close) take the claim before their close is written and keep it until
// their bill is stored, so a station's stop that finds the row closed by them leaves
// the bill, and its announcement, to them.
//
// Billing again a stop that the station's own report restates (`restate_and_bill_stop`):
// a central-system stop closes a transaction provisionally and bills it; the station's
// later final report replaces the meter stop and time, and the transaction is priced
// anew and written in one database transaction with the new bill and the connector
// totals moved by the difference (TransactionRepository::restate_stop).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/transaction/model.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "domain/api_error/api_error.hpp"
#include "shared/async/sharded_map.hpp"
#include "shared/utils/retry.hpp"

namespace radu::domain {
// How retry_with_backoff sees an ApiError: a storage failure may pass on a new attempt.
inline bool is_transient_error(const ApiError& e) { return e.is_database_error(); }
inline std::string error_display_text(const ApiError& e) { return e.to_string(); }
}  // namespace radu::domain

namespace radu::application::charging::services {

inline constexpr std::string_view kBillingTarget = "kovalta_radu::application::charging::services::billing";
inline constexpr std::string_view kLogBillingCalculated = "Transaction billing calculated (connector pricing)";
inline constexpr std::string_view kLogNegativeEnergy = "Transaction not billed: negative energy";
inline constexpr std::string_view kLogBillingOutOfRange = "Transaction not billed: amount beyond the billing fields";
inline constexpr std::string_view kActiveTransactionText = "Cannot calculate billing for active transaction";
inline constexpr std::string_view kBillingOperation = "calculate_transaction_billing";
inline constexpr std::string_view kLogBillingFailureNotRecorded = "Failed billing could not be recorded";

// 200 ms, doubled, at most 5 s, three attempts.
inline const utils::RetryConfig kBillingRetryConfig{std::chrono::milliseconds(200), std::chrono::seconds(5), 2.0, 3};

struct BillingResult {
  std::int32_t transaction_id = 0;
  std::string currency;
  std::int64_t duration_seconds = 0;
  std::int32_t energy_wh = 0;
  std::int64_t price_per_kwh = 0;  // minor units per kWh
  std::int32_t energy_cost = 0;    // minor units
  std::int32_t time_cost = 0;
  std::int32_t session_fee = 0;
  std::int32_t total_cost = 0;
  domain::BillingStatus status = domain::BillingStatus::Calculated;
  friend bool operator==(const BillingResult&, const BillingResult&) = default;
};

db::RepoTask<BillingResult> calculate_transaction_billing(std::shared_ptr<db::RepositoryProvider> repositories,
                                                          std::int32_t transaction_id);

// The bill of the Active session `tx` stopped at `meter_stop` and `stopped_at`, priced
// as calculate_transaction_billing prices it, from the row alone: at the prices and in
// the currency fixed at its start. None when the session has no start prices (stored by
// an earlier release, or started on a connector that was not stored) or cannot be
// priced (negative energy, amounts beyond the fields): the usual billing decides then.
// Logs nothing.
[[nodiscard]] std::optional<BillingResult> bill_at_start_prices(const domain::Transaction& tx, std::int32_t meter_stop,
                                                                time::UtcDateTime stopped_at);
// The stored record of a bill (status Calculated).
[[nodiscard]] db::BillingRecord billing_record_of(const BillingResult& bill);
// INFO kLogBillingCalculated of a bill that was stored.
void log_billing_calculated(const BillingResult& bill);

// The same under retry_with_backoff with kBillingRetryConfig; waits through `timers`.
db::RepoTask<BillingResult> bill_transaction_with_retry(std::shared_ptr<db::RepositoryProvider> repositories,
                                                        std::int32_t transaction_id,
                                                        async::TimerSource& timers = async::steady_timers());

// The transactions being billed right now in one server run (one instance per run,
// held by ChargePointService). Thread safety: any task may claim and release at once.
class BillingClaims {
 public:
  // True when the id was free and is now claimed by the caller.
  [[nodiscard]] bool try_claim(std::int32_t id) { return ids_.try_insert(id, true); }
  void release(std::int32_t id) { (void)ids_.remove(id); }
  [[nodiscard]] bool claimed(std::int32_t id) const { return ids_.contains(id); }

 private:
  async::ShardedMap<std::int32_t, bool> ids_;
};

// One caller's claim on one transaction, given back when the object goes (moved: by the
// object it was moved to). The claims must outlive it.
class BillingClaim {
 public:
  // The claim of `id` when it was free.
  [[nodiscard]] static std::optional<BillingClaim> try_take(BillingClaims& claims, std::int32_t id) {
    if (!claims.try_claim(id)) return std::nullopt;
    return BillingClaim(claims, id);
  }
  BillingClaim(BillingClaim&& other) noexcept : claims_(std::exchange(other.claims_, nullptr)), id_(other.id_) {}
  BillingClaim& operator=(BillingClaim&& other) noexcept {
    if (this != &other) {
      give_back();
      claims_ = std::exchange(other.claims_, nullptr);
      id_ = other.id_;
    }
    return *this;
  }
  BillingClaim(const BillingClaim&) = delete;
  BillingClaim& operator=(const BillingClaim&) = delete;
  ~BillingClaim() { give_back(); }

  [[nodiscard]] std::int32_t transaction_id() const noexcept { return id_; }

 private:
  BillingClaim(BillingClaims& claims, std::int32_t id) : claims_(&claims), id_(id) {}
  void give_back() noexcept {
    if (claims_ != nullptr) claims_->release(id_);
    claims_ = nullptr;
  }
  BillingClaims* claims_;
  std::int32_t id_;
};

// How long a caller that must bill a transaction waits for another caller's claim on it
// to end: `kBillingClaimPolls` waits of `kBillingClaimPoll` (5 s in all). A claim is held
// for one close and one billing under its retry policy.
inline constexpr std::chrono::milliseconds kBillingClaimPoll{10};
inline constexpr int kBillingClaimPolls = 500;

// The claim of `id`, once it is free (waited for through `timers`, at most
// kBillingClaimPolls × kBillingClaimPoll); none when another caller kept it all along.
boost::asio::awaitable<std::optional<BillingClaim>> take_billing_claim(
    BillingClaims& claims, std::int32_t id, async::TimerSource& timers = async::steady_timers());

// What `bill_stopped_transaction` did.
enum class BillOnceStatus : std::uint8_t {
  Billed,   // billed now: `bill` holds the result; publish TransactionBilled and TransactionStopped
  Failed,   // billing failed for good now (status Failed stored): `error`; publish TransactionStopped
  Skipped,  // nothing done: billed or failed before, or being billed by another caller; publish nothing
  Deferred,  // the storage failed under the retries (`error`): still Pending, billed and announced by the
             // sweep of unbilled stops once the storage works (transactions/unbilled_sweep.hpp); publish nothing
};

struct BillOnceOutcome {
  BillOnceStatus status = BillOnceStatus::Skipped;
  std::optional<BillingResult> bill;
  std::optional<domain::ApiError> error;
};

// Bills the stopped transaction `transaction_id` of `charge_point_id` unless that was
// done before: only while its billing status is Pending, read under the transaction's
// claim. The caller waits for a claim that another caller holds (take_billing_claim; one
// that is never given back bills nothing here), so a stop sent again while its first
// copy is being billed is answered once that bill's outcome is known, and bills it only
// when the first copy's bill was cut off. `stopped_now` says that the caller's own stop
// has just ended it: then a failed look-up of the status still bills; otherwise (a stop
// found it already stopped) a failed look-up does nothing. The billing runs under the
// retry policy; a billing that fails for good is recorded as Failed (best effort: a
// failure to record it is logged at WARN). A billing that the storage refused even on
// its last attempt is not failed for good: the row stays Pending (Deferred) for the
// sweep of unbilled stops.
boost::asio::awaitable<BillOnceOutcome> bill_stopped_transaction(std::shared_ptr<db::RepositoryProvider> repositories,
                                                                 BillingClaims& claims, std::string charge_point_id,
                                                                 std::int32_t transaction_id, bool stopped_now,
                                                                 async::TimerSource& timers = async::steady_timers());

// The same for a caller that took the transaction's claim before its own stop ended it
// (force stop, the remote stop's provisional close): billed while its status is Pending
// (or cannot be read). The claim stays the caller's, to give back once it has announced
// the outcome.
boost::asio::awaitable<BillOnceOutcome> bill_claimed_transaction(std::shared_ptr<db::RepositoryProvider> repositories,
                                                                 const BillingClaim& claim, std::string charge_point_id,
                                                                 async::TimerSource& timers = async::steady_timers());

inline constexpr std::string_view kBillingInProgressText = "Transaction is still being billed";
// A restated stop waits for the transaction's billing by another caller (the
// provisional bill) as take_billing_claim does.
inline constexpr std::chrono::milliseconds kRestateClaimPoll = kBillingClaimPoll;
inline constexpr int kRestateClaimPolls = kBillingClaimPolls;

struct RestatedStop {
  domain::Transaction transaction;  // as written
  BillOnceOutcome billing;          // Billed (the new bill) or Failed (not priced: `error` says why)
};

// Replaces the provisional stop of (charge point, id), closed with `provisional_reason`,
// by the station's report (meter stop, time, reason) and bills it again, once the
// transaction's billing claim is free (waited for through `timers`, at most
// kRestateClaimPolls × kRestateClaimPoll; then Conflict kBillingInProgressText). The
// prices are the session's, as for a first stop; a stop that cannot be priced
// (charge point or connector missing, negative energy, amounts beyond the fields) is
// stored as Failed, as the usual billing would. Runs under the billing retry policy.
// None when the row is no provisional stop (a repeat of the report, or a racing one
// restated it first); a failure leaves the stored row, bill and totals as they were.
db::RepoTask<std::optional<RestatedStop>> restate_and_bill_stop(std::shared_ptr<db::RepositoryProvider> repositories,
                                                                BillingClaims& claims, std::string charge_point_id,
                                                                std::int32_t transaction_id, std::int32_t meter_stop,
                                                                time::UtcDateTime stopped_at,
                                                                std::optional<std::string> reason,
                                                                std::string provisional_reason,
                                                                async::TimerSource& timers = async::steady_timers());

}  // namespace radu::application::charging::services
