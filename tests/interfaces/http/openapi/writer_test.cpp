// The document model and its writer: member order of each object kind, byte-ordered maps,
// absent and empty members left out, integer bounds.

#include <gtest/gtest.h>

#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/model.hpp"
#include "interfaces/http/openapi/writer.hpp"

namespace radu::http::openapi::writer_cases {
namespace {

// Keys go in unsorted and are read back by iterating, so the expected order can only come from the
// map's own comparison. "ConfigValue" precedes "ConfigurationResponse" because they first differ
// at "V" (0x56) against "u" (0x75); a case-blind sort would swap them.
TEST(OpenApiByteMap, KeysInByteOrderAndLastValueWins) {
  ByteMap<int> m;
  for (const char* k : {"ConfigurationResponse", "ConfigValue", "a_b", "a", "A", "_", "ab", "aB"})
    m.insert_or_assign(k, 1);
  // This key is already present, so the call replaces its value: find gives 2 afterwards, and the
  // size stays at the eight distinct keys.
  m.insert_or_assign("ConfigValue", 2);
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  // Upper case before "_", "_" before lower case, a prefix before its extensions.
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "ConfigValue", "ConfigurationResponse", "_", "a", "aB", "a_b", "ab"}));
  EXPECT_EQ(*m.find("ConfigValue"), 2);
  EXPECT_EQ(m.size(), 8u);
  // Bytes compare unsigned: a UTF-8 lead byte sorts after every ASCII byte.
  ByteMap<int> u;
  // As a signed char, 0xC3 would be negative and sort before "z" (0x7A). Compared unsigned it is
  // 195 against 122, so "z" comes first.
  u.insert_or_assign("\xc3\xa9", 1);
  u.insert_or_assign("z", 1);
  EXPECT_EQ(u.begin()->first, "z");
}

TEST(OpenApiWriter, SchemaMembersInFixedOrderEmptyOnesLeftOut) {
  Schema s = of_type(Type::Object);
  s.description = "d";
  s.example = json::Value(json::Object{{"name", "x"}});
  // This list keeps the order it is given, "zeta" before "alpha", while the properties of the same
  // names below come out sorted.
  s.required = {"zeta", "alpha"};
  Schema count = of_type(Type::Integer, "int32");
  // A minimum of zero must still be written: being set is what counts, not the value. It is set
  // before the description here but written after it.
  count.minimum = json::Number(0);
  count.description = "n";
  s.properties.insert_or_assign("zeta", count);
  Schema nullable_text;
  // Two types are written as a JSON array, whereas a single type, as in the other schemas, is
  // written as a plain string.
  nullable_text.types = {Type::String, Type::Null};
  s.properties.insert_or_assign("alpha", nullable_text);
  Schema list = array_of(ref("Item"));
  list.description = "items";
  s.properties.insert_or_assign("_list", list);
  // An empty schema under a property name is kept as "free":{}. Leaving out empty members applies
  // to a schema's own fields, not to entries of the map.
  s.properties.insert_or_assign("free", Schema{});
  EXPECT_EQ(write_part(s),
            R"({"type":"object","description":"d","required":["zeta","alpha"],"properties":{)"
            R"("_list":{"type":"array","items":{"$ref":"#/components/schemas/Item"},"description":"items"},)"
            R"("alpha":{"type":["string","null"]},"free":{},)"
            R"("zeta":{"type":"integer","format":"int32","description":"n","minimum":0}},"example":{"name":"x"}})");
  // Nothing set: an empty object; a reference writes its description and summary only when set.
  EXPECT_EQ(write_part(Schema{}), "{}");
  Schema r = ref("A");
  EXPECT_EQ(write_part(r), R"({"$ref":"#/components/schemas/A"})");
  r.ref_description = "about";
  r.ref_summary = "s";
  // For a reference, only ref_description and ref_summary reach the output; this ordinary
  // description must not appear next to "$ref".
  r.description = "ignored for a reference";
  EXPECT_EQ(write_part(r), R"({"$ref":"#/components/schemas/A","description":"about","summary":"s"})");
  // Texts keep their bytes; a line feed and a quote are escaped.
  Schema t = of_type(Type::String);
  t.description = "a \"b\"\nc \xe2\x86\x92";
  EXPECT_EQ(write_part(t), "{\"type\":\"string\",\"description\":\"a \\\"b\\\"\\nc \xe2\x86\x92\"}");
}

TEST(OpenApiWriter, OperationAndPathItemOrder) {
  Operation op = operation("get_thing");
  op.summary = "S";
  op.description = "D";
  // 404 is added before 200 but written after it, since responses are ordered by their key and not
  // by the order of the calls.
  add_response(op, "404", "Not found");
  // The extra argument names a component schema, which turns into an application/json content
  // entry with a "$ref". The 404 response above has none and is written with its description
  // alone.
  add_response(op, "200", "Thing", "ApiResponse_Thing");
  add_path_param(op, "id", "Thing id");
  // The empty description is left out, yet "required":false is still written. Parameters keep the
  // order of the calls, so "id" stays ahead of "page".
  add_query_param(op, "page", "", of_type(Type::Integer, "int32"));
  set_json_body(op, "ThingRequest");
  // The expected security array holds two separate objects, which in OpenAPI means that either
  // scheme is enough; one object with both names would demand both.
  require_bearer_or_api_key(op);
  op.tags = std::vector<std::string>{"Things"};
  EXPECT_EQ(
      write_part(op),
      R"({"tags":["Things"],"summary":"S","description":"D","operationId":"get_thing",)"
      R"("parameters":[{"name":"id","in":"path","description":"Thing id","required":true,"schema":{"type":"string"}},)"
      R"({"name":"page","in":"query","required":false,"schema":{"type":"integer","format":"int32"}}],)"
      R"("requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/ThingRequest"}}},"required":true},)"
      R"("responses":{"200":{"description":"Thing","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ApiResponse_Thing"}}}},)"
      R"("404":{"description":"Not found"}},"security":[{"bearer_auth":[]},{"api_key":[]}]})");
  // No tag list: no "tags"; an empty one is written.
  Operation bare = operation("x");
  EXPECT_EQ(write_part(bare), R"({"operationId":"x","responses":{}})");
  // This makes the list present but empty, which is different from no list at all and has to
  // produce "tags":[].
  bare.tags.emplace();
  EXPECT_EQ(write_part(bare), R"({"tags":[],"operationId":"x","responses":{}})");

  // The slots are filled as delete, post, get, put and written as get, put, post, delete. That is
  // a fixed method order, not the sorted one, which would start with delete.
  PathItem item;
  item.slot(HttpMethod::Delete) = operation("d");
  item.slot(HttpMethod::Post) = operation("p");
  item.slot(HttpMethod::Get) = operation("g");
  item.slot(HttpMethod::Put) = operation("u");
  EXPECT_EQ(write_part(item),
            R"({"get":{"operationId":"g","responses":{}},"put":{"operationId":"u","responses":{}},)"
            R"("post":{"operationId":"p","responses":{}},"delete":{"operationId":"d","responses":{}}})");
}

TEST(OpenApiWriter, DocumentTopLevelInfoTagsSchemes) {
  Document doc;
  doc.info.title = "T";
  doc.info.version = "1";
  doc.info.description = "D";
  doc.info.contact = Contact{"N", "", "e@x"};
  // Without components and tags: neither member; "paths" is always there.
  EXPECT_EQ(
      write(doc),
      R"({"openapi":"3.1.0","info":{"title":"T","description":"D","contact":{"name":"N","email":"e@x"},"version":"1"},"paths":{}})");
  // The components must be created before the arrow access below can add a scheme to them.
  doc.components.emplace();
  SecurityScheme key;
  key.kind = SecuritySchemeKind::ApiKey;
  key.name = "X-API-Key";
  doc.components->security_schemes.insert_or_assign("api_key", key);
  // Tags keep the order in which they were pushed, so "Z" stays before "A"; the schemes, in
  // contrast, are held under keys.
  doc.tags.push_back(Tag{"Z", "last"});
  doc.tags.push_back(Tag{"A", ""});
  // Only the tail from "components" onward is compared, as the head was checked above. If that
  // member were missing, find would return npos and substr would throw, failing the test.
  EXPECT_EQ(write(doc).substr(write(doc).find("\"components\"")),
            R"("components":{"securitySchemes":{"api_key":{"type":"apiKey","in":"header","name":"X-API-Key"}}},)"
            R"("tags":[{"name":"Z","description":"last"},{"name":"A"}]})");
}

}  // namespace
}  // namespace radu::http::openapi::writer_cases
