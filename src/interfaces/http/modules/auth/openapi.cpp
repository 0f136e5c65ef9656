/*
 * Builds the API document's description of four authentication routes, in pairs of functions. The
 * first of a pair starts an operation by name and adds its request body, its responses and, where
 * a signed-in caller is needed, the bearer requirement. It refers to record types by component
 * name only, so the second must collect the same types, or the document would hold a reference
 * with no schema behind it.
 */
#include "interfaces/http/modules/auth/openapi.hpp"

#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::auth {

openapi::Operation openapi_path_login() {
  openapi::Operation op = openapi::operation("login");
  openapi::set_json_body(op, openapi::component_name<LoginRequest>());
  openapi::add_response(op, "200", "Successful login", openapi::component_name<ApiResponse<LoginResponse>>());
  openapi::add_response(op, "401", "Invalid credentials");
  return op;
}
void openapi_schemas_login(openapi::SchemaPairs& pairs) {
  openapi::collect<LoginRequest, ApiResponse<LoginResponse>>(pairs);
}

openapi::Operation openapi_path_register() {
  openapi::Operation op = openapi::operation("register");
  openapi::set_json_body(op, openapi::component_name<RegisterRequest>());
  // 201 matches the created status that the register_user handler answers with.
  openapi::add_response(op, "201", "User created", openapi::component_name<ApiResponse<UserInfo>>());
  openapi::add_response(op, "400", "Validation error");
  openapi::add_response(op, "409", "User already exists");
  return op;
}
void openapi_schemas_register(openapi::SchemaPairs& pairs) {
  openapi::collect<RegisterRequest, ApiResponse<UserInfo>>(pairs);
}

openapi::Operation openapi_path_get_current_user() {
  openapi::Operation op = openapi::operation("get_current_user");
  openapi::add_response(op, "200", "Current user info", openapi::component_name<ApiResponse<UserInfo>>());
  openapi::add_response(op, "401", "Not authenticated");
  // The login and register operations carry no such requirement, since they are called before a
  // token exists.
  openapi::require_bearer(op);
  return op;
}
void openapi_schemas_get_current_user(openapi::SchemaPairs& pairs) { openapi::collect<ApiResponse<UserInfo>>(pairs); }

openapi::Operation openapi_path_change_password() {
  openapi::Operation op = openapi::operation("change_password");
  openapi::set_json_body(op, openapi::component_name<ChangePasswordRequest>());
  openapi::add_response(op, "200", "Password changed");
  openapi::add_response(op, "400", "New password too short");
  openapi::add_response(op, "401", "Invalid current password");
  openapi::require_bearer(op);
  return op;
}
// Only the request is collected: the success response above names no component.
void openapi_schemas_change_password(openapi::SchemaPairs& pairs) { openapi::collect<ChangePasswordRequest>(pairs); }

}  // namespace radu::http::modules::auth
