/*
 * Looks a transaction up, hands it to close_and_bill when it is an active one of the given charge
 * point, and turns the result into a ProvisionalClose. The status counts twice: here on the loaded
 * row, which ends the call early, and again in the outcome of close_and_bill, which covers a stop
 * that arrives in between. Failures become a log line and a return value.
 */
#include "application/transactions/remote_stop_close.hpp"

#include <utility>

#include "application/transactions/close_and_bill.hpp"
#include "shared/log/log.hpp"

namespace radu::application::transactions {

namespace {

std::string remote_stop_prefix(const std::string& cp) { return "[" + cp + "] "; }

}  // namespace

// Has no charge point prefix; close_after_remote_stop puts it in front for its log lines, as in
// "[CP1] Transaction 42 already stopped".
std::string remote_stop_already_stopped_text(std::int32_t transaction_id) {
  return "Transaction " + std::to_string(transaction_id) + " already stopped";
}

// The reference arguments, `cp` among them, are used across suspension points, so they must stay
// alive until the awaitable has finished.
boost::asio::awaitable<ProvisionalClose> close_after_remote_stop(std::shared_ptr<db::RepositoryProvider> repositories,
                                                                 events::EventBus& events,
                                                                 charging::services::BillingClaims& claims,
                                                                 const time::Clock& clock, async::TimerSource& timers,
                                                                 const std::string& cp, std::int32_t id) {
  const std::string prefix = remote_stop_prefix(cp);
  const std::string tx_text = std::to_string(id);
  const std::string already_stopped = prefix + remote_stop_already_stopped_text(id);
  auto transactions = repositories->transactions();
  auto found = co_await transactions->find_by_id(id);
  if (!found) {
    log::error(kRemoteStopCloseTarget,
               prefix + "Failed to get transaction " + tx_text + ": " + found.error().to_string());
    co_return ProvisionalClose::NotClosed;
  }
  // The empty result is tested before it is dereferenced. A transaction of another charge point is
  // treated like a missing one, so one station's remote stop cannot close another's session.
  if (!*found || (*found)->charge_point_id != cp) {
    log::warn(kRemoteStopCloseTarget, prefix + "Transaction " + tx_text + " not found for proactive stop");
    co_return ProvisionalClose::NotClosed;
  }
  const domain::Transaction& loaded = **found;
  if (loaded.status != domain::TransactionStatus::Active) {
    log::warn(kRemoteStopCloseTarget, already_stopped);
    co_return ProvisionalClose::AlreadyStopped;
  }
  // `on_closed` borrows `prefix` and `tx_text`; both live in this coroutine's frame and so outlast
  // the awaited close.
  ServerClose how{
      .reason = std::string(kRemoteStopReason),
      .lines = BillingLines::sentence(kRemoteStopCloseTarget, prefix + "Billing calculated for transaction ",
                                      prefix + "Billing failed for transaction "),
      .event_time = ServerClose::EventTime::AtPublish,
      .on_closed = [&prefix, &tx_text](const domain::Transaction&) {
        log::info(kRemoteStopCloseTarget,
                  prefix + "Transaction " + tx_text + " stopped proactively after RemoteStop accepted");
      }};
  auto closed = co_await close_and_bill(repositories, events, claims, clock, timers, loaded, std::move(how));
  using Outcome = ServerCloseResult::Outcome;
  switch (closed.outcome) {
    // Logs nothing, because `on_closed` carries the line for success.
    case Outcome::Closed: co_return ProvisionalClose::Closed;
    case Outcome::ClaimHeld:
      log::warn(kRemoteStopCloseTarget, prefix + "Transaction " + tx_text + " not closed after RemoteStop: " +
                                            std::string(charging::services::kBillingInProgressText));
      co_return ProvisionalClose::NotClosed;
    case Outcome::Failed:
      log::error(kRemoteStopCloseTarget, prefix + "Failed to update transaction " + tx_text +
                                             " after RemoteStop: " + closed.error->to_string());
      co_return ProvisionalClose::NotClosed;
    case Outcome::AlreadyStopped:
      log::warn(kRemoteStopCloseTarget, already_stopped);
      co_return ProvisionalClose::AlreadyStopped;
  }
  // Reached only by an outcome that no case names, which then counts as not closed.
  co_return ProvisionalClose::NotClosed;
}

}  // namespace radu::application::transactions
