#pragma once
// The API document's entries of the API-key routes. Revoking a key answers without a
// body, so it has no collector. Pure functions; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::modules::api_keys {

[[nodiscard]] openapi::Operation openapi_path_create_api_key();
void openapi_schemas_create_api_key(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_list_api_keys();
void openapi_schemas_list_api_keys(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_revoke_api_key();

}  // namespace radu::http::modules::api_keys
