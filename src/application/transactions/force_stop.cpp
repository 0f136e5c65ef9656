#include "application/transactions/force_stop.hpp"

#include <charconv>

#include "application/charging/services/billing.hpp"
#include "shared/log/log.hpp"

namespace radu::application::transactions {

namespace {

namespace ev = domain::events;
using Refusal = ForceStopRefusal;

constexpr std::string_view kDefaultCurrency = "UZS";

}  // namespace

std::string plain_total(double v) {
  // Shortest digits that read back as `v`, never in exponent form (a double's integer
  // part has at most 309 digits).
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

std::string transaction_not_found_text(std::int32_t id) {
  return "Transaction " + std::to_string(id) + " not found";
}

boost::asio::awaitable<std::expected<domain::Transaction, ForceStopRefusal>> force_stop_transaction(
    std::shared_ptr<db::RepositoryProvider> repositories, std::shared_ptr<events::EventBus> events,
    const time::Clock& clock, async::TimerSource& timers, std::int32_t id) {
  auto tx_repo = repositories->transactions();
  auto loaded = co_await tx_repo->find_by_id(id);
  if (!loaded) co_return std::unexpected(Refusal{Refusal::Kind::Failed, loaded.error().to_string()});
  if (!*loaded) co_return std::unexpected(Refusal{Refusal::Kind::NotFound, transaction_not_found_text(id)});
  domain::Transaction t = std::move(**loaded);
  auto conflict = [id](domain::TransactionStatus s) {
    return Refusal{Refusal::Kind::Conflict,
                   "Transaction " + std::to_string(id) + " already stopped (" + std::string(domain::to_text(s)) + ")"};
  };
  if (t.status != domain::TransactionStatus::Active) co_return std::unexpected(conflict(t.status));

  const time::UtcDateTime now = clock.now();
  const std::int32_t meter_stop = t.last_meter_value.value_or(t.meter_start);
  auto saved = co_await tx_repo->stop(t.charge_point_id, id, meter_stop, now, std::string(kForceStopReason));
  if (!saved) co_return std::unexpected(Refusal{Refusal::Kind::Failed, saved.error().to_string()});
  // A stop that landed since the load (the station's own, or another force stop) won.
  if (!saved->stopped_now) co_return std::unexpected(conflict(saved->transaction.status));
  t = std::move(saved->transaction);
  log::info(kForceStopTarget, "Transaction " + std::to_string(id) + " force-stopped (CP: " + t.charge_point_id +
                                  ", Connector: " + std::to_string(t.connector_id) + ")");

  const std::int64_t energy_wh = std::int64_t{*t.meter_stop} - std::int64_t{t.meter_start};
  const double energy_kwh = static_cast<double>(energy_wh) / 1000.0;
  double total = 0;
  std::string currency(kDefaultCurrency);
  auto billed = co_await charging::services::bill_transaction_with_retry(repositories, id, timers);
  if (billed) {
    total = billed->total_cost / 100.0;
    currency = billed->currency;
    log::info(kForceStopTarget, "Billing calculated for force-stopped transaction " + std::to_string(id) + ": " +
                                    plain_total(total) + " " + currency);
    events->publish(ev::TransactionBilled{t.charge_point_id, id, energy_kwh, billed->duration_seconds / 60.0,
                                          billed->energy_cost / 100.0, billed->time_cost / 100.0,
                                          billed->session_fee / 100.0, total, billed->currency, now,
                                          static_cast<double>(billed->price_per_kwh) / 100.0});
  } else {
    log::warn(kForceStopTarget, "Billing failed for force-stopped transaction " + std::to_string(id) + ": " +
                                    billed.error().to_string());
  }
  events->publish(ev::TransactionStopped{t.charge_point_id, id, std::optional(t.id_tag), *t.meter_stop, energy_kwh,
                                         total, currency, std::optional(std::string(kForceStopReason)), now,
                                         t.external_order_id});

  auto freed = co_await repositories->charge_points()->set_connector_status(t.charge_point_id, t.connector_id,
                                                                            domain::ConnectorStatus::Available);
  if (freed) {
    events->publish(ev::ConnectorStatusChanged{t.charge_point_id, static_cast<std::uint32_t>(t.connector_id),
                                               std::string(domain::to_text(domain::ConnectorStatus::Available)),
                                               std::nullopt, std::optional(std::string(kForceStopConnectorInfo)),
                                               now});
  } else if (freed.error().kind() != domain::ApiErrorKind::NotFound) {
    log::warn(kForceStopTarget, "Failed to update connector " + std::to_string(t.connector_id) +
                                    " status after force-stop: " + freed.error().to_string());
  }
  co_return t;
}

}  // namespace radu::application::transactions
