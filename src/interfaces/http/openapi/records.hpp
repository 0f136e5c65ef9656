#pragma once
// Schemas of the REST records, derived from their member tables (shared/json/record.hpp),
// so that a record and its document entry cannot drift apart.
//
// From the member table come: the property names, `required` (the members that are not
// std::optional, in field order), nullability (an optional member gets the type list of
// its own type and "null") and the JSON type of each member:
//   text -> string; bool -> boolean; signed integers -> integer int32 / int64 by width;
//   unsigned integers the same with minimum 0; double and the exact decimal -> number
//   double; a UTC date-time -> string date-time; an enumeration -> string; a free JSON
//   value -> no type; a list -> array of its element; a record -> a reference to its
//   component (named by the member table's record name).
// What the document adds or says differently (descriptions, formats, bounds, examples, a
// type the record does not show, a member the server may leave out) stands beside the
// record in one place: a function `openapi_facts(json::tag<T>)` found by argument-
// dependent lookup, returning `RecordFacts`. A fact that names no member of the record is
// a programming error, reported by `facts_fit` (checked by the tests).
//
// Component names of generic wrappers: "ApiResponse_" / "PaginatedResponse_" and the
// argument's name; a list is "Vec_" and its element's name; text is "String".
// Pure functions; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "domain/api_error/paginated_response.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/openapi/model.hpp"
#include "shared/decimal/decimal.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::http::openapi {

// What the document says of one member beyond its member table.
struct FieldFacts {
  std::string name;  // the member's JSON name
  // Replaces the derived schema whole (a type the record does not show); nullability is
  // still added for an optional member unless `keep_schema` is set.
  std::optional<Schema> schema;
  bool keep_schema = false;
  std::optional<std::string> format;  // "" removes the derived format
  std::optional<json::Number> minimum;
  bool no_minimum = false;
  std::optional<json::Number> maximum;
  std::string description;
  std::optional<json::Value> example;
  // The member is not required although it is not optional (the server may leave it out).
  bool not_required = false;
  // The member is optional but never null: no "null" in its type.
  bool not_nullable = false;
};

// The facts of a member that the document only describes.
[[nodiscard]] inline FieldFacts described_field(std::string_view name, std::string_view description) {
  FieldFacts f;
  f.name = std::string(name);
  f.description = std::string(description);
  return f;
}

struct RecordFacts {
  std::string description;
  std::optional<json::Value> example;
  std::vector<FieldFacts> fields;

  [[nodiscard]] const FieldFacts* field(std::string_view name) const {
    for (const auto& f : fields)
      if (f.name == name) return &f;
    return nullptr;
  }
};

// A record without facts of its own.
template <class T>
RecordFacts openapi_facts(json::tag<T>) {
  return {};
}

namespace detail {

template <class T>
RecordFacts facts_of() {
  return openapi_facts(json::tag<T>{});
}

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {
  using element = T;
};

template <class T>
Schema field_schema();

template <class T>
Schema integer_schema() {
  Schema s = of_type(Type::Integer, sizeof(T) <= 4 ? "int32" : "int64");
  if constexpr (std::is_unsigned_v<T>) s.minimum = json::Number(0);
  return s;
}

template <class T>
Schema field_schema() {
  if constexpr (std::is_same_v<T, std::string>) {
    return of_type(Type::String);
  } else if constexpr (std::is_same_v<T, bool>) {
    return of_type(Type::Boolean);
  } else if constexpr (json::JsonInteger<T>) {
    return integer_schema<T>();
  } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, decimal::Decimal>) {
    return of_type(Type::Number, "double");
  } else if constexpr (std::is_same_v<T, time::UtcDateTime>) {
    return of_type(Type::String, "date-time");
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return Schema{};
  } else if constexpr (json::JsonEnum<T>) {
    return of_type(Type::String);
  } else if constexpr (is_vector<T>::value) {
    return array_of(field_schema<typename is_vector<T>::element>());
  } else if constexpr (json::JsonRecord<T>) {
    return ref(json::RecordInfo<T>::desc.name);
  } else {
    static_assert(sizeof(T) == 0, "no schema for this member type");
  }
}

// The optional form: the type list gains "null"; a reference becomes a oneOf of null
// and the reference.
inline Schema nullable(Schema s) {
  if (s.is_ref()) {
    Schema o;
    o.one_of.push_back(of_type(Type::Null));
    o.one_of.push_back(std::move(s));
    return o;
  }
  if (!s.types.empty()) s.types.push_back(Type::Null);
  return s;
}

template <class T>
struct unwrap_optional {
  using type = T;
  static constexpr bool optional = false;
};
template <class T>
struct unwrap_optional<std::optional<T>> {
  using type = T;
  static constexpr bool optional = true;
};

template <class M>
void add_member(const M& m, const RecordFacts& facts, Schema& out) {
  using U = unwrap_optional<typename M::field_type>;
  const FieldFacts* f = facts.field(m.name);
  Schema s = f && f->schema ? *f->schema : field_schema<typename U::type>();
  if (f) {
    if (f->format) s.format = *f->format;
    if (f->minimum) s.minimum = *f->minimum;
    if (f->no_minimum) s.minimum.reset();
    if (f->maximum) s.maximum = *f->maximum;
    if (!f->description.empty()) {
      if (s.is_ref())
        s.ref_description = f->description;
      else
        s.description = f->description;
    }
    if (f->example) s.example = *f->example;
  }
  const bool keep = f && (f->keep_schema || f->not_nullable);
  if (U::optional && !keep) s = nullable(std::move(s));
  const bool required = !U::optional && !(f && f->not_required);
  if (required) out.required.emplace_back(m.name);
  out.properties.insert_or_assign(std::string(m.name), std::move(s));
}

}  // namespace detail

// The object schema of a record: its properties from the member table, its facts applied.
template <json::JsonRecord T>
Schema record_schema() {
  const RecordFacts facts = detail::facts_of<T>();
  Schema s = of_type(Type::Object);
  s.description = facts.description;
  s.example = facts.example;
  std::apply([&](const auto&... m) { (detail::add_member(m, facts, s), ...); }, json::RecordInfo<T>::desc.members);
  return s;
}

// The member names of a record's table, in field order.
template <json::JsonRecord T>
std::vector<std::string> member_names() {
  const auto& n = json::RecordInfo<T>::names;
  return std::vector<std::string>(n.begin(), n.end());
}

// True when every fact of T names a member of its table.
template <json::JsonRecord T>
bool facts_fit() {
  const RecordFacts facts = detail::facts_of<T>();
  for (const auto& f : facts.fields) {
    if (json::RecordInfo<T>::field_from_name(f.name) == json::RecordInfo<T>::N) return false;
  }
  return true;
}

// --- names ---------------------------------------------------------------------------

template <class T>
struct Named;

template <class T>
std::string component_name() {
  return Named<T>::name();
}

template <>
struct Named<std::string> {
  static std::string name() { return "String"; }
};
template <class T, class A>
struct Named<std::vector<T, A>> {
  static std::string name() { return "Vec_" + component_name<T>(); }
};
template <class T>
struct Named<ApiResponse<T>> {
  static std::string name() { return "ApiResponse_" + component_name<T>(); }
};
template <class T>
struct Named<domain::PaginatedResponse<T>> {
  static std::string name() { return "PaginatedResponse_" + component_name<T>(); }
};
template <class T>
requires json::JsonRecord<T>
struct Named<T> {
  static std::string name() { return std::string(json::RecordInfo<T>::desc.name); }
};

// --- generic wrappers ------------------------------------------------------------------

// The standard response wrapper around the first of `payload` (a copy, unchanged): an
// object with "success" (boolean, required), "data" and "error" (string or null).
// With an empty list, "data" is a oneOf of null and a reference to `payload_component`,
// or no "data" schema at all ({}) when no component is named.
[[nodiscard]] Schema api_response_schema(std::vector<Schema> payload, std::string_view payload_component = {});
// The paged payload around the first of `items` as the element of "items": "items",
// "total", "page", "limit", "total_pages", all required. With an empty list the element
// is a reference to `element_component`.
[[nodiscard]] Schema paginated_response_schema(std::vector<Schema> items, std::string_view element_component);

namespace detail {
template <class T>
struct is_page : std::false_type {};
template <class T>
struct is_page<domain::PaginatedResponse<T>> : std::true_type {
  using element = T;
};
}  // namespace detail

// The complete inline schema of a payload type: a record's own schema, a list's array
// of its element's inline schema, text's {"type":"string"}, a page's paged wrapper
// around its element's inline schema.
template <class T>
Schema inline_schema() {
  if constexpr (std::is_same_v<T, std::string>) {
    return string_schema();
  } else if constexpr (detail::is_vector<T>::value) {
    return array_of(inline_schema<typename detail::is_vector<T>::element>());
  } else if constexpr (detail::is_page<T>::value) {
    using E = typename detail::is_page<T>::element;
    return paginated_response_schema({inline_schema<E>()}, component_name<E>());
  } else {
    return record_schema<T>();
  }
}

// The schema of a generic wrapper instance (ApiResponse<T>, PaginatedResponse<T>) or a
// plain record, built around its argument's complete inline schema.
template <class T>
struct Wrapper {
  static Schema schema() { return inline_schema<T>(); }
};
template <class T>
struct Wrapper<ApiResponse<T>> {
  static Schema schema() { return api_response_schema({inline_schema<T>()}); }
};
template <class T>
struct Wrapper<domain::PaginatedResponse<T>> {
  static Schema schema() { return paginated_response_schema({inline_schema<T>()}, component_name<T>()); }
};
template <class T>
Schema component_schema() {
  return Wrapper<T>::schema();
}

// --- collectors --------------------------------------------------------------------------

namespace detail {
template <class T>
struct record_of {
  using type = void;
};
template <class T>
requires json::JsonRecord<T>
struct record_of<T> {
  using type = T;
};
template <class T>
struct record_of<std::optional<T>> : record_of<T> {};
template <class T, class A>
struct record_of<std::vector<T, A>> : record_of<T> {};
}  // namespace detail

// A record's collector: for each member (field order) that holds a record, appends that
// record's (name, schema) pair and then runs that record's collector.
template <json::JsonRecord T>
void referred_schemas(SchemaPairs& out) {
  std::apply(
      [&](const auto&... m) {
        (
            [&] {
              using R = typename detail::record_of<typename std::remove_cvref_t<decltype(m)>::field_type>::type;
              if constexpr (!std::is_void_v<R>) {
                out.emplace_back(component_name<R>(), record_schema<R>());
                referred_schemas<R>(out);
              }
            }(),
            ...);
      },
      json::RecordInfo<T>::desc.members);
}

// The pairs that one body or answer type of an operation brings: for a record, its own
// pair and its collector's; for a wrapper instance, first its argument's (for a record or
// a list of records), then the wrapper's own pair and its argument's collector again.
template <class T>
struct Collect {
  static void into(SchemaPairs& out) {
    // GCC 12 at -O2 warns -Warray-bounds (or, with that off, -Wstringop-overread) on
    // moving the name into the pair when it knows the name is longer than a short string:
    // it does not see that the short-string copy it reports (a memcpy of the whole name
    // from the 16-byte local buffer) is never taken for such a length. A false positive of
    // that compiler, silenced for this line only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
    out.emplace_back(component_name<T>(), record_schema<T>());
#pragma GCC diagnostic pop
    referred_schemas<T>(out);
  }
};
namespace detail {
template <class P>
void argument_pairs(SchemaPairs& out, bool with_own) {
  using R = typename record_of<P>::type;
  if constexpr (!std::is_void_v<R>) {
    if (with_own) out.emplace_back(component_name<R>(), record_schema<R>());
    referred_schemas<R>(out);
  }
}
}  // namespace detail
template <class P>
struct Collect<ApiResponse<P>> {
  static void into(SchemaPairs& out) {
    detail::argument_pairs<P>(out, true);
    out.emplace_back(component_name<ApiResponse<P>>(), component_schema<ApiResponse<P>>());
    detail::argument_pairs<P>(out, false);
  }
};
template <class P>
struct Collect<domain::PaginatedResponse<P>> {
  static void into(SchemaPairs& out) {
    detail::argument_pairs<P>(out, true);
    out.emplace_back(component_name<domain::PaginatedResponse<P>>(), component_schema<domain::PaginatedResponse<P>>());
    detail::argument_pairs<P>(out, false);
  }
};

// The envelope around a page (the transaction lists): the page's pairs (its element's
// record and the page's own component), then the envelope's pair.
template <class P>
struct Collect<ApiResponse<domain::PaginatedResponse<P>>> {
  static void into(SchemaPairs& out) {
    Collect<domain::PaginatedResponse<P>>::into(out);
    out.emplace_back(component_name<ApiResponse<domain::PaginatedResponse<P>>>(),
                     component_schema<ApiResponse<domain::PaginatedResponse<P>>>());
  }
};

// An operation's collector over its body and answer types, in order.
template <class... Ts>
void collect(SchemaPairs& out) {
  (Collect<Ts>::into(out), ...);
}

}  // namespace radu::http::openapi
