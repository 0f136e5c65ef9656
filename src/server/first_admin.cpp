#include "server/first_admin.hpp"

#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/random.hpp"
#include "infrastructure/database/users.hpp"
#include "server/server.hpp"
#include "shared/log/log.hpp"
#include "shared/time/clock.hpp"

namespace radu::server {

namespace asio = boost::asio;

namespace {

// A first administrator that could not be made: said in the log and as the start-up's
// failure, with the same text.
std::unexpected<StartupError> admin_not_created(std::string text) {
  log::error(kLogTarget, text);
  return std::unexpected(StartupError::first_admin(std::move(text)));
}

}  // namespace

std::string admin_password_rule_text(std::size_t length) {
  return std::string(kAdminPasswordRulePrefix) + std::to_string(length) + ")";
}

asio::awaitable<std::expected<bool, StartupError>> create_default_admin(const RunContext& run,
                                                                        const config::AdminConfig& admin) {
  auto count = co_await db::count_users(run.db);
  if (!count) {
    co_return admin_not_created(std::string(kCountUsersFailedPrefix) + count.error().to_string());
  }
  if (*count > 0) co_return false;
  if (admin.password.size() < kMinAdminPasswordBytes) {
    log::error(kLogTarget, kAdminPasswordTooShortText);
    co_return std::unexpected(StartupError::first_admin(admin_password_rule_text(admin.password.size())));
  }
  log::info(kLogTarget, kCreatingAdminText);

  auto hash =
      co_await run.blocking->run([&admin] { return crypto::hash_password(crypto::bcrypt_counted(admin.password)); });
  if (!hash) {
    co_return admin_not_created(std::string(kHashFailedPrefix) + hash.error().text);
  }

  db::UserEntity user;
  user.id = crypto::new_uuid_v4();
  user.username = admin.username;
  user.email = admin.email;
  user.password_hash = std::move(*hash);
  user.role = db::UserRole::Admin;
  user.is_active = true;
  user.created_at = time::now();
  user.updated_at = time::now();
  auto inserted = co_await db::insert_user(run.db, std::move(user));
  if (!inserted) {
    co_return admin_not_created(std::string(kCreateAdminFailedPrefix) + inserted.error().to_string());
  }
  log::info(kLogTarget, std::string(kAdminCreatedPrefix) + admin.email);
  log::info(kLogTarget, kChangeAdminPasswordText);
  co_return true;
}

}  // namespace radu::server
