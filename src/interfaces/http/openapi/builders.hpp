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

// The answers every protected route can give beyond its own (the document builder adds
// them, `add_protected_answers`), and the 503 of a route that sends a command to a
// charge point.
inline constexpr std::string_view kUnauthorizedAnswer = "Missing, invalid, expired or revoked credentials";
inline constexpr std::string_view kForbiddenAnswer =
    "Insufficient permissions: the caller's role (an API key's follows its scopes) is below the route's";
inline constexpr std::string_view kTooManyRequestsAnswer =
    "Too many requests from this address; Retry-After tells when to try again";
inline constexpr std::string_view kUnavailableAnswer =
    "Too many open connections, of all clients or of this address; try again later";
inline constexpr std::string_view kCommandUnavailableAnswer =
    "The command was not sent: the charge point already has the most commands waiting, the commands waiting for "
    "all charge points hold the whole budget, or its turn did not come within 30 s of the request (the charge "
    "point did not take it), answered with Retry-After; or too many open connections. Try again later";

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
