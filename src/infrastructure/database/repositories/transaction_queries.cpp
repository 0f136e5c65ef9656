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

// The status named by a filter's text (letters A–Z compared without case); none when
// the text names no status.
std::optional<TransactionStatus> named_status(std::string_view text) {
  for (auto s : {TransactionStatus::Active, TransactionStatus::Completed, TransactionStatus::Failed}) {
    if (ascii_iequals(text, domain::to_text(s))) return s;
  }
  return std::nullopt;
}

// A Failed filter over more stored texts than this is written as ranges around the two
// other names instead of a list of the texts.
constexpr std::size_t kMaxStatusTexts = 16;

// The condition on the stored status text: the texts given (those of the wanted status
// that are stored), each an equality the status indexes search in id order.
Cond status_texts_condition(TransactionStatus wanted, const std::vector<std::string>& texts) {
  const std::string column = qualified(TX::kTable, "status");
  if (texts.size() == 1) return Cond(column + " = ?", {Value(texts.front())});
  if (texts.size() > kMaxStatusTexts && wanted == TransactionStatus::Failed) {
    // Everything but the two names, as three ranges the index searches.
    const Value active(status_text(TransactionStatus::Active));
    const Value completed(status_text(TransactionStatus::Completed));
    return Cond("(" + column + " < ? OR (" + column + " > ? AND " + column + " < ?) OR " + column + " > ?)",
                {active, active, completed, completed});
  }
  std::string sql = column + " IN (";
  std::vector<Value> params;
  for (const auto& t : texts) {
    sql += params.empty() ? "?" : ", ?";
    params.emplace_back(t);
  }
  return Cond(sql + ")", std::move(params));
}

// One row of the kept counts: a stored status text, how many transactions have it, and
// the sum of meter stop − meter start over those of them with a meter stop.
struct KeptCount {
  std::string status;
  std::uint64_t total = 0;
  std::int64_t meter_energy_wh = 0;
};

// The kept counts of every transaction (no charge point) or of one charge point's, rows
// at 0 left out. The statements also name the transactions table (a condition that
// reads no row), so that a database whose rows cannot be read fails here as a count
// over the rows would.
std::expected<std::vector<KeptCount>, DbError> kept_counts(Connection& c,
                                                           const std::optional<std::string>& charge_point_id) {
  static const std::string all_sql =
      "SELECT \"status\", \"total\", 0 FROM \"transaction_status_counts\" WHERE \"total\" <> 0 "
      "AND NOT EXISTS (SELECT 1 FROM \"transactions\" WHERE false)";
  static const std::string station_sql =
      "SELECT \"status\", \"total\", \"meter_energy_wh\" FROM \"station_status_counts\" "
      "WHERE \"charge_point_id\" = ? AND \"total\" <> 0 AND NOT EXISTS (SELECT 1 FROM \"transactions\" WHERE false)";
  std::vector<KeptCount> out;
  std::vector<Value> params;
  if (charge_point_id) params.emplace_back(*charge_point_id);
  auto r = c.query(charge_point_id ? station_sql : all_sql, params, [&](const Row& row) -> std::expected<void, DbError> {
    out.push_back({row.text(0), static_cast<std::uint64_t>(row.int64(1)), row.int64(2)});
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// The rows of a list narrowed to one charge point and/or one status: the condition that
// selects them and their number, taken from the kept counts.
struct Narrowed {
  std::optional<Cond> cond;
  std::uint64_t total = 0;
};

std::expected<Narrowed, DbError> narrow(Connection& c, const std::optional<std::string>& charge_point_id,
                                        std::optional<TransactionStatus> status) {
  auto counts = kept_counts(c, charge_point_id);
  if (!counts) return std::unexpected(counts.error());
  Narrowed out;
  std::vector<std::string> texts;
  for (auto& k : *counts) {
    if (status && domain::transaction_status_from_text(k.status) != *status) continue;
    out.total += k.total;
    texts.push_back(std::move(k.status));
  }
  if (charge_point_id) out.cond = eq(&TX::charge_point_id, *charge_point_id);
  if (status && !texts.empty()) {
    Cond by_status = status_texts_condition(*status, texts);
    out.cond = out.cond ? std::move(*out.cond) && std::move(by_status) : std::move(by_status);
  }
  return out;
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
      "AND NOT EXISTS (SELECT 1 FROM \"transactions\" WHERE false)";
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

bool names_transaction_status(std::string_view text) { return named_status(text).has_value(); }

std::optional<std::uint64_t> page_offset(PageRequest page, std::uint64_t total) {
  if (page.page == 0 || page.limit == 0) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{page.page - 1} * page.limit;  // below 2^64: no wrap
  if (offset >= total) return std::nullopt;
  return offset;
}

namespace transaction_queries {

std::expected<TransactionPage, DbError> page_all(Connection& c, PageRequest page, const TransactionListFilter& filter) {
  std::optional<TransactionStatus> status;
  if (filter.status) {
    status = named_status(*filter.status);
    if (!status) return TransactionPage{};
  }
  if (filter.charge_point_id || status) {
    auto narrowed = narrow(c, filter.charge_point_id, status);
    if (!narrowed) return std::unexpected(narrowed.error());
    if (narrowed->total == 0) return TransactionPage{};
    return read_page(c, narrowed->cond, Order::Desc, page, narrowed->total);
  }
  auto total = stored_count(c);
  if (!total) return std::unexpected(total.error());
  return read_page(c, std::nullopt, Order::Desc, page, *total);
}

std::expected<TransactionPage, DbError> page_by_charge_point(Connection& c, const std::string& charge_point_id,
                                                             const TransactionFilter& filter, PageRequest page) {
  std::optional<TransactionStatus> status;
  if (filter.status) {
    status = named_status(*filter.status);
    if (!status) return TransactionPage{};
  }
  auto narrowed = narrow(c, charge_point_id, status);
  if (!narrowed) return std::unexpected(narrowed.error());
  if (narrowed->total == 0) return TransactionPage{};
  if (!filter.from_date && !filter.to_date && !filter.external_order_id) {
    return read_page(c, narrowed->cond, Order::Asc, page, narrowed->total);
  }
  // The date range and the order id are counted over their indexes.
  Cond cond = std::move(*narrowed->cond);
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
  auto counts = kept_counts(c, charge_point_id);
  if (!counts) return std::unexpected(counts.error());
  TransactionCounts out;
  for (const auto& k : *counts) {
    out.total += k.total;
    switch (domain::transaction_status_from_text(k.status)) {
      case TransactionStatus::Active:
        out.active += k.total;
        break;
      case TransactionStatus::Completed:
        out.completed += k.total;
        out.completed_energy_wh += k.meter_energy_wh;
        break;
      case TransactionStatus::Failed:
        break;
    }
  }
  return out;
}

}  // namespace transaction_queries

}  // namespace radu::db
