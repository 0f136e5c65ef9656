/*
 * Prices charging sessions and stores the resulting bills, at most one task working on a given
 * transaction at a time. The entry points that store first take a claim on the transaction id, or
 * are handed one, then run under a shared retry policy that reads the transaction and its charge
 * point again on every attempt. A first stop goes through a check of the stored billing status
 * before it is priced and written; a corrected stop is priced from the reported values and written
 * together with its new bill. Pricing refusals end as a Failed bill, while database errors during
 * a first bill leave it to be made later. One further path prices a running session purely in
 * memory.
 */
#include "application/charging/services/billing.hpp"

#include <algorithm>
#include <utility>

#include "application/charging/services/billing_math.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::services {

namespace {

// The prices and currency a session is billed at: those fixed at its start, or, for a
// session stored by an earlier release (none fixed), its connector's now.
SessionPrices prices_of_session(const domain::Transaction& tx, const domain::Connector& connector) {
  // Presence of the energy price decides, not its value, so a fixed price of 0 still counts as
  // fixed.
  if (!tx.price_per_kwh) return {connector.price_per_kwh, connector.price_per_minute, connector.session_fee};
  // An absent minute price or fee means 0 here and never falls back to the connector. A session
  // fixed at 30 per kWh with no minute price gives {30, 0, 0}, even if its connector now charges 5
  // per minute.
  return {*tx.price_per_kwh, tx.price_per_minute.value_or(0), tx.price_session_fee.value_or(0)};
}
std::string currency_of_session(const domain::Transaction& tx, const domain::Connector& connector) {
  // A session with a fixed price but no stored currency keeps its own price and takes the
  // connector's currency.
  return tx.price_per_kwh && tx.currency ? *tx.currency : connector.currency;
}

// The result and the stored record of a priced session.
BillingResult billed_result(std::int32_t id, std::string currency, std::int64_t price_per_kwh,
                            const BillingFigures& figures) {
  BillingResult r;
  r.transaction_id = id;
  r.currency = std::move(currency);
  r.duration_seconds = figures.duration_seconds;
  // These casts narrow without checking, so the figures must already fit 32 bits. Callers pass
  // only figures that price_transaction accepted.
  r.energy_wh = static_cast<std::int32_t>(figures.energy_wh);
  r.price_per_kwh = price_per_kwh;
  r.energy_cost = static_cast<std::int32_t>(figures.energy_cost);
  r.time_cost = static_cast<std::int32_t>(figures.time_cost);
  r.session_fee = static_cast<std::int32_t>(figures.session_fee);
  r.total_cost = static_cast<std::int32_t>(figures.total_cost);
  r.status = domain::BillingStatus::Calculated;
  return r;
}
}  // namespace

// The status is set to Calculated whatever the result holds, so this suits priced sessions only;
// the Failed records are built by hand where pricing is refused. The price per kWh is not carried
// into the record.
db::BillingRecord billing_record_of(const BillingResult& r) {
  db::BillingRecord record;
  record.transaction_id = r.transaction_id;
  record.currency = r.currency;
  record.duration_seconds = r.duration_seconds;
  record.energy_wh = r.energy_wh;
  record.energy_cost = r.energy_cost;
  record.time_cost = r.time_cost;
  record.session_fee = r.session_fee;
  record.total_cost = r.total_cost;
  record.status = domain::BillingStatus::Calculated;
  return record;
}

// Prices a session from the stop values passed in, with no repository access and nothing stored.
// Since no connector is looked up, both the energy price and the currency must have been fixed at
// the start.
std::optional<BillingResult> bill_at_start_prices(const domain::Transaction& tx, std::int32_t meter_stop,
                                                  time::UtcDateTime stopped_at) {
  if (!tx.price_per_kwh || !tx.currency || tx.status != domain::TransactionStatus::Active) return std::nullopt;
  const SessionPrices prices{*tx.price_per_kwh, tx.price_per_minute.value_or(0), tx.price_session_fee.value_or(0)};
  auto figures = price_transaction(tx.meter_start, meter_stop, prices, tx.started_at, stopped_at);
  // The reason for a refusal is dropped: the caller sees the same empty result as for a session
  // that did not qualify.
  if (!figures) return std::nullopt;
  return billed_result(tx.id, *tx.currency, prices.per_kwh, *figures);
}

// For bills that did not come from calculate_transaction_billing or restate_once: those write this
// event themselves, and calling it on their results would log the bill twice.
void log_billing_calculated(const BillingResult& bill) {
  log::info(kBillingTarget, kLogBillingCalculated,
            {{"transaction_id", bill.transaction_id},
             {"price_per_kwh", bill.price_per_kwh},
             {"total_cost", static_cast<std::int64_t>(bill.total_cost)},
             {"currency", bill.currency},
             {"energy_wh", static_cast<std::int64_t>(bill.energy_wh)}});
}

// Makes one attempt at billing a stopped transaction. It neither takes a claim nor looks at the
// current billing status, so callers that need a single bill must settle both first, as
// bill_pending does.
db::RepoTask<BillingResult> calculate_transaction_billing(std::shared_ptr<db::RepositoryProvider> repositories,
                                                          std::int32_t transaction_id) {
  auto found = co_await repositories->transactions()->find_by_id(transaction_id);
  // The result has two layers: the outer one carries a repository error, the inner one is empty
  // when there is no such transaction.
  if (!found) co_return std::unexpected(std::move(found).error());
  if (!found->has_value()) {
    co_return std::unexpected(domain::ApiError::not_found("Transaction", "id", std::to_string(transaction_id)));
  }
  const domain::Transaction tx = std::move(**found);
  // The stop time is needed for the duration and is dereferenced below. The stop reading may still
  // be absent, and is handed to price_transaction as it is.
  if (!tx.stopped_at) {
    co_return std::unexpected(domain::ApiError::validation(std::string(kActiveTransactionText)));
  }

  auto cp = co_await repositories->charge_points()->find_by_id(tx.charge_point_id);
  if (!cp) co_return std::unexpected(std::move(cp).error());
  if (!cp->has_value()) {
    co_return std::unexpected(domain::ApiError::not_found("ChargePoint", "id", tx.charge_point_id));
  }
  // This refers into cp, which lives in the coroutine frame, so the connector found here stays
  // valid across the awaits below.
  const auto& connectors = (*cp)->connectors;
  auto connector = std::find_if(connectors.begin(), connectors.end(),
                                [&](const auto& c) { return c.connector_id == tx.connector_id; });
  // A missing connector ends the billing even when the session has its own fixed prices.
  if (connector == connectors.end()) {
    co_return std::unexpected(
        domain::ApiError::not_found("Connector", "id", tx.charge_point_id + ":" + std::to_string(tx.connector_id)));
  }

  auto billing = repositories->billing();
  const SessionPrices prices = prices_of_session(tx, *connector);
  auto figures = price_transaction(tx.meter_start, tx.meter_stop, prices, tx.started_at, *tx.stopped_at);
  if (!figures) {
    // Not billed: the status says so, the totals stay as they are.
    db::BillingRecord failed;
    failed.transaction_id = tx.id;
    failed.currency = currency_of_session(tx, *connector);
    failed.status = domain::BillingStatus::Failed;
    auto stored = co_await billing->update_billing(tx.charge_point_id, failed);
    // A failed write is returned in place of the pricing refusal, so the caller does not take the
    // bill as recorded Failed when it was not.
    if (!stored) co_return std::unexpected(std::move(stored).error());
    log::warn(kBillingTarget,
              figures.error() == PricingRefusal::NegativeEnergy ? kLogNegativeEnergy : kLogBillingOutOfRange,
              {{"transaction_id", tx.id},
               {"charge_point_id", tx.charge_point_id},
               {"meter_start", tx.meter_start},
               {"meter_stop", static_cast<std::int64_t>(tx.meter_stop.value_or(0))}});
    co_return std::unexpected(domain::ApiError::validation(std::string(pricing_refusal_text(figures.error()))));
  }

  BillingResult result = billed_result(tx.id, currency_of_session(tx, *connector), prices.per_kwh, *figures);
  const db::BillingRecord record = billing_record_of(result);
  // The billing columns and the connector totals in one database transaction; the
  // totals are skipped when an earlier attempt already stored this billing.
  auto stored = co_await billing->update_billing_with_totals(tx.charge_point_id, tx.connector_id, record,
                                                             figures->energy_wh, figures->total_cost);
  if (!stored) co_return std::unexpected(std::move(stored).error());

  // Logged after the write has succeeded, so a failed attempt leaves no event for a bill that was
  // not stored.
  log::info(kBillingTarget, kLogBillingCalculated,
            {{"transaction_id", tx.id},
             {"price_per_kwh", result.price_per_kwh},
             {"total_cost", figures->total_cost},
             {"currency", result.currency},
             {"energy_wh", figures->energy_wh}});
  co_return result;
}

db::RepoTask<BillingResult> bill_transaction_with_retry(std::shared_ptr<db::RepositoryProvider> repositories,
                                                        std::int32_t transaction_id, async::TimerSource& timers) {
  // The reference captured here points at this coroutine's own parameter, which lives until the
  // awaited retry ends. Each attempt copies the pointer, leaving it intact for the next one.
  auto attempt = [&repositories, transaction_id] {
    return calculate_transaction_billing(repositories, transaction_id);
  };
  co_return co_await utils::retry_with_backoff(kBillingOperation, kBillingRetryConfig, std::move(attempt), timers);
}

// Waits a bounded time for the claim on a transaction. An empty result means another holder kept
// it throughout, and the caller must not bill.
boost::asio::awaitable<std::optional<BillingClaim>> take_billing_claim(BillingClaims& claims, std::int32_t id,
                                                                       async::TimerSource& timers) {
  for (int polls = 0;; ++polls) {
    if (auto claim = BillingClaim::try_take(claims, id)) co_return claim;
    // Checked after a try and before the sleep, so the last sleep is always followed by a try.
    // With a limit of 3 there are 4 tries and 3 sleeps.
    if (polls == kBillingClaimPolls) co_return std::nullopt;
    co_await timers.sleep_for(kBillingClaimPoll);
  }
}

namespace {

// The billing of a stopped transaction whose claim the caller holds: only while its
// status is Pending (a status that cannot be read bills when `bill_unread`).
boost::asio::awaitable<BillOnceOutcome> bill_pending(std::shared_ptr<db::RepositoryProvider> repositories,
                                                     const std::string& charge_point_id, std::int32_t transaction_id,
                                                     bool bill_unread, async::TimerSource& timers) {
  auto billing = repositories->billing();
  auto stored = co_await billing->get_billing(transaction_id);
  // With an unreadable status, a caller that did not ask to bill anyway gets the default outcome
  // and nothing is written.
  if (!stored && !bill_unread) co_return BillOnceOutcome{};
  // Read under the claim, so no other claim holder can bill between this check and the billing. A
  // successful read that finds no billing goes on as well, and the billing itself then reports
  // what is missing.
  if (stored && *stored && (*stored)->status != domain::BillingStatus::Pending) co_return BillOnceOutcome{};
  auto billed = co_await bill_transaction_with_retry(repositories, transaction_id, timers);
  if (billed) co_return BillOnceOutcome{BillOnceStatus::Billed, std::move(*billed), std::nullopt};
  // The storage, not the transaction, failed: the bill is still to be made.
  if (billed.error().is_database_error()) {
    co_return BillOnceOutcome{BillOnceStatus::Deferred, std::nullopt, std::move(billed).error()};
  }
  // A pricing refusal has already been stored as Failed, but a missing charge point or connector,
  // or a transaction without a stop time, has not; this covers those. Database errors must return
  // before this point, or a bill that could still be made would be marked Failed.
  auto marked = co_await billing->mark_billing_failed(charge_point_id, transaction_id);
  // Failing to record the mark is logged and does not change the outcome, which keeps the original
  // billing error.
  if (!marked) {
    log::warn(kBillingTarget, kLogBillingFailureNotRecorded,
              {{"transaction_id", transaction_id},
               {"charge_point_id", charge_point_id},
               {"error", marked.error().to_string()}});
  }
  co_return BillOnceOutcome{BillOnceStatus::Failed, std::nullopt, std::move(billed).error()};
}

}  // namespace

boost::asio::awaitable<BillOnceOutcome> bill_stopped_transaction(std::shared_ptr<db::RepositoryProvider> repositories,
                                                                 BillingClaims& claims, std::string charge_point_id,
                                                                 std::int32_t transaction_id, bool stopped_now,
                                                                 async::TimerSource& timers) {
  // A claim held elsewhere (a central system's stop whose close lost to this one, the
  // first copy of this stop, the sweep of unbilled stops) is waited for: its holder's
  // outcome is then read as the status.
  auto claim = co_await take_billing_claim(claims, transaction_id, timers);
  // No claim within the wait gives the default outcome: this call bills nothing and reports no
  // error.
  if (!claim) co_return BillOnceOutcome{};
  // The claim stays in this frame until the billing is done, as does the charge point id that
  // bill_pending takes by reference. The stopped_now flag decides whether an unreadable status
  // still bills.
  co_return co_await bill_pending(std::move(repositories), charge_point_id, transaction_id, stopped_now, timers);
}

boost::asio::awaitable<BillOnceOutcome> bill_claimed_transaction(std::shared_ptr<db::RepositoryProvider> repositories,
                                                                 const BillingClaim& claim, std::string charge_point_id,
                                                                 async::TimerSource& timers) {
  // The claim is borrowed, so the caller must keep it until this coroutine finishes. Billing goes
  // ahead here even if the status cannot be read.
  const std::int32_t id = claim.transaction_id();
  co_return co_await bill_pending(std::move(repositories), charge_point_id, id, true, timers);
}

namespace {

// One attempt of restate_and_bill_stop, the claim held.
db::RepoTask<std::optional<RestatedStop>> restate_once(const std::shared_ptr<db::RepositoryProvider>& repositories,
                                                       const std::string& charge_point_id, std::int32_t id,
                                                       std::int32_t meter_stop, time::UtcDateTime stopped_at,
                                                       const std::optional<std::string>& reason,
                                                       const std::string& provisional) {
  auto txs = repositories->transactions();
  auto found = co_await txs->find_by_id(id);
  if (!found) co_return std::unexpected(std::move(found).error());
  // A transaction of another charge point is reported as not found, so one station cannot restate
  // another's stop.
  if (!found->has_value() || (*found)->charge_point_id != charge_point_id) {
    co_return std::unexpected(domain::ApiError::not_found("Transaction", "id", std::to_string(id)));
  }
  const domain::Transaction tx = std::move(**found);
  // An empty success, not an error, when there is nothing to restate: the transaction is not
  // completed, or its stop reason is absent or no longer the provisional one.
  if (tx.status != domain::TransactionStatus::Completed || tx.stop_reason != provisional) {
    co_return std::optional<RestatedStop>();
  }

  // The new bill, priced as calculate_transaction_billing prices a first stop.
  std::optional<db::BillingRecord> record;
  // Three endings are possible. A priced session sets record and result; a pricing refusal sets a
  // Failed record and refusal; a missing charge point or connector sets refusal alone, and the
  // stop is still restated without a billing record.
  std::optional<BillingResult> result;
  std::optional<domain::ApiError> refusal;
  auto cp = co_await repositories->charge_points()->find_by_id(charge_point_id);
  if (!cp) co_return std::unexpected(std::move(cp).error());
  // Points into cp, which outlives its use; null means the session cannot be priced.
  const domain::Connector* connector = nullptr;
  if (!cp->has_value()) {
    refusal = domain::ApiError::not_found("ChargePoint", "id", charge_point_id);
  } else {
    for (const auto& c : (*cp)->connectors) {
      if (c.connector_id == tx.connector_id) connector = &c;
    }
    if (!connector) {
      refusal = domain::ApiError::not_found("Connector", "id", charge_point_id + ":" + std::to_string(tx.connector_id));
    }
  }
  if (connector) {
    const SessionPrices prices = prices_of_session(tx, *connector);
    // Uses the reported reading and time, not the provisional ones still held in tx.
    auto figures = price_transaction(tx.meter_start, meter_stop, prices, tx.started_at, stopped_at);
    if (!figures) {
      // Unlike in a first bill, the Failed record is not written here but goes along with the
      // restated stop below, and the refusal is not returned as an error, which would abandon the
      // restatement.
      record.emplace();
      record->transaction_id = id;
      record->currency = currency_of_session(tx, *connector);
      record->status = domain::BillingStatus::Failed;
      refusal = domain::ApiError::validation(std::string(pricing_refusal_text(figures.error())));
      log::warn(kBillingTarget,
                figures.error() == PricingRefusal::NegativeEnergy ? kLogNegativeEnergy : kLogBillingOutOfRange,
                {{"transaction_id", id},
                 {"charge_point_id", charge_point_id},
                 {"meter_start", tx.meter_start},
                 {"meter_stop", static_cast<std::int64_t>(meter_stop)}});
    } else {
      result = billed_result(id, currency_of_session(tx, *connector), prices.per_kwh, *figures);
      record = billing_record_of(*result);
    }
  }

  // The provisional reason is passed again because the stop may have changed since it was read. An
  // empty answer is treated like the check above: nothing was restated.
  auto written = co_await txs->restate_stop(charge_point_id, id, meter_stop, stopped_at, reason, provisional, record);
  if (!written) co_return std::unexpected(std::move(written).error());
  if (!*written) co_return std::optional<RestatedStop>();
  RestatedStop out{std::move(**written), {}};
  // Reached only after the write, so the success event and the outcome describe a stored bill.
  if (result) {
    log::info(kBillingTarget, kLogBillingCalculated,
              {{"transaction_id", id},
               {"price_per_kwh", result->price_per_kwh},
               {"total_cost", static_cast<std::int64_t>(result->total_cost)},
               {"currency", result->currency},
               {"energy_wh", static_cast<std::int64_t>(result->energy_wh)}});
    out.billing = BillOnceOutcome{BillOnceStatus::Billed, std::move(result), std::nullopt};
  } else {
    // Every path without a result has set refusal, so a Failed outcome here carries its reason.
    // The restated stop itself is still returned.
    out.billing = BillOnceOutcome{BillOnceStatus::Failed, std::nullopt, std::move(refusal)};
  }
  co_return out;
}

}  // namespace

db::RepoTask<std::optional<RestatedStop>> restate_and_bill_stop(
    std::shared_ptr<db::RepositoryProvider> repositories, BillingClaims& claims, std::string charge_point_id,
    std::int32_t transaction_id, std::int32_t meter_stop, time::UtcDateTime stopped_at,
    std::optional<std::string> reason, std::string provisional_reason, async::TimerSource& timers) {
  // The provisional bill may still be on its way (the report can arrive while the
  // central system's own stop is billing): the restatement follows it.
  auto claim = co_await take_billing_claim(claims, transaction_id, timers);
  // A claim that stays taken is an error here, unlike in bill_stopped_transaction, because the
  // reported values have not been stored and the caller must learn that.
  if (!claim) co_return std::unexpected(domain::ApiError::conflict(std::string(kBillingInProgressText)));
  // Captures by reference and moves nothing out, since each attempt needs the same values. They
  // live in this frame, with the claim, until the last attempt ends.
  auto attempt = [&] {
    return restate_once(repositories, charge_point_id, transaction_id, meter_stop, stopped_at, reason,
                        provisional_reason);
  };
  co_return co_await utils::retry_with_backoff(kBillingOperation, kBillingRetryConfig, std::move(attempt), timers);
}

}  // namespace radu::application::charging::services
