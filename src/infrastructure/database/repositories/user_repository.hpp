#pragma once
// UserRepository: the accounts of the REST API's users (table users), used by
// the identity service. A concrete type, not part of the repository container.
//
// `create` hashes the password with bcrypt (cost 12, "$2b$", only the first 72
// bytes of the password take part) and gives the account a random UUID v4 id.
// A taken user name or e-mail address is Conflict "Username or email already
// exists"; a failed hashing is Validation "Failed to hash password: …"; every
// other failure is Storage "Database error: …". The finders and `update`
// report a missing account as an absent result; `remove` as
// NotFound("User", "id", id). A change of `update` or `remove` that would leave no
// active administrator is refused, Conflict kLastActiveAdminText, with nothing of it
// stored: the check runs in the change's own transaction. `remove` deactivates the
// account's API keys in that same transaction. Search texts are bound parameters and the sort
// column comes from a fixed list. Logs nothing.
//
// Thread safety: any number of tasks may call it at once. Hashing runs on the
// blocking-work pool together with the insert.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infrastructure/database/entities/user.hpp"
#include "infrastructure/database/repositories/common.hpp"
#include "domain/api_error/paginated_response.hpp"

namespace radu::db {

inline constexpr std::string_view kUserExistsText = "Username or email already exists";
inline constexpr std::string_view kLastActiveAdminText =
    "The last active administrator cannot be demoted, deactivated or deleted: make another account an active "
    "administrator first";
inline constexpr std::string_view kHashFailedPrefix = "Failed to hash password: ";
inline constexpr std::uint32_t kDefaultPageSize = 20;
inline constexpr std::uint32_t kMaxPageSize = 100;

// What a password change stored: its instant and the account's new token generation.
struct PasswordChange {
  time::UtcDateTime at;
  std::int64_t token_generation = 0;
};

struct UserListFilter {
  std::optional<std::string> search{};
  std::optional<UserRole> role{};
  std::optional<std::uint32_t> page{};
  std::optional<std::uint32_t> page_size{};
  // "username", "email" or "role" (exactly); anything else: newest first.
  std::optional<std::string> sort_by{};
};

class UserRepository {
 public:
  explicit UserRepository(DbConnection db, ClockPtr clock = nullptr)
      : db_(std::move(db)), clock_(clock_or_system(std::move(clock))) {}

  // `active` false stores the account disabled (self-registration).
  RepoTask<void> create(std::string_view username, std::string_view email, std::string_view password,
                        std::optional<UserRole> role = std::nullopt, bool active = true) const;
  RepoTask<domain::PaginatedResponse<UserEntity>> list(const UserListFilter& filter) const;
  RepoTask<std::optional<UserEntity>> find_by_username(std::string_view username) const;
  RepoTask<std::optional<UserEntity>> find_by_email(std::string_view email) const;
  RepoTask<std::optional<UserEntity>> find_by_id(std::string_view id) const;
  // The first row whose username equals `username` or whose email equals `email`.
  RepoTask<std::optional<UserEntity>> find_by_username_or_email(std::string_view username,
                                                                std::string_view email) const;
  // Changes the given fields and always updated_at; gives the stored row, or none
  // when no account has the id. A role other than the stored one, or a deactivation of an
  // active account, sets tokens_valid_from = now and raises token_generation by one as well.
  RepoTask<std::optional<UserEntity>> update(std::string_view id, std::optional<std::string> username,
                                             std::optional<std::string> email,
                                             std::optional<UserRole> role = std::nullopt,
                                             std::optional<bool> is_active = std::nullopt) const;
  // last_login_at = now on that row (updated_at untouched); a missing row changes nothing.
  RepoTask<void> record_login(std::string_view id) const;
  // Hashes `password` (bcrypt, on the blocking-work pool) and stores it with
  // updated_at = tokens_valid_from = now and token_generation raised by one, in one
  // transaction, and gives that instant and the new generation. A row that no longer
  // exists is a database failure.
  RepoTask<PasswordChange> set_password(std::string_view id, std::string_view password) const;
  RepoTask<void> remove(std::string_view id) const;

 private:
  DbConnection db_;
  ClockPtr clock_;
};

}  // namespace radu::db
