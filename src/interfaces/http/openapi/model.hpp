#pragma once
// The OpenAPI 3.1 document model of the API document: plain values, built once per
// server run by the document builder (document.hpp) and written by the one writer
// (writer.hpp). Nothing here writes JSON text.
//
// Maps (paths, component schemas, security schemes, the properties of a schema, the
// responses of an operation, the media types of a body) are `ByteMap`s: unique keys held
// in ascending byte order (unsigned bytes, a key that begins a longer one first), so the
// writer emits them in that order whatever the order of insertion. Every other list keeps
// its insertion order. An empty text, list or map is "absent": the writer leaves it out.
//
// Plain value types without shared state: a value being built must not be read elsewhere
// at the time; a finished document may be read by any number of threads at once.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/json/value.hpp"

namespace radu::http::openapi {

// A map keyed by text, in ascending byte order of the keys.
template <class V>
class ByteMap {
 public:
  using Entry = std::pair<std::string, V>;

  // Inserts a new key, or replaces the value of a present key (the stored key stays).
  V& insert_or_assign(std::string key, V value) {
    auto it = lower(key);
    if (it != entries_.end() && it->first == key) {
      it->second = std::move(value);
      return it->second;
    }
    return entries_.insert(it, Entry{std::move(key), std::move(value)})->second;
  }
  // The value under `key`, or nullptr.
  [[nodiscard]] const V* find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) { return std::string_view(e.first) < k; });
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
  }
  [[nodiscard]] V* find(std::string_view key) { return const_cast<V*>(static_cast<const ByteMap&>(*this).find(key)); }
  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] auto begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] auto end() const noexcept { return entries_.end(); }
  [[nodiscard]] auto begin() noexcept { return entries_.begin(); }
  [[nodiscard]] auto end() noexcept { return entries_.end(); }

  friend bool operator==(const ByteMap&, const ByteMap&) = default;

 private:
  typename std::vector<Entry>::iterator lower(std::string_view key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const Entry& e, std::string_view k) { return std::string_view(e.first) < k; });
  }
  std::vector<Entry> entries_;
};

// The JSON Schema type names a schema may carry.
enum class Type : std::uint8_t { Object, Array, String, Integer, Number, Boolean, Null };
[[nodiscard]] std::string_view type_name(Type t) noexcept;

// A Schema Object, or a Reference Object when `ref` is set (then only `ref`,
// `ref_description` and `ref_summary` are written).
struct Schema {
  std::string ref;              // "#/components/schemas/Name"
  std::string ref_description;  // written beside "$ref" only when not empty
  std::string ref_summary;

  std::vector<Schema> one_of;
  std::vector<Schema> all_of;
  std::vector<Schema> any_of;
  // No entry: no "type"; one: written as a word; more: written as a list in this order.
  std::vector<Type> types;
  std::string title;
  std::string format;
  std::vector<Schema> items;  // at most one: the element schema of an array
  std::string description;
  std::optional<json::Value> default_value;
  std::vector<json::Value> enum_values;
  std::vector<std::string> required;  // field order
  ByteMap<Schema> properties;
  std::optional<bool> additional_properties;
  bool deprecated = false;
  std::optional<json::Value> example;
  std::vector<json::Value> examples;
  std::optional<json::Number> minimum;  // whole bounds keep their integer text ("0")
  std::optional<json::Number> maximum;

  [[nodiscard]] bool is_ref() const noexcept { return !ref.empty(); }

  friend bool operator==(const Schema&, const Schema&) = default;
};

inline constexpr std::string_view kSchemaRefPrefix = "#/components/schemas/";

// A reference to the component `name`.
[[nodiscard]] Schema ref(std::string_view component_name);
// A schema of one type ({"type":"string"}), and of one type with a format.
[[nodiscard]] Schema of_type(Type t, std::string_view format = {});
// An array schema whose element is `element`.
[[nodiscard]] Schema array_of(Schema element);
// The text type's schema: {"type":"string"}.
[[nodiscard]] inline Schema string_schema() { return of_type(Type::String); }

// A (component name, schema) pair list, in which a name may repeat.
using SchemaPairs = std::vector<std::pair<std::string, Schema>>;

enum class ParameterIn : std::uint8_t { Path, Query, Header, Cookie };

struct Parameter {
  std::string name;
  ParameterIn in = ParameterIn::Path;
  std::string description;
  bool required = false;  // always written
  bool deprecated = false;
  std::optional<Schema> schema;
  friend bool operator==(const Parameter&, const Parameter&) = default;
};

struct MediaType {
  std::optional<Schema> schema;
  std::optional<json::Value> example;
  friend bool operator==(const MediaType&, const MediaType&) = default;
};

struct RequestBody {
  std::string description;
  ByteMap<MediaType> content;
  std::optional<bool> required;
  friend bool operator==(const RequestBody&, const RequestBody&) = default;
};

struct Response {
  std::string description;  // always written
  ByteMap<MediaType> content;
  friend bool operator==(const Response&, const Response&) = default;
};

// One security requirement: scheme names with their scopes (alternatives are separate
// requirements in the operation's list).
using SecurityRequirement = ByteMap<std::vector<std::string>>;

struct Operation {
  std::optional<std::vector<std::string>> tags;  // absent, or a list (written even empty)
  std::string summary;
  std::string description;
  std::string operation_id;
  std::vector<Parameter> parameters;
  std::optional<RequestBody> request_body;
  ByteMap<Response> responses;  // by status text
  bool deprecated = false;
  std::vector<SecurityRequirement> security;
  friend bool operator==(const Operation&, const Operation&) = default;
};

// The HTTP methods by their one-byte codes.
enum class HttpMethod : std::uint8_t {
  Get = 0,
  Post = 1,
  Put = 2,
  Delete = 3,
  Options = 4,
  Head = 5,
  Patch = 6,
  Trace = 7
};

struct PathItem {
  std::string summary;
  std::string description;
  std::vector<Parameter> parameters;
  std::optional<Operation> get, put, post, del, options, head, patch, trace;

  // The member that the method code selects.
  [[nodiscard]] std::optional<Operation>& slot(HttpMethod m) noexcept;
  [[nodiscard]] const std::optional<Operation>& slot(HttpMethod m) const noexcept;
  friend bool operator==(const PathItem&, const PathItem&) = default;
};

enum class SecuritySchemeKind : std::uint8_t { Http, ApiKey };

struct SecurityScheme {
  SecuritySchemeKind kind = SecuritySchemeKind::Http;
  // Http
  std::string scheme;         // "bearer"
  std::string bearer_format;  // "JWT"
  // ApiKey
  ParameterIn in = ParameterIn::Header;
  std::string name;  // "X-API-Key"
  std::string description;
  friend bool operator==(const SecurityScheme&, const SecurityScheme&) = default;
};

struct Components {
  ByteMap<Schema> schemas;
  ByteMap<Response> responses;
  ByteMap<SecurityScheme> security_schemes;
  friend bool operator==(const Components&, const Components&) = default;
};

struct Contact {
  std::string name;
  std::string url;
  std::string email;
  friend bool operator==(const Contact&, const Contact&) = default;
};

struct Info {
  std::string title;
  std::string summary;
  std::string description;
  std::string terms_of_service;
  std::optional<Contact> contact;
  std::string version;
  friend bool operator==(const Info&, const Info&) = default;
};

struct Tag {
  std::string name;
  std::string description;
  friend bool operator==(const Tag&, const Tag&) = default;
};

inline constexpr std::string_view kOpenApiVersion = "3.1.0";

struct Document {
  // "openapi" is the constant kOpenApiVersion; nothing sets it.
  Info info;
  ByteMap<PathItem> paths;
  std::optional<Components> components;
  std::vector<Tag> tags;
  friend bool operator==(const Document&, const Document&) = default;
};

}  // namespace radu::http::openapi
