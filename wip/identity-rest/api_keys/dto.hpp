#pragma once
// Request and answer records of the API-key routes (members in declaration order).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/database/entities/api_key.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::api_keys {

struct CreateApiKeyRequest {
  std::string name;
  std::vector<std::string> scopes;
  std::optional<std::int64_t> expires_in_days;  // absent or null: never expires
};
constexpr auto json_describe(json::tag<CreateApiKeyRequest>) {
  using T = CreateApiKeyRequest;
  return json::record("CreateApiKeyRequest", json::member("name", &T::name), json::member("scopes", &T::scopes),
                      json::member("expires_in_days", &T::expires_in_days));
}

// One key as its owner sees it: never the key text or its hash.
struct ApiKeyResponse {
  std::string id;
  std::string name;
  std::string prefix;
  std::vector<std::string> scopes;
  bool is_active = false;
  time::UtcDateTime created_at;
  std::optional<time::UtcDateTime> expires_at;    // written as null when none
  std::optional<time::UtcDateTime> last_used_at;  // written as null when none
};
constexpr auto json_describe(json::tag<ApiKeyResponse>) {
  using T = ApiKeyResponse;
  return json::record("ApiKeyResponse", json::member("id", &T::id), json::member("name", &T::name),
                      json::member("prefix", &T::prefix), json::member("scopes", &T::scopes),
                      json::member("is_active", &T::is_active),
                      json::member<json::DateTimeRfc3339>("created_at", &T::created_at),
                      json::member<json::DateTimeRfc3339>("expires_at", &T::expires_at, json::null_if_absent),
                      json::member<json::DateTimeRfc3339>("last_used_at", &T::last_used_at, json::null_if_absent));
}

// The answer to a creation: the only place the key text is ever shown.
struct CreatedApiKeyResponse {
  std::string key;
  ApiKeyResponse api_key;
};
constexpr auto json_describe(json::tag<CreatedApiKeyResponse>) {
  using T = CreatedApiKeyResponse;
  return json::record("CreatedApiKeyResponse", json::member("key", &T::key), json::member("api_key", &T::api_key));
}

}  // namespace radu::http::modules::api_keys
