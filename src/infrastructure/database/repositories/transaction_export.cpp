// The sessions of a start-time window, read in pages for the export.
#include "infrastructure/database/entities/transaction.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/repositories/mapping.hpp"
#include "infrastructure/database/repositories/transaction_repository.hpp"
#include "shared/time/format.hpp"

namespace radu::db {

namespace {
// The window is half open: a session starting exactly at ?2 belongs to the next window, so
// adjoining windows never count it twice. An aggregate without GROUP BY yields one row even when
// nothing matches, with NULL in both columns.
constexpr std::string_view kStartedSpan =
    "SELECT MIN(id), MAX(id) FROM transactions WHERE started_at >= ?1 AND started_at < ?2";
}  // namespace

RepoTask<std::optional<std::pair<std::int32_t, std::int32_t>>> SqliteTransactionRepository::started_span(
    time::UtcDateTime from, time::UtcDateTime to) const {
  auto work = [from, to](Connection& c) -> RepoResult<std::optional<std::pair<std::int32_t, std::int32_t>>> {
    const Value params[] = {Value(time::format_db(from)), Value(time::format_db(to))};
    std::optional<std::pair<std::int32_t, std::int32_t>> out;
    auto q = c.query(kStartedSpan, params, [&](const Row& row) -> std::expected<void, DbError> {
      // NULLs mean an empty window, which leaves `out` without a value instead of reporting ids of
      // 0.
      if (row.type(0) != StoredType::Null && row.type(1) != StoredType::Null) {
        out.emplace(static_cast<std::int32_t>(row.int64(0)), static_cast<std::int32_t>(row.int64(1)));
      }
      return {};
    });
    if (!q) return std::unexpected(database_error(q.error()));
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

// Pages by id instead of by offset: after_id is exclusive and last_id inclusive. For a span of 10
// to 50, start with after_id 9, then pass the last id received; rows inserted later with ids above
// 50 stay out.
RepoTask<std::vector<domain::Transaction>> SqliteTransactionRepository::started_page(time::UtcDateTime from,
                                                                                      time::UtcDateTime to,
                                                                                      std::int32_t after_id,
                                                                                      std::int32_t last_id,
                                                                                      std::int32_t limit) const {
  auto work = [from, to, after_id, last_id, limit](Connection& c) -> RepoResult<std::vector<domain::Transaction>> {
    using TX = TransactionEntity;
    // The time window is tested again because ids inside the span can belong to sessions started
    // outside it. A negative limit becomes 0 before the cast, which would otherwise turn -1 into
    // 2^64 - 1.
    auto rows = Select<TX>()
                    .filter(gt(&TX::id, after_id) && le(&TX::id, last_id) && ge(&TX::started_at, from) &&
                            lt(&TX::started_at, to))
                    .order_by(&TX::id, Order::Asc)
                    .limit(static_cast<std::uint64_t>(limit < 0 ? 0 : limit))
                    .all(c);
    if (!rows) return std::unexpected(database_error(rows.error()));
    std::vector<domain::Transaction> out;
    out.reserve(rows->size());
    for (auto& row : *rows) out.push_back(to_domain(std::move(row)));
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

}  // namespace radu::db
