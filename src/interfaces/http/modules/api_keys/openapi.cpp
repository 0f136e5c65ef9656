/*
 * Describes the key routes for the API document. Builders name the body and answer components, and
 * the collectors gather the schemas of those same types, so a type changed in one must be changed
 * in the other. All three operations ask for a bearer token only.
 */
#include "interfaces/http/modules/api_keys/openapi.hpp"

#include <vector>

#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::api_keys {

openapi::Operation openapi_path_create_api_key() {
  openapi::Operation op = openapi::operation("create_api_key");
  openapi::set_json_body(op, openapi::component_name<CreateApiKeyRequest>());
  openapi::add_response(op, "201", "API key created", openapi::component_name<ApiResponse<CreatedApiKeyResponse>>());
  openapi::add_response(op, "401", "Unauthorized");
  // The numbers repeat the limits that CreateApiKeyRequest::validate checks, so they have to
  // change with them.
  openapi::add_response(op, "422", "expires_in_days below 1 or above 36500 (the text names the bound)");
  openapi::require_bearer(op);
  return op;
}
void openapi_schemas_create_api_key(openapi::SchemaPairs& pairs) {
  // Two types are gathered because the builder names two components, the request body and the 201
  // envelope.
  openapi::collect<CreateApiKeyRequest, ApiResponse<CreatedApiKeyResponse>>(pairs);
}

openapi::Operation openapi_path_list_api_keys() {
  openapi::Operation op = openapi::operation("list_api_keys");
  openapi::add_response(op, "200", "List of API keys",
                        openapi::component_name<ApiResponse<std::vector<ApiKeyResponse>>>());
  openapi::add_response(op, "401", "Unauthorized");
  openapi::require_bearer(op);
  return op;
}
void openapi_schemas_list_api_keys(openapi::SchemaPairs& pairs) {
  // The vector belongs inside the envelope, matching the list that the handler sends.
  openapi::collect<ApiResponse<std::vector<ApiKeyResponse>>>(pairs);
}

openapi::Operation openapi_path_revoke_api_key() {
  openapi::Operation op = openapi::operation("revoke_api_key");
  openapi::add_path_param(op, "id", "API key ID");
  // No component is named, as the handler answers with an empty success.
  openapi::add_response(op, "200", "API key revoked");
  openapi::add_response(op, "404", "Not found");
  openapi::require_bearer(op);
  return op;
}

}  // namespace radu::http::modules::api_keys
