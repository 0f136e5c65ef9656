#pragma once
// ChargePointService: the state changes a charge point reports (boot, heartbeat,
// connector status, id tags, transaction start and stop, live meter data), shared by
// both protocol handlers, plus three in-memory tables of the server run:
// - the pending charging limits left by accepted remote starts, keyed by (charge point
//   id, connector id), each taken once by the next transaction start on that connector
//   within kPendingLimitLifetime of being set (an older one is dropped unused);
// - `limit_stops_in_progress`, the transactions for which a limit-reached remote stop
//   has been started (inserted by the meter-value handling, removed after every stop of
//   that transaction);
// - `billing_claims`, the transactions being billed right now, so that each is billed
//   by one caller at a time (see bill_stopped_transaction in billing.hpp).
//
// Every asynchronous operation completes with its value or the repositories' ApiError,
// passed through unchanged; the service never retries. It publishes no events and sends
// nothing to charge points.
//
// Operations on behalf of a charge point (stop, meter data) apply only to transactions
// stored for that charge point: one of another charge point is handled exactly like one
// that does not exist (NotFound "Transaction" / "id").
//
// Thread safety: one instance per server run, shared by pointer; every member may be
// called from any task at once. The tables are sharded maps (one shard lock for one
// operation, never across a wait). Ownership: holds the repository provider and the
// clock by shared pointer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "application/charging/services/billing.hpp"
#include "domain/charge_point/model.hpp"
#include "domain/transaction/model.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/sharded_map.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::charging::services {

inline constexpr std::string_view kChargePointServiceTarget =
    "kovalta_radu::application::charging::services::charge_point";
inline constexpr std::string_view kLogChargePointRegistered = "Charge point registered";
inline constexpr std::string_view kLogAutoRegisteringIdTag = "Auto-registering unknown id_tag";
inline constexpr std::string_view kLogUnstoredReportsStored = "Reports kept through a storage failure stored";
inline constexpr std::string_view kLogUnknownIdTagRefused = "Unknown id_tag refused (security.unknown_id_tags = reject)";
inline constexpr std::string_view kInvalidStatus = "Invalid";
inline constexpr std::string_view kLogApplyingChargingLimit = "Applying pending charging limit";
inline constexpr std::string_view kLogTransactionStarted = "Transaction started";
inline constexpr std::string_view kLogTransactionStopped = "Transaction stopped";
inline constexpr std::string_view kTransactionEntityName = "Transaction";
inline constexpr std::string_view kAcceptedStatus = "Accepted";
// The stop reason of a transaction closed here after an accepted remote stop, before the
// station's own report.
inline constexpr std::string_view kProvisionalStopReason = "RemoteStop";
inline constexpr std::string_view kLogTransactionStopRestated = "Transaction stop replaced by the station's report";

using db::RepoResult;
using db::RepoTask;

// How long a pending charging limit waits for its transaction (measured on the
// service clock's monotonic reading): a start that comes later charges without it.
inline constexpr std::chrono::minutes kPendingLimitLifetime{10};
inline constexpr std::string_view kLogPendingLimitExpired = "Pending charging limit expired unused";

struct PendingChargingLimit {
  domain::ChargeLimitKind limit_type = domain::ChargeLimitKind::Energy;
  double limit_value = 0;
  std::optional<std::string> external_order_id;
  friend bool operator==(const PendingChargingLimit&, const PendingChargingLimit&) = default;
};

// What a boot reports; absent optional texts clear the stored ones.
struct ChargePointRegistration {
  std::string charge_point_id;
  std::string vendor;
  std::string model;
  std::optional<std::string> serial_number;
  std::optional<std::string> firmware_version;
  std::optional<std::string> iccid;
  std::optional<std::string> imsi;
  std::optional<std::string> meter_type;
  std::optional<std::string> meter_serial_number;
  domain::OcppVersion ocpp_version = domain::OcppVersion::V16;
};

// The outcome of a stop: the stored transaction, and whether it had already been
// stopped before (then nothing was changed).
struct StopOutcome {
  domain::Transaction transaction;
  bool already_stopped = false;
  // Set when the stop was billed in its own write (a first stop priced at its start
  // prices, or a provisional stop restated and billed anew): what that billing did (the
  // caller publishes from it and bills nothing itself).
  std::optional<BillOnceOutcome> rebilled;
};

// The outcome of a start reported by the station alone: the transaction, and whether
// the start repeated one already stored (then nothing was stored, no limit taken, and
// `transaction` is the stored one).
struct StartOutcome {
  domain::Transaction transaction;
  bool repeated = false;
};

// A set of transaction ids on a sharded map.
class TransactionIdSet {
 public:
  // True when the id was newly inserted; false when it was already present.
  bool insert(std::int32_t id) { return ids_.try_insert(id, true); }
  // Removing an absent id does nothing.
  void remove(std::int32_t id) { (void)ids_.remove(id); }
  [[nodiscard]] bool contains(std::int32_t id) const { return ids_.contains(id); }
  [[nodiscard]] std::size_t size() const { return ids_.size(); }

 private:
  async::ShardedMap<std::int32_t, bool> ids_;
};

// The heartbeat interval a BootNotification answer gives when no setting says otherwise.
inline constexpr std::int32_t kDefaultHeartbeatIntervalSeconds = 300;

class ChargePointService {
 public:
  // `heartbeat_interval_seconds`: what an accepted BootNotification tells the station
  // (the setting `server.heartbeat_interval`).
  explicit ChargePointService(std::shared_ptr<db::RepositoryProvider> repositories,
                              std::shared_ptr<const time::Clock> clock = nullptr,
                              std::int32_t heartbeat_interval_seconds = kDefaultHeartbeatIntervalSeconds);
  [[nodiscard]] static std::shared_ptr<ChargePointService> create(
      std::shared_ptr<db::RepositoryProvider> repositories, std::shared_ptr<const time::Clock> clock = nullptr,
      std::int32_t heartbeat_interval_seconds = kDefaultHeartbeatIntervalSeconds);

  [[nodiscard]] std::int32_t heartbeat_interval_seconds() const noexcept {
    return heartbeat_interval_seconds_.load(std::memory_order_relaxed);
  }
  // A settings reload: the next accepted BootNotification tells `seconds`; stations
  // booted before keep the interval they were told.
  void set_heartbeat_interval_seconds(std::int32_t seconds) noexcept {
    heartbeat_interval_seconds_.store(seconds, std::memory_order_relaxed);
  }

  // Whether a start with a tag that is not stored registers it (false, the default) or
  // is refused with "Invalid" (true): the setting `security.unknown_id_tags`. May be
  // changed at any time from any thread; a start reads it once.
  void set_reject_unknown_id_tags(bool reject) noexcept { reject_unknown_id_tags_.store(reject); }
  [[nodiscard]] bool rejects_unknown_id_tags() const noexcept { return reject_unknown_id_tags_.load(); }

  [[nodiscard]] const std::shared_ptr<db::RepositoryProvider>& repositories() const noexcept { return repositories_; }
  [[nodiscard]] const time::Clock& clock() const noexcept { return *clock_; }

  // Creates the charge point or updates the stored one (connectors, password hash and
  // registration time kept: the update writes only the columns a boot reports, see
  // ChargePointRepository::record_boot); status Online, last heartbeat now. Logs INFO
  // "Charge point registered".
  RepoTask<domain::ChargePoint> register_charge_point(ChargePointRegistration registration) const;
  // Last heartbeat now and status Online; a charge point that is not stored is left alone.
  // One that the storage refuses is kept (the latest per station) for write_unstored_reports.
  RepoTask<void> record_heartbeat(std::string charge_point_id) const;
  // Sets (or appends) the connector's status; a charge point that is not stored is left alone.
  // One that the storage refuses is kept (the latest per connector) for write_unstored_reports.
  RepoTask<void> update_connector_status(std::string charge_point_id, std::int32_t connector_id,
                                         domain::ConnectorStatus status) const;
  // Writes the heartbeats and connector statuses kept through a storage failure (a station
  // never sends them again, so without this the stored state stays what it was before the
  // outage): each the latest of its station or connector, unless a newer one was stored
  // meanwhile. A write the storage refuses again ends the pass and keeps what is left; INFO
  // "Reports kept through a storage failure stored". How many were written.
  RepoTask<std::size_t> write_unstored_reports() const;
  // How many reports are kept unstored now.
  [[nodiscard]] std::size_t unstored_reports() const;
  // Makes the tag known and gives its authorization status text (as
  // IdTagRepository::authorize answers it: "Accepted", "Blocked", "Expired", "Invalid"
  // for an inactive tag, "ConcurrentTx"). Only a tag that is not stored is registered
  // (INFO "Auto-registering unknown id_tag"; it is then "Accepted"), and only while
  // unknown tags are not rejected: then it is "Invalid" and nothing is written (INFO
  // kLogUnknownIdTagRefused); a stored tag that
  // is not usable is never inserted again, and its status is the answer, so that its
  // transaction still starts and the reply tells the station the tag's real status. A
  // registration that fails because another caller registered the same tag meanwhile
  // gives that tag's status.
  RepoTask<std::string> ensure_id_tag(std::string id_tag) const;
  // Allocates the id, takes the pending limit of the connector (INFO "Applying pending
  // charging limit"), saves the transaction (INFO "Transaction started"). A failed save
  // loses the taken limit.
  RepoTask<domain::Transaction> start_transaction(std::string charge_point_id, std::int32_t connector_id,
                                                  std::string id_tag, std::int32_t meter_start);
  // A start that carries the station's own transaction id (OCPP 2.0.1): as
  // start_transaction, with that id stored in the same database transaction, unless an
  // Active transaction of this charge point already carries it: that start is repeated
  // (its first copy was stored, or is being stored right now), and the stored
  // transaction is given with nothing stored, taken or logged. The look-up that decides
  // it is part of the insert's write, so no interleaving of two copies stores two.
  RepoTask<StartOutcome> start_station_transaction(std::string charge_point_id, std::int32_t connector_id,
                                                   std::string id_tag, std::int32_t meter_start,
                                                   std::string station_transaction_id);
  // A start that the station identifies only by what it reports (OCPP 1.6, which
  // resends a start whose reply was lost): as start_transaction, unless an Active
  // transaction of this charge point has the same connector, id tag, meter start and
  // station start time (`station_started_at`, the request's timestamp, kept with it):
  // that start is repeated, and the stored transaction is given with nothing stored,
  // taken or logged. Two identical starts at once store one transaction.
  RepoTask<StartOutcome> start_reported_transaction(std::string charge_point_id, std::int32_t connector_id,
                                                    std::string id_tag, std::int32_t meter_start,
                                                    time::UtcDateTime station_started_at);
  // Stops an Active transaction of this charge point: meter stop, stop time now, reason,
  // status Completed (INFO "Transaction stopped"), in one write conditioned on the row
  // still being Active that leaves the live meter and limit columns alone. A
  // transaction that is no longer Active (also one that a racing stop ended a moment
  // ago) is returned as stored with `already_stopped`, unchanged; one already stopped when
  // this stop reads it is so returned without any write, so a repeated stop gets its
  // answer whatever the state of the storage.
  //
  // The station's own report for a transaction that this system closed provisionally
  // after an accepted remote stop (stop reason kProvisionalStopReason) replaces that
  // close: its meter stop and its reason are written, with the time the report was
  // received (this clock, like every stored stop time: a station's clock may be off),
  // and the transaction is billed again, all in one database transaction (the
  // billing replaced, the connector totals moved by the difference; see
  // restate_and_bill_stop, which waits through `timers`). The outcome is a stop made
  // now (`already_stopped` false) whose `rebilled` says what the billing did; the caller
  // announces it as any first stop, without billing it again. A report sent again finds
  // the reason replaced and changes nothing.
  RepoTask<StopOutcome> stop_transaction(std::string charge_point_id, std::int32_t transaction_id,
                                         std::int32_t meter_stop, std::optional<std::string> reason,
                                         async::TimerSource& timers = async::steady_timers()) const;
  // The station's own stop (StopTransaction, TransactionEvent Ended) of the transaction
  // that the caller has just read for it (`read`: that read's outcome, the transaction,
  // none, or the read's failure), as stop_transaction, without reading it again. A
  // session that carries its start prices and that no other caller is billing (its
  // billing claim free) is billed in the stop's own write (bill_at_start_prices,
  // TransactionRepository::stop_and_bill, under the claim, given back once written):
  // `rebilled` then says Billed, and the caller announces it without billing it again.
  // A stop and bill that the storage refused is written once more as the stop alone, for
  // the caller to bill as any stop: a bill that the storage refuses never costs the
  // station its stop.
  RepoTask<StopOutcome> stop_read_transaction(std::string charge_point_id, std::int32_t transaction_id,
                                              std::int32_t meter_stop, std::optional<std::string> reason,
                                              RepoResult<std::optional<domain::Transaction>> read,
                                              async::TimerSource& timers = async::steady_timers()) const;
  // Stores the live readings and returns the transaction as stored afterwards (none when
  // it is gone after the update).
  RepoTask<std::optional<domain::Transaction>> update_meter_data(std::string charge_point_id,
                                                                 std::int32_t transaction_id,
                                                                 std::optional<std::int32_t> energy_wh,
                                                                 std::optional<double> power_w,
                                                                 std::optional<std::int32_t> soc) const;
  RepoTask<std::optional<domain::Transaction>> find_active_transaction(std::string charge_point_id,
                                                                       std::int32_t connector_id) const;
  RepoTask<std::optional<domain::Transaction>> get_transaction(std::int32_t transaction_id) const;
  // The transaction when it is stored for this charge point, else none.
  RepoTask<std::optional<domain::Transaction>> get_transaction_of(std::string charge_point_id,
                                                                  std::int32_t transaction_id) const;

  // Stores the limit for (charge point, connector), replacing any stored one; it lives
  // kPendingLimitLifetime from now.
  void set_pending_charging_limit(std::string_view charge_point_id, std::int32_t connector_id,
                                  PendingChargingLimit limit);
  // Removes and returns the limit stored under exactly that pair, unless it was set
  // kPendingLimitLifetime or longer ago: then it is removed and none is returned (INFO
  // "Pending charging limit expired unused").
  [[nodiscard]] std::optional<PendingChargingLimit> take_pending_charging_limit(std::string_view charge_point_id,
                                                                                std::int32_t connector_id);

  [[nodiscard]] TransactionIdSet& limit_stops_in_progress() noexcept { return limit_stops_; }
  // The transactions being billed right now (see bill_stopped_transaction).
  [[nodiscard]] BillingClaims& billing_claims() noexcept { return billing_claims_; }

 private:
  using LimitKey = std::pair<std::string, std::int32_t>;
  struct LimitKeyHash {
    std::size_t operator()(const LimitKey& k) const noexcept {
      return std::hash<std::string>{}(k.first) * 31u + std::hash<std::int32_t>{}(k.second);
    }
  };

  // A pending limit and the monotonic reading of the moment it was set.
  struct StoredLimit {
    PendingChargingLimit limit;
    std::chrono::nanoseconds set_at{};
  };

  // The limit stored under (charge point, connector), removed, with the moment it was set.
  std::optional<StoredLimit> take_stored_limit(std::string_view charge_point_id, std::int32_t connector_id);
  // A new transaction with the next id and the connector's pending limit, if any (INFO
  // "Applying pending charging limit"); the limit taken, to be put back when unused.
  RepoTask<std::pair<domain::Transaction, std::optional<StoredLimit>>> new_transaction(
      const std::string& charge_point_id, std::int32_t connector_id, const std::string& id_tag,
      std::int32_t meter_start);
  void log_started(const domain::Transaction& tx) const;
  // stop_transaction after the read; `bill_in_write`: as stop_read_transaction.
  RepoTask<StopOutcome> stop_after_read(std::string charge_point_id, std::int32_t transaction_id,
                                        std::int32_t meter_stop, std::optional<std::string> reason,
                                        RepoResult<std::optional<domain::Transaction>> read, bool bill_in_write,
                                        async::TimerSource& timers) const;

  std::shared_ptr<db::RepositoryProvider> repositories_;
  std::shared_ptr<const time::Clock> clock_;
  std::atomic<std::int32_t> heartbeat_interval_seconds_;
  // The reports a storage failure kept from the database; `seq` tells a newer report of the
  // same station or connector from the one a write started with.
  struct UnstoredReports {
    template <class T>
    struct Kept {
      T value;
      std::uint64_t seq = 0;
    };
    std::mutex mutex;
    std::uint64_t next_seq = 0;
    std::map<std::string, Kept<time::UtcDateTime>> heartbeats;
    std::map<std::pair<std::string, std::int32_t>, Kept<domain::ConnectorStatus>> statuses;
  };
  mutable UnstoredReports unstored_;
  std::atomic<bool> reject_unknown_id_tags_{false};
  async::ShardedMap<LimitKey, StoredLimit, LimitKeyHash> pending_limits_;
  TransactionIdSet limit_stops_;
  mutable BillingClaims billing_claims_;  // claims are no part of the service's state
};

// The transaction-not-found error of the service: NotFound "Transaction" / "id" / id.
[[nodiscard]] domain::ApiError transaction_not_found(std::int32_t transaction_id);

}  // namespace radu::application::charging::services
