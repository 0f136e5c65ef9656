// Which engine a database URL names: the one place the store chooses it.
#include "infrastructure/database/pool.hpp"
#include "infrastructure/database/url.hpp"

namespace radu::db {

std::expected<std::shared_ptr<Pool>, DbError> Pool::open_url(std::string_view url, PoolOptions options) {
  if (is_postgres_url(url)) {
    auto target = parse_postgres_url(url);
    if (!target) return std::unexpected(target.error());
    return open_postgres(std::move(*target), std::move(options));
  }
  auto target = parse_sqlite_url(url);
  if (!target) return std::unexpected(target.error());
  return open(std::move(target->path), target->mode, std::move(options));
}

}  // namespace radu::db
