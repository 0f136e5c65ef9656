/*
 * Defines the JSON shapes for reading, creating, changing and listing user accounts. A stored
 * entity becomes an answer through a static conversion that picks the public members and turns the
 * role into text. Requests keep the role as plain text too, so these records do not check it, and
 * optional members let the code behind them tell a value that was sent from one that was not.
 */
#pragma once
// Request, query and answer records of the user routes (members in declaration order).

#include <cstdint>
#include <optional>
#include <string>

#include "infrastructure/database/entities/user.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::users {

struct UserDto {
  std::string id;
  std::string username;
  std::string email;
  std::string role;
  bool is_active = false;
  time::UtcDateTime created_at;
  time::UtcDateTime updated_at;
  std::optional<time::UtcDateTime> last_login_at;  // left out when none

  // The API view of a stored account (the password hash stays behind).
  static UserDto from_user(const db::UserEntity& u) {
    // Filled by position, so this list must follow the member order above; created_at and
    // updated_at share a type and could be swapped without a compile error.
    return {u.id, u.username, u.email, std::string(db::to_text(u.role)), u.is_active, u.created_at, u.updated_at,
            u.last_login_at};
  }
};
constexpr auto json_describe(json::tag<UserDto>) {
  using T = UserDto;
  // The three dates name the RFC 3339 codec explicitly; the other members use the default for
  // their type.
  return json::record("UserDto", json::member("id", &T::id), json::member("username", &T::username),
                      json::member("email", &T::email), json::member("role", &T::role),
                      json::member("is_active", &T::is_active),
                      json::member<json::DateTimeRfc3339>("created_at", &T::created_at),
                      json::member<json::DateTimeRfc3339>("updated_at", &T::updated_at),
                      json::member<json::DateTimeRfc3339>("last_login_at", &T::last_login_at));
}

struct CreateUserRequest {
  std::string username;
  std::string email;
  std::string password;
  std::optional<std::string> role;  // "admin", "operator" or "viewer"; viewer when none
};
constexpr auto json_describe(json::tag<CreateUserRequest>) {
  using T = CreateUserRequest;
  return json::record("CreateUserRequest", json::member("username", &T::username), json::member("email", &T::email),
                      json::member("password", &T::password), json::member("role", &T::role));
}

// Every member is optional so that a partial change can be expressed: a body with only is_active
// set to false gives an engaged optional holding false, and the other three stay empty. Test for
// presence, not for the value.
struct UpdateUserRequest {
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<std::string> role;
  std::optional<bool> is_active;
};
constexpr auto json_describe(json::tag<UpdateUserRequest>) {
  using T = UpdateUserRequest;
  return json::record("UpdateUserRequest", json::member("username", &T::username), json::member("email", &T::email),
                      json::member("role", &T::role), json::member("is_active", &T::is_active));
}

// No defaults are set here; whoever reads the query must choose the page, size and order when they
// are absent.
struct UserListQuery {
  std::optional<std::string> search;
  std::optional<std::string> role;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
  std::optional<std::string> sort_by;
};
constexpr auto json_describe(json::tag<UserListQuery>) {
  using T = UserListQuery;
  return json::record("UserListQuery", json::member("search", &T::search), json::member("role", &T::role),
                      json::member("page", &T::page), json::member("page_size", &T::page_size),
                      json::member("sort_by", &T::sort_by));
}

}  // namespace radu::http::modules::users
