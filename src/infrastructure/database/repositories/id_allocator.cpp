#include "infrastructure/database/repositories/id_allocator.hpp"

#include <algorithm>
#include <limits>

#include "infrastructure/database/schema.hpp"

namespace radu::db {

RepoResult<std::int32_t> IdAllocator::next(Connection& c) {
  std::int64_t stored = 0;
  auto r = c.query("SELECT MAX(" + quote_ident("id") + ") FROM " + quote_ident(table_), {},
                   [&](const Row& row) -> std::expected<void, DbError> {
                     if (row.type(0) == StoredType::Integer) stored = row.int64(0);
                     return {};
                   });
  if (!r) return std::unexpected(database_error(r.error()));
  std::lock_guard lock(mutex_);
  const std::int64_t id = std::max(stored, last_) + 1;
  if (id > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(domain::ApiError::database(std::string(kIdsExhaustedText) + table_));
  }
  last_ = id;
  return static_cast<std::int32_t>(id);
}

}  // namespace radu::db
