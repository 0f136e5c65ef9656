#include "server/first_admin.hpp"

#include <array>

#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/random.hpp"
#include "server/server.hpp"
#include "shared/log/log.hpp"
#include "shared/time/clock.hpp"
#include "shared/time/format.hpp"

namespace radu::server {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kCountUsersSql = "SELECT COUNT(*) FROM \"users\"";
constexpr std::string_view kInsertUserSql =
    "INSERT INTO \"users\" (\"id\", \"username\", \"email\", \"password_hash\", \"role\", "
    "\"is_active\", \"created_at\", \"updated_at\", \"last_login_at\") "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kAdminRole = "admin";

std::expected<std::int64_t, db::DbError> count_users(const db::DbConnection& db) {
  return db.run_blocking([](db::Connection& c) -> std::expected<std::int64_t, db::DbError> {
    std::int64_t count = 0;
    auto done = c.query(kCountUsersSql, {}, [&count](const db::Row& row) {
      count = row.int64(0);
      return std::expected<void, db::DbError>{};
    });
    if (!done) return std::unexpected(done.error());
    return count;
  });
}

}  // namespace

asio::awaitable<void> create_default_admin(const RunContext& run,
                                           const config::AdminConfig& admin) {
  auto count = co_await run.blocking->run([&run] { return count_users(run.db); });
  if (!count) {
    log::error(kLogTarget, std::string(kCountUsersFailedPrefix) + count.error().to_string());
    co_return;
  }
  if (*count > 0) co_return;
  if (admin.password.size() < kMinAdminPasswordBytes) {
    log::error(kLogTarget, kAdminPasswordTooShortText);
    co_return;
  }
  log::info(kLogTarget, kCreatingAdminText);

  auto hash = co_await run.blocking->run([&admin] { return crypto::hash_password(admin.password); });
  if (!hash) {
    log::error(kLogTarget, std::string(kHashFailedPrefix) + hash.error().text);
    co_return;
  }

  const std::string id = crypto::new_uuid_v4();
  const std::string created_at = time::format_db(time::now());
  const std::string updated_at = time::format_db(time::now());
  auto inserted = co_await run.blocking->run([&] {
    return run.db.run_blocking([&](db::Connection& c) {
      const std::array<db::Value, 9> params = {
          db::Value(id),         db::Value(admin.username), db::Value(admin.email),
          db::Value(*hash),      db::Value(std::string(kAdminRole)), db::Value(true),
          db::Value(created_at), db::Value(updated_at),      db::Value(std::nullopt)};
      return c.execute(kInsertUserSql, params);
    });
  });
  if (!inserted) {
    log::error(kLogTarget, std::string(kCreateAdminFailedPrefix) + inserted.error().to_string());
    co_return;
  }
  log::info(kLogTarget, std::string(kAdminCreatedPrefix) + admin.email);
  log::info(kLogTarget, kChangeAdminPasswordText);
}

}  // namespace radu::server
