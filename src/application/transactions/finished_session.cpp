/*
 * Turns one finished session into its bill, its log line and its events. bill_and_announce is the
 * way in: bill_session gets the bill by the route StopBilling names, then billed_event and
 * stopped_event convert it for the bus, the billed event going out before the stopped one. The
 * session, the billing and the lines sit by value in that coroutine's frame, so the helpers can
 * borrow them while it waits.
 */
#include "application/transactions/finished_session.hpp"

#include "domain/charge_point/model.hpp"
#include "shared/log/log.hpp"
#include "shared/utils/plain_number.hpp"

namespace radu::application::transactions {

namespace {

namespace ev = domain::events;
namespace services = charging::services;

// A measured energy wins over the bill's even when it is 0, since the test is on presence, not on
// value. Both events take their energy from here, so they agree for one session.
std::int64_t energy_wh(const FinishedSession& session, const services::BillingResult* bill) {
  if (session.delivered_wh) return *session.delivered_wh;
  return bill ? bill->energy_wh : 0;
}

// Called once per event, so with a clock set the billed and the stopped event of one session may
// carry different times.
time::UtcDateTime event_time(const FinishedSession& session) {
  return session.clock ? session.clock->now() : session.timestamp;
}

// `billing` and `session` are references into the caller's frame, which stays suspended until this
// ends. The member that goes with `kind` must be set, as the StopBilling factories do: `claims`
// and `claim` are dereferenced without a test.
boost::asio::awaitable<services::BillOnceOutcome> bill_session(std::shared_ptr<db::RepositoryProvider> repositories,
                                                               async::TimerSource& timers, StopBilling& billing,
                                                               const FinishedSession& session) {
  switch (billing.kind) {
    // The outcome is moved out, so `billing.made` is spent afterwards; storage is not touched.
    case StopBilling::Kind::Made: co_return std::move(billing.made);
    case StopBilling::Kind::Once:
      co_return co_await services::bill_stopped_transaction(std::move(repositories), *billing.claims,
                                                            session.charge_point_id, session.transaction_id,
                                                            billing.stopped_now, timers);
    // The claim is lent, not moved: it stays in the caller's `billing` and so is still held when
    // this coroutine returns.
    case StopBilling::Kind::Claimed:
      co_return co_await services::bill_claimed_transaction(std::move(repositories), *billing.claim,
                                                            session.charge_point_id, timers);
  }
  // Reached only by a `kind` outside the enumerators, since each case above returns.
  co_return services::BillOnceOutcome{};
}

// Reads the event rather than the bill, so the amounts logged are the converted ones subscribers
// see: a stored total of 1875 arrives here as 18.75.
void log_billed(const BillingLines& lines, const ev::TransactionBilled& billed) {
  if (lines.form == BillingLines::Form::Fields) {
    log::info(lines.target, lines.billed,
              {{"charge_point_id", billed.charge_point_id},
               {"transaction_id", billed.transaction_id},
               {"total_cost", billed.total_cost},
               {"currency", billed.currency},
               {"energy_kwh", billed.energy_kwh}});
  } else {
    // The id is joined straight onto `billed`, so that text must bring its own trailing space.
    log::info(lines.target, lines.billed + std::to_string(billed.transaction_id) + ": " +
                                utils::plain_number(billed.total_cost) + " " + billed.currency);
  }
}

// Serves a billing that failed for good and a deferred one alike, in the same words. The ids come
// from the session because neither case has a billed event to read.
void log_failed(const BillingLines& lines, const FinishedSession& session, const std::string& error) {
  if (lines.form == BillingLines::Form::Fields) {
    log::error(
        lines.target, lines.failed,
        {{"charge_point_id", session.charge_point_id}, {"transaction_id", session.transaction_id}, {"error", error}});
  } else {
    log::warn(lines.target, lines.failed + std::to_string(session.transaction_id) + ": " + error);
  }
}

}  // namespace

// Costs and duration come from the bill alone. When delivered_wh differs from the bill's energy,
// energy times price need not give energy_cost. Example: 5400 s becomes 90 minutes and an amount
// of 250000 becomes 2500.
ev::TransactionBilled billed_event(const FinishedSession& session, const services::BillingResult& bill,
                                   time::UtcDateTime at) {
  return ev::TransactionBilled{
      .charge_point_id = session.charge_point_id,
      .transaction_id = session.transaction_id,
      .energy_kwh = kwh_from_wh(energy_wh(session, &bill)),
      .duration_minutes = minutes_from_seconds(bill.duration_seconds),
      .energy_cost = major_from_minor(bill.energy_cost),
      .time_cost = major_from_minor(bill.time_cost),
      .session_fee = major_from_minor(bill.session_fee),
      .total_cost = major_from_minor(bill.total_cost),
      .currency = bill.currency,
      .timestamp = at,
      .price_per_kwh = major_from_minor(bill.price_per_kwh),
  };
}

ev::TransactionStopped stopped_event(const FinishedSession& session, const services::BillingResult* bill,
                                     time::UtcDateTime at) {
  return ev::TransactionStopped{
      .charge_point_id = session.charge_point_id,
      .transaction_id = session.transaction_id,
      .id_tag = session.id_tag,
      .meter_stop = session.meter_stop,
      .energy_consumed_kwh = kwh_from_wh(energy_wh(session, bill)),
      .total_cost = bill ? major_from_minor(bill->total_cost) : 0.0,
      .currency = bill ? bill->currency : std::string(domain::kDefaultCurrency),
      .reason = session.reason,
      .timestamp = at,
      .external_order_id = session.external_order_id,
  };
}

boost::asio::awaitable<services::BillOnceStatus> bill_and_announce(std::shared_ptr<db::RepositoryProvider> repositories,
                                                                   events::EventBus& events, async::TimerSource& timers,
                                                                   StopBilling billing, FinishedSession session,
                                                                   BillingLines lines) {
  // A claim the caller took is given back when this frame ends, after the announcement.
  auto outcome = co_await bill_session(std::move(repositories), timers, billing, session);
  // Leaves before any line or event, as publishing here would announce the session a second time.
  if (outcome.status == services::BillOnceStatus::Skipped) co_return outcome.status;
  if (outcome.status == services::BillOnceStatus::Deferred) {
    // Still Pending: the sweep of unbilled stops bills and announces it.
    log_failed(lines, session, outcome.error ? outcome.error->to_string() : std::string());
    // The stopped event is held back too: the sweep announces the session later, and one sent now
    // would be a duplicate.
    co_return outcome.status;
  }
  // Decided by the bill's presence, not the status, so a billed event is never built from an empty
  // bill.
  if (outcome.bill) {
    auto billed = billed_event(session, *outcome.bill, event_time(session));
    log_billed(lines, billed);
    // Comes after the log line because the event is moved away here.
    events.publish(std::move(billed));
  } else {
    log_failed(lines, session, outcome.error ? outcome.error->to_string() : std::string());
  }
  // Sent with or without a bill. The bill was only read above, so it is still whole for this
  // second event.
  events.publish(stopped_event(session, outcome.bill ? &*outcome.bill : nullptr, event_time(session)));
  co_return outcome.status;
}

}  // namespace radu::application::transactions
