/*
 * Defines what the login, registration and password change routes read and write as JSON. Each
 * struct is paired with a constexpr json_describe overload, picked by its tag type, which ties
 * JSON names to members. The login answer nests the public account view, built from a database
 * entity plus a role text.
 */
#pragma once
// Request and answer records of the authentication routes (members in declaration order).

#include <cstdint>
#include <string>

#include "infrastructure/database/entities/user.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::auth {

struct LoginRequest {
  std::string username;  // the username or the e-mail address
  std::string password;
};
// The string literals are the names clients see; renaming a C++ member leaves the JSON alone,
// changing a literal breaks clients.
constexpr auto json_describe(json::tag<LoginRequest>) {
  using T = LoginRequest;
  return json::record("LoginRequest", json::member("username", &T::username), json::member("password", &T::password));
}

struct RegisterRequest {
  std::string username;
  std::string email;
  std::string password;
};
constexpr auto json_describe(json::tag<RegisterRequest>) {
  using T = RegisterRequest;
  return json::record("RegisterRequest", json::member("username", &T::username), json::member("email", &T::email),
                      json::member("password", &T::password));
}

struct ChangePasswordRequest {
  std::string current_password;
  std::string new_password;
};
constexpr auto json_describe(json::tag<ChangePasswordRequest>) {
  using T = ChangePasswordRequest;
  return json::record("ChangePasswordRequest", json::member("current_password", &T::current_password),
                      json::member("new_password", &T::new_password));
}

// The public view of one account.
struct UserInfo {
  // Keep the order of these four: from() fills them by position, and as all are strings, a swap
  // would compile and put values under the wrong names.
  std::string id;
  std::string username;
  std::string email;
  std::string role;

  // The role comes in as finished text from the caller and is not read from the entity.
  static UserInfo from(const db::UserEntity& u, std::string role) { return {u.id, u.username, u.email, std::move(role)}; }
};
constexpr auto json_describe(json::tag<UserInfo>) {
  using T = UserInfo;
  return json::record("UserInfo", json::member("id", &T::id), json::member("username", &T::username),
                      json::member("email", &T::email), json::member("role", &T::role));
}

struct LoginResponse {
  std::string token;
  std::string token_type;
  std::int64_t expires_in = 0;
  UserInfo user;
};
constexpr auto json_describe(json::tag<LoginResponse>) {
  using T = LoginResponse;
  // The user member is written as a nested object, using the description of UserInfo above.
  return json::record("LoginResponse", json::member("token", &T::token), json::member("token_type", &T::token_type),
                      json::member("expires_in", &T::expires_in), json::member("user", &T::user));
}

}  // namespace radu::http::modules::auth
