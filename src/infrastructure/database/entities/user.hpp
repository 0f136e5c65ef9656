#pragma once
// One row of "users". `username` and `email` are unique; `role` is stored as
// "admin", "operator" or "viewer" and any other stored text fails the read with
// "unexpected value for UserRole enum: " + the text.
// A plain value (see entity.hpp for how it is read and written).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "infrastructure/database/entity.hpp"
#include "infrastructure/database/entities/enums.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

struct UserEntity {
  std::string id{};
  std::string username{};
  std::string email{};
  std::string password_hash{};
  UserRole role = UserRole::Viewer;
  bool is_active{};
  time::UtcDateTime created_at{};
  time::UtcDateTime updated_at{};
  std::optional<time::UtcDateTime> last_login_at{};
  // Bearer tokens issued in an earlier second than this are refused (none: every token
  // until its expiry). Set by a password change, a deactivation and a role change.
  std::optional<time::UtcDateTime> tokens_valid_from{};
  // The generation of the account's bearer tokens: raised by one by a password change, a
  // deactivation and a role change in the same write; a token carries the generation it
  // was issued in and one of an older generation is refused. 0 on the rows of earlier
  // releases, whose tokens (which carry none) stay valid until the first change.
  std::int64_t token_generation = 0;

  static constexpr std::string_view kTable = "users";
  static constexpr std::size_t kPrimaryKey = 0;
  static constexpr auto columns() {
    return std::make_tuple(column("id", &UserEntity::id), column("username", &UserEntity::username),
                           column("email", &UserEntity::email), column("password_hash", &UserEntity::password_hash),
                           column("role", &UserEntity::role), column("is_active", &UserEntity::is_active),
                           column("created_at", &UserEntity::created_at), column("updated_at", &UserEntity::updated_at),
                           column("last_login_at", &UserEntity::last_login_at),
                           column("tokens_valid_from", &UserEntity::tokens_valid_from),
                           column("token_generation", &UserEntity::token_generation));
  }

  friend bool operator==(const UserEntity&, const UserEntity&) = default;
};
static_assert(every_field_is_a_column<UserEntity>(), "each field of UserEntity has its column in columns()");

}  // namespace radu::db
