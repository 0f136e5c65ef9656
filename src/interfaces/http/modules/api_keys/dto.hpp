#pragma once
// The records of the API-key routes. Times of ApiKeyResponse are date-time texts
// ending in +00:00, filled by the endpoint; absent ones are written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/http/common/rules.hpp"
#include "shared/json/record.hpp"

namespace radu::http::openapi {
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http::modules::api_keys {

struct CreateApiKeyRequest {
  std::string name;
  std::vector<std::string> scopes;
  std::optional<std::int64_t> expires_in_days;

  // `expires_in_days`, when given, within 1..36500: a key is never born expired.
  [[nodiscard]] std::vector<RuleFailure> validate() const;
};
constexpr auto json_describe(json::tag<CreateApiKeyRequest>) {
  using T = CreateApiKeyRequest;
  return json::record("CreateApiKeyRequest", json::member("name", &T::name), json::member("scopes", &T::scopes),
                      json::member("expires_in_days", &T::expires_in_days));
}

struct ApiKeyResponse {
  std::string id;
  std::string name;
  std::string prefix;
  std::vector<std::string> scopes;
  bool is_active = true;
  std::string created_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> last_used_at;
};
constexpr auto json_describe(json::tag<ApiKeyResponse>) {
  using T = ApiKeyResponse;
  return json::record("ApiKeyResponse", json::member("id", &T::id), json::member("name", &T::name),
                      json::member("prefix", &T::prefix), json::member("scopes", &T::scopes),
                      json::member("is_active", &T::is_active), json::member("created_at", &T::created_at),
                      json::member("expires_at", &T::expires_at, json::null_if_absent),
                      json::member("last_used_at", &T::last_used_at, json::null_if_absent));
}

struct CreatedApiKeyResponse {
  std::string key;
  ApiKeyResponse api_key;
};
constexpr auto json_describe(json::tag<CreatedApiKeyResponse>) {
  using T = CreatedApiKeyResponse;
  return json::record("CreatedApiKeyResponse", json::member("key", &T::key), json::member("api_key", &T::api_key));
}

// What the API document says of the creation body beyond its member table (dto_openapi.cpp).
openapi::RecordFacts openapi_facts(json::tag<CreateApiKeyRequest>);

}  // namespace radu::http::modules::api_keys
