/*
 * Opens the connection pool and pairs it with the worker threads that its blocking calls run on.
 * The awaitable form settles the workers first and then runs the blocking form on them, so the
 * logging and opening steps exist once.
 */
#include "infrastructure/database/connect.hpp"

#include <algorithm>
#include <string>

#include "config/database_settings.hpp"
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

namespace {
std::shared_ptr<async::BlockingPool> own_workers(const PoolOptions& options) {
  // A maximum of 10 connections gives 8 threads, and 0 still gives 1.
  const std::size_t threads = std::clamp<std::size_t>(options.max_connections, 1, 8);
  return std::make_shared<async::BlockingPool>(threads);
}
}  // namespace

boost::asio::awaitable<std::expected<DbConnection, DbError>> connect_database(
    std::string url, PoolOptions options, std::shared_ptr<async::BlockingPool> workers) {
  if (!workers) workers = own_workers(options);
  // Capturing by reference works because the parameters live in the coroutine's frame, which stays
  // until the awaited call ends.
  co_return co_await workers->run([&] { return connect_database_blocking(url, options, workers); });
}

std::expected<DbConnection, DbError> connect_database_blocking(std::string_view url, const PoolOptions& options,
                                                               std::shared_ptr<async::BlockingPool> workers) {
  // The URL may hold a password, so it is masked before it reaches the log.
  log::info(kLogTarget, std::string(kConnectingPrefix) + config::mask_database_url(url));
  log::info(kLogTarget, pool_log_line(options));
  auto pool = Pool::open_url(url, options);
  if (!pool) return std::unexpected(pool.error());
  log::info(kLogTarget, kConnectedText);
  // Reached without workers only by direct callers; made after the open, so a failed open starts
  // no threads.
  if (!workers) workers = own_workers(options);
  return DbConnection(std::move(*pool), std::move(workers));
}

}  // namespace radu::db
