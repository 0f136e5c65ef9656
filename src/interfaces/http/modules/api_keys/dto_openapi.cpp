#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/openapi/records.hpp"
#include "shared/json/value.hpp"

namespace radu::http::modules::api_keys {

openapi::RecordFacts openapi_facts(json::tag<CreateApiKeyRequest>) {
  openapi::RecordFacts f;
  json::Array scopes;
  scopes.emplace_back("charge_points:read");
  scopes.emplace_back("transactions:read");
  json::Object example;
  example.insert_or_assign("name", json::Value("My Integration"));
  example.insert_or_assign("scopes", json::Value(std::move(scopes)));
  f.example = json::Value(std::move(example));
  return f;
}

}  // namespace radu::http::modules::api_keys
