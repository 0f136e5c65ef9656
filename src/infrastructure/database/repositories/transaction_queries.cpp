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

// One page of `base` (already filtered) in the order `order` of the id: counts, then
// reads the page from whichever end is nearer.
std::expected<TransactionPage, DbError> read_page(Connection& c, const Select<TX>& base, Order order,
                                                  PageRequest page) {
  auto total = base.count(c);
  if (!total) return std::unexpected(total.error());
  TransactionPage out;
  out.total = static_cast<std::uint64_t>(*total);
  const auto offset = page_offset(page, out.total);
  if (!offset) return out;
  const std::uint64_t rows = std::min<std::uint64_t>(page.limit, out.total - *offset);
  const std::uint64_t from_end = out.total - *offset - rows;
  const bool backwards = from_end < *offset;
  const Order reversed = order == Order::Asc ? Order::Desc : Order::Asc;
  Select<TX> s = base;
  s.order_by(&TX::id, backwards ? reversed : order).limit(rows);
  if (const std::uint64_t skip = backwards ? from_end : *offset; skip > 0) s.offset(skip);
  auto found = s.all(c);
  if (!found) return std::unexpected(found.error());
  if (backwards) std::reverse(found->begin(), found->end());
  out.items = to_domain_rows(std::move(*found));
  return out;
}

}  // namespace

std::optional<std::uint64_t> page_offset(PageRequest page, std::uint64_t total) {
  if (page.page == 0 || page.limit == 0) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{page.page - 1} * page.limit;  // below 2^64: no wrap
  if (offset >= total) return std::nullopt;
  return offset;
}

namespace transaction_queries {

std::expected<TransactionPage, DbError> page_all(Connection& c, PageRequest page) {
  return read_page(c, Select<TX>(), Order::Desc, page);
}

std::expected<TransactionPage, DbError> page_by_charge_point(Connection& c, const std::string& charge_point_id,
                                                             const TransactionFilter& filter, PageRequest page) {
  Select<TX> s;
  s.filter(eq(&TX::charge_point_id, charge_point_id));
  if (filter.status) {
    auto cond = status_condition(*filter.status);
    if (!cond) return TransactionPage{};
    s.filter(std::move(*cond));
  }
  if (filter.from_date) s.filter(ge(&TX::started_at, *filter.from_date));
  if (filter.to_date) s.filter(le(&TX::started_at, *filter.to_date));
  if (filter.external_order_id) s.filter(eq(&TX::external_order_id, *filter.external_order_id));
  return read_page(c, s, Order::Asc, page);
}

std::expected<std::vector<Transaction>, DbError> active_by_charge_point(Connection& c,
                                                                        const std::string& charge_point_id) {
  auto rows = Select<TX>()
                  .filter(eq(&TX::charge_point_id, charge_point_id) &&
                          eq(&TX::status, status_text(TransactionStatus::Active)))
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
  const std::vector<Value> params = {Value(status_text(TransactionStatus::Active)), Value(completed),
                                     Value(completed), Value(charge_point_id)};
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
