#pragma once
// Transaction billing with connector pricing: energy × the connector's price per kWh.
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
// 3. price it (billing_math.hpp). A negative energy (or an amount beyond the 32-bit
//    fields) is not billed: the billing status is stored as Failed with zero amounts,
//    WARN "Transaction not billed: negative energy" names it, the connector totals stay
//    untouched, and the call fails with Validation and the refusal's text (not retried);
// 4. store the billing (status Calculated) and add energy and cost to the connector's
//    lifetime and shift totals, both in one database transaction, so a retried attempt
//    never adds them twice; a failure is returned (a database failure is transient, so
//    the caller's retry repeats the whole calculation);
// 5. INFO "Transaction billing calculated (connector pricing)"; return the result.
//
// Thread safety: stateless; runs on the caller's task. Ownership: borrows the provider
// for the duration of the call.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "domain/transaction/model.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "domain/api_error/api_error.hpp"
#include "shared/utils/retry.hpp"

namespace radu::domain {
// How retry_with_backoff sees an ApiError: a database failure may pass on a new attempt.
inline bool is_transient_error(const ApiError& e) {
  return e.kind() == ApiErrorKind::Validation && utils::is_database_error_text(e.text());
}
inline std::string error_display_text(const ApiError& e) { return e.to_string(); }
}  // namespace radu::domain

namespace radu::application::charging::services {

inline constexpr std::string_view kBillingTarget =
    "kovalta_radu::application::charging::services::billing";
inline constexpr std::string_view kLogBillingCalculated =
    "Transaction billing calculated (connector pricing)";
inline constexpr std::string_view kLogNegativeEnergy = "Transaction not billed: negative energy";
inline constexpr std::string_view kLogBillingOutOfRange =
    "Transaction not billed: amount beyond the billing fields";
inline constexpr std::string_view kActiveTransactionText =
    "Cannot calculate billing for active transaction";
inline constexpr std::string_view kBillingOperation = "calculate_transaction_billing";

// 200 ms, doubled, at most 5 s, three attempts.
inline const utils::RetryConfig kBillingRetryConfig{std::chrono::milliseconds(200),
                                                   std::chrono::seconds(5), 2.0, 3};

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

db::RepoTask<BillingResult> calculate_transaction_billing(
    std::shared_ptr<db::RepositoryProvider> repositories, std::int32_t transaction_id);

// The same under retry_with_backoff with kBillingRetryConfig; waits through `timers`.
db::RepoTask<BillingResult> bill_transaction_with_retry(
    std::shared_ptr<db::RepositoryProvider> repositories, std::int32_t transaction_id,
    async::TimerSource& timers = async::steady_timers());

}  // namespace radu::application::charging::services
