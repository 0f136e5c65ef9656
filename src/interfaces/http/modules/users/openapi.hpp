#pragma once
// The API document's entries of the user-management routes: the five operations and the
// collectors of the four that refer to components (deleting a user answers without a
// body). Pure functions; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::modules::users {

[[nodiscard]] openapi::Operation openapi_path_list_users();
void openapi_schemas_list_users(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_get_user();
void openapi_schemas_get_user(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_create_user();
void openapi_schemas_create_user(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_update_user();
void openapi_schemas_update_user(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_delete_user();

}  // namespace radu::http::modules::users
