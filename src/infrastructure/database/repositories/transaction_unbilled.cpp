// The stopped transactions whose bill was never made.
#include "infrastructure/database/entities/transaction.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/repositories/mapping.hpp"
#include "infrastructure/database/repositories/transaction_repository.hpp"

namespace radu::db {

namespace {
// The strict comparison and the ascending order allow paging by id: the last id received becomes
// the next after_id. With matching ids 4, 7 and 9 and a limit of 2, starting after 0 gives 4 and
// 7, and starting after 7 gives 9.
constexpr std::string_view kFindUnbilledStops =
    "SELECT id FROM transactions WHERE status = ?1 AND billing_status = ?2 AND stopped_at IS NOT NULL AND id > ?3 "
    "ORDER BY id LIMIT ?4";
}  // namespace

RepoTask<std::vector<domain::Transaction>> SqliteTransactionRepository::find_unbilled_stops(std::int32_t after_id,
                                                                                            std::int32_t limit) const {
  auto work = [after_id, limit](Connection& c) -> RepoResult<std::vector<domain::Transaction>> {
    const Value params[] = {Value(std::string(domain::to_text(domain::TransactionStatus::Completed))),
                            Value(std::string(domain::to_text(domain::BillingStatus::Pending))), Value(after_id),
                            Value(limit)};
    // The ids are collected first and the full rows read once the query has ended, one lookup by
    // key for each id.
    std::vector<std::int64_t> ids;
    auto q = c.query(kFindUnbilledStops, params, [&](const Row& row) -> std::expected<void, DbError> {
      ids.push_back(row.int64(0));
      return {};
    });
    if (!q) return std::unexpected(database_error(q.error()));
    std::vector<domain::Transaction> out;
    out.reserve(ids.size());
    for (const std::int64_t id : ids) {
      auto row = find_by_key<TransactionEntity>(c, Value(id));
      if (!row) return std::unexpected(database_error(row.error()));
      // A row that is gone by its second read is skipped, so the result can hold fewer
      // transactions than ids were found.
      if (*row) out.push_back(to_domain(std::move(**row)));
    }
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

}  // namespace radu::db
