#pragma once
// The API document's entries of the authentication routes: one operation builder and
// one collector of the components its bodies refer to per route. Pure functions; any
// thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::modules::auth {

[[nodiscard]] openapi::Operation openapi_path_login();
void openapi_schemas_login(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_register();
void openapi_schemas_register(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_get_current_user();
void openapi_schemas_get_current_user(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_change_password();
void openapi_schemas_change_password(openapi::SchemaPairs& pairs);

}  // namespace radu::http::modules::auth
