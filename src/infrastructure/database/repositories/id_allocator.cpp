/*
 * Chooses the next row id either from the database's own key sequence or from the stored maximum
 * combined with the last id handed out.
 */
#include "infrastructure/database/repositories/id_allocator.hpp"

#include <algorithm>
#include <limits>

#include "infrastructure/database/schema.hpp"

namespace radu::db {

RepoResult<std::int32_t> IdAllocator::next(Connection& c) {
  if (const auto next_key = c.dialect().next_key_query()) {
    // The database numbers the rows: every process that shares it gets ids of its own.
    std::int64_t id = 0;
    const Value params[] = {Value(quote_ident(table_)), Value("id")};
    std::string sql(*next_key);
    // A table name cannot be bound as a parameter, so it is spliced in quoted. The dialect's text
    // must contain %TABLE%, or replace throws.
    sql.replace(sql.find("%TABLE%"), 7, quote_ident(table_));
    auto r = c.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
      id = row.int64(0);
      return {};
    });
    if (!r) return std::unexpected(database_error(r.error()));
    if (id <= 0 || id > std::numeric_limits<std::int32_t>::max()) {
      return std::unexpected(domain::ApiError::database(std::string(kIdsExhaustedText) + table_));
    }
    return static_cast<std::int32_t>(id);
  }
  std::int64_t stored = 0;
  auto r = c.query("SELECT MAX(" + quote_ident("id") + ") FROM " + quote_ident(table_), {},
                   [&](const Row& row) -> std::expected<void, DbError> {
                     // MAX over an empty table yields NULL, so stored stays 0 and the first id is
                     // 1.
                     if (row.type(0) == StoredType::Integer) stored = row.int64(0);
                     return {};
                   });
  if (!r) return std::unexpected(database_error(r.error()));
  std::lock_guard lock(mutex_);
  // With 41 stored and 43 already handed out, the result is 44. last_ also covers ids given to
  // other callers since the query ran.
  const std::int64_t id = std::max(stored, last_) + 1;
  if (id > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(domain::ApiError::database(std::string(kIdsExhaustedText) + table_));
  }
  last_ = id;
  return static_cast<std::int32_t>(id);
}

}  // namespace radu::db
