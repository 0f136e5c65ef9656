// The API document's entries of ID tags, charge points, connectors and charge point
// passwords: each component and each operation as written (key order included), the
// list query's parameters, the path items, the collectors' pairs and the quoted texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/charge_points/openapi.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/modules/id_tags/openapi.hpp"
#include "interfaces/http/openapi/document.hpp"
#include "own_answers.hpp"
#include "interfaces/http/openapi/records.hpp"
#include "interfaces/http/openapi/writer.hpp"
#include "shared/json/write.hpp"

namespace radu::http::openapi::resources_cases {
namespace {

// Compares the finished API document with handwritten JSON for the components and operations of
// tags, charge points, connectors and passwords. The document is built once, on first use, and the
// tests share it read-only; component looks up a schema in it by name. Component goldens are
// literal texts, while operation goldens are put together from small text helpers whose pieces
// must be joined in the order in which the writer emits the keys. The remaining tests tie the
// parts to each other: envelopes to payloads, path items to methods, collectors to registered
// schemas, and list parameters to the query record.
const Document& doc() {
  static const Document d = ApiDoc::openapi();
  return d;
}

// An unknown name records a failure and yields an empty schema, so a comparison that follows fails
// with readable output where a null pointer would end the whole run.
const Schema& component(std::string_view name) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const Schema none;
  const Schema* s = doc().components->schemas.find(name);
  EXPECT_NE(s, nullptr) << name;
  return s ? *s : none;
}

// Characters (code points) of a UTF-8 text.
std::size_t chars(std::string_view text) {
  std::size_t n = 0;
  // In UTF-8 a continuation byte has the form 10xxxxxx, so masking with 0xC0 leaves 0x80, and such
  // bytes are not counted. The two bytes 0xC3 0xA9 mask to 0xC0 and 0x80 and count as one
  // character.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// One registered component and the exact text the writer must give for it, so a change in key
// order or spacing counts as a difference.
struct ComponentCase {
  const char* name;
  const char* json;
};

// The raw strings use the delimiter j because descriptions such as "... = 1.50 UZS)" contain a
// parenthesis followed by a quote, which would end a plain raw string. Backslashes are therefore
// literal: \n and \" stand here as the JSON escapes that the writer produces. In each entry
// required follows the member table, while properties are sorted by name. UpdateIdTagRequest has
// no required key at all, because an empty list is not written.
const ComponentCase kComponents[] = {
    {"IdTagDto",
     R"j({"type":"object","required":["id_tag","status","is_active","created_at","updated_at"],)j"
     R"j("properties":{"created_at":{"type":"string"},"expiry_date":{"type":["string","null"]},)j"
     R"j("id_tag":{"type":"string"},"is_active":{"type":"boolean"},"last_used_at":{"type":["string","null"]},)j"
     R"j("max_active_transactions":{"type":["integer","null"],"format":"int32"},"name":{"type":["string","null"]},)j"
     R"j("parent_id_tag":{"type":["string","null"]},"status":{"type":"string"},"updated_at":{"type":"string"},)j"
     R"j("user_id":{"type":["string","null"]}}})j"},
    {"CreateIdTagRequest",
     R"j({"type":"object","required":["id_tag"],"properties":{"expiry_date":{"type":["string","null"]},)j"
     R"j("id_tag":{"type":"string"},"max_active_transactions":{"type":["integer","null"],"format":"int32"},)j"
     R"j("name":{"type":["string","null"]},"parent_id_tag":{"type":["string","null"]},"status":{"type":"string"},)j"
     R"j("user_id":{"type":["string","null"]}}})j"},
    {"UpdateIdTagRequest",
     R"j({"type":"object","properties":{"expiry_date":{"type":["string","null"]},"is_active":{"type":["boolean","null"]},)j"
     R"j("max_active_transactions":{"type":["integer","null"],"format":"int32"},"name":{"type":["string","null"]},)j"
     R"j("parent_id_tag":{"type":["string","null"]},"status":{"type":["string","null"]},)j"
     R"j("user_id":{"type":["string","null"]}}})j"},
    {"ConnectorDto",
     R"j({"type":"object","description":"Connector (plug) DTO","required":["id","connector_id","status",)j"
     R"j("price_per_kwh","currency","price_per_minute","session_fee","total_energy_wh","total_amount",)j"
     R"j("total_transaction_count","shift_energy_wh","shift_amount","shift_transaction_count"],)j"
     R"j("properties":{"connector_id":{"type":"integer","format":"int32",)j"
     R"j("description":"Alias for id (for backward compatibility)","minimum":0},"currency":{"type":"string"},)j"
     R"j("error_code":{"type":["string","null"]},"error_info":{"type":["string","null"]},"id":{"type":"integer",)j"
     R"j("format":"int32","minimum":0},"last_shift_reset":{"type":["string","null"],"format":"date-time"},)j"
     R"j("price_per_kwh":{"type":"integer","format":"int64",)j"
     R"j("description":"Price per kWh in minor units (e.g. 150 = 1.50 UZS)"},"price_per_minute":{"type":"integer",)j"
     R"j("format":"int64","description":"Price per started minute of a session in minor units"},)j"
     R"j("session_fee":{"type":"integer","format":"int64","description":"Fee once per session in minor units"},)j"
     R"j("shift_amount":{"type":"integer","format":"int64"},"shift_energy_wh":{"type":"integer","format":"int64"},)j"
     R"j("shift_transaction_count":{"type":"integer","format":"int32"},"status":{"type":"string"},)j"
     R"j("total_amount":{"type":"integer","format":"int64"},"total_energy_wh":{"type":"integer","format":"int64"},)j"
     R"j("total_transaction_count":{"type":"integer","format":"int32"}}})j"},
    {"ChargePointDto",
     R"j({"type":"object","description":"Charge Point API representation",)j"
     R"j("required":["id","identity","status","is_online","connectors","registered_at"],"properties":{)j"
     R"j("connectors":{"type":"array","items":{"$ref":"#/components/schemas/ConnectorDto"}},)j"
     R"j("firmware_version":{"type":["string","null"]},"iccid":{"type":["string","null"]},"id":{"type":"string"},)j"
     R"j("identity":{"type":"string","description":"Identity (same as id, for backward compatibility)"},)j"
     R"j("imsi":{"type":["string","null"]},"is_online":{"type":"boolean"},)j"
     R"j("last_heartbeat":{"type":["string","null"],"format":"date-time"},)j"
     R"j("meter_serial_number":{"type":["string","null"]},"meter_type":{"type":["string","null"]},)j"
     R"j("model":{"type":["string","null"]},)j"
     R"j("ocpp_version":{"type":["string","null"],"description":"OCPP protocol version: \"1.6\", \"2.0.1\", \"2.1\""},)j"
     R"j("registered_at":{"type":"string","format":"date-time"},"serial_number":{"type":["string","null"]},)j"
     R"j("status":{"type":"string"},"vendor":{"type":["string","null"]}}})j"},
    {"ChargePointStats",
     R"j({"type":"object","description":"Charge point statistics","required":["total","online","offline","charging"],)j"
     R"j("properties":{"charging":{"type":"integer","format":"int32","minimum":0},)j"
     R"j("offline":{"type":"integer","format":"int32","minimum":0},"online":{"type":"integer","format":"int32","minimum":0},)j"
     R"j("total":{"type":"integer","format":"int32","minimum":0}}})j"},
    {"CreateChargePointRequest",
     R"j({"type":"object","description":"Request body for creating a charge point via REST API","required":["id"],)j"
     R"j("properties":{"id":{"type":"string","description":"Unique charge point identity (e.g. \"CP001\")"},)j"
     R"j("model":{"type":["string","null"],"description":"Model name"},)j"
     R"j("num_connectors":{"type":"integer","format":"int32","description":"Number of connectors to auto-create (1-based)","minimum":0},)j"
     R"j("serial_number":{"type":["string","null"],"description":"Serial number"},)j"
     R"j("vendor":{"type":["string","null"],"description":"Vendor name"}}})j"},
    {"CreateConnectorRequest",
     R"j({"type":"object","description":"Request to create a new connector","required":["connector_id"],)j"
     R"j("properties":{"connector_id":{"type":"integer","format":"int32","minimum":0}}})j"},
    {"UpdateConnectorPricingRequest",
     R"j({"type":"object","description":"Request to update connector pricing","required":["price_per_kwh",)j"
     R"j("currency"],"properties":{"currency":{"type":"string","description":"Currency code (e.g. \"UZS\")"},)j"
     R"j("price_per_kwh":{"type":"integer","format":"int64",)j"
     R"j("description":"Price per kWh in minor units (e.g. 150 = 1.50 UZS)"},)j"
     R"j("price_per_minute":{"type":["integer","null"],"format":"int64",)j"
     R"j("description":"Price per started minute of a session in minor units,)j"
     R"j( not negative; absent keeps the stored price"},"session_fee":{"type":["integer","null"],"format":"int64",)j"
     R"j("description":"Fee once per session in minor units, not negative; absent keeps the stored fee"}}})j"},
    {"ConnectorTotalsResponse",
     R"j({"type":"object","description":"Connector totalizer/counter response","required":["connector_id",)j"
     R"j("price_per_kwh","currency","price_per_minute","session_fee","total_energy_wh","total_amount",)j"
     R"j("total_transaction_count","shift_energy_wh","shift_amount","shift_transaction_count"],)j"
     R"j("properties":{"connector_id":{"type":"integer","format":"int32","minimum":0},)j"
     R"j("currency":{"type":"string"},"last_shift_reset":{"type":["string","null"],"format":"date-time"},)j"
     R"j("price_per_kwh":{"type":"integer","format":"int64"},"price_per_minute":{"type":"integer",)j"
     R"j("format":"int64"},"session_fee":{"type":"integer","format":"int64"},"shift_amount":{"type":"integer",)j"
     R"j("format":"int64"},"shift_energy_wh":{"type":"integer","format":"int64"},)j"
     R"j("shift_transaction_count":{"type":"integer","format":"int32"},"total_amount":{"type":"integer",)j"
     R"j("format":"int64"},"total_energy_wh":{"type":"integer","format":"int64"},)j"
     R"j("total_transaction_count":{"type":"integer","format":"int32"}}})j"},
    {"SetPasswordRequest",
     R"j({"type":"object","description":"Request to set or update a charge point's WebSocket authentication password.)j"
     R"j(\n\nUsed for OCPP Security Profile 1 (Basic Auth).\nThe charge point will authenticate with )j"
     R"j(`Authorization: Basic base64(id:password)`.","required":["password"],"properties":{"password":{"type":"string",)j"
     R"j("description":"The new password for the charge point (min 8 characters).\nSet to `null` or omit to remove the )j"
     R"j(password (disable Basic Auth for this CP)."}}})j"},
    {"SetPasswordResponse",
     R"j({"type":"object","description":"Response after setting a charge point password.",)j"
     R"j("required":["message","has_password"],"properties":{"has_password":{"type":"boolean",)j"
     R"j("description":"Whether the charge point now has a password configured."},"message":{"type":"string"}}})j"},
};

TEST(OpenApiResources, ComponentsGolden) {
  // Looks up each name in the complete document, so the test covers the registration of the
  // component as well as its schema.
  for (const auto& c : kComponents) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_part(component(c.name)), c.json);
  }
  // The goldens show the resulting text; these lines check the facts themselves, so that an entry
  // naming a member the record does not have is caught directly.
  EXPECT_TRUE(facts_fit<modules::charge_points::CreateChargePointRequest>());
  EXPECT_TRUE(facts_fit<modules::charge_points::SetPasswordRequest>());
  EXPECT_TRUE(facts_fit<modules::charge_points::SetPasswordResponse>());
  EXPECT_TRUE(facts_fit<modules::charge_points::UpdateConnectorPricingRequest>());
  EXPECT_TRUE(facts_fit<modules::charge_points::ConnectorDto>());
  EXPECT_TRUE(facts_fit<modules::charge_points::ChargePointDto>());
  EXPECT_TRUE(facts_fit<modules::id_tags::CreateIdTagRequest>());
}

// The texts whose lengths the tables state, and their line feeds.
TEST(OpenApiResources, QuotedTextsKeepTheirCharacters) {
  // Works on the schema's strings before they are written, where a line feed is one character and
  // not the two characters of its JSON escape.
  const Schema& request = component("SetPasswordRequest");
  EXPECT_EQ(chars(request.description), 208u);
  // The text before "password." is 67 characters long. The nine characters of that word and its
  // full stop put the two line feeds at offsets 76 and 77, which fixes the blank line between the
  // paragraphs.
  EXPECT_EQ(request.description.find("password.\n\nUsed"), 67u);
  EXPECT_NE(request.description.find("(Basic Auth).\nThe"), std::string::npos);
  const std::string& password = request.properties.find("password")->description;
  // The first line has 57 characters and the second 78; with the line feed between them that makes
  // 136.
  EXPECT_EQ(chars(password), 136u);
  EXPECT_EQ(std::count(password.begin(), password.end(), '\n'), 1);
  // The quotes around the three versions count as one character each. In the written JSON each of
  // the six has a backslash in front, so a count taken there would give 50.
  EXPECT_EQ(chars(component("ChargePointDto").properties.find("ocpp_version")->description), 44u);
  EXPECT_EQ(chars(component("CreateChargePointRequest").properties.find("id")->description), 43u);
}

// Each registered envelope carries its payload's registered component (or the array of
// it) whole, not a reference.
TEST(OpenApiResources, EnvelopesCarryTheirPayloads) {
  // The list flag tells whether the payload's component stands under data directly or as the
  // element of an array.
  const struct {
    const char* envelope;
    const char* payload;
    bool list;
  } cases[] = {
      {"ApiResponse_IdTagDto", "IdTagDto", false},
      {"ApiResponse_ChargePointDto", "ChargePointDto", false},
      {"ApiResponse_Vec_ChargePointDto", "ChargePointDto", true},
      {"ApiResponse_ChargePointStats", "ChargePointStats", false},
      {"ApiResponse_ConnectorDto", "ConnectorDto", false},
      {"ApiResponse_Vec_ConnectorDto", "ConnectorDto", true},
      {"ApiResponse_SetPasswordResponse", "SetPasswordResponse", false},
      {"ApiResponse_ConnectorTotalsResponse", "ConnectorTotalsResponse", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.envelope);
    const Schema& env = component(c.envelope);
    EXPECT_EQ(env.description, "Standard API response wrapper");
    // Stops the test when data is missing, because the comparison below dereferences the result of
    // the same lookup.
    ASSERT_NE(env.properties.find("data"), nullptr);
    // The expected value comes from the document's own component, so this test needs no change
    // when a DTO gains a member: it demands that both copies agree.
    const Schema expected = c.list ? array_of(component(c.payload)) : component(c.payload);
    EXPECT_EQ(*env.properties.find("data"), expected);
  }
  const Schema& page = component("PaginatedResponse_IdTagDto");
  // In a page the element sits two levels down, as the items of the items property.
  EXPECT_EQ(page.properties.find("items")->items.front(), component("IdTagDto"));
}

// The fragments the operation goldens share.
constexpr std::string_view kSecurity = R"j("security":[{"bearer_auth":[]},{"api_key":[]}])j";
// Path parameters shared by many operations. They have no trailing comma, since params places the
// commas between entries.
constexpr std::string_view kCpParam =
    R"j({"name":"charge_point_id","in":"path","description":"Charge point ID","required":true,"schema":{"type":"string"}})j";
constexpr std::string_view kIdTagParam =
    R"j({"name":"id_tag","in":"path","description":"IdTag value","required":true,"schema":{"type":"string"}})j";
// The description is an argument because the operations differ in it: some say "Connector number"
// and others "Connector ID". The type is the same for all, an int32 with a minimum of 0.
std::string connector_param(std::string_view description) {
  return R"j({"name":"connector_id","in":"path","description":")j" + std::string(description) +
         R"j(","required":true,"schema":{"type":"integer","format":"int32","minimum":0}})j";
}
// Ends with a comma, so another key has to follow it. In the goldens that is always the responses
// object.
std::string body(std::string_view component) {
  return R"j("requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/)j" +
         std::string(component) + R"j("}}},"required":true},)j";
}
// Gives one entry of the responses object. Without a component the content key is left out
// entirely: answer("404", "Not found") yields "404":{"description":"Not found"}.
std::string answer(std::string_view status, std::string_view description, std::string_view component = {}) {
  std::string out = "\"" + std::string(status) + R"j(":{"description":")j" + std::string(description) + "\"";
  if (!component.empty()) {
    out += R"j(,"content":{"application/json":{"schema":{"$ref":"#/components/schemas/)j" + std::string(component) +
           R"j("}}})j";
  }
  return out + "}";
}
// Joins the entries in the order given and does not sort them, so callers must list the status
// codes in the order the writer uses, which is ascending in the goldens here. The trailing comma
// expects the security key next.
std::string responses(std::initializer_list<std::string> list) {
  std::string out = R"j("responses":{)j";
  // Marks the first entry so that commas land between entries and not in front of them.
  bool first = true;
  for (const auto& r : list) {
    if (!first) out += ",";
    out += r;
    first = false;
  }
  return out + "},";
}
// Same joining as in responses, but as a JSON array, where the order of the parameters is part of
// the document. Operations without parameters skip the call, because the goldens hold no empty
// array.
std::string params(std::initializer_list<std::string> list) {
  std::string out = R"j("parameters":[)j";
  bool first = true;
  for (const auto& p : list) {
    if (!first) out += ",";
    out += p;
    first = false;
  }
  return out + "],";
}
// Opens the operation's object and leaves it open; op_json adds the closing brace. The summary
// comes between the tags and the operation id, and its key disappears when there is no summary.
std::string head(std::string_view tag, std::string_view id, std::string_view summary = {}) {
  std::string out = R"j({"tags":[")j" + std::string(tag) + "\"]";
  if (!summary.empty()) out += R"j(,"summary":")j" + std::string(summary) + "\"";
  return out + R"j(,"operationId":")j" + std::string(id) + "\",";
}
// Completes an operation: the pieces before it end with a comma, so the security fragment can
// follow directly. The full order is head, params, body, responses and then this, with params and
// body left out where they do not apply.
std::string op_json(std::string middle) { return std::move(middle) + std::string(kSecurity) + "}"; }

// Path and method together identify an operation, since one path can serve several methods. The
// JSON is an owning string because it is assembled at run time, unlike the literals of the
// component cases.
struct OperationCase {
  const char* path;
  HttpMethod method;
  std::string json;
};

// Builds the table anew on each call. A new route needs a row here and also an entry in the path
// item test below, which lists the methods separately.
std::vector<OperationCase> operation_cases() {
  // Both describe the same path parameter. The plain connector routes use the first text; pricing,
  // totals and shift reset use the second, and the goldens keep that difference.
  const std::string number = connector_param("Connector number");
  const std::string cid = connector_param("Connector ID");
  const std::string cp(kCpParam);
  const std::string tag(kIdTagParam);
  // The common text for a missing resource. The password and pricing operations word their 404
  // differently and so spell it out.
  const std::string nf = answer("404", "Not found");
  // The three filters are nullable, while page and page_size are plain integers with a minimum of
  // 0. None is required, and no description key is written for them.
  const std::string list_params = params(
      {R"j({"name":"status","in":"query","required":false,"schema":{"type":["string","null"]}})j",
       R"j({"name":"is_active","in":"query","required":false,"schema":{"type":["boolean","null"]}})j",
       R"j({"name":"user_id","in":"query","required":false,"schema":{"type":["string","null"]}})j",
       R"j({"name":"page","in":"query","required":false,"schema":{"type":"integer","format":"int64","minimum":0}})j",
       R"j({"name":"page_size","in":"query","required":false,"schema":{"type":"integer","format":"int64","minimum":0}})j"});
  using M = HttpMethod;
  // The answers listed are the ones an operation declares itself; the shared ones, such as the
  // unauthorized answer, are removed before the comparison and must not be added here. Validation
  // errors differ by resource: creating a tag declares 400, while creating a charge point declares
  // 422.
  return {
      {"/api/v1/id-tags", M::Get,
       op_json(
           head("IdTags", "list_id_tags") + list_params +
           responses({answer("200", "IdTag list", "PaginatedResponse_IdTagDto"), answer("400", "Validation error")}))},
      {"/api/v1/id-tags/{id_tag}", M::Get,
       op_json(head("IdTags", "get_id_tag") + params({tag}) +
               responses({answer("200", "IdTag details", "ApiResponse_IdTagDto"), nf}))},
      {"/api/v1/id-tags", M::Post,
       op_json(head("IdTags", "create_id_tag") + body("CreateIdTagRequest") +
               responses({answer("201", "Created", "ApiResponse_IdTagDto"), answer("400", "Validation error"),
                          answer("409", "Already exists")}))},
      {"/api/v1/id-tags/{id_tag}", M::Put,
       op_json(head("IdTags", "update_id_tag") + params({tag}) + body("UpdateIdTagRequest") +
               responses({answer("200", "Updated", "ApiResponse_IdTagDto"), answer("400", "Validation error"), nf}))},
      {"/api/v1/id-tags/{id_tag}", M::Delete,
       op_json(head("IdTags", "delete_id_tag") + params({tag}) + responses({answer("200", "Deleted"), nf}))},
      {"/api/v1/id-tags/{id_tag}/block", M::Post,
       op_json(head("IdTags", "block_id_tag") + params({tag}) +
               responses({answer("200", "Blocked", "ApiResponse_IdTagDto"), nf}))},
      {"/api/v1/id-tags/{id_tag}/unblock", M::Post,
       op_json(head("IdTags", "unblock_id_tag") + params({tag}) +
               responses({answer("200", "Unblocked", "ApiResponse_IdTagDto"), nf}))},
      {"/api/v1/charge-points", M::Get,
       op_json(head("Charge Points", "list_charge_points") +
               responses({answer("200", "List of charge points", "ApiResponse_Vec_ChargePointDto")}))},
      {"/api/v1/charge-points", M::Post,
       op_json(head("Charge Points", "create_charge_point") + body("CreateChargePointRequest") +
               responses({answer("201", "Charge point created", "ApiResponse_ChargePointDto"),
                          answer("409", "Already exists"), answer("422", "Validation error")}))},
      {"/api/v1/charge-points/{charge_point_id}", M::Get,
       op_json(head("Charge Points", "get_charge_point") + params({cp}) +
               responses({answer("200", "Charge point details", "ApiResponse_ChargePointDto"), nf}))},
      {"/api/v1/charge-points/{charge_point_id}", M::Delete,
       op_json(head("Charge Points", "delete_charge_point") + params({cp}) +
               responses({answer("200", "Deleted"), nf,
                          answer("409", "Charge point is connected or has an active transaction")}))},
      {"/api/v1/charge-points/stats", M::Get,
       op_json(head("Charge Points", "get_charge_point_stats") +
               responses({answer("200", "Stats", "ApiResponse_ChargePointStats")}))},
      {"/api/v1/charge-points/online", M::Get,
       op_json(head("Charge Points", "get_online_charge_points") +
               responses({answer("200", "Online IDs", "ApiResponse_Vec_String")}))},
      {"/api/v1/charge-points/{charge_point_id}/connectors", M::Get,
       op_json(head("Connectors", "list_connectors") + params({cp}) +
               responses({answer("200", "List of connectors", "ApiResponse_Vec_ConnectorDto"), nf}))},
      {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}", M::Get,
       op_json(head("Connectors", "get_connector") + params({cp, number}) +
               responses({answer("200", "Connector details", "ApiResponse_ConnectorDto"), nf}))},
      {"/api/v1/charge-points/{charge_point_id}/connectors", M::Post,
       op_json(head("Connectors", "create_connector") + params({cp}) + body("CreateConnectorRequest") +
               responses({answer("201", "Connector created", "ApiResponse_ConnectorDto"),
                          answer("400", "Invalid connector number"), nf, answer("409", "Already exists")}))},
      {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}", M::Delete,
       op_json(head("Connectors", "delete_connector") + params({cp, number}) +
               responses({answer("200", "Deleted"), nf, answer("409", "Connector in use")}))},
      {"/api/v1/charge-points/{charge_point_id}/password", M::Put,
       op_json(head("Charge Points", "set_password") + params({cp}) + body("SetPasswordRequest") +
               responses({answer("200", "Password set successfully", "ApiResponse_SetPasswordResponse"),
                          answer("404", "Charge point not found"), answer("422", "Validation error")}))},
      {"/api/v1/charge-points/{charge_point_id}/password", M::Delete,
       op_json(head("Charge Points", "remove_password") + params({cp}) +
               responses({answer("200", "Password removed", "ApiResponse_SetPasswordResponse"),
                          answer("404", "Charge point not found")}))},
      {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/pricing", M::Put,
       op_json(head("Connectors", "update_connector_pricing", "Update connector pricing (price per kWh + currency)") +
               params({cp, cid}) + body("UpdateConnectorPricingRequest") +
               responses({answer("200", "Pricing updated", "ApiResponse_String"),
                          answer("404", "Charge point or connector not found")}))},
      {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/totals", M::Get,
       op_json(head("Connectors", "get_connector_totals", "Get connector totalizers (lifetime + shift counters)") +
               params({cp, cid}) +
               responses({answer("200", "Connector totals", "ApiResponse_ConnectorTotalsResponse"), nf}))},
      {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/reset-shift", M::Post,
       op_json(head("Connectors", "reset_connector_shift", "Reset a single connector's shift counters") +
               params({cp, cid}) + responses({answer("200", "Shift counters reset", "ApiResponse_String"), nf}))},
      {"/api/v1/charge-points/reset-all-shifts", M::Post,
       op_json(head("Connectors", "reset_all_shifts", "Reset ALL connectors' shift counters across all charge points") +
               responses({answer("200", "All shift counters reset", "ApiResponse_String")}))},
  };
}

TEST(OpenApiResources, OperationsGolden) {
  // The temporary vector lives until the loop ends, because a range-based for keeps the object it
  // iterates over alive.
  for (const auto& c : operation_cases()) {
    SCOPED_TRACE(c.path);
    const PathItem* item = doc().paths.find(c.path);
    // Ends the test at the first missing path, so the rows after it are not compared in that run.
    ASSERT_NE(item, nullptr);
    // The slot is an optional that is empty when the path does not serve the method, so it has to
    // be checked before it is dereferenced below.
    ASSERT_TRUE(item->slot(c.method).has_value());
    // own_answers takes its operation by value and moves answers out of that copy, so the shared
    // document stays complete for the other tests.
    EXPECT_EQ(write_part(testing::own_answers(*item->slot(c.method))), c.json);
  }
}

// The path items hold exactly these methods, in the writer's order, and nothing of their own.
TEST(OpenApiResources, PathItemsShareTheirOperations) {
  // Each row gives the complete set of methods of a path. An operation that is added to a path
  // without being listed makes its row fail, which the operation goldens alone would not notice.
  const struct {
    const char* path;
    std::vector<std::string> methods;
  } cases[] = {
      {"/api/v1/id-tags", {"get", "post"}},
      {"/api/v1/id-tags/{id_tag}", {"get", "put", "delete"}},
      {"/api/v1/id-tags/{id_tag}/block", {"post"}},
      {"/api/v1/id-tags/{id_tag}/unblock", {"post"}},
      {"/api/v1/charge-points", {"get", "post"}},
      {"/api/v1/charge-points/{charge_point_id}", {"get", "delete"}},
      {"/api/v1/charge-points/stats", {"get"}},
      {"/api/v1/charge-points/online", {"get"}},
      {"/api/v1/charge-points/reset-all-shifts", {"post"}},
      {"/api/v1/charge-points/{charge_point_id}/connectors", {"get", "post"}},
      {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}", {"get", "delete"}},
      {"/api/v1/charge-points/{charge_point_id}/password", {"put", "delete"}},
      {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/pricing", {"put"}},
      {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/totals", {"get"}},
      {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/reset-shift", {"post"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const PathItem* item = doc().paths.find(c.path);
    ASSERT_NE(item, nullptr);
    // Works on the JSON form, where methods without an operation leave no key, so the member names
    // can be compared as they stand.
    const json::Value written = to_json(*item);
    std::vector<std::string> keys;
    for (const auto& m : written.as_object()) keys.push_back(m.key);
    // Comparing the whole list at once checks order and completeness together. A key other than a
    // method, such as a summary on the path item, would appear as an extra element.
    EXPECT_EQ(keys, c.methods);
  }
}

// Runs one collector on an empty list and returns the names in the order of appending, repeats
// included.
std::vector<std::string> pair_names(void (*collector)(SchemaPairs&)) {
  SchemaPairs pairs;
  collector(pairs);
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

// Each collector appends the pairs of its operation in order; the pairs' schemas are the
// registered ones.
TEST(OpenApiResources, CollectorsAppendTheirOperationsPairs) {
  using V = std::vector<std::string>;
  // The pairs for operations that answer with a single tag and take no body; four rows start or
  // end with this same sequence.
  const V one_tag{"IdTagDto", "ApiResponse_IdTagDto"};
  // Request component first, then the payload with the records it refers to, then the envelope.
  // ConnectorDto comes twice in the charge point rows: once for ChargePointDto itself and once for
  // the envelope, which holds a copy of it with the same reference. The operations delete_id_tag,
  // delete_charge_point and delete_connector name no component in their goldens and have no row
  // here.
  const struct {
    const char* operation;
    void (*collect)(SchemaPairs&);
    V names;
  } cases[] = {
      {"list_id_tags", &openapi_schemas_list_id_tags, {"IdTagDto", "PaginatedResponse_IdTagDto"}},
      {"get_id_tag", &openapi_schemas_get_id_tag, one_tag},
      {"create_id_tag", &openapi_schemas_create_id_tag, {"CreateIdTagRequest", "IdTagDto", "ApiResponse_IdTagDto"}},
      {"update_id_tag", &openapi_schemas_update_id_tag, {"UpdateIdTagRequest", "IdTagDto", "ApiResponse_IdTagDto"}},
      {"block_id_tag", &openapi_schemas_block_id_tag, one_tag},
      {"unblock_id_tag", &openapi_schemas_unblock_id_tag, one_tag},
      {"list_charge_points",
       &openapi_schemas_list_charge_points,
       {"ChargePointDto", "ConnectorDto", "ApiResponse_Vec_ChargePointDto", "ConnectorDto"}},
      {"create_charge_point",
       &openapi_schemas_create_charge_point,
       {"CreateChargePointRequest", "ChargePointDto", "ConnectorDto", "ApiResponse_ChargePointDto", "ConnectorDto"}},
      {"get_charge_point",
       &openapi_schemas_get_charge_point,
       {"ChargePointDto", "ConnectorDto", "ApiResponse_ChargePointDto", "ConnectorDto"}},
      {"get_charge_point_stats",
       &openapi_schemas_get_charge_point_stats,
       {"ChargePointStats", "ApiResponse_ChargePointStats"}},
      {"get_online_charge_points", &openapi_schemas_charge_points_get_online_charge_points, {"ApiResponse_Vec_String"}},
      {"list_connectors", &openapi_schemas_list_connectors, {"ConnectorDto", "ApiResponse_Vec_ConnectorDto"}},
      {"get_connector", &openapi_schemas_get_connector, {"ConnectorDto", "ApiResponse_ConnectorDto"}},
      {"create_connector",
       &openapi_schemas_create_connector,
       {"CreateConnectorRequest", "ConnectorDto", "ApiResponse_ConnectorDto"}},
      {"set_password",
       &openapi_schemas_set_password,
       {"SetPasswordRequest", "SetPasswordResponse", "ApiResponse_SetPasswordResponse"}},
      {"remove_password", &openapi_schemas_remove_password, {"SetPasswordResponse", "ApiResponse_SetPasswordResponse"}},
      {"update_connector_pricing",
       &openapi_schemas_update_connector_pricing,
       {"UpdateConnectorPricingRequest", "ApiResponse_String"}},
      {"get_connector_totals",
       &openapi_schemas_get_connector_totals,
       {"ConnectorTotalsResponse", "ApiResponse_ConnectorTotalsResponse"}},
      {"reset_connector_shift", &openapi_schemas_reset_connector_shift, {"ApiResponse_String"}},
      {"reset_all_shifts", &openapi_schemas_reset_all_shifts, {"ApiResponse_String"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // Compares the full sequence, so a missing pair, an extra one or a changed order fails.
    EXPECT_EQ(pair_names(c.collect), c.names);
    // Collected a second time because pair_names returns just the names, and the schemas are
    // needed for the next check.
    SchemaPairs pairs;
    c.collect(pairs);
    // A repeated name is compared at each occurrence, so two pairs with the same name cannot carry
    // different schemas. A name that is not registered fails inside component.
    for (const auto& [name, schema] : pairs) EXPECT_EQ(schema, component(name)) << name;
  }
}

// The list query's parameters follow its member table: a member added to the query shows
// up in the document.
TEST(OpenApiResources, ListParametersFollowTheQueryRecord) {
  // Calls the function that builds the parameters directly; how they look inside the written
  // operation is covered by the golden of list_id_tags.
  const std::vector<Parameter> params = id_tag_list_params();
  std::vector<std::string> names;
  for (const Parameter& p : params) {
    names.push_back(p.name);
    EXPECT_EQ(p.in, ParameterIn::Query);
    // Each filter and paging value can be left out of a request, whatever the type of its member.
    EXPECT_FALSE(p.required);
    EXPECT_TRUE(p.description.empty());
  }
  // The expected names are read from the query record itself, so the order must agree too: the
  // golden above shows status, is_active, user_id, page, page_size.
  EXPECT_EQ(names, member_names<modules::id_tags::IdTagListQuery>());
}

}  // namespace
}  // namespace radu::http::openapi::resources_cases
