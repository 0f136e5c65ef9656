#include "infrastructure/database/connect.hpp"

#include <string>

#include "config/database_settings.hpp"
#include "infrastructure/database/url.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

std::string pool_log_line(const PoolOptions& o) {
  std::string s = "\U0001F5C4\uFE0F  DB pool: max=";
  s += std::to_string(o.max_connections);
  s += ", min=" + std::to_string(o.min_connections);
  s += ", connect_timeout=" + std::to_string(o.connect_timeout_seconds);
  s += "s, idle_timeout=" + std::to_string(o.idle_timeout_seconds);
  s += "s, max_lifetime=" + std::to_string(o.max_lifetime_seconds);
  s += "s";
  return s;
}

std::expected<DbConnection, DbError> connect_database_blocking(std::string_view url,
                                                               const PoolOptions& options) {
  log::info(kLogTarget, std::string(kConnectingPrefix) + config::mask_database_url(url));
  log::info(kLogTarget, pool_log_line(options));
  auto target = parse_sqlite_url(url);
  if (!target) return std::unexpected(target.error());
  auto pool = Pool::open(std::move(target->path), target->mode, options);
  if (!pool) return std::unexpected(pool.error());
  log::info(kLogTarget, kConnectedText);
  return DbConnection(std::move(*pool));
}

}  // namespace radu::db
