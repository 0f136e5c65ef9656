/*
 * Turns the document model into JSON values from the top down, each to_json overload building an
 * object and calling the overloads of the parts it holds. Keys come out in the order in which they
 * are put, so the sequence of calls fixes the text. Absent optionals and most empty texts and
 * lists are left out, while a few keys are written regardless. The finished tree is serialised in
 * one go by write for a whole document, or by write_part for a single part. The schema
 * constructors and the method slots of a path item also live here.
 */
#include "interfaces/http/openapi/writer.hpp"

#include "shared/json/write.hpp"

namespace radu::http::openapi {

namespace {

using json::Array;
using json::Object;
using json::Value;

// Insertion order is what makes the order of the put calls visible in the output; moving a call
// moves the key.
Object obj() { return Object(Object::Order::Insertion); }

void put(Object& o, std::string_view key, Value v) { o.insert_or_assign(std::string(key), std::move(v)); }
// Empty text counts as absent, so "" never reaches the output this way. Keys that must appear even
// when empty, such as a response's description, go through put instead.
void put_text(Object& o, std::string_view key, const std::string& text) {
  if (!text.empty()) put(o, key, Value(text));
}

// Serves both parameters and API key schemes. The return after the switch is reached only by a
// value outside the enumerators.
std::string_view in_name(ParameterIn in) noexcept {
  switch (in) {
    case ParameterIn::Path: return "path";
    case ParameterIn::Query: return "query";
    case ParameterIn::Header: return "header";
    case ParameterIn::Cookie: return "cookie";
  }
  return "path";
}

// Recurses through to_json and ends at schemas without children. A reference is written as its
// string and not followed, so records that refer to each other cause no endless descent.
Value schema_list(const std::vector<Schema>& list) {
  Array a;
  a.reserve(list.size());
  for (const auto& s : list) a.push_back(to_json(s));
  return Value(std::move(a));
}

Value text_list(const std::vector<std::string>& list) {
  Array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(s);
  return Value(std::move(a));
}

// A media type with neither schema nor example still gets its entry, as an empty object.
Value media_map(const ByteMap<MediaType>& content) {
  Object o = obj();
  for (const auto& [type, media] : content) {
    Object m = obj();
    if (media.schema) put(m, "schema", to_json(*media.schema));
    if (media.example) put(m, "example", *media.example);
    put(o, type, Value(std::move(m)));
  }
  return Value(std::move(o));
}

Value response_json(const Response& r) {
  Object o = obj();
  put(o, "description", Value(r.description));
  if (!r.content.empty()) put(o, "content", media_map(r.content));
  return Value(std::move(o));
}

// The content key is written even for an empty map. The required key depends on whether a value is
// set, not on which, so an explicit false is written and an unset one is left out.
Value request_body_json(const RequestBody& b) {
  Object o = obj();
  put_text(o, "description", b.description);
  put(o, "content", media_map(b.content));
  if (b.required) put(o, "required", Value(*b.required));
  return Value(std::move(o));
}

Value parameters_json(const std::vector<Parameter>& list) {
  Array a;
  for (const auto& p : list) a.push_back(to_json(p));
  return Value(std::move(a));
}

}  // namespace

std::string_view type_name(Type t) noexcept {
  switch (t) {
    case Type::Object: return "object";
    case Type::Array: return "array";
    case Type::String: return "string";
    case Type::Integer: return "integer";
    case Type::Number: return "number";
    case Type::Boolean: return "boolean";
    case Type::Null: return "null";
  }
  return "null";
}

Schema ref(std::string_view component_name) {
  Schema s;
  s.ref = std::string(kSchemaRefPrefix);
  s.ref += component_name;
  return s;
}

Schema of_type(Type t, std::string_view format) {
  Schema s;
  s.types.push_back(t);
  s.format = std::string(format);
  return s;
}

// The element sits in a vector, of which to_json writes only the front.
Schema array_of(Schema element) {
  Schema s;
  s.types.push_back(Type::Array);
  s.items.push_back(std::move(element));
  return s;
}

// Returns the slot by reference, so a caller can both test and assign the operation for a method.
// A value outside the enumerators ends at the get slot.
std::optional<Operation>& PathItem::slot(HttpMethod m) noexcept {
  switch (m) {
    case HttpMethod::Get: return get;
    case HttpMethod::Post: return post;
    // Inside the class this name means the path item's member, which hides the put helper above.
    case HttpMethod::Put: return put;
    case HttpMethod::Delete: return del;
    case HttpMethod::Options: return options;
    case HttpMethod::Head: return head;
    case HttpMethod::Patch: return patch;
    case HttpMethod::Trace: return trace;
  }
  return get;
}
const std::optional<Operation>& PathItem::slot(HttpMethod m) const noexcept {
  // Keeps the switch in one place. Casting const away does no harm because the other overload only
  // selects a member, and the result is const again on return.
  return const_cast<PathItem&>(*this).slot(m);
}

Value to_json(const Schema& s) {
  Object o = obj();
  // A reference returns early with at most a description and a summary beside it. Anything else
  // set on such a schema, for example a minimum or an example, is not written.
  if (s.is_ref()) {
    put(o, "$ref", Value(s.ref));
    put_text(o, "description", s.ref_description);
    put_text(o, "summary", s.ref_summary);
    return Value(std::move(o));
  }
  if (!s.one_of.empty()) put(o, "oneOf", schema_list(s.one_of));
  if (!s.all_of.empty()) put(o, "allOf", schema_list(s.all_of));
  if (!s.any_of.empty()) put(o, "anyOf", schema_list(s.any_of));
  // One type is written as plain text and several as a list: {String} gives "string", {String,
  // Null} gives ["string","null"]. With no types the key is missing, so a default-constructed
  // schema places no limit on the type.
  if (s.types.size() == 1) {
    put(o, "type", Value(type_name(s.types.front())));
  } else if (s.types.size() > 1) {
    Array a;
    for (Type t : s.types) a.emplace_back(type_name(t));
    put(o, "type", Value(std::move(a)));
  }
  put_text(o, "title", s.title);
  put_text(o, "format", s.format);
  if (!s.items.empty()) put(o, "items", to_json(s.items.front()));
  put_text(o, "description", s.description);
  if (s.default_value) put(o, "default", *s.default_value);
  // Copied into a new array because the schema is const and must stay intact.
  if (!s.enum_values.empty()) put(o, "enum", Value(Array(s.enum_values)));
  if (!s.required.empty()) put(o, "required", text_list(s.required));
  if (!s.properties.empty()) {
    Object props = obj();
    for (const auto& [name, p] : s.properties) put(props, name, to_json(p));
    put(o, "properties", Value(std::move(props)));
  }
  if (s.additional_properties) put(o, "additionalProperties", Value(*s.additional_properties));
  if (s.deprecated) put(o, "deprecated", Value(true));
  if (s.example) put(o, "example", *s.example);
  if (!s.examples.empty()) put(o, "examples", Value(Array(s.examples)));
  if (s.minimum) put(o, "minimum", Value(*s.minimum));
  if (s.maximum) put(o, "maximum", Value(*s.maximum));
  return Value(std::move(o));
}

Value to_json(const Parameter& p) {
  Object o = obj();
  put(o, "name", Value(p.name));
  put(o, "in", Value(in_name(p.in)));
  put_text(o, "description", p.description);
  // Written even when false, unlike deprecated, which appears only when true.
  put(o, "required", Value(p.required));
  if (p.deprecated) put(o, "deprecated", Value(true));
  if (p.schema) put(o, "schema", to_json(*p.schema));
  return Value(std::move(o));
}

Value to_json(const Operation& op) {
  Object o = obj();
  // Unset and empty differ here: unset tags leave the key out, while a set but empty list writes
  // [].
  if (op.tags) put(o, "tags", text_list(*op.tags));
  put_text(o, "summary", op.summary);
  put_text(o, "description", op.description);
  put_text(o, "operationId", op.operation_id);
  if (!op.parameters.empty()) put(o, "parameters", parameters_json(op.parameters));
  if (op.request_body) put(o, "requestBody", request_body_json(*op.request_body));
  // The responses key is always present, as {} when the operation has none.
  Object responses = obj();
  for (const auto& [status, r] : op.responses) put(responses, status, response_json(r));
  put(o, "responses", Value(std::move(responses)));
  if (op.deprecated) put(o, "deprecated", Value(true));
  if (!op.security.empty()) {
    Array a;
    // Each requirement stays its own object in the array, mapping scheme names to scopes. A scheme
    // without scopes writes an empty list, so its name is still kept.
    for (const auto& req : op.security) {
      Object r = obj();
      for (const auto& [name, scopes] : req) put(r, name, text_list(scopes));
      a.emplace_back(std::move(r));
    }
    put(o, "security", Value(std::move(a)));
  }
  return Value(std::move(o));
}

Value to_json(const PathItem& item) {
  Object o = obj();
  put_text(o, "summary", item.summary);
  put_text(o, "description", item.description);
  if (!item.parameters.empty()) put(o, "parameters", parameters_json(item.parameters));
  // This table fixes the order of the methods in the output, whatever order they were assigned in.
  // It holds pointers to avoid copying operations; below, *op is the optional and **op the
  // operation itself.
  const std::pair<std::string_view, const std::optional<Operation>*> members[] = {
      {"get", &item.get},         {"put", &item.put},   {"post", &item.post},   {"delete", &item.del},
      {"options", &item.options}, {"head", &item.head}, {"patch", &item.patch}, {"trace", &item.trace}};
  for (const auto& [name, op] : members) {
    if (*op) put(o, name, to_json(**op));
  }
  return Value(std::move(o));
}

Value to_json(const Info& info) {
  Object o = obj();
  // Title and version are written even when empty; the texts between them are not.
  put(o, "title", Value(info.title));
  put_text(o, "summary", info.summary);
  put_text(o, "description", info.description);
  put_text(o, "termsOfService", info.terms_of_service);
  // A contact that is set but has no texts still appears, as {}.
  if (info.contact) {
    Object c = obj();
    put_text(c, "name", info.contact->name);
    put_text(c, "url", info.contact->url);
    put_text(c, "email", info.contact->email);
    put(o, "contact", Value(std::move(c)));
  }
  put(o, "version", Value(info.version));
  return Value(std::move(o));
}

Value to_json(const Tag& tag) {
  Object o = obj();
  put(o, "name", Value(tag.name));
  put_text(o, "description", tag.description);
  return Value(std::move(o));
}

Value to_json(const SecurityScheme& s) {
  Object o = obj();
  // Every kind other than Http takes the apiKey form, where the location and name are always
  // written.
  if (s.kind == SecuritySchemeKind::Http) {
    put(o, "type", Value("http"));
    put(o, "scheme", Value(s.scheme));
    put_text(o, "bearerFormat", s.bearer_format);
  } else {
    put(o, "type", Value("apiKey"));
    put(o, "in", Value(in_name(s.in)));
    put(o, "name", Value(s.name));
  }
  put_text(o, "description", s.description);
  return Value(std::move(o));
}

// Each section is left out when empty, so components holding nothing become {}. The document still
// writes that {} when its components are set.
Value to_json(const Components& c) {
  Object o = obj();
  if (!c.schemas.empty()) {
    Object m = obj();
    for (const auto& [name, s] : c.schemas) put(m, name, to_json(s));
    put(o, "schemas", Value(std::move(m)));
  }
  if (!c.responses.empty()) {
    Object m = obj();
    for (const auto& [name, r] : c.responses) put(m, name, response_json(r));
    put(o, "responses", Value(std::move(m)));
  }
  if (!c.security_schemes.empty()) {
    Object m = obj();
    for (const auto& [name, s] : c.security_schemes) put(m, name, to_json(s));
    put(o, "securitySchemes", Value(std::move(m)));
  }
  return Value(std::move(o));
}

Value to_json(const Document& doc) {
  Object o = obj();
  put(o, "openapi", Value(kOpenApiVersion));
  put(o, "info", to_json(doc.info));
  Object paths = obj();
  for (const auto& [path, item] : doc.paths) put(paths, path, to_json(item));
  // Paths are written even when there are none, whereas components and tags depend on being set or
  // non-empty.
  put(o, "paths", Value(std::move(paths)));
  if (doc.components) put(o, "components", to_json(*doc.components));
  if (!doc.tags.empty()) {
    Array a;
    for (const auto& t : doc.tags) a.push_back(to_json(t));
    put(o, "tags", Value(std::move(a)));
  }
  return Value(std::move(o));
}

std::string write(const Document& doc) { return json::to_string(to_json(doc)); }

// The template body is visible only in this file, so callers can link just the instantiations
// listed below. Another part type needs a to_json overload and its own line there.
template <class T>
std::string write_part(const T& part) {
  return json::to_string(to_json(part));
}
template std::string write_part(const Schema&);
template std::string write_part(const Operation&);
template std::string write_part(const PathItem&);
template std::string write_part(const Parameter&);
template std::string write_part(const Info&);
template std::string write_part(const Tag&);
template std::string write_part(const SecurityScheme&);
template std::string write_part(const Components&);

}  // namespace radu::http::openapi
