#include "application/charging/services/charge_point.hpp"

#include <tuple>
#include <utility>

#include "shared/log/log.hpp"
#include "shared/time/format.hpp"
#include "shared/utils/member_map.hpp"

namespace radu::application::charging::services {

namespace {
std::shared_ptr<const time::Clock> clock_or_system(std::shared_ptr<const time::Clock> clock) {
  if (clock) return clock;
  // The system clock lives for the whole process; the pointer only borrows it.
  return std::shared_ptr<const time::Clock>(&time::system_clock(), [](const time::Clock*) {});
}

using utils::member_pair;

// The members a boot reports that the charge point record keeps as they are; the id
// (the key), vendor and model (present texts) and the version are written by hand.
constexpr auto kRegistrationMembers = utils::member_map(
    member_pair(&ChargePointRegistration::serial_number, &domain::ChargePoint::serial_number),
    member_pair(&ChargePointRegistration::firmware_version, &domain::ChargePoint::firmware_version),
    member_pair(&ChargePointRegistration::iccid, &domain::ChargePoint::iccid),
    member_pair(&ChargePointRegistration::imsi, &domain::ChargePoint::imsi),
    member_pair(&ChargePointRegistration::meter_type, &domain::ChargePoint::meter_type),
    member_pair(&ChargePointRegistration::meter_serial_number, &domain::ChargePoint::meter_serial_number));

}  // namespace

domain::ApiError transaction_not_found(std::int32_t transaction_id) {
  return domain::ApiError::not_found(std::string(kTransactionEntityName), "id", std::to_string(transaction_id));
}

ChargePointService::ChargePointService(std::shared_ptr<db::RepositoryProvider> repositories,
                                       std::shared_ptr<const time::Clock> clock,
                                       std::int32_t heartbeat_interval_seconds)
    : repositories_(std::move(repositories)),
      clock_(clock_or_system(std::move(clock))),
      heartbeat_interval_seconds_(heartbeat_interval_seconds) {}

std::shared_ptr<ChargePointService> ChargePointService::create(std::shared_ptr<db::RepositoryProvider> repositories,
                                                               std::shared_ptr<const time::Clock> clock,
                                                               std::int32_t heartbeat_interval_seconds) {
  return std::make_shared<ChargePointService>(std::move(repositories), std::move(clock), heartbeat_interval_seconds);
}

RepoTask<domain::ChargePoint> ChargePointService::register_charge_point(ChargePointRegistration reg) const {
  auto cps = repositories_->charge_points();
  auto found = co_await cps->find_by_id(reg.charge_point_id);
  if (!found) co_return std::unexpected(std::move(found).error());
  domain::ChargePoint cp =
      found->has_value() ? std::move(**found) : domain::ChargePoint::create(reg.charge_point_id, *clock_);
  cp.vendor = reg.vendor;
  cp.model = reg.model;
  utils::copy_to_b(kRegistrationMembers, reg, cp);
  cp.ocpp_version = reg.ocpp_version;
  cp.status = domain::StationStatus::Online;
  cp.last_heartbeat = clock_->now();

  auto again = co_await cps->find_by_id(reg.charge_point_id);
  if (!again) co_return std::unexpected(std::move(again).error());
  // Two statements, never `c ? co_await a : co_await b`: GCC 12 destroys the result of
  // such an expression twice, so a failed write freed its error text twice.
  RepoResult<void> written;
  if (again->has_value()) {
    // Only the columns a boot owns: a password hash, connector status or counter written
    // since the record was loaded stays as it is.
    written = co_await cps->record_boot(cp);
  } else {
    written = co_await cps->save(cp);
  }
  if (!written) co_return std::unexpected(std::move(written).error());
  {
    // The boot stored a later heartbeat than any kept one.
    std::lock_guard lock(unstored_.mutex);
    unstored_.heartbeats.erase(reg.charge_point_id);
  }

  log::info(kChargePointServiceTarget, kLogChargePointRegistered,
            {{"charge_point_id", reg.charge_point_id},
             {"vendor", reg.vendor},
             {"model", reg.model},
             {"ocpp_version", domain::short_name(reg.ocpp_version)}});
  co_return cp;
}

RepoTask<void> ChargePointService::record_heartbeat(std::string charge_point_id) const {
  // One targeted row write: a heartbeat never rewrites the connectors, so it can neither
  // undo a status change that lands meanwhile nor cost more than one row.
  const auto at = clock_->now();
  auto written = co_await repositories_->charge_points()->record_heartbeat(charge_point_id, at);
  {
    std::lock_guard lock(unstored_.mutex);
    if (!written && written.error().is_database_error()) {
      unstored_.heartbeats[charge_point_id] = {at, ++unstored_.next_seq};
    } else {
      unstored_.heartbeats.erase(charge_point_id);  // the stored one is the latest
    }
  }
  if (!written && written.error().kind() == domain::ApiErrorKind::NotFound) co_return RepoResult<void>{};
  co_return written;
}

RepoTask<void> ChargePointService::update_connector_status(std::string charge_point_id, std::int32_t connector_id,
                                                           domain::ConnectorStatus status) const {
  // Only that connector's row is written: two reports for different connectors at once
  // can never undo each other, and nothing else of the record is rewritten.
  auto written = co_await repositories_->charge_points()->set_connector_status(charge_point_id, connector_id, status);
  {
    std::lock_guard lock(unstored_.mutex);
    auto key = std::make_pair(charge_point_id, connector_id);
    if (!written && written.error().is_database_error()) {
      unstored_.statuses[std::move(key)] = {status, ++unstored_.next_seq};
    } else {
      unstored_.statuses.erase(key);
    }
  }
  if (!written && written.error().kind() == domain::ApiErrorKind::NotFound) co_return RepoResult<void>{};
  co_return written;
}

std::size_t ChargePointService::unstored_reports() const {
  std::lock_guard lock(unstored_.mutex);
  return unstored_.heartbeats.size() + unstored_.statuses.size();
}

RepoTask<std::size_t> ChargePointService::write_unstored_reports() const {
  decltype(unstored_.heartbeats) heartbeats;
  decltype(unstored_.statuses) statuses;
  {
    std::lock_guard lock(unstored_.mutex);
    heartbeats = unstored_.heartbeats;
    statuses = unstored_.statuses;
  }
  if (heartbeats.empty() && statuses.empty()) co_return std::size_t{0};
  // Forgets a kept report once its write is done, unless a newer one came meanwhile.
  const auto settle = [this](auto& map, const auto& key, std::uint64_t seq) {
    std::lock_guard lock(unstored_.mutex);
    if (auto it = map.find(key); it != map.end() && it->second.seq == seq) map.erase(it);
  };
  std::size_t written = 0;
  std::optional<domain::ApiError> failed;
  for (const auto& beat : heartbeats) {
    auto w = co_await repositories_->charge_points()->record_heartbeat(beat.first, beat.second.value);
    if (!w && w.error().is_database_error()) {
      failed = std::move(w).error();
      break;
    }
    settle(unstored_.heartbeats, beat.first, beat.second.seq);
    if (w) ++written;
  }
  if (!failed) {
    for (const auto& report : statuses) {
      const auto& key = report.first;
      auto w =
          co_await repositories_->charge_points()->set_connector_status(key.first, key.second, report.second.value);
      if (!w && w.error().is_database_error()) {
        failed = std::move(w).error();
        break;
      }
      settle(unstored_.statuses, key, report.second.seq);
      if (w) ++written;
    }
  }
  log::info(kChargePointServiceTarget, kLogUnstoredReportsStored, {{"written", written}, {"kept", unstored_reports()}});
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return written;
}

RepoTask<std::string> ChargePointService::ensure_id_tag(std::string id_tag) const {
  auto tags = repositories_->id_tags();
  auto status = co_await tags->authorize(id_tag);
  if (!status) co_return std::unexpected(std::move(status).error());
  if (*status) co_return std::move(**status);
  if (rejects_unknown_id_tags()) {
    log::info(kChargePointServiceTarget, kLogUnknownIdTagRefused, {{"id_tag", id_tag}});
    co_return std::string(kInvalidStatus);
  }
  log::info(kChargePointServiceTarget, kLogAutoRegisteringIdTag, {{"id_tag", id_tag}});
  auto created = co_await tags->create(id_tag);
  if (created) co_return std::string(kAcceptedStatus);
  // Two first uses of one tag at once: the other caller's row makes this insert fail.
  auto again = co_await tags->authorize(id_tag);
  if (again && *again) co_return std::move(**again);
  co_return std::unexpected(std::move(created).error());
}

RepoTask<std::pair<domain::Transaction, std::optional<ChargePointService::StoredLimit>>>
ChargePointService::new_transaction(const std::string& charge_point_id, std::int32_t connector_id,
                                    const std::string& id_tag, std::int32_t meter_start) {
  using Prepared = std::pair<domain::Transaction, std::optional<StoredLimit>>;
  auto id = co_await repositories_->transactions()->next_id();
  if (!id) co_return std::unexpected(std::move(id).error());
  auto tx = domain::Transaction::create(*id, charge_point_id, connector_id, id_tag, meter_start, *clock_);
  // The limit is taken before the save: a failed save loses it.
  auto taken = take_stored_limit(charge_point_id, connector_id);
  if (taken) {
    const PendingChargingLimit& limit = taken->limit;
    log::info(kChargePointServiceTarget, kLogApplyingChargingLimit,
              {{"transaction_id", tx.id},
               {"limit.limit_type", domain::to_text(limit.limit_type)},
               {"limit.limit_value", limit.limit_value}});
    tx.limit_type = limit.limit_type;
    tx.limit_value = limit.limit_value;
    tx.external_order_id = limit.external_order_id;
  }
  co_return Prepared{std::move(tx), std::move(taken)};
}

void ChargePointService::log_started(const domain::Transaction& tx) const {
  log::info(kChargePointServiceTarget, kLogTransactionStarted,
            {{"transaction_id", tx.id},
             {"charge_point_id", tx.charge_point_id},
             {"connector_id", tx.connector_id},
             {"id_tag", tx.id_tag}});
}

RepoTask<domain::Transaction> ChargePointService::start_transaction(std::string charge_point_id,
                                                                    std::int32_t connector_id, std::string id_tag,
                                                                    std::int32_t meter_start) {
  auto prepared = co_await new_transaction(charge_point_id, connector_id, id_tag, meter_start);
  if (!prepared) co_return std::unexpected(std::move(prepared).error());
  domain::Transaction tx = std::move(prepared->first);
  auto saved = co_await repositories_->transactions()->save(tx);
  if (!saved) co_return std::unexpected(std::move(saved).error());
  log_started(tx);
  co_return tx;
}

RepoTask<StartOutcome> ChargePointService::start_station_transaction(std::string charge_point_id,
                                                                     std::int32_t connector_id, std::string id_tag,
                                                                     std::int32_t meter_start,
                                                                     std::string station_transaction_id) {
  auto txs = repositories_->transactions();
  // A copy sent again well after the first was stored is found here, before an id or a
  // limit is taken for it.
  auto earlier = co_await txs->find_by_station_transaction_id(charge_point_id, station_transaction_id);
  if (!earlier) co_return std::unexpected(std::move(earlier).error());
  if (*earlier && (*earlier)->status == domain::TransactionStatus::Active) {
    co_return StartOutcome{std::move(**earlier), true};
  }
  auto prepared = co_await new_transaction(charge_point_id, connector_id, id_tag, meter_start);
  if (!prepared) co_return std::unexpected(std::move(prepared).error());
  auto& [tx, taken] = *prepared;
  auto saved = co_await txs->save_unless_station_id_active(tx, std::move(station_transaction_id));
  if (!saved) co_return std::unexpected(std::move(saved).error());
  if (*saved) {
    // The first copy was stored meanwhile; the limit taken for this one goes back
    // unless a newer one came.
    if (taken) {
      (void)pending_limits_.try_insert(LimitKey{charge_point_id, connector_id}, std::move(*taken));
    }
    co_return StartOutcome{std::move(**saved), true};
  }
  log_started(tx);
  co_return StartOutcome{std::move(tx), false};
}

RepoTask<StartOutcome> ChargePointService::start_reported_transaction(std::string charge_point_id,
                                                                      std::int32_t connector_id, std::string id_tag,
                                                                      std::int32_t meter_start,
                                                                      time::UtcDateTime station_started_at) {
  // The station's start time is the key its resent start carries again unchanged.
  std::string key = time::format_db(station_started_at);
  auto txs = repositories_->transactions();
  // A start sent again well after the first was stored is found here, before an id or a
  // limit is taken for it.
  auto earlier = co_await txs->find_repeated_start(charge_point_id, connector_id, id_tag, meter_start, key);
  if (!earlier) co_return std::unexpected(std::move(earlier).error());
  if (*earlier) co_return StartOutcome{std::move(**earlier), true};

  auto prepared = co_await new_transaction(charge_point_id, connector_id, id_tag, meter_start);
  if (!prepared) co_return std::unexpected(std::move(prepared).error());
  auto& [tx, taken] = *prepared;
  auto saved = co_await txs->save_unless_repeated(tx, std::move(key));
  if (!saved) co_return std::unexpected(std::move(saved).error());
  if (*saved) {
    // The same start handled at the same moment (the station's old and new connection)
    // was stored first; the limit taken for this one goes back unless a newer one came.
    if (taken) {
      (void)pending_limits_.try_insert(LimitKey{charge_point_id, connector_id}, std::move(*taken));
    }
    co_return StartOutcome{std::move(**saved), true};
  }
  log_started(tx);
  co_return StartOutcome{std::move(tx), false};
}

RepoTask<StopOutcome> ChargePointService::stop_transaction(std::string charge_point_id, std::int32_t transaction_id,
                                                           std::int32_t meter_stop, std::optional<std::string> reason,
                                                           async::TimerSource& timers) const {
  auto read = co_await get_transaction_of(charge_point_id, transaction_id);
  co_return co_await stop_after_read(std::move(charge_point_id), transaction_id, meter_stop, std::move(reason),
                                     std::move(read), false, timers);
}

RepoTask<StopOutcome> ChargePointService::stop_read_transaction(std::string charge_point_id,
                                                                std::int32_t transaction_id, std::int32_t meter_stop,
                                                                std::optional<std::string> reason,
                                                                RepoResult<std::optional<domain::Transaction>> read,
                                                                async::TimerSource& timers) const {
  co_return co_await stop_after_read(std::move(charge_point_id), transaction_id, meter_stop, std::move(reason),
                                     std::move(read), true, timers);
}

RepoTask<StopOutcome> ChargePointService::stop_after_read(std::string charge_point_id, std::int32_t transaction_id,
                                                          std::int32_t meter_stop, std::optional<std::string> reason,
                                                          RepoResult<std::optional<domain::Transaction>> read,
                                                          bool bill_in_write, async::TimerSource& timers) const {
  // One conditional write: of two stops racing for the same transaction exactly one
  // stops it; the other gets the row as the winner left it, marked already stopped.
  std::optional<std::string> restated_reason = reason;
  const time::UtcDateTime received_at = clock_->now();
  // A stop whose first copy is stored is answered from what is stored, with no write: a
  // repeat gets the first copy's answer also while writes fail. A read that fails, and a
  // provisional close that this stop restates, go on to the write.
  if (read && *read && (*read)->charge_point_id == charge_point_id) {
    const domain::Transaction& tx = **read;
    const bool provisional =
        tx.status == domain::TransactionStatus::Completed && tx.stop_reason == kProvisionalStopReason;
    if (tx.status != domain::TransactionStatus::Active && !provisional) {
      co_return StopOutcome{std::move(**read), true, std::nullopt};
    }
  }
  std::optional<RepoResult<db::TransactionStop>> written;
  std::optional<BillingResult> bill;
  if (bill_in_write && read && *read && (*read)->charge_point_id == charge_point_id) {
    bill = bill_at_start_prices(**read, meter_stop, received_at);
  }
  if (bill) {
    // The claim keeps every other caller's bill of this transaction off while the stop
    // and its bill are written; one held elsewhere leaves the bill to the usual path.
    if (auto claim = BillingClaim::try_take(billing_claims_, transaction_id)) {
      written = co_await repositories_->transactions()->stop_and_bill(charge_point_id, transaction_id, meter_stop,
                                                                      received_at, reason, billing_record_of(*bill));
      if (!*written && written->error().is_database_error()) written.reset();
    }
  }
  if (!written) {
    written = co_await repositories_->transactions()->stop(charge_point_id, transaction_id, meter_stop, received_at,
                                                           std::move(reason));
  }
  auto& stop = *written;
  if (!stop) {
    if (stop.error().kind() == domain::ApiErrorKind::NotFound) {
      co_return std::unexpected(transaction_not_found(transaction_id));
    }
    co_return std::unexpected(std::move(stop).error());
  }
  if (!stop->stopped_now) {
    if (stop->transaction.status != domain::TransactionStatus::Completed ||
        stop->transaction.stop_reason != kProvisionalStopReason) {
      co_return StopOutcome{std::move(stop->transaction), true, std::nullopt};
    }
    // A provisional close after a remote stop: the station's report replaces it and is
    // billed again in the same write.
    auto restated = co_await restate_and_bill_stop(repositories_, billing_claims_, charge_point_id, transaction_id,
                                                   meter_stop, received_at, std::move(restated_reason),
                                                   std::string(kProvisionalStopReason), timers);
    if (!restated) co_return std::unexpected(std::move(restated).error());
    if (!*restated) {
      auto now_stored = co_await get_transaction_of(charge_point_id, transaction_id);
      if (!now_stored) co_return std::unexpected(std::move(now_stored).error());
      if (!*now_stored) co_return std::unexpected(transaction_not_found(transaction_id));
      co_return StopOutcome{std::move(**now_stored), true, std::nullopt};
    }
    log::info(kChargePointServiceTarget, kLogTransactionStopRestated,
              {{"transaction_id", transaction_id}, {"meter_stop", meter_stop}});
    co_return StopOutcome{std::move((*restated)->transaction), false, std::move((*restated)->billing)};
  }
  // The difference in 64 bits: a wrapped 32-bit subtraction would be undefined.
  const std::int64_t energy_wh = static_cast<std::int64_t>(meter_stop) - stop->transaction.meter_start;
  log::info(kChargePointServiceTarget, kLogTransactionStopped,
            {{"transaction_id", transaction_id}, {"energy_wh", energy_wh}});
  if (!stop->billed) co_return StopOutcome{std::move(stop->transaction), false, std::nullopt};
  log_billing_calculated(*bill);
  co_return StopOutcome{std::move(stop->transaction), false,
                        BillOnceOutcome{BillOnceStatus::Billed, std::move(bill), std::nullopt}};
}

RepoTask<std::optional<domain::Transaction>> ChargePointService::update_meter_data(
    std::string charge_point_id, std::int32_t transaction_id, std::optional<std::int32_t> energy_wh,
    std::optional<double> power_w, std::optional<std::int32_t> soc) const {
  auto txs = repositories_->transactions();
  auto updated = co_await txs->update_meter_data(charge_point_id, transaction_id, energy_wh, power_w, soc);
  if (!updated) co_return std::unexpected(std::move(updated).error());
  co_return std::optional<domain::Transaction>(std::move(*updated));
}

RepoTask<std::optional<domain::Transaction>> ChargePointService::find_active_transaction(
    std::string charge_point_id, std::int32_t connector_id) const {
  co_return co_await repositories_->transactions()->find_active_by_connector(charge_point_id, connector_id);
}

RepoTask<std::optional<domain::Transaction>> ChargePointService::get_transaction(std::int32_t transaction_id) const {
  co_return co_await repositories_->transactions()->find_by_id(transaction_id);
}

RepoTask<std::optional<domain::Transaction>> ChargePointService::get_transaction_of(std::string charge_point_id,
                                                                                    std::int32_t transaction_id) const {
  auto found = co_await repositories_->transactions()->find_by_id(transaction_id);
  if (!found) co_return std::unexpected(std::move(found).error());
  if (found->has_value() && (*found)->charge_point_id != charge_point_id) {
    co_return std::optional<domain::Transaction>{};
  }
  co_return std::move(*found);
}

void ChargePointService::set_pending_charging_limit(std::string_view charge_point_id, std::int32_t connector_id,
                                                    PendingChargingLimit limit) {
  (void)pending_limits_.insert(LimitKey{std::string(charge_point_id), connector_id},
                               StoredLimit{std::move(limit), clock_->monotonic()});
}

std::optional<PendingChargingLimit> ChargePointService::take_pending_charging_limit(std::string_view charge_point_id,
                                                                                    std::int32_t connector_id) {
  auto stored = take_stored_limit(charge_point_id, connector_id);
  if (!stored) return std::nullopt;
  return std::move(stored->limit);
}

std::optional<ChargePointService::StoredLimit> ChargePointService::take_stored_limit(std::string_view charge_point_id,
                                                                                     std::int32_t connector_id) {
  auto stored = pending_limits_.remove(LimitKey{std::string(charge_point_id), connector_id});
  if (!stored) return std::nullopt;
  if (clock_->monotonic() - stored->set_at >= kPendingLimitLifetime) {
    log::info(kChargePointServiceTarget, kLogPendingLimitExpired,
              {{"charge_point_id", charge_point_id}, {"connector_id", connector_id}});
    return std::nullopt;
  }
  return stored;
}

}  // namespace radu::application::charging::services
