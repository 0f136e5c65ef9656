/*
 * Supplies what the member table of the key creation body cannot express: a sample body, the
 * meaning of the scopes and the bounds of the expiry.
 */
#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/openapi/records.hpp"
#include "shared/json/value.hpp"

namespace radu::http::modules::api_keys {

namespace {

constexpr std::string_view kScopesDescription =
    "Decide the key's role: [\"admin\"] (or any list holding \"admin\") gives admin; a list "
    "whose every scope is \"<resource>:read\" gives viewer; any other list, the empty one "
    "included, gives operator. Never above the caller's role.";

}  // namespace

// By the scopes text, the sample's two ":read" entries make a viewer key, and leaving out
// expires_in_days makes one that never expires.
openapi::RecordFacts openapi_facts(json::tag<CreateApiKeyRequest>) {
  openapi::RecordFacts f;
  json::Array scopes;
  scopes.emplace_back("charge_points:read");
  scopes.emplace_back("transactions:read");
  json::Object example;
  example.insert_or_assign("name", json::Value("My Integration"));
  // The array is moved into the example, so every scope has to be added before this point.
  example.insert_or_assign("scopes", json::Value(std::move(scopes)));
  f.example = json::Value(std::move(example));
  openapi::FieldFacts scope_facts;
  scope_facts.name = "scopes";
  scope_facts.description = std::string(kScopesDescription);
  f.fields.push_back(std::move(scope_facts));
  openapi::FieldFacts days = openapi::described_field(
      "expires_in_days", "Days from now until the key expires, 1 to 36500; absent or null: never. "
                         "Outside the bounds: 422 naming the bound.");
  // These bounds repeat the numbers in the text above and those CreateApiKeyRequest::validate
  // enforces through the identity constants; change all of them together.
  days.minimum = json::Number(1);
  days.maximum = json::Number(36500);
  f.fields.push_back(std::move(days));
  return f;
}

}  // namespace radu::http::modules::api_keys
