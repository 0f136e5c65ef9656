/*
 * Defines the request and answer bodies of the authentication routes as plain structs, each paired
 * with a constexpr description that ties JSON member names to fields. The JSON layer can find a
 * description through its tag argument, whose record type brings in this namespace, so the two
 * belong together here.
 */
#pragma once
// The records of the authentication routes: login, registration, the current user and
// the password change.

#include <cstdint>
#include <string>

#include "shared/json/record.hpp"

namespace radu::http::modules::auth {

struct LoginRequest {
  std::string username;
  std::string password;
};
// The quoted names are what clients send; renaming a field leaves the JSON unchanged as long as
// these stay.
constexpr auto json_describe(json::tag<LoginRequest>) {
  using T = LoginRequest;
  return json::record("LoginRequest", json::member("username", &T::username), json::member("password", &T::password));
}

struct RegisterRequest {
  std::string username;
  std::string email;
  std::string password;
};
// All three fields are strings, so a name paired with the wrong pointer would still compile.
constexpr auto json_describe(json::tag<RegisterRequest>) {
  using T = RegisterRequest;
  return json::record("RegisterRequest", json::member("username", &T::username), json::member("email", &T::email),
                      json::member("password", &T::password));
}

struct ChangePasswordRequest {
  std::string current_password;
  std::string new_password;
};
// Carries no user name or id, so the account has to come from elsewhere in the request.
constexpr auto json_describe(json::tag<ChangePasswordRequest>) {
  using T = ChangePasswordRequest;
  return json::record("ChangePasswordRequest", json::member("current_password", &T::current_password),
                      json::member("new_password", &T::new_password));
}

// Holds no password field, so none can be written out with it.
struct UserInfo {
  std::string id;
  std::string username;
  std::string email;
  std::string role;
};
constexpr auto json_describe(json::tag<UserInfo>) {
  using T = UserInfo;
  return json::record("UserInfo", json::member("id", &T::id), json::member("username", &T::username),
                      json::member("email", &T::email), json::member("role", &T::role));
}

struct LoginResponse {
  std::string token;
  // Preset, so an answer that fills only the other fields still states the token type.
  std::string token_type = "Bearer";
  std::int64_t expires_in = 0;
  UserInfo user;
};
constexpr auto json_describe(json::tag<LoginResponse>) {
  using T = LoginResponse;
  // The user is written as a nested object through UserInfo's own description.
  return json::record("LoginResponse", json::member("token", &T::token), json::member("token_type", &T::token_type),
                      json::member("expires_in", &T::expires_in), json::member("user", &T::user));
}

}  // namespace radu::http::modules::auth
