#pragma once
// TransactionRepository: the transactions table except its billing columns.
//
// Every operation completes once with its value or an ApiError: a database
// failure is Storage "Database error: …"; a transaction that is not stored is
// NotFound("Transaction", "id", id).
//
// Writes on behalf of a charge point (`update`, `update_meter_data`) match the
// row on both the transaction id and the charge point id, in one statement: a
// transaction of another charge point is treated exactly like a missing one.
// `update` never writes the billing columns; `update_meter_data` writes only the
// live meter columns. `energy_consumed` is derived on every write.
//
// `stop` is the one write that ends a transaction: it is conditioned on the row still
// being Active, so of two racing stops exactly one wins and the other sees the row as
// the winner left it. It writes only the stop columns (meter stop, stop time, reason,
// status Completed, energy consumed): the live meter and limit columns keep what
// meter-value writes stored meanwhile.
//
// `next_id` allocates ids that no two callers share (see id_allocator.hpp) and
// fails instead of guessing when the stored ids cannot be read.
//
// Thread safety: any number of tasks may call any operation at once. Texts passed
// by view and records passed by reference are copied before the awaitable is
// returned.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/transaction/model.hpp"
#include "infrastructure/database/repositories/billing_repository.hpp"
#include "infrastructure/database/repositories/common.hpp"
#include "infrastructure/database/repositories/id_allocator.hpp"
#include "infrastructure/database/repositories/transaction_queries.hpp"

namespace radu::db {

inline constexpr std::string_view kTransactionRepoTarget =
    "kovalta_radu::infrastructure::database::repositories::transaction_repository";
inline constexpr std::string_view kTransactionEntity = "Transaction";

// What `stop` did: the row as stored afterwards, and whether this call stopped it
// (false: it was no longer Active, and nothing was written). `billed`: `stop_and_bill`
// stored its bill in the same write.
struct TransactionStop {
  domain::Transaction transaction;
  bool stopped_now = false;
  bool billed = false;
};

class TransactionRepository {
 public:
  virtual ~TransactionRepository() = default;

  // Inserts the transaction under its own id (a stored id is a database failure).
  virtual RepoTask<void> save(const domain::Transaction& t) const = 0;
  virtual RepoTask<std::optional<domain::Transaction>> find_by_id(std::int32_t id) const = 0;
  // Rewrites the stored row of (t.id, t.charge_point_id), billing columns excepted.
  virtual RepoTask<void> update(const domain::Transaction& t) const = 0;
  // The most recent Active transaction of the connector (started_at, then id, descending).
  virtual RepoTask<std::optional<domain::Transaction>> find_active_by_connector(std::string_view charge_point_id,
                                                                                std::int32_t connector_id) const = 0;
  virtual RepoTask<std::vector<domain::Transaction>> find_by_charge_point(std::string_view charge_point_id) const = 0;
  // Every transaction, highest id first.
  virtual RepoTask<std::vector<domain::Transaction>> find_all() const = 0;
  // The paged lists, the active list and the counts of transaction_queries.hpp.
  virtual RepoTask<TransactionPage> page_all(PageRequest page, TransactionListFilter filter = {}) const = 0;
  virtual RepoTask<TransactionPage> page_by_charge_point(std::string_view charge_point_id, TransactionFilter filter,
                                                         PageRequest page) const = 0;
  virtual RepoTask<std::vector<domain::Transaction>> find_active_by_charge_point(
      std::string_view charge_point_id) const = 0;
  virtual RepoTask<TransactionCounts> counts_by_charge_point(std::string_view charge_point_id) const = 0;
  // Stores the given live readings (an absent one keeps its column) and stamps
  // last_meter_update, in one statement that gives the row as stored afterwards.
  virtual RepoTask<domain::Transaction> update_meter_data(std::string_view charge_point_id, std::int32_t id,
                                                          std::optional<std::int32_t> energy_wh,
                                                          std::optional<double> power_w,
                                                          std::optional<std::int32_t> soc) const = 0;
  // The same on the newest transaction of the charge point that carries the station's own
  // transaction id, when that one is Active (one statement); none, and nothing written,
  // when no transaction carries the id or the newest that does is no longer Active.
  virtual RepoTask<std::optional<domain::Transaction>> update_meter_data_by_station_id(
      std::string_view charge_point_id, std::string station_transaction_id, std::optional<std::int32_t> energy_wh,
      std::optional<double> power_w, std::optional<std::int32_t> soc) const = 0;
  // The same on the connector's Active transaction (the one find_active_by_connector
  // gives), in one statement; none, and nothing written, when it has none.
  virtual RepoTask<std::optional<domain::Transaction>> update_meter_data_of_connector(
      std::string_view charge_point_id, std::int32_t connector_id, std::optional<std::int32_t> energy_wh,
      std::optional<double> power_w, std::optional<std::int32_t> soc) const = 0;
  virtual RepoTask<std::int32_t> next_id() const = 0;
  // Stops the Active transaction (id, charge point) with its meter stop, stop time and
  // reason (absent: no reason); status Completed. NotFound when no such row exists.
  virtual RepoTask<TransactionStop> stop(std::string_view charge_point_id, std::int32_t id, std::int32_t meter_stop,
                                         time::UtcDateTime stopped_at, std::optional<std::string> reason) const = 0;
  // The same stop and, in the same database transaction, its bill: the billing columns
  // as `bill` says (status Calculated) and the bill added to the connector's lifetime
  // and shift totals (`bill.energy_wh`, `bill.total_cost`, one session), `billed` set.
  // A connector that is not stored takes no bill: the stop is written alone (`billed`
  // false, billing Pending) and the usual billing decides. A transaction that is no
  // longer Active is given as stored, nothing written. Any failure writes nothing.
  virtual RepoTask<TransactionStop> stop_and_bill(std::string_view charge_point_id, std::int32_t id,
                                                  std::int32_t meter_stop, time::UtcDateTime stopped_at,
                                                  std::optional<std::string> reason, BillingRecord bill) const = 0;
  // Stopped transactions (Completed) whose bill was never made (billing status Pending),
  // in id order, those with an id above `after_id`, at most `limit` of them: the stops
  // whose bill a server stop or a storage failure cut off.
  virtual RepoTask<std::vector<domain::Transaction>> find_unbilled_stops(std::int32_t after_id,
                                                                         std::int32_t limit) const = 0;
  // The station's own transaction id (OCPP 2.0.1 `transactionId`): stored with the
  // transaction it started, and the most recent transaction (highest id) of the charge
  // point that carries it, or none. Missing row on set: NotFound("Transaction", "id", id).
  virtual RepoTask<void> set_station_transaction_id(std::int32_t id, std::string station_transaction_id) const = 0;
  // Inserts the transaction together with the station's own transaction id, in one
  // database transaction (both are stored or neither is), unless an Active transaction
  // of the same charge point already carries that id: then nothing is written and that
  // transaction is given. The look-up and the insert are one write, so a start sent
  // again while its first copy is still being stored meets that copy, and two copies at
  // once store one transaction. An id whose transactions have all ended starts anew.
  virtual RepoTask<std::optional<domain::Transaction>> save_unless_station_id_active(
      const domain::Transaction& t, std::string station_transaction_id) const = 0;
  virtual RepoTask<std::optional<domain::Transaction>> find_by_station_transaction_id(
      std::string_view charge_point_id, std::string_view station_transaction_id) const = 0;
  // The station's own transaction id stored with transaction `id`; none when it has none
  // (or there is no such row).
  virtual RepoTask<std::optional<std::string>> station_transaction_id(std::int32_t id) const = 0;
  // A start that a station identifies only by what it reports (OCPP 1.6, where the
  // station learns its transaction id from the reply): `start_key`, the station's own
  // start time, is stored in the station id column. The Active transaction of the charge
  // point with this connector, id tag, meter start and start key, or none: a start sent
  // again after its reply was lost.
  virtual RepoTask<std::optional<domain::Transaction>> find_repeated_start(std::string_view charge_point_id,
                                                                           std::int32_t connector_id,
                                                                           std::string_view id_tag,
                                                                           std::int32_t meter_start,
                                                                           std::string start_key) const = 0;
  // Inserts the transaction with its start key, unless find_repeated_start finds one for
  // its charge point, connector, id tag and meter start: then nothing is written and that
  // transaction is given. The look-up and the insert are one write, so of two identical
  // starts at once exactly one is stored.
  virtual RepoTask<std::optional<domain::Transaction>> save_unless_repeated(const domain::Transaction& t,
                                                                            std::string start_key) const = 0;
  // The export of the sessions started in [from, to): `started_span` gives the lowest
  // and highest id among them (none when there is none), read over the start-time index;
  // `started_page` the ones with after_id < id <= last_id, ascending id (the order the
  // starts were stored in), at most `limit`, read over the id range, so that every page
  // costs the same however many rows the table holds.
  virtual RepoTask<std::optional<std::pair<std::int32_t, std::int32_t>>> started_span(time::UtcDateTime from,
                                                                                     time::UtcDateTime to) const = 0;
  virtual RepoTask<std::vector<domain::Transaction>> started_page(time::UtcDateTime from, time::UtcDateTime to,
                                                                  std::int32_t after_id, std::int32_t last_id,
                                                                  std::int32_t limit) const = 0;
  // Replaces a provisional stop by the station's own report and bills it again, in one
  // database transaction: when the transaction (id, charge point) is Completed with the
  // stop reason `provisional_reason`, writes the reported meter stop, stop time, reason
  // and energy, replaces the billing columns by `bill` (its currency, amounts and
  // status; none: status Failed with the amounts emptied, for a bill that could not be
  // priced) and changes the connector's lifetime and shift totals by the difference
  // between the new bill and the one it replaces (a bill counts with its energy_wh,
  // total_cost and one session when its status is Calculated, else not at all); then
  // gives the row as written. None when the row is not such a provisional stop (also
  // when a racing report restated it first); NotFound when no such row exists. Any
  // failure leaves the row, its bill and the totals as they were.
  virtual RepoTask<std::optional<domain::Transaction>> restate_stop(
      std::string_view charge_point_id, std::int32_t id, std::int32_t meter_stop, time::UtcDateTime stopped_at,
      std::optional<std::string> reason, std::string provisional_reason, std::optional<BillingRecord> bill) const = 0;
};

// Fixes the price of the session stored as transaction `id`, on `c` inside the write
// that inserted it: its connector's prices and currency now are copied to the row, so
// a price change applies only to the sessions started after it. A session whose
// connector is not stored keeps no price (billed at the connector's price of the time
// of its bill).
RepoResult<void> fix_start_prices_on(Connection& c, std::int32_t id);

class SqliteTransactionRepository final : public TransactionRepository {
 public:
  explicit SqliteTransactionRepository(DbConnection db, ClockPtr clock = nullptr);

  RepoTask<void> save(const domain::Transaction& t) const override;
  RepoTask<std::optional<domain::Transaction>> find_by_id(std::int32_t id) const override;
  RepoTask<void> update(const domain::Transaction& t) const override;
  RepoTask<std::optional<domain::Transaction>> find_active_by_connector(std::string_view charge_point_id,
                                                                        std::int32_t connector_id) const override;
  RepoTask<std::vector<domain::Transaction>> find_by_charge_point(std::string_view charge_point_id) const override;
  RepoTask<std::vector<domain::Transaction>> find_all() const override;
  RepoTask<TransactionPage> page_all(PageRequest page, TransactionListFilter filter = {}) const override;
  RepoTask<TransactionPage> page_by_charge_point(std::string_view charge_point_id, TransactionFilter filter,
                                                 PageRequest page) const override;
  RepoTask<std::vector<domain::Transaction>> find_active_by_charge_point(
      std::string_view charge_point_id) const override;
  RepoTask<TransactionCounts> counts_by_charge_point(std::string_view charge_point_id) const override;
  RepoTask<domain::Transaction> update_meter_data(std::string_view charge_point_id, std::int32_t id,
                                                  std::optional<std::int32_t> energy_wh, std::optional<double> power_w,
                                                  std::optional<std::int32_t> soc) const override;
  RepoTask<std::optional<domain::Transaction>> update_meter_data_by_station_id(
      std::string_view charge_point_id, std::string station_transaction_id, std::optional<std::int32_t> energy_wh,
      std::optional<double> power_w, std::optional<std::int32_t> soc) const override;
  RepoTask<std::optional<domain::Transaction>> update_meter_data_of_connector(
      std::string_view charge_point_id, std::int32_t connector_id, std::optional<std::int32_t> energy_wh,
      std::optional<double> power_w, std::optional<std::int32_t> soc) const override;
  RepoTask<std::int32_t> next_id() const override;
  RepoTask<TransactionStop> stop(std::string_view charge_point_id, std::int32_t id, std::int32_t meter_stop,
                                 time::UtcDateTime stopped_at, std::optional<std::string> reason) const override;
  RepoTask<TransactionStop> stop_and_bill(std::string_view charge_point_id, std::int32_t id, std::int32_t meter_stop,
                                          time::UtcDateTime stopped_at, std::optional<std::string> reason,
                                          BillingRecord bill) const override;
  RepoTask<void> set_station_transaction_id(std::int32_t id, std::string station_transaction_id) const override;
  RepoTask<std::vector<domain::Transaction>> find_unbilled_stops(std::int32_t after_id,
                                                                 std::int32_t limit) const override;
  RepoTask<std::optional<domain::Transaction>> save_unless_station_id_active(
      const domain::Transaction& t, std::string station_transaction_id) const override;
  RepoTask<std::optional<domain::Transaction>> find_by_station_transaction_id(
      std::string_view charge_point_id, std::string_view station_transaction_id) const override;
  RepoTask<std::optional<std::string>> station_transaction_id(std::int32_t id) const override;
  RepoTask<std::optional<domain::Transaction>> find_repeated_start(std::string_view charge_point_id,
                                                                   std::int32_t connector_id, std::string_view id_tag,
                                                                   std::int32_t meter_start,
                                                                   std::string start_key) const override;
  RepoTask<std::optional<domain::Transaction>> save_unless_repeated(const domain::Transaction& t,
                                                                    std::string start_key) const override;
  RepoTask<std::optional<std::pair<std::int32_t, std::int32_t>>> started_span(time::UtcDateTime from,
                                                                             time::UtcDateTime to) const override;
  RepoTask<std::vector<domain::Transaction>> started_page(time::UtcDateTime from, time::UtcDateTime to,
                                                          std::int32_t after_id, std::int32_t last_id,
                                                          std::int32_t limit) const override;
  RepoTask<std::optional<domain::Transaction>> restate_stop(std::string_view charge_point_id, std::int32_t id,
                                                            std::int32_t meter_stop, time::UtcDateTime stopped_at,
                                                            std::optional<std::string> reason,
                                                            std::string provisional_reason,
                                                            std::optional<BillingRecord> bill) const override;

 private:
  DbConnection db_;
  ClockPtr clock_;
  std::shared_ptr<IdAllocator> ids_;
};

}  // namespace radu::db
