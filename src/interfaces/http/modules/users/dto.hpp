/*
 * Defines the shapes in which user accounts enter and leave the REST interface. Beside each
 * record, json_describe ties its wire names to its members. The handlers read bodies and queries
 * into the request records and pass their members on to the identity service; the stored account
 * that comes back is copied into UserDto. The openapi_facts overloads add what the member tables
 * cannot express.
 */
#pragma once
// The records of the user-management routes.

#include <cstdint>
#include <optional>
#include <string>

#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::http::openapi {
// A forward declaration is enough to declare functions that return it; code that defines or calls
// them needs the full type from the openapi headers.
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http::modules::users {

// Carries the password as the caller sent it; UserDto has no member for it, so it is not echoed in
// the answer.
struct CreateUserRequest {
  std::string username;
  std::string email;
  std::string password;
  std::string role = "viewer";
};
constexpr auto json_describe(json::tag<CreateUserRequest>) {
  using T = CreateUserRequest;
  // Only role has default_if_missing, so a body without it keeps the "viewer" set above.
  return json::record("CreateUserRequest", json::member("username", &T::username), json::member("email", &T::email),
                      json::member("password", &T::password), json::member("role", &T::role, json::default_if_missing));
}

// Optional members let the service tell a member that was not sent from one that was: an is_active
// of false differs from none.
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

// A new member must be paired with a column or named in the static_assert in handlers.cpp, or the
// build stops.
struct UserDto {
  std::string id;
  std::string username;
  std::string email;
  std::string role;
  bool is_active = true;
  time::UtcDateTime created_at;
  time::UtcDateTime updated_at;
  std::optional<time::UtcDateTime> last_login_at;
};
constexpr auto json_describe(json::tag<UserDto>) {
  using T = UserDto;
  // That check takes its members from this table, so a member not listed here escapes it.
  return json::record("UserDto", json::member("id", &T::id), json::member("username", &T::username),
                      json::member("email", &T::email), json::member("role", &T::role),
                      json::member("is_active", &T::is_active),
                      json::member<json::DateTimeRfc3339Z>("created_at", &T::created_at),
                      json::member<json::DateTimeRfc3339Z>("updated_at", &T::updated_at),
                      json::member<json::DateTimeRfc3339Z>("last_login_at", &T::last_login_at));
}

// The query of the user list: search, role, page (default 1), page_size (default 20), sort_by.
struct UserListQuery {
  std::optional<std::string> search;
  // Absent means no role filter. The handler ignores ASCII case and takes unknown texts as viewer:
  // "OPERATOR" filters by operator, "guest" by viewer.
  std::optional<std::string> role;
  std::uint32_t page = 1;
  std::uint32_t page_size = 20;
  std::optional<std::string> sort_by;
};
constexpr auto json_describe(json::tag<UserListQuery>) {
  using T = UserListQuery;
  // Without page and page_size in the query, the initial values 1 and 20 stand.
  return json::record("UserListQuery", json::member("search", &T::search), json::member("role", &T::role),
                      json::member("page", &T::page, json::default_if_missing),
                      json::member("page_size", &T::page_size, json::default_if_missing),
                      json::member("sort_by", &T::sort_by));
}

// What the API document says of the records beyond their member tables (dto_openapi.cpp).
openapi::RecordFacts openapi_facts(json::tag<CreateUserRequest>);
openapi::RecordFacts openapi_facts(json::tag<UpdateUserRequest>);
openapi::RecordFacts openapi_facts(json::tag<UserDto>);

}  // namespace radu::http::modules::users
