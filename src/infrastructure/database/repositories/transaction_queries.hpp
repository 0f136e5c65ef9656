#pragma once
// The read-side queries of the transaction lists and statistics: one page of a list
// (LIMIT/OFFSET in SQL beside its total), the history filter of one charge point, its
// active transactions and its counts, all computed by the database instead of loading
// every row.
//
// Paging: `page` counts from 1 and `limit` is the page size, both taken as given.
// `total` counts every matching row. The page's rows are those at offset
// (page - 1) × limit, at most `limit` of them; page 0, limit 0 and any page past the
// end give no rows (and no page statement runs). A page nearer the end than the start
// is read backwards from the end and turned round, so the last page costs what the
// first does. The rows before a page are stepped over in an index that holds the id
// (ids only), and the page is then read by key from its first id.
//
// Totals: a list narrowed by nothing, by charge point, by status or by both takes its
// total from the counts that the table's triggers keep (transaction_row_count,
// transaction_status_counts, station_status_counts), never from the rows; only a
// history narrowed by a date range or an order id counts its rows (over the charge
// point's indexes). A status is searched as the stored texts that read as it (the
// kept counts name them): "Active" or "Completed" alone, and for Failed the other
// texts that are stored, each an equality on a status index.
//
// List filter (the list of all transactions): `charge_point_id` equal byte for byte,
// `status` as in the history filter below.
//
// Orders: the list of all transactions is newest id first; the lists of one charge
// point are in ascending id (the table's row order).
//
// History filter (every given member must hold):
//   status            the status name, letters A–Z compared without case ("active",
//                     "Completed"); "failed" matches every stored text that reads as
//                     Failed (anything but "Active" and "Completed"); a text that names
//                     no status matches nothing
//   from_date/to_date started_at at or after / at or before, at full precision
//   external_order_id present and equal byte for byte
//
// Pure declarations; the functions run on the Connection they are given.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/transaction/model.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/error.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

struct PageRequest {
  std::uint32_t page = 1;
  std::uint32_t limit = 50;
};

struct TransactionFilter {
  std::optional<std::string> status;
  std::optional<time::UtcDateTime> from_date;
  std::optional<time::UtcDateTime> to_date;
  std::optional<std::string> external_order_id;
};

struct TransactionListFilter {
  std::optional<std::string> charge_point_id;
  std::optional<std::string> status;
};

// Whether `text` names a transaction status (letters A–Z compared without case).
bool names_transaction_status(std::string_view text);

struct TransactionPage {
  std::vector<domain::Transaction> items;
  std::uint64_t total = 0;
};

// The counts of one charge point's transactions: all of them, the Active ones, the
// Completed ones, and the energy (meter stop − meter start, Wh) summed over the
// Completed ones that have a meter stop; read from the kept counts.
struct TransactionCounts {
  std::uint64_t total = 0;
  std::uint64_t active = 0;
  std::uint64_t completed = 0;
  std::int64_t completed_energy_wh = 0;
  friend bool operator==(const TransactionCounts&, const TransactionCounts&) = default;
};

// The row offset of a page, or none when the page holds no row by definition
// (page 0, limit 0, or an offset at or past `total`).
std::optional<std::uint64_t> page_offset(PageRequest page, std::uint64_t total);

namespace transaction_queries {

std::expected<TransactionPage, DbError> page_all(Connection& c, PageRequest page,
                                                 const TransactionListFilter& filter = {});
std::expected<TransactionPage, DbError> page_by_charge_point(Connection& c, const std::string& charge_point_id,
                                                             const TransactionFilter& filter, PageRequest page);
std::expected<std::vector<domain::Transaction>, DbError> active_by_charge_point(Connection& c,
                                                                                const std::string& charge_point_id);
std::expected<TransactionCounts, DbError> counts_by_charge_point(Connection& c, const std::string& charge_point_id);

}  // namespace transaction_queries

}  // namespace radu::db
