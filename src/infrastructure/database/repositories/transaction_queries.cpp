#include "infrastructure/database/repositories/transaction_queries.hpp"

#include <algorithm>

#include "infrastructure/database/entities/transaction.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/repositories/mapping.hpp"

namespace radu::db {

namespace {

using domain::Transaction;
using domain::TransactionStatus;
using TX = TransactionEntity;

std::string status_text(TransactionStatus s) { return std::string(domain::to_text(s)); }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The condition on the stored status text of the named status; none when the text
// names no status.
std::optional<Cond> status_condition(std::string_view text) {
  if (ascii_iequals(text, domain::to_text(TransactionStatus::Active))) {
    return eq(&TX::status, status_text(TransactionStatus::Active));
  }
  if (ascii_iequals(text, domain::to_text(TransactionStatus::Completed))) {
    return eq(&TX::status, status_text(TransactionStatus::Completed));
  }
  if (ascii_iequals(text, domain::to_text(TransactionStatus::Failed))) {
    // Every stored text that reads as Failed.
    return Cond(qualified(TX::kTable, "status") + " NOT IN (?, ?)",
                {Value(status_text(TransactionStatus::Active)), Value(status_text(TransactionStatus::Completed))});
  }
  return std::nullopt;
}

std::vector<Transaction> to_domain_rows(std::vector<TX> rows) {
  std::vector<Transaction> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(to_domain(std::move(row)));
  return out;
}

// The number of stored transactions, kept by the table's triggers. The statement also
// names the transactions table (a condition that reads no row), so that a database
// whose rows cannot be read fails here as the count over the rows did, instead of
// answering from the count alone.
std::expected<std::uint64_t, DbError> stored_count(Connection& c) {
  static const std::string sql =
      "SELECT \"total\" FROM \"transaction_row_count\" WHERE \"id\" = 1 "
      "AND NOT EXISTS (SELECT 1 FROM \"transactions\" WHERE 0)";
  std::uint64_t n = 0;
  auto r = c.query(sql, std::vector<Value>{}, [&](const Row& row) -> std::expected<void, DbError> {
    n = static_cast<std::uint64_t>(row.int64(0));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return n;
}

// One page of the rows matching `filter` (every row when none) in the order `order` of
// the id: counts (unless `known_total` gives the count), then reads the page from
// whichever end is nearer. The rows skipped before the page are stepped over as ids
// alone (an index holding the id: the id index, or the charge point index), and the
// page itself is then read by key from its first id.
std::expected<TransactionPage, DbError> read_page(Connection& c, const std::optional<Cond>& filter, Order order,
                                                  PageRequest page, std::optional<std::uint64_t> known_total) {
  TransactionPage out;
  if (known_total) {
    out.total = *known_total;
  } else {
    Select<TX> counted;
    if (filter) counted.filter(*filter);
    auto total = counted.count(c);
    if (!total) return std::unexpected(total.error());
    out.total = static_cast<std::uint64_t>(*total);
  }
  const auto offset = page_offset(page, out.total);
  if (!offset) return out;
  const std::uint64_t rows = std::min<std::uint64_t>(page.limit, out.total - *offset);
  const std::uint64_t from_end = out.total - *offset - rows;
  const bool backwards = from_end < *offset;
  const Order reversed = order == Order::Asc ? Order::Desc : Order::Asc;
  const Order read_order = backwards ? reversed : order;
  Select<TX> s;
  if (filter) s.filter(*filter);
  if (const std::uint64_t skip = backwards ? from_end : *offset; skip > 0) {
    const std::string id = qualified(TX::kTable, "id");
    const bool desc = read_order == Order::Desc;
    std::string first = "SELECT " + id + " FROM " + quote_ident(TX::kTable);
    std::vector<Value> params;
    if (filter) {
      first += " WHERE " + filter->sql();
      params = filter->params();
    }
    first += " ORDER BY " + id + (desc ? " DESC" : " ASC") + " LIMIT 1 OFFSET ?";
    params.emplace_back(static_cast<std::int64_t>(skip));
    s.filter(Cond(id + (desc ? " <= (" : " >= (") + first + ")", std::move(params)));
  }
  s.order_by(&TX::id, read_order).limit(rows);
  auto found = s.all(c);
  if (!found) return std::unexpected(found.error());
  if (backwards) std::reverse(found->begin(), found->end());
  out.items = to_domain_rows(std::move(*found));
  return out;
}

}  // namespace

bool names_transaction_status(std::string_view text) { return status_condition(text).has_value(); }

std::optional<std::uint64_t> page_offset(PageRequest page, std::uint64_t total) {
  if (page.page == 0 || page.limit == 0) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{page.page - 1} * page.limit;  // below 2^64: no wrap
  if (offset >= total) return std::nullopt;
  return offset;
}

namespace transaction_queries {

std::expected<TransactionPage, DbError> page_all(Connection& c, PageRequest page, const TransactionListFilter& filter) {
  std::optional<Cond> cond;
  if (filter.charge_point_id) cond = eq(&TX::charge_point_id, *filter.charge_point_id);
  if (filter.status) {
    auto by_status = status_condition(*filter.status);
    if (!by_status) return TransactionPage{};
    cond = cond ? std::move(*cond) && std::move(*by_status) : std::move(*by_status);
  }
  if (cond) return read_page(c, cond, Order::Desc, page, std::nullopt);
  auto total = stored_count(c);
  if (!total) return std::unexpected(total.error());
  return read_page(c, std::nullopt, Order::Desc, page, *total);
}

std::expected<TransactionPage, DbError> page_by_charge_point(Connection& c, const std::string& charge_point_id,
                                                             const TransactionFilter& filter, PageRequest page) {
  Cond cond = eq(&TX::charge_point_id, charge_point_id);
  if (filter.status) {
    auto by_status = status_condition(*filter.status);
    if (!by_status) return TransactionPage{};
    cond = std::move(cond) && std::move(*by_status);
  }
  if (filter.from_date) cond = std::move(cond) && ge(&TX::started_at, *filter.from_date);
  if (filter.to_date) cond = std::move(cond) && le(&TX::started_at, *filter.to_date);
  if (filter.external_order_id) cond = std::move(cond) && eq(&TX::external_order_id, *filter.external_order_id);
  return read_page(c, std::optional<Cond>(std::move(cond)), Order::Asc, page, std::nullopt);
}

std::expected<std::vector<Transaction>, DbError> active_by_charge_point(Connection& c,
                                                                        const std::string& charge_point_id) {
  auto rows =
      Select<TX>()
          .filter(eq(&TX::charge_point_id, charge_point_id) && eq(&TX::status, status_text(TransactionStatus::Active)))
          .order_by(&TX::id, Order::Asc)
          .all(c);
  if (!rows) return std::unexpected(rows.error());
  return to_domain_rows(std::move(*rows));
}

std::expected<TransactionCounts, DbError> counts_by_charge_point(Connection& c, const std::string& charge_point_id) {
  // Integers throughout: the energy sum is exact (the caller turns it into kWh once).
  static const std::string sql =
      "SELECT COUNT(*), "
      "COALESCE(SUM(\"status\" = ?), 0), "
      "COALESCE(SUM(\"status\" = ?), 0), "
      "COALESCE(SUM(CASE WHEN \"status\" = ? AND \"meter_stop\" IS NOT NULL "
      "THEN \"meter_stop\" - \"meter_start\" ELSE 0 END), 0) "
      "FROM \"transactions\" WHERE \"charge_point_id\" = ?";
  const std::string completed = status_text(TransactionStatus::Completed);
  const std::vector<Value> params = {Value(status_text(TransactionStatus::Active)), Value(completed), Value(completed),
                                     Value(charge_point_id)};
  TransactionCounts out;
  auto r = c.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
    out.total = static_cast<std::uint64_t>(row.int64(0));
    out.active = static_cast<std::uint64_t>(row.int64(1));
    out.completed = static_cast<std::uint64_t>(row.int64(2));
    out.completed_energy_wh = row.int64(3);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace transaction_queries

}  // namespace radu::db
