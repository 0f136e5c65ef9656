#pragma once
// The transaction routes:
//   GET  /api/v1/transactions                                       all, newest first, paged
//   GET  /api/v1/transactions/export?from=…&to=…                   CSV of a window (export.hpp)
//   GET  /api/v1/transactions/{transaction_id}                      one
//   POST /api/v1/transactions/{transaction_id}/force-stop           close a stuck one
//   GET  /api/v1/charge-points/{charge_point_id}/transactions       history, filtered, paged
//   GET  /api/v1/charge-points/{charge_point_id}/transactions/active
//   GET  /api/v1/charge-points/{charge_point_id}/transactions/stats
// Lists are counted and paged by the database (transaction_queries.hpp); every answer is
// the envelope. Thread safety: the state is shared read-only by every request.

#include <memory>

#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"
#include "domain/transaction/model.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/router/router.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::http::modules::transactions {

struct TransactionsState {
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<application::events::EventBus> events;
  // The run's billing claims (force stop takes a transaction's claim as its stop does).
  std::shared_ptr<application::charging::services::ChargePointService> service;
  const time::Clock* clock = &time::system_clock();
  async::TimerSource* timers = &async::steady_timers();
};

// The REST view of one transaction: the energy shown is meter stop (else the last meter
// value) minus meter start; the bill's amounts only once it is made.
TransactionDto transaction_dto(domain::Transaction t);

boost::asio::awaitable<Response> list_all_transactions(const TransactionsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_transaction(const TransactionsState& state, RestRequest& request);
boost::asio::awaitable<Response> force_stop_transaction(const TransactionsState& state, RestRequest& request);
boost::asio::awaitable<Response> list_transactions_for_charge_point(const TransactionsState& state,
                                                                    RestRequest& request);
boost::asio::awaitable<Response> get_active_transactions(const TransactionsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_transaction_stats(const TransactionsState& state, RestRequest& request);

void add_routes(RouteTable& table, const ModuleContext& context);

}  // namespace radu::http::modules::transactions
