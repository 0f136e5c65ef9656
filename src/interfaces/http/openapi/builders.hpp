#pragma once
// The small steps every operation builder of the API document uses: an operation with
// its id, path and query parameters, a JSON request body and responses that refer to
// components, and the security alternatives. Pure functions; any thread.

#include <string_view>

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::openapi {

inline constexpr std::string_view kJsonMedia = "application/json";
inline constexpr std::string_view kBearerScheme = "bearer_auth";
inline constexpr std::string_view kApiKeyScheme = "api_key";

// An operation with only its id set.
[[nodiscard]] Operation operation(std::string_view id);
// A required path parameter with a string schema.
void add_path_param(Operation& op, std::string_view name, std::string_view description);
void add_path_param(Operation& op, std::string_view name, std::string_view description, Schema schema);
// An optional query parameter.
void add_query_param(Operation& op, std::string_view name, std::string_view description, Schema schema);
// A required "application/json" request body referring to the component.
void set_json_body(Operation& op, std::string_view component);
// A response; with a component, its "application/json" body refers to it.
void add_response(Operation& op, std::string_view status, std::string_view description,
                  std::string_view component = {});
// The one requirement "bearer_auth".
void require_bearer(Operation& op);
// The two alternatives "bearer_auth" and "api_key", each without scopes.
void require_bearer_or_api_key(Operation& op);

}  // namespace radu::http::openapi
