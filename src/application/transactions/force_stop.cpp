#include "application/transactions/force_stop.hpp"

#include "application/transactions/finished_session.hpp"
#include "shared/log/log.hpp"

namespace radu::application::transactions {

namespace {

namespace ev = domain::events;
using Refusal = ForceStopRefusal;

}  // namespace

std::string transaction_not_found_text(std::int32_t id) { return "Transaction " + std::to_string(id) + " not found"; }

boost::asio::awaitable<std::expected<domain::Transaction, ForceStopRefusal>> force_stop_transaction(
    std::shared_ptr<db::RepositoryProvider> repositories, std::shared_ptr<events::EventBus> events,
    charging::services::BillingClaims& claims, const time::Clock& clock, async::TimerSource& timers, std::int32_t id) {
  auto tx_repo = repositories->transactions();
  auto loaded = co_await tx_repo->find_by_id(id);
  if (!loaded) co_return std::unexpected(Refusal::failed(loaded.error()));
  if (!*loaded) co_return std::unexpected(Refusal{Refusal::Kind::NotFound, transaction_not_found_text(id)});
  domain::Transaction t = std::move(**loaded);
  auto conflict = [id](domain::TransactionStatus s) {
    return Refusal{Refusal::Kind::Conflict,
                   "Transaction " + std::to_string(id) + " already stopped (" + std::string(domain::to_text(s)) + ")"};
  };
  if (t.status != domain::TransactionStatus::Active) co_return std::unexpected(conflict(t.status));
  // The claim before the close: a station's stop that finds the row closed by this one
  // leaves the bill and its announcement to it.
  auto claim = co_await charging::services::take_billing_claim(claims, id, timers);
  if (!claim) {
    co_return std::unexpected(
        Refusal{Refusal::Kind::Conflict, std::string(charging::services::kBillingInProgressText)});
  }

  const time::UtcDateTime now = clock.now();
  const std::int32_t meter_stop = t.last_meter_value.value_or(t.meter_start);
  auto saved = co_await tx_repo->stop(t.charge_point_id, id, meter_stop, now, std::string(kForceStopReason));
  if (!saved) co_return std::unexpected(Refusal::failed(saved.error()));
  // A stop that landed since the load (the station's own, or another force stop) won.
  if (!saved->stopped_now) co_return std::unexpected(conflict(saved->transaction.status));
  t = std::move(saved->transaction);
  log::info(kForceStopTarget, "Transaction " + std::to_string(id) + " force-stopped (CP: " + t.charge_point_id +
                                  ", Connector: " + std::to_string(t.connector_id) + ")");

  FinishedSession session{.charge_point_id = t.charge_point_id,
                          .transaction_id = id,
                          .id_tag = t.id_tag,
                          .meter_stop = *t.meter_stop,
                          .reason = std::string(kForceStopReason),
                          .external_order_id = t.external_order_id,
                          .delivered_wh = std::int64_t{*t.meter_stop} - std::int64_t{t.meter_start},
                          .timestamp = now};
  auto lines = BillingLines::sentence(kForceStopTarget, "Billing calculated for force-stopped transaction ",
                                      "Billing failed for force-stopped transaction ");
  auto billing = StopBilling::claimed(std::move(*claim));
  (void)co_await bill_and_announce(repositories, *events, timers, std::move(billing), std::move(session),
                                   std::move(lines));

  auto freed = co_await repositories->charge_points()->set_connector_status(t.charge_point_id, t.connector_id,
                                                                            domain::ConnectorStatus::Available);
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
