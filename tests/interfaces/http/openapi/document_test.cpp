// The document builder: its fixed texts (info, tags, security schemes), the registration
// steps, the component table against the records' member tables, the decided deviations,
// and the references of the finished document.

#include <gtest/gtest.h>

#include <set>

#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/document.hpp"
#include "interfaces/http/openapi/writer.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"

namespace radu::http::openapi::document_cases {
namespace {

// The document is built on the first call and kept in a function-local static, so references and
// pointers taken from it stay valid across tests. It is const; a test that has to change a
// document makes its own.
const Document& doc() {
  static const Document d = ApiDoc::openapi();
  return d;
}

// Writes one member back to JSON text, so a comparison covers key order and escaping as well as
// values. The value must be an object that holds the key, because the result of the lookup is
// dereferenced directly.
std::string part(const json::Value& v, std::string_view key) { return json::to_string(*v.as_object().find(key)); }

TEST(OpenApiDocument, InfoTagsAndSecuritySchemesGolden) {
  const json::Value v = to_json(doc());
  const auto& top = v.as_object();
  std::vector<std::string> keys;
  for (const auto& m : top) keys.push_back(m.key);
  // Comparing vectors rather than sets makes the order of the top-level keys part of the check,
  // and an extra key fails it too.
  EXPECT_EQ(keys, (std::vector<std::string>{"openapi", "info", "paths", "components", "tags"}));
  EXPECT_EQ(part(v, "openapi"), R"("3.1.0")");
  EXPECT_EQ(part(v, "info"),
            R"({"title":"Kovalta RADU API","description":"REST API for managing OCPP 1.6 Charge Points",)"
            R"("contact":{"name":"Kovalta","email":"support@kovalta.uz"},"version":"1.0.0"})");
  // These raw strings use the delimiter j because the text itself contains a parenthesis followed
  // by a quote, as in "User management (admin)", which would end a plain raw literal early. The
  // tags are listed in display order, not alphabetically, so moving one changes the expected text.
  EXPECT_EQ(
      part(v, "tags"),
      R"j([{"name":"Health","description":"Server health check endpoints"},)j"
      R"j({"name":"Authentication","description":"User authentication: login (JWT), registration, password change"},)j"
      R"j({"name":"Users","description":"User management (admin)"},)j"
      R"j({"name":"API Keys","description":"API key management for programmatic access"},)j"
      R"j({"name":"IdTags","description":"RFID card and authorization token management (OCPP IdTag)"},)j"
      R"j({"name":"Charge Points","description":"Charge point CRUD operations"},)j"
      R"j({"name":"Connectors","description":"Charge point connector management"},)j"
      R"j({"name":"Monitoring","description":"Real-time monitoring: heartbeat statuses, connection stats"},)j"
      R"j({"name":"Commands","description":"OCPP 1.6 remote commands to charge points via WebSocket"},)j"
      R"j({"name":"Transactions","description":"Charging session (transaction) management"},)j"
      R"j({"name":"Reservations","description":"Connector/EVSE reservation management (ReserveNow / CancelReservation)"},)j"
      R"j({"name":"Analytics","description":"Dashboard analytics: summary, revenue, energy, peak hours, station uptime"},)j"
      R"j({"name":"WebSocket Notifications","description":"Real-time event notifications via WebSocket"}])j");
  const json::Value& components = *top.find("components");
  // The backslashes before the inner quotes are part of the expected JSON: in a raw string they
  // stay as written and match the escapes the serializer puts into the description.
  EXPECT_EQ(
      part(components, "securitySchemes"),
      R"({"api_key":{"type":"apiKey","in":"header","name":"X-API-Key","description":"API key (also accepted as )"
      R"(the whole Authorization value). Its role follows its scopes: admin with the scope \"admin\"; viewer )"
      R"(when every scope reads one resource (\"<resource>:read\", e.g. \"charge_points:read\"); operator )"
      R"(for any other list, the empty one included. A key never ranks above its owner's role."},)"
      R"("bearer_auth":{"type":"http","scheme":"bearer","bearerFormat":"JWT","description":"JWT Bearer token"}})");
  // Nothing else at the top or in components.
  std::vector<std::string> ckeys;
  for (const auto& m : components.as_object()) ckeys.push_back(m.key);
  EXPECT_EQ(ckeys, (std::vector<std::string>{"schemas", "securitySchemes"}));
}

// Two starting points are covered: a document without components, which must stay without them,
// and one that already holds schemes, where entries are replaced by name and unrelated ones are
// kept.
TEST(OpenApiDocument, SecurityAddonRules) {
  Document none;
  SecurityAddon::modify(none);
  EXPECT_FALSE(none.components.has_value());

  Document d;
  d.components.emplace();
  SecurityScheme other;
  other.scheme = "basic";
  // Seeds the name the addon writes itself with a different scheme, so that the later check for
  // "bearer" proves the entry was overwritten and not merely left in place.
  d.components->security_schemes.insert_or_assign("bearer_auth", other);
  d.components->security_schemes.insert_or_assign("basic_auth", other);
  SecurityAddon::modify(d);
  // The second call checks that applying the addon again adds nothing.
  SecurityAddon::modify(d);
  const auto& s = d.components->security_schemes;
  // The three are bearer_auth (replaced), basic_auth (kept) and api_key (added).
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.find("bearer_auth")->scheme, "bearer");
  EXPECT_EQ(*s.find("basic_auth"), other);
  EXPECT_EQ(*s.find("api_key"), *doc().components->security_schemes.find("api_key"));
}

// Registration groups operations by path, then by method. The cases cover a repeated path and
// method, an operation that brings its own tags, and a row with no tags.
TEST(OpenApiDocument, RegisterOperationFirstOfAPathAndMethodWins) {
  ByteMap<PathItem> paths;
  register_operation(paths, "/api/v1/api-keys", HttpMethod::Post, {"API Keys"}, operation("create_api_key"));
  register_operation(paths, "/api/v1/api-keys", HttpMethod::Get, {"API Keys"}, operation("list_api_keys"));
  // This repeats GET on the same path. The expected text below still shows list_api_keys with the
  // tag "API Keys", so neither the id nor the tag of the later call gets in.
  register_operation(paths, "/api/v1/api-keys", HttpMethod::Get, {"Other"}, operation("second"));
  Operation tagged = operation("tagged");
  tagged.tags = std::vector<std::string>{"Own"};
  register_operation(paths, "/a", HttpMethod::Delete, {"Row"}, tagged);
  register_operation(paths, "/b", HttpMethod::Put, {}, operation("untagged"));
  // POST was registered before GET, yet "get" is expected first: the written order of methods does
  // not follow the order of registration.
  EXPECT_EQ(write_part(*paths.find("/api/v1/api-keys")),
            R"({"get":{"tags":["API Keys"],"operationId":"list_api_keys","responses":{}},)"
            R"("post":{"tags":["API Keys"],"operationId":"create_api_key","responses":{}}})");
  // The row's tags are appended after the operation's own instead of replacing them.
  EXPECT_EQ(*paths.find("/a")->del->tags, (std::vector<std::string>{"Own", "Row"}));
  // An empty tag list is still written as "tags":[] and not left out.
  EXPECT_EQ(write_part(*paths.find("/b")), R"({"put":{"tags":[],"operationId":"untagged","responses":{}}})");
}

// The opposite rule to operations: a second component under a known name replaces the first, so
// here the Integer schema ends up in place of the String one.
TEST(OpenApiDocument, RegisterComponentLastOfANameWins) {
  ByteMap<Schema> schemas;
  register_component(schemas, "ConfigurationResponse", of_type(Type::Object));
  register_component(schemas, "ConfigValue", of_type(Type::String));
  register_component(schemas, "ConfigValue", of_type(Type::Integer));
  ASSERT_EQ(schemas.size(), 2u);
  // ConfigurationResponse went in first but ConfigValue comes out first, because the map orders
  // keys by byte and "V" (0x56) is below "u" (0x75).
  EXPECT_EQ(schemas.begin()->first, "ConfigValue");
  EXPECT_EQ(schemas.begin()->second, of_type(Type::Integer));
}

// Every component that describes a record: its property set is the member table's.
TEST(OpenApiDocument, ComponentRowsMatchTheirRecords) {
  std::set<std::string> seen;
  for (const ComponentRow& row : component_rows()) {
    SCOPED_TRACE(std::string(row.name));
    // The stored name must equal the one composed for the row, so renaming one without the other
    // fails here.
    EXPECT_EQ(row.name, row.composed_name());
    // Insertion reports false for a name already seen. Without this check two rows could share a
    // name and the later registration would silently replace the earlier one.
    EXPECT_TRUE(seen.insert(std::string(row.name)).second);
    const Schema s = row.schema();
    std::set<std::string> props;
    for (const auto& [name, p] : s.properties) props.insert(name);
    const auto members = row.members();
    // Both sides are sets, so the order of members does not matter, but a member missing on either
    // side does.
    EXPECT_EQ(props, std::set<std::string>(members.begin(), members.end()));
    for (const auto& r : s.required) EXPECT_TRUE(props.contains(r)) << r;
    // The registered schema in the document is the row's.
    EXPECT_EQ(*doc().components->schemas.find(row.name), s);
  }
  // A fixed count, to be updated whenever a component row is added or removed. It catches a row
  // dropped from the table, which the loop alone would not notice.
  EXPECT_EQ(seen.size(), 100u);
}

// Checks the operation table itself rather than the finished document: positions, unique routes,
// and totals that must be changed together with the table.
TEST(OpenApiDocument, TablesHoldTheWholeApi) {
  std::set<std::pair<std::string, int>> routes;
  std::size_t collectors = 0;
  int position = 0;
  for (const OperationRow& row : operation_rows()) {
    // Positions start at 1 and rise by one in table order, so a gap, a repeat or two swapped rows
    // fails at the first row affected.
    EXPECT_EQ(row.position, ++position);
    EXPECT_TRUE(routes.insert({std::string(row.path), static_cast<int>(row.method)}).second) << row.path;
    if (row.has_collector) ++collectors;
    // A collect function is demanded only of rows that have both a builder and the collector flag;
    // other rows are not checked for one.
    if (row.build && row.has_collector) {
      EXPECT_NE(row.collect, nullptr) << row.path;
    }
  }
  EXPECT_EQ(position, 84);
  EXPECT_EQ(collectors, 76u);
  std::set<std::string> paths;
  for (const auto& r : routes) paths.insert(r.first);
  // The paths are fewer than the 84 routes because a path served under several methods counts once
  // here.
  EXPECT_EQ(paths.size(), 68u);
}

// Walks every "$ref" of a JSON value.
void refs(const json::Value& v, std::vector<std::string>& out) {
  if (const auto* o = v.if_object()) {
    for (const auto& m : *o) {
      // Only a string value counts as a reference. A schema property that happened to be called
      // "$ref" would have an object as its value and would just be walked into.
      if (m.key == "$ref" && m.value.is_string()) out.push_back(m.value.as_string());
      refs(m.value, out);
    }
  } else if (const auto* a = v.if_array()) {
    for (const auto& e : *a) refs(e, out);
  }
}

TEST(OpenApiDocument, EveryReferenceResolvesAndOperationsAreUnique) {
  const json::Value v = to_json(doc());
  std::vector<std::string> all;
  refs(v, all);
  // With no references collected the loop below would pass without checking anything.
  ASSERT_FALSE(all.empty());
  for (const auto& r : all) {
    // This is an ASSERT because the next line cuts off the prefix by length, which makes sense
    // only if the prefix is there. What remains is the component name to look up.
    ASSERT_TRUE(r.starts_with(kSchemaRefPrefix)) << r;
    EXPECT_TRUE(doc().components->schemas.contains(std::string_view(r).substr(kSchemaRefPrefix.size()))) << r;
  }
  std::set<std::string> ids;
  std::size_t operations = 0;
  for (const auto& [path, item] : doc().paths) {
    for (auto m : {HttpMethod::Get, HttpMethod::Put, HttpMethod::Post, HttpMethod::Delete}) {
      const auto& op = item.slot(m);
      if (!op) continue;
      ++operations;
      EXPECT_TRUE(ids.insert(op->operation_id).second) << op->operation_id;
      // Stops the test before the optional is dereferenced on the next line.
      ASSERT_TRUE(op->tags.has_value());
      EXPECT_EQ(op->tags->size(), 1u) << op->operation_id;
    }
    // Summary, description and parameters belong to the operations, so the path item's own fields
    // must stay empty.
    EXPECT_TRUE(item.summary.empty() && item.description.empty() && item.parameters.empty());
  }
  std::size_t supplied = 0;
  for (const OperationRow& row : operation_rows()) supplied += row.build ? 1 : 0;
  // Registration drops a repeated path and method without an error, so comparing the two counts
  // shows that each row with a builder reached the document.
  EXPECT_EQ(operations, supplied);
  // Two builds are equal and write the same bytes.
  EXPECT_EQ(ApiDoc::openapi(), doc());
  EXPECT_EQ(write(ApiDoc::openapi()), write(doc()));
}

// Finds one operation of the shared document. An unknown path records a failure; a known path
// without that method does not, and the caller then compares against an empty operation. EXPECT is
// used because gtest's ASSERT macros need a function returning void.
const Operation& op_at(std::string_view path, HttpMethod m) {
  const PathItem* item = doc().paths.find(path);
  EXPECT_NE(item, nullptr) << path;
  // Static because a reference to it is returned and must outlive the call.
  static const Operation none;
  return item && item->slot(m) ? *item->slot(m) : none;
}

TEST(OpenApiDocument, DecidedDeviations) {
  // The four commands without a 404 answer declare the two alternatives as well.
  for (const char* path :
       {"/api/v1/charge-points/{charge_point_id}/firmware/update",
        "/api/v1/charge-points/{charge_point_id}/diagnostics", "/api/v1/charge-points/{charge_point_id}/report"}) {
    SCOPED_TRACE(path);
    // Two separate objects in the list mean that either scheme is enough. One object holding both
    // keys would demand both at once.
    EXPECT_EQ(json::to_string(*to_json(op_at(path, HttpMethod::Post)).as_object().find("security")),
              R"([{"bearer_auth":[]},{"api_key":[]}])");
  }
  // The fourth of the commands named above; it shares its path with the last POST in the loop but
  // is a GET.
  EXPECT_EQ(op_at("/api/v1/charge-points/{charge_point_id}/report", HttpMethod::Get).security.size(), 2u);
  // The password change under the method the router serves.
  const PathItem* pw = doc().paths.find("/api/v1/auth/change-password");
  ASSERT_NE(pw, nullptr);
  EXPECT_TRUE(pw->put.has_value());
  EXPECT_FALSE(pw->post.has_value());
  // The two online lists: ids of their own.
  EXPECT_EQ(op_at("/api/v1/charge-points/online", HttpMethod::Get).operation_id, "get_online_charge_points");
  // Both paths end in "online", and operation ids must be unique across the document, hence the
  // prefix on this one.
  EXPECT_EQ(op_at("/api/v1/monitoring/online", HttpMethod::Get).operation_id, "monitoring_get_online_charge_points");
}

// What every protected route can answer besides its own answers, and a public route not.
TEST(OpenApiDocument, ProtectedOperationsDeclareTheSharedAnswers) {
  std::size_t protected_ops = 0;
  for (const auto& [path, item] : doc().paths) {
    for (auto m : {HttpMethod::Get, HttpMethod::Put, HttpMethod::Post, HttpMethod::Delete}) {
      const auto& op = item.slot(m);
      if (!op) continue;
      SCOPED_TRACE(op->operation_id);
      // An empty security list is what marks an operation as public here. For those only 429 and
      // 403 are ruled out; 401 and 503 are left open.
      if (op->security.empty()) {
        EXPECT_FALSE(op->responses.contains("429"));
        EXPECT_FALSE(op->responses.contains("403"));
        continue;
      }
      ++protected_ops;
      for (const char* status : {"401", "403", "429", "503"}) EXPECT_TRUE(op->responses.contains(status)) << status;
      EXPECT_EQ(op->responses.find("429")->description, kTooManyRequestsAnswer);
    }
  }
  // Keeps the loop honest: an operation that lost its security list would be taken for a public
  // one and skip the checks above, but it would lower this count.
  EXPECT_EQ(protected_ops, 80u);  // all but /health, /metrics, login and register
  // An entry's own answer of a shared status stays; a command's 503 says why it was not sent.
  EXPECT_EQ(op_at("/api/v1/auth/me", HttpMethod::Get).responses.find("401")->description, "Not authenticated");
  EXPECT_EQ(op_at("/api/v1/users", HttpMethod::Get).responses.find("503")->description, kUnavailableAnswer);
  EXPECT_EQ(op_at("/api/v1/charge-points/{charge_point_id}/reset", HttpMethod::Post).responses.find("503")->description,
            kCommandUnavailableAnswer);
  EXPECT_EQ(
      op_at("/api/v1/charge-points/{charge_point_id}/variables/get", HttpMethod::Post).responses.find("503")->description,
      kCommandUnavailableAnswer);
}

TEST(OpenApiDocument, SampleOfRegisteredComponentsGolden) {
  const auto& s = doc().components->schemas;
  // Only "success" is required, and "error" alone allows null. The properties are written in byte
  // order of their names.
  EXPECT_EQ(
      write_part(*s.find("ApiResponse_String")),
      R"({"type":"object","description":"Standard API response wrapper","required":["success"],)"
      R"("properties":{"data":{"type":"string"},"error":{"type":["string","null"]},"success":{"type":"boolean"}}})");
  EXPECT_EQ(write_part(*s.find("ApiResponse_Vec_String")),
            R"({"type":"object","description":"Standard API response wrapper","required":["success"],)"
            R"("properties":{"data":{"type":"array","items":{"type":"string"}},"error":{"type":["string","null"]},)"
            R"("success":{"type":"boolean"}}})");
  // Byte order of the names: "V" before "u", "D" before "i", "d" after upper case.
  std::vector<std::string> names;
  for (const auto& [n, v] : s) names.push_back(n);
  // Compares positions in the name list. A first name that is absent yields the end iterator, so
  // the result is false and the check fails.
  auto before = [&](const char* a, const char* b) {
    return std::find(names.begin(), names.end(), a) < std::find(names.begin(), names.end(), b);
  };
  EXPECT_TRUE(before("ConfigValue", "ConfigurationResponse"));
  EXPECT_TRUE(before("MonitorDescriptorDto", "MonitoringResultDto"));
  EXPECT_TRUE(before("CreateUserRequest", "CreatedApiKeyResponse"));
  // The names agree up to "Paginat" and then differ, "e" against "i", so this pair has the same
  // order with or without regard to case.
  EXPECT_TRUE(before("PaginatedResponse_UserDto", "PaginationParams"));
  // References inside registered records resolve to their components.
  EXPECT_EQ(s.find("HealthResponse")->properties.find("database")->ref, "#/components/schemas/ComponentHealth");
  // For an array the reference sits on the element schema, so it is read from items and not from
  // the property itself.
  EXPECT_EQ(s.find("ReportVariable")->properties.find("attributes")->items.front().ref,
            "#/components/schemas/VariableAttributeEntry");
}

}  // namespace
}  // namespace radu::http::openapi::document_cases
