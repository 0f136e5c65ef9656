// The API document's entries of authentication, users, API keys, health and monitoring,
// and the pagination, page and envelope components: the written JSON of each component
// and operation (key order included), the collectors' pair lists and the wrappers' rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/modules/api_keys/openapi.hpp"
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/modules/auth/openapi.hpp"
#include "interfaces/http/modules/health/dto.hpp"
#include "interfaces/http/modules/health/openapi.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"
#include "interfaces/http/modules/monitoring/openapi.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/modules/users/dto.hpp"
#include "interfaces/http/modules/users/openapi.hpp"
#include "interfaces/http/openapi/document.hpp"
#include "own_answers.hpp"
#include "interfaces/http/openapi/records.hpp"
#include "interfaces/http/openapi/writer.hpp"
#include "interfaces/http/query_records.hpp"

namespace radu::http::openapi::identity_cases {
namespace {

// The document is built on the first call and then shared by the tests as a constant, so
// references and pointers into it stay valid for the rest of the run.
const Document& doc() {
  static const Document d = ApiDoc::openapi();
  return d;
}

// A name that is not registered gives the text "<missing>", so the comparison fails with a
// readable difference where a null pointer would otherwise be dereferenced.
std::string component(std::string_view name) {
  const Schema* s = doc().components->schemas.find(name);
  return s ? write_part(*s) : std::string("<missing>");
}

// --- the record components ---------------------------------------------------------------

const std::string kUserInfo =
    R"({"type":"object","required":["id","username","email","role"],"properties":{"email":{"type":"string"},)"
    R"("id":{"type":"string"},"role":{"type":"string"},"username":{"type":"string"}}})";
// The user member is a reference to UserInfo, not a copy of its schema. The required list follows
// its own order, token first, while the properties are written alphabetically, expires_in first;
// the golden texts depend on both orders.
const std::string kLoginResponse =
    R"({"type":"object","required":["token","token_type","expires_in","user"],"properties":{)"
    R"("expires_in":{"type":"integer","format":"int64"},"token":{"type":"string"},"token_type":{"type":"string"},)"
    R"("user":{"$ref":"#/components/schemas/UserInfo"}}})";
// last_login_at is the one property missing from the required list, and its type also admits null,
// so a user who has not logged in may omit it or send null. created_at and updated_at are required
// and do not admit null.
const std::string kUserDto =
    R"({"type":"object","description":"User API representation",)"
    R"("required":["id","username","email","role","is_active","created_at","updated_at"],"properties":{)"
    R"("created_at":{"type":"string","format":"date-time"},"email":{"type":"string"},"id":{"type":"string"},)"
    R"("is_active":{"type":"boolean"},"last_login_at":{"type":["string","null"],"format":"date-time"},)"
    R"("role":{"type":"string"},"updated_at":{"type":"string","format":"date-time"},"username":{"type":"string"}}})";
// created_at, expires_at and last_used_at are plain strings here, without the date-time format
// that the times of UserDto carry. The two optional times admit null and are left out of the
// required list.
const std::string kApiKeyResponse =
    R"({"type":"object","required":["id","name","prefix","scopes","is_active","created_at"],"properties":{)"
    R"("created_at":{"type":"string"},"expires_at":{"type":["string","null"]},"id":{"type":"string"},)"
    R"("is_active":{"type":"boolean"},"last_used_at":{"type":["string","null"]},"name":{"type":"string"},)"
    R"("prefix":{"type":"string"},"scopes":{"type":"array","items":{"type":"string"}}}})";
// The key text stands beside the record, not inside it, and the record is a reference to
// ApiKeyResponse.
const std::string kCreatedApiKeyResponse =
    R"({"type":"object","required":["key","api_key"],"properties":{)"
    R"("api_key":{"$ref":"#/components/schemas/ApiKeyResponse"},"key":{"type":"string"}}})";
// The four counts have a minimum of 0 but no format, unlike the counts of HealthResponse, which
// name int32 or int64 as well.
const std::string kConnectionStats =
    R"({"type":"object","required":["total","online","offline","stale"],"properties":{)"
    R"("offline":{"type":"integer","minimum":0},"online":{"type":"integer","minimum":0},)"
    R"("stale":{"type":"integer","minimum":0},"total":{"type":"integer","minimum":0}}})";
// seconds_since_heartbeat has no minimum, so a negative value, as for a heartbeat dated in the
// future, fits the schema. The three members about past contact are optional and nullable.
const std::string kHeartbeatStatus =
    R"({"type":"object","required":["charge_point_id","is_connected","status"],"properties":{)"
    R"("charge_point_id":{"type":"string"},"is_connected":{"type":"boolean"},)"
    R"("last_heartbeat":{"type":["string","null"]},"last_seen":{"type":["string","null"]},)"
    R"("seconds_since_heartbeat":{"type":["integer","null"],"format":"int64"},"status":{"type":"string"}}})";

// The name is looked up among the document's components, and json is the exact text expected, key
// order included.
struct ComponentCase {
  const char* name;
  std::string json;
};

// Fixes the written JSON of the plain records. An added, renamed or reordered member of a record
// changes the text and has to be repeated here on purpose.
TEST(OpenApiIdentity, RecordComponentsGolden) {
  // Records that the wrapper test embeds again are taken from the constants above; the others are
  // written in place. UpdateUserRequest and PaginationParams have no "required" key at all, since
  // a record without required members omits the key and does not write an empty list. In
  // CreateUserRequest the role is absent from the list yet its type does not admit null, so it may
  // be left out but not sent as null.
  const ComponentCase cases[] = {
      {"UserInfo", kUserInfo},
      {"LoginRequest", R"({"type":"object","required":["username","password"],"properties":{)"
                       R"("password":{"type":"string"},"username":{"type":"string"}}})"},
      {"LoginResponse", kLoginResponse},
      {"RegisterRequest", R"({"type":"object","required":["username","email","password"],"properties":{)"
                          R"("email":{"type":"string"},"password":{"type":"string"},"username":{"type":"string"}}})"},
      {"ChangePasswordRequest", R"({"type":"object","required":["current_password","new_password"],"properties":{)"
                                R"("current_password":{"type":"string"},"new_password":{"type":"string"}}})"},
      {"UserDto", kUserDto},
      {"CreateUserRequest",
       R"({"type":"object","description":"Create user request","required":["username","email","password"],)"
       R"("properties":{"email":{"type":"string"},"password":{"type":"string"},"role":{"type":"string"},)"
       R"("username":{"type":"string"}}})"},
      {"UpdateUserRequest",
       R"({"type":"object","description":"Update user request","properties":{"email":{"type":["string","null"]},)"
       R"("is_active":{"type":["boolean","null"]},"role":{"type":["string","null"]},)"
       R"("username":{"type":["string","null"]}}})"},
      {"CreateApiKeyRequest",
       R"({"type":"object","required":["name","scopes"],"properties":{)"
       R"("expires_in_days":{"type":["integer","null"],"format":"int64","description":"Days from now until the )"
       R"(key expires, 1 to 36500; absent or null: never. Outside the bounds: 422 naming the bound.",)"
       R"("minimum":1,"maximum":36500},"name":{"type":"string"},)"
       R"("scopes":{"type":"array","items":{"type":"string"},"description":"Decide the key's role: [\"admin\"] )"
       R"((or any list holding \"admin\") gives admin; a list whose every scope is \"<resource>:read\" gives )"
       R"(viewer; any other list, the empty one included, gives operator. Never above the caller's role."}},)"
       R"("example":{"name":"My Integration","scopes":["charge_points:read","transactions:read"]}})"},
      {"ApiKeyResponse", kApiKeyResponse},
      {"CreatedApiKeyResponse", kCreatedApiKeyResponse},
      {"HealthResponse",
       R"({"type":"object","description":"Service health response",)"
       R"("required":["status","version","uptime_seconds","database","connected_charge_points"],"properties":{)"
       R"("connected_charge_points":{"type":"integer","format":"int32","minimum":0},)"
       R"("database":{"$ref":"#/components/schemas/ComponentHealth"},"status":{"type":"string"},)"
       R"("uptime_seconds":{"type":"integer","format":"int64","minimum":0},"version":{"type":"string"}}})"},
      {"ComponentHealth",
       R"({"type":"object","description":"Component health status","required":["status"],"properties":{)"
       R"("error":{"type":["string","null"]},)"
       R"("latency_ms":{"type":["integer","null"],"format":"int64","minimum":0},"status":{"type":"string"}}})"},
      {"ConnectionStatsDto", kConnectionStats},
      {"HeartbeatStatusDto", kHeartbeatStatus},
      {"PaginationParams",
       R"({"type":"object","description":"Pagination query parameters","properties":{)"
       R"("limit":{"type":"integer","format":"int32","minimum":0},"page":{"type":"integer","format":"int32","minimum":0}}})"},
  };
  // The trace adds the component's name to a failure, and the non-fatal comparison lets the
  // remaining cases run, so one run shows all the texts that differ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(component(c.name), c.json);
  }
  // Every fact of these records names a member of its table.
  EXPECT_TRUE(facts_fit<modules::users::UserDto>());
  EXPECT_TRUE(facts_fit<modules::users::CreateUserRequest>());
  EXPECT_TRUE(facts_fit<modules::users::UpdateUserRequest>());
  EXPECT_TRUE(facts_fit<modules::api_keys::CreateApiKeyRequest>());
  EXPECT_TRUE(facts_fit<modules::health::HealthResponse>());
  EXPECT_TRUE(facts_fit<modules::health::ComponentHealth>());
  EXPECT_TRUE(facts_fit<modules::monitoring::ConnectionStatsDto>());
  EXPECT_TRUE(facts_fit<PaginationParams>());
}

// --- the wrapper components ----------------------------------------------------------------

constexpr std::string_view kEnvelopeDescription = "Standard API response wrapper";

// Builds the expected envelope around the payload's schema text, which is placed inline under
// "data" and not as a reference. Only success is required: envelope(kUserInfo) describes an answer
// whose data and error may both be missing. The argument must be complete JSON, because it is
// inserted unchanged.
std::string envelope(const std::string& data) {
  return R"({"type":"object","description":"Standard API response wrapper","required":["success"],)"
         R"("properties":{"data":)" +
         data + R"(,"error":{"type":["string","null"]},"success":{"type":"boolean"}}})";
}
// Wraps an item schema as a list. envelope(array(kApiKeyResponse)) thus gives the whole text
// expected for ApiResponse_Vec_ApiKeyResponse.
std::string array(const std::string& items) { return R"({"type":"array","items":)" + items + "}"; }

// Checks that a wrapper carries the schema of its payload in full. The same constants serve here
// and in the record test, so a changed record is corrected in one place and both expectations
// follow.
TEST(OpenApiIdentity, WrapperComponentsGolden) {
  // The nesting goes one level deep: the payload is inlined, but references inside it stay
  // references. In ApiResponse_LoginResponse the member data holds the LoginResponse schema, whose
  // user still points to UserInfo.
  const ComponentCase cases[] = {
      {"ApiResponse_LoginResponse", envelope(kLoginResponse)},
      {"ApiResponse_UserInfo", envelope(kUserInfo)},
      {"ApiResponse_UserDto", envelope(kUserDto)},
      {"ApiResponse_CreatedApiKeyResponse", envelope(kCreatedApiKeyResponse)},
      {"ApiResponse_Vec_ApiKeyResponse", envelope(array(kApiKeyResponse))},
      {"ApiResponse_ConnectionStatsDto", envelope(kConnectionStats)},
      {"ApiResponse_Vec_HeartbeatStatusDto", envelope(array(kHeartbeatStatus))},
      {"ApiResponse_Vec_String", envelope(array(R"({"type":"string"})"))},
      {"PaginatedResponse_UserDto",
       R"({"type":"object","description":"Paginated response wrapper",)"
       R"("required":["items","total","page","limit","total_pages"],"properties":{"items":)" +
           array(kUserDto) +
           R"(,"limit":{"type":"integer","format":"int32","minimum":0},"page":{"type":"integer","format":"int32",)"
           R"("minimum":0},"total":{"type":"integer","format":"int64","minimum":0},)"
           R"("total_pages":{"type":"integer","format":"int32","minimum":0}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(component(c.name), c.json);
  }
  // The text is 29 characters long: 8 + 3 + 8 + 7 for the four words and 3 spaces. Pinning the
  // length as well guards the constant in this test against an unnoticed edit.
  EXPECT_EQ(kEnvelopeDescription.size(), 29u);
  EXPECT_EQ(doc().components->schemas.find("ApiResponse_UserDto")->description, kEnvelopeDescription);
  // No component for a list payload alone.
  EXPECT_FALSE(doc().components->schemas.contains("Vec_ApiKeyResponse"));
  EXPECT_FALSE(doc().components->schemas.contains("Vec_HeartbeatStatusDto"));
}

// The three page wrappers differ only in the element their fallback reference names;
// given an element schema they carry a copy of its first element, a reference included.
TEST(OpenApiIdentity, PageWrapperFamily) {
  using modules::id_tags::IdTagDto;
  using modules::transactions::TransactionDto;
  using modules::users::UserDto;
  // Three wrappers are built straight from their types, without the document, so the comparisons
  // below test the building rule itself; the loop further down then checks that the document
  // registers the same names.
  const Schema users = component_schema<domain::PaginatedResponse<UserDto>>();
  const Schema tags = component_schema<domain::PaginatedResponse<IdTagDto>>();
  const Schema sessions = component_schema<domain::PaginatedResponse<TransactionDto>>();
  // The item schema equals the record's full schema, which shows that the typed wrapper passes its
  // element along and does not fall back to a reference.
  EXPECT_EQ(users.properties.find("items")->items.front(), record_schema<UserDto>());
  EXPECT_EQ(tags.properties.find("items")->items.front(), record_schema<IdTagDto>());
  EXPECT_EQ(sessions.properties.find("items")->items.front(), record_schema<TransactionDto>());
  for (const auto* name :
       {"PaginatedResponse_UserDto", "PaginatedResponse_IdTagDto", "PaginatedResponse_TransactionDto"})
    EXPECT_TRUE(doc().components->schemas.contains(name)) << name;

  // With no element schema given, the name in the second argument becomes a reference. This is the
  // one situation here in which that name affects the result.
  EXPECT_EQ(write_part(*paginated_response_schema({}, "IdTagDto").properties.find("items")),
            R"({"type":"array","items":{"$ref":"#/components/schemas/IdTagDto"}})");
  // The list holds two schemas on purpose. Only the first may reach the result, so the string
  // schema has to vanish without a trace.
  const Schema by_ref = paginated_response_schema({ref("UserDto"), string_schema()}, "IdTagDto");
  // Both sides start with the same reference but differ in the fallback name and in the extra
  // second schema. Their equality shows that neither matters once a first element is present.
  EXPECT_EQ(by_ref, paginated_response_schema({ref("UserDto")}, "TransactionDto"));
  EXPECT_EQ(by_ref.properties.find("items")->items.front().ref, "#/components/schemas/UserDto");
  // Equal arguments give equal schemas whatever the element's name.
  EXPECT_EQ(paginated_response_schema({record_schema<UserDto>()}, "IdTagDto"), users);
}

TEST(OpenApiIdentity, EnvelopeWithoutAPayloadSchema) {
  // With no payload schema the envelope's data is either null or a reference to the named
  // component. The page wrapper differs in this: its items fall back to the bare reference, with
  // no null alternative.
  EXPECT_EQ(write_part(*api_response_schema({}, "UserDto").properties.find("data")),
            R"({"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/UserDto"}]})");
  // As with pages, the first schema is used and the second ignored, so the result must equal the
  // envelope built from the type.
  const Schema user = record_schema<modules::users::UserDto>();
  EXPECT_EQ(api_response_schema({user, string_schema()}, "UserDto"),
            component_schema<ApiResponse<modules::users::UserDto>>());
}

// --- the operations ------------------------------------------------------------------------

std::string body(const std::string& component) {
  // Gives the content map with its single media type; body("LoginRequest") yields a JSON schema
  // entry that refers to #/components/schemas/LoginRequest. Requests and answers both build on it.
  return R"({"application/json":{"schema":{"$ref":"#/components/schemas/)" + component + R"("}}})";
}
// Without a component the answer consists of its description alone, so answer("Not found") gives
// {"description":"Not found"} with no content key. The description is inserted without escaping
// and must therefore contain no quotes or backslashes.
std::string answer(const std::string& description, const std::string& component = {}) {
  std::string out = R"({"description":")" + description + "\"";
  if (!component.empty()) out += R"(,"content":)" + body(component);
  return out + "}";
}
// The content key is written before required, and required is true for every request body in the
// cases below.
std::string request(const std::string& component) {
  return R"({"content":)" + body(component) + R"(,"required":true})";
}
// A security list in OpenAPI names alternatives. This one has a single entry, so the bearer scheme
// is the only way in that the document offers.
const std::string kBearer = R"([{"bearer_auth":[]}])";
// Two separate entries mean that either scheme is enough; both names inside one object would
// demand the two together. The monitoring operations use this list.
const std::string kBearerOrKey = R"([{"bearer_auth":[]},{"api_key":[]}])";
// Shared by the get, put and delete operations of one user. The API key deletion writes out its
// own parameter because its description says "API key ID".
const std::string kIdParam =
    R"([{"name":"id","in":"path","description":"User ID","required":true,"schema":{"type":"string"}}])";

// A path can appear in several cases, so the method is needed to choose the operation within the
// path item.
struct OperationCase {
  const char* path;
  HttpMethod method;
  std::string json;
};

// Pins the complete text of each operation: its tags, id, parameters, request body, answers and
// security. The helpers above supply the repeated parts, and what remains in a case is what sets
// that operation apart.
TEST(OpenApiIdentity, OperationsGolden) {
  // The health, login and register texts end without a security key, while the other cases have
  // one. Some parameter lines use R"j(...)j" because their description ends in a parenthesis
  // followed by a quote, which would close an ordinary raw string early. The order of query
  // parameters counts too, as they form a JSON array.
  const OperationCase cases[] = {
      {"/health", HttpMethod::Get,
       R"({"tags":["Health"],"operationId":"health_check","responses":{"200":)" +
           answer("Service is healthy", "HealthResponse") + R"(,"503":)" +
           answer("Service is degraded", "HealthResponse") + "}}"},
      {"/api/v1/auth/login", HttpMethod::Post,
       R"({"tags":["Authentication"],"operationId":"login","requestBody":)" + request("LoginRequest") +
           R"(,"responses":{"200":)" + answer("Successful login", "ApiResponse_LoginResponse") + R"(,"401":)" +
           answer("Invalid credentials") + "}}"},
      {"/api/v1/auth/register", HttpMethod::Post,
       R"({"tags":["Authentication"],"operationId":"register","requestBody":)" + request("RegisterRequest") +
           R"(,"responses":{"201":)" + answer("User created", "ApiResponse_UserInfo") + R"(,"400":)" +
           answer("Validation error") + R"(,"409":)" + answer("User already exists") + "}}"},
      {"/api/v1/auth/me", HttpMethod::Get,
       R"({"tags":["Authentication"],"operationId":"get_current_user","responses":{"200":)" +
           answer("Current user info", "ApiResponse_UserInfo") + R"(,"401":)" + answer("Not authenticated") +
           R"(},"security":)" + kBearer + "}"},
      {"/api/v1/auth/change-password", HttpMethod::Put,
       R"({"tags":["Authentication"],"operationId":"change_password","requestBody":)" +
           request("ChangePasswordRequest") + R"(,"responses":{"200":)" + answer("Password changed") + R"(,"400":)" +
           answer("New password too short") + R"(,"401":)" + answer("Invalid current password") + R"(},"security":)" +
           kBearer + "}"},
      {"/api/v1/users", HttpMethod::Get,
       R"({"tags":["Users"],"operationId":"list_users","parameters":[)"
       R"({"name":"search","in":"query","description":"Search by username or email","required":false,)"
       R"("schema":{"type":["string","null"]}},)"
       R"j({"name":"role","in":"query","description":"Filter by role (admin, operator, viewer)","required":false,)j"
       R"("schema":{"type":["string","null"]}},)"
       R"({"name":"page","in":"query","required":false,"schema":{"type":"integer","format":"int32","minimum":0}},)"
       R"({"name":"page_size","in":"query","required":false,"schema":{"type":"integer","format":"int32","minimum":0}},)"
       R"j({"name":"sort_by","in":"query","description":"Sort field (username, email, created_at)","required":false,)j"
       R"("schema":{"type":["string","null"]}}],"responses":{"200":)" +
           answer("User list", "PaginatedResponse_UserDto") + R"(,"401":)" + answer("Unauthorized") +
           R"(},"security":)" + kBearer + "}"},
      {"/api/v1/users/{id}", HttpMethod::Get,
       R"({"tags":["Users"],"operationId":"get_user","parameters":)" + kIdParam + R"(,"responses":{"200":)" +
           answer("User details", "ApiResponse_UserDto") + R"(,"404":)" + answer("Not found") + R"(},"security":)" +
           kBearer + "}"},
      {"/api/v1/users", HttpMethod::Post,
       R"({"tags":["Users"],"operationId":"create_user","requestBody":)" + request("CreateUserRequest") +
           R"(,"responses":{"201":)" + answer("User created", "ApiResponse_UserDto") + R"(,"400":)" +
           answer("Validation error") + R"(,"409":)" + answer("Already exists") + R"(},"security":)" + kBearer + "}"},
      {"/api/v1/users/{id}", HttpMethod::Put,
       R"({"tags":["Users"],"operationId":"update_user","parameters":)" + kIdParam + R"(,"requestBody":)" +
           request("UpdateUserRequest") + R"(,"responses":{"200":)" + answer("User updated", "ApiResponse_UserDto") +
           R"(,"404":)" + answer("Not found") + R"(,"409":)" +
           answer("Username or email taken by another user, or no active administrator would remain") +
           R"(},"security":)" + kBearer + "}"},
      {"/api/v1/users/{id}", HttpMethod::Delete,
       R"({"tags":["Users"],"operationId":"delete_user","parameters":)" + kIdParam + R"(,"responses":{"200":)" +
           answer("User deleted") + R"(,"404":)" + answer("Not found") + R"(},"security":)" + kBearer + "}"},
      {"/api/v1/api-keys", HttpMethod::Post,
       R"({"tags":["API Keys"],"operationId":"create_api_key","requestBody":)" + request("CreateApiKeyRequest") +
           R"(,"responses":{"201":)" + answer("API key created", "ApiResponse_CreatedApiKeyResponse") + R"(,"401":)" +
           answer("Unauthorized") + R"(,"422":)" +
           answer("expires_in_days below 1 or above 36500 (the text names the bound)") + R"(},"security":)" + kBearer +
           "}"},
      {"/api/v1/api-keys", HttpMethod::Get,
       R"({"tags":["API Keys"],"operationId":"list_api_keys","responses":{"200":)" +
           answer("List of API keys", "ApiResponse_Vec_ApiKeyResponse") + R"(,"401":)" + answer("Unauthorized") +
           R"(},"security":)" + kBearer + "}"},
      {"/api/v1/api-keys/{id}", HttpMethod::Delete,
       R"({"tags":["API Keys"],"operationId":"revoke_api_key","parameters":[{"name":"id","in":"path",)"
       R"("description":"API key ID","required":true,"schema":{"type":"string"}}],"responses":{"200":)" +
           answer("API key revoked") + R"(,"404":)" + answer("Not found") + R"(},"security":)" + kBearer + "}"},
      {"/api/v1/monitoring/heartbeats", HttpMethod::Get,
       R"({"tags":["Monitoring"],"operationId":"get_heartbeat_statuses","responses":{"200":)" +
           answer("Heartbeat statuses", "ApiResponse_Vec_HeartbeatStatusDto") + R"(,"503":)" +
           answer("The charge points could not be read") + R"(},"security":)" + kBearerOrKey + "}"},
      {"/api/v1/monitoring/stats", HttpMethod::Get,
       R"({"tags":["Monitoring"],"operationId":"get_connection_stats","responses":{"200":)" +
           answer("Connection stats", "ApiResponse_ConnectionStatsDto") + R"(,"503":)" +
           answer("The charge points could not be read") + R"(},"security":)" + kBearerOrKey + "}"},
      {"/api/v1/monitoring/online", HttpMethod::Get,
       R"({"tags":["Monitoring"],"operationId":"monitoring_get_online_charge_points","responses":{"200":)" +
           answer("Online charge point IDs", "ApiResponse_Vec_String") + R"(},"security":)" + kBearerOrKey + "}"},
  };
  // The two assertions are fatal because the lines after them dereference the path item and then
  // the operation in its slot. A missing path or method therefore ends the test at that case, and
  // the later cases do not run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const PathItem* item = doc().paths.find(c.path);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->slot(c.method).has_value());
    // The text compared is that of the operation after own_answers has handled it, so a change in
    // that helper can alter the outcome here as much as a change in the document.
    EXPECT_EQ(write_part(testing::own_answers(*item->slot(c.method))), c.json);
  }
  // The path items hold exactly these methods, written get, put, post, delete.
  auto methods = [](std::string_view path) {
    // Each key is followed by a space, the last one included, which is why "delete " is expected
    // with its trailing space. The value is held in v so that it outlives the loop over its
    // members. The path must exist in the document, since the result of find is dereferenced
    // directly.
    std::string out;
    const json::Value v = to_json(*doc().paths.find(path));
    for (const auto& m : v.as_object()) out += m.key + " ";
    return out;
  };
  // The comparison is exact, so an extra method on the path fails it as well as a missing or
  // misplaced one. The golden cases above would not notice an extra one, as they look up just the
  // methods they list.
  EXPECT_EQ(methods("/api/v1/users"), "get post ");
  EXPECT_EQ(methods("/api/v1/users/{id}"), "get put delete ");
  EXPECT_EQ(methods("/api/v1/api-keys"), "get post ");
  EXPECT_EQ(methods("/api/v1/api-keys/{id}"), "delete ");
}

// --- the collectors ------------------------------------------------------------------------

std::vector<std::string> names(const SchemaPairs& pairs) {
  // Reduces the pairs to their names in list order, keeping duplicates, since the expected lists
  // contain repeated names.
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

// collect is a plain function pointer, so a case can name a collector directly; the function
// receives the list by reference and adds to it in place.
struct CollectorCase {
  const char* name;
  void (*collect)(SchemaPairs&);
  std::vector<std::string> pairs;
};

// Checks three things for each collector: which names it adds and in what order, that it leaves
// earlier entries alone, and that its schemas match those of the finished document.
TEST(OpenApiIdentity, CollectorsAppendTheirPairsInOrder) {
  namespace auth = modules::auth;
  namespace users = modules::users;
  namespace keys = modules::api_keys;
  namespace mon = modules::monitoring;
  // Repeated names are expected, not merged: health_check adds HealthResponse and ComponentHealth
  // twice, and login adds UserInfo again after its envelope. An operation whose success answer has
  // no body, such as change_password, adds its request alone, and the list of online ids adds just
  // the envelope because plain strings have no component of their own.
  const CollectorCase cases[] = {
      {"health_check",
       &modules::health::openapi_schemas_health_check,
       {"HealthResponse", "ComponentHealth", "HealthResponse", "ComponentHealth"}},
      {"login",
       &auth::openapi_schemas_login,
       {"LoginRequest", "LoginResponse", "UserInfo", "ApiResponse_LoginResponse", "UserInfo"}},
      {"register", &auth::openapi_schemas_register, {"RegisterRequest", "UserInfo", "ApiResponse_UserInfo"}},
      {"get_current_user", &auth::openapi_schemas_get_current_user, {"UserInfo", "ApiResponse_UserInfo"}},
      {"change_password", &auth::openapi_schemas_change_password, {"ChangePasswordRequest"}},
      {"list_users", &users::openapi_schemas_list_users, {"UserDto", "PaginatedResponse_UserDto"}},
      {"get_user", &users::openapi_schemas_get_user, {"UserDto", "ApiResponse_UserDto"}},
      {"create_user", &users::openapi_schemas_create_user, {"CreateUserRequest", "UserDto", "ApiResponse_UserDto"}},
      {"update_user", &users::openapi_schemas_update_user, {"UpdateUserRequest", "UserDto", "ApiResponse_UserDto"}},
      {"create_api_key",
       &keys::openapi_schemas_create_api_key,
       {"CreateApiKeyRequest", "CreatedApiKeyResponse", "ApiKeyResponse", "ApiResponse_CreatedApiKeyResponse",
        "ApiKeyResponse"}},
      {"list_api_keys", &keys::openapi_schemas_list_api_keys, {"ApiKeyResponse", "ApiResponse_Vec_ApiKeyResponse"}},
      {"heartbeats",
       &mon::openapi_schemas_monitoring_get_heartbeat_statuses,
       {"HeartbeatStatusDto", "ApiResponse_Vec_HeartbeatStatusDto"}},
      {"stats",
       &mon::openapi_schemas_monitoring_get_connection_stats,
       {"ConnectionStatsDto", "ApiResponse_ConnectionStatsDto"}},
      {"online", &mon::openapi_schemas_monitoring_get_online_charge_points, {"ApiResponse_Vec_String"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Appended after what the list holds, which stays untouched.
    SchemaPairs pairs{{"Earlier", string_schema()}};
    c.collect(pairs);
    // The expected list begins with the seeded name, so a collector that cleared the list or
    // inserted at its front would fail the comparison of names.
    std::vector<std::string> expected{"Earlier"};
    expected.insert(expected.end(), c.pairs.begin(), c.pairs.end());
    EXPECT_EQ(names(pairs), expected);
    // The names alone would not reveal an overwritten schema, so the seed's schema is compared as
    // well. The loop after this starts at index 1 because "Earlier" is an invented name with no
    // component in the document to compare against.
    EXPECT_EQ(pairs.front().second, string_schema());
    // Every pair carries the schema the document registers under its name.
    for (std::size_t i = 1; i < pairs.size(); ++i)
      EXPECT_EQ(pairs[i].second, *doc().components->schemas.find(pairs[i].first)) << pairs[i].first;
  }
}

}  // namespace
}  // namespace radu::http::openapi::identity_cases
