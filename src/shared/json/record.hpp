// Records and enumerations: one declaration each, from which every reader, writer and
// name lookup is derived.
//
// A record is described by a constexpr function `json_describe(json::tag<T>)` in the
// record's namespace (found by argument-dependent lookup):
//
//   struct StartTransactionRequest {
//     std::uint32_t connector_id{};
//     std::string id_tag;
//     std::int32_t meter_start{};
//     std::optional<std::int32_t> reservation_id;
//     radu::time::UtcDateTime timestamp;
//   };
//   constexpr auto json_describe(json::tag<StartTransactionRequest>) {
//     using T = StartTransactionRequest;
//     return json::record("StartTransactionRequest",
//         json::member("connectorId", &T::connector_id),
//         json::member("idTag", &T::id_tag),
//         json::member("meterStart", &T::meter_start),
//         json::member("reservationId", &T::reservation_id),
//         json::member<json::DateTime16>("timestamp", &T::timestamp));
//   }
//
// The member order is the declaration order (array form, missing-member check,
// Order::Declaration writing). A member is required unless its type is std::optional
// (absent when missing or null; left out when written). `json::default_if_missing` as
// the last argument of member() keeps the member's default (its value in T{}) when the
// member is missing in object form or past the end of an array; `.default_if_missing()`
// on the record does so for every member (the settings records). A member's codec is
// Codec<type> unless member<Codec>(...) names the codec of the innermost value (through
// std::optional and std::vector), as date-times must.
//
// An enumeration (values 0, 1, 2 ... in the order of their names) is described by:
//
//   enum class RegistrationStatus { Accepted, Pending, Rejected };
//   constexpr auto json_describe(json::tag<RegistrationStatus>) {
//     return json::enumeration<RegistrationStatus>("RegistrationStatus",
//                                                  "Accepted", "Pending", "Rejected");
//   }
//
// json::alias(E::X, "Name") in the name list adds a second accepted name for value X at
// that place of the expected-names list; it is never written.
//
// Reading (each takes the JSON value by value and moves texts and nested values into
// the result; nothing is left of a failed reading):
//   from_json<T>(Value)              any T with a codec: record, enumeration, primitive,
//                                    std::optional<T> (option_from_json), std::vector<T>
//                                    (list_from_json), std::optional<std::vector<T>>
//   from_json_object<T>(Object)      the object form of a record
//   from_json_array<T>(Array)        the array form of a record
//   list_from_json<T>(Array)         the elements of an array
//   from_name<E>(text)               the value-name lookup
//   enum_from_json_map<E>(Object)    the single-key object form of an enumeration
//   field_from_name<T>(key)          the member index of a key, or member_count<T>
// Writing (never fails):
//   to_json(v, order)                the JSON value (objects in name order by default)
//   to_text(v, order)                the compact text directly, without a Value
//   write_json_member(obj, name, v)  one member into an object under construction
//   name_of(e)                       the value name of an enumeration value
//   expecting<T>()                   "struct " + the record's name
//
// The member and name tables are compile-time constants; every operation is a pure
// function of its arguments and may run on any thread at once. Readers never throw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shared/json/codec.hpp"
#include "shared/json/error.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/value.hpp"
#include "shared/json/write.hpp"

namespace radu::json {

template <class T>
struct tag {
  using type = T;
};

// --- declarations ----------------------------------------------------------------------

struct DefaultIfMissing {};
inline constexpr DefaultIfMissing default_if_missing{};
// An optional member written as null when absent (instead of being left out).
struct NullIfAbsent {};
inline constexpr NullIfAbsent null_if_absent{};

template <class Owner, class Field, class C>
struct MemberDesc {
  using owner_type = Owner;
  using field_type = Field;
  using codec = C;
  static constexpr bool is_optional = is_optional_v<Field>;

  std::string_view name;
  Field Owner::*ptr;
  bool default_when_missing = false;
  bool null_when_absent = false;
};

template <class Leaf = AutoCodec, class Owner, class Field>
constexpr auto member(std::string_view name, Field Owner::*ptr) {
  return MemberDesc<Owner, Field, MemberCodec<Field, Leaf>>{name, ptr, false};
}
template <class Leaf = AutoCodec, class Owner, class Field>
constexpr auto member(std::string_view name, Field Owner::*ptr, DefaultIfMissing) {
  return MemberDesc<Owner, Field, MemberCodec<Field, Leaf>>{name, ptr, true};
}
template <class Leaf = AutoCodec, class Owner, class Field>
constexpr auto member(std::string_view name, Field Owner::*ptr, NullIfAbsent) {
  static_assert(is_optional_v<Field>, "null_if_absent is for optional members");
  return MemberDesc<Owner, Field, MemberCodec<Field, Leaf>>{name, ptr, false, true};
}

template <class... Ms>
struct RecordDesc {
  std::string_view name;
  std::tuple<Ms...> members;
  bool all_default = false;

  // Every member keeps its default when missing (object form, and past the end of an
  // array), as the settings records have it.
  [[nodiscard]] constexpr RecordDesc default_if_missing() const {
    RecordDesc copy = *this;
    copy.all_default = true;
    return copy;
  }
};

template <class... Ms>
constexpr RecordDesc<Ms...> record(std::string_view name, Ms... members) {
  return RecordDesc<Ms...>{name, std::tuple<Ms...>{members...}, false};
}

template <class E>
struct EnumEntry {
  std::string_view name;
  E value;
  bool alias = false;  // accepted on reading only
};

template <class E>
struct Alias {
  E value;
  std::string_view name;
};
template <class E>
constexpr Alias<E> alias(E value, std::string_view name) {
  return Alias<E>{value, name};
}

template <class E, std::size_t N>
struct EnumDesc {
  std::string_view name;
  std::array<EnumEntry<E>, N> entries;
};

template <class E, class... Names>
constexpr EnumDesc<E, sizeof...(Names)> enumeration(std::string_view name, Names... names) {
  static_assert(std::is_enum_v<E>);
  EnumDesc<E, sizeof...(Names)> d{name, {}};
  std::size_t i = 0;
  std::underlying_type_t<E> next = 0;
  auto add = [&](auto n) {
    if constexpr (std::is_same_v<decltype(n), Alias<E>>) {
      d.entries[i++] = EnumEntry<E>{n.name, n.value, true};
    } else {
      d.entries[i++] = EnumEntry<E>{std::string_view(n), static_cast<E>(next++), false};
    }
  };
  (add(names), ...);
  return d;
}

// --- detection ----------------------------------------------------------------------------

namespace detail {
template <class D>
struct is_record_desc : std::false_type {};
template <class... Ms>
struct is_record_desc<RecordDesc<Ms...>> : std::true_type {};
template <class D>
struct is_enum_desc : std::false_type {};
template <class E, std::size_t N>
struct is_enum_desc<EnumDesc<E, N>> : std::true_type {};
}  // namespace detail

template <class T>
concept Described = requires {
  json_describe(tag<T>{});
};

template <class T>
concept JsonRecord = Described<T> && std::is_class_v<T> &&
    detail::is_record_desc<std::remove_cvref_t<decltype(json_describe(tag<T>{}))>>::value;

template <class T>
concept JsonEnum = Described<T> && std::is_enum_v<T> &&
    detail::is_enum_desc<std::remove_cvref_t<decltype(json_describe(tag<T>{}))>>::value;

// --- records ---------------------------------------------------------------------------------

template <JsonRecord T>
struct RecordInfo {
  static constexpr auto desc = json_describe(tag<T>{});
  using Members = std::remove_cvref_t<decltype(desc.members)>;
  static constexpr std::size_t N = std::tuple_size_v<Members>;
  static_assert(N <= 64, "a record has at most 64 members");

  template <std::size_t I>
  using member_t = std::tuple_element_t<I, Members>;

  static constexpr std::array<std::string_view, N> names = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(desc.members).name...};
  }
  (std::make_index_sequence<N>{});

  static constexpr bool names_unique = [] {
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = i + 1; j < N; ++j)
        if (names[i] == names[j]) return false;
    return true;
  }();
  static_assert(names_unique, "two members of a record have the same JSON name");

  // Member indices in ascending byte order of their names.
  static constexpr std::array<std::size_t, N> by_name = [] {
    std::array<std::size_t, N> idx{};
    for (std::size_t i = 0; i < N; ++i) idx[i] = i;
    for (std::size_t i = 1; i < N; ++i) {
      std::size_t v = idx[i];
      std::size_t j = i;
      while (j > 0 && names[v] < names[idx[j - 1]]) {
        idx[j] = idx[j - 1];
        --j;
      }
      idx[j] = v;
    }
    return idx;
  }();

  template <std::size_t I>
  static constexpr bool default_when_missing() {
    return desc.all_default || std::get<I>(desc.members).default_when_missing;
  }

  static constexpr bool any_default = []<std::size_t... I>(std::index_sequence<I...>) {
    return (false || ... || default_when_missing<I>());
  }
  (std::make_index_sequence<N>{});

  // The member index of a key, or N. Compares only names of the key's length.
  [[nodiscard]] static std::size_t field_from_name(std::string_view key) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i].size() == key.size() && std::memcmp(names[i].data(), key.data(), key.size()) == 0) return i;
    }
    return N;
  }

  template <std::size_t I>
  static Status read_member(Value&& v, T& out) {
    using M = member_t<I>;
    return M::codec::read(std::move(v), out.*(std::get<I>(desc.members).ptr));
  }

  using Reader = Status (*)(Value&&, T&);
  static constexpr std::array<Reader, N> readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, N>{&read_member<I>...};
  }
  (std::make_index_sequence<N>{});

  static std::string expecting() {
    std::string s = "struct ";
    s += desc.name;
    return s;
  }

  static std::string expecting_length() {
    std::string s = expecting();
    s += " with ";
    s += std::to_string(N);
    s += N == 1 ? " element" : " elements";
    return s;
  }

  // After the object's members: the first required member without value (declaration
  // order) fails; optional members without value become absent.
  static Status finish_object(std::uint64_t seen, T& out) {
    Status st;
    [&]<std::size_t... I>(std::index_sequence<I...>) { (void)((check_missing<I>(seen, out, st)) && ...); }
    (std::make_index_sequence<N>{});
    return st;
  }

  template <std::size_t I>
  static bool check_missing(std::uint64_t seen, T& out, Status& st) {
    if (seen & (std::uint64_t{1} << I)) return true;
    if constexpr (default_when_missing<I>()) {
      return true;
    } else if constexpr (member_t<I>::is_optional) {
      (out.*(std::get<I>(desc.members).ptr)).reset();
      return true;
    } else {
      st = std::unexpected(Error::missing_field(names[I]));
      return false;
    }
  }

  static Status read_object_into(Object&& obj, T& out) {
    std::vector<Member> members = std::move(obj).release();
    std::uint64_t seen = 0;
    for (Member& m : members) {
      std::size_t i = field_from_name(m.key);
      if (i == N) continue;  // unknown member: its value is dropped unread
      std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return std::unexpected(Error::duplicate_field(names[i]));
      if (auto st = readers[i](std::move(m.value), out); !st) return st;
      seen |= bit;
    }
    return finish_object(seen, out);
  }

  template <std::size_t I>
  static bool read_element(Array& elements, T& out, Status& st) {
    if (I >= elements.size()) {
      if constexpr (default_when_missing<I>()) {
        return true;
      } else {
        st = std::unexpected(Error::invalid_length(I, expecting_length()));
        return false;
      }
    }
    st = read_member<I>(std::move(elements[I]), out);
    return st.has_value();
  }

  static Status read_array_into(Array&& elements, T& out) {
    Status st;
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (true && ... && read_element<I>(elements, out, st));
    }
    (std::make_index_sequence<N>{});
    if (!ok) return st;
    if (elements.size() > N) {
      return std::unexpected(Error::invalid_length(elements.size(), "fewer elements in array"));
    }
    return {};
  }

  // Reads into a fresh T{} when members keep defaults (so that the record's own
  // defaults apply, not those of an enclosing record's slot), else in place.
  template <class F>
  static Status read_fresh(T& out, F&& read) {
    if constexpr (any_default) {
      T tmp{};
      if (auto st = read(tmp); !st) return st;
      out = std::move(tmp);
      return {};
    } else {
      return read(out);
    }
  }

  static Status read_object(Object&& obj, T& out) {
    return read_fresh(out, [&](T& t) { return read_object_into(std::move(obj), t); });
  }
  static Status read_array(Array&& elements, T& out) {
    return read_fresh(out, [&](T& t) { return read_array_into(std::move(elements), t); });
  }

  static Status read(Value&& in, T& out) {
    if (Object* o = in.if_object()) return read_object(std::move(*o), out);
    if (Array* a = in.if_array()) return read_array(std::move(*a), out);
    return std::unexpected(Error::invalid_type(in, expecting()));
  }

  template <std::size_t I>
  static bool present(const T& v) {
    if constexpr (member_t<I>::is_optional) {
      return (v.*(std::get<I>(desc.members).ptr)).has_value();
    } else {
      return true;
    }
  }

  template <std::size_t I>
  static constexpr bool null_when_absent() {
    return std::get<I>(desc.members).null_when_absent;
  }

  template <std::size_t I>
  static void put_member(Object& o, const T& v, Order order) {
    if (!present<I>(v)) {
      if constexpr (null_when_absent<I>()) o.insert_or_assign(std::string(names[I]), Value());
      return;
    }
    o.insert_or_assign(std::string(names[I]), member_t<I>::codec::to_value(v.*(std::get<I>(desc.members).ptr), order));
  }

  static Value to_value(const T& v, Order order) {
    Object o(object_order(order));
    o.reserve(N);
    if (order == Order::ByName) {
      // Name order, so every insertion appends.
      [&]<std::size_t... K>(std::index_sequence<K...>) { (put_member<by_name[K]>(o, v, order), ...); }
      (std::make_index_sequence<N>{});
    } else {
      [&]<std::size_t... I>(std::index_sequence<I...>) { (put_member<I>(o, v, order), ...); }
      (std::make_index_sequence<N>{});
    }
    return Value(std::move(o));
  }

  template <std::size_t I>
  static void write_member(const T& v, std::string& out, Order order, bool& first) {
    if (!present<I>(v) && !null_when_absent<I>()) return;
    if (!first) out.push_back(',');
    first = false;
    write_string(names[I], out);
    out.push_back(':');
    member_t<I>::codec::write(v.*(std::get<I>(desc.members).ptr), out, order);
  }

  static void write(const T& v, std::string& out, Order order) {
    out.push_back('{');
    bool first = true;
    if (order == Order::ByName) {
      [&]<std::size_t... K>(std::index_sequence<K...>) { (write_member<by_name[K]>(v, out, order, first), ...); }
      (std::make_index_sequence<N>{});
    } else {
      [&]<std::size_t... I>(std::index_sequence<I...>) { (write_member<I>(v, out, order, first), ...); }
      (std::make_index_sequence<N>{});
    }
    out.push_back('}');
  }
};

template <JsonRecord T>
struct RecordCodec {
  using value_type = T;
  static Status read(Value&& in, T& out) { return RecordInfo<T>::read(std::move(in), out); }
  static Value to_value(const T& v, Order order) { return RecordInfo<T>::to_value(v, order); }
  static void write(const T& v, std::string& out, Order order) { RecordInfo<T>::write(v, out, order); }
};

template <JsonRecord T>
struct Codec<T> : RecordCodec<T> {};

// --- enumerations ------------------------------------------------------------------------------

template <JsonEnum E>
struct EnumInfo {
  static constexpr auto desc = json_describe(tag<E>{});
  static constexpr std::size_t N = desc.entries.size();

  // Every accepted name in declaration order (the expected-names list).
  static constexpr std::array<std::string_view, N> names = [] {
    std::array<std::string_view, N> a{};
    for (std::size_t i = 0; i < N; ++i) a[i] = desc.entries[i].name;
    return a;
  }();

  static constexpr std::size_t value_count = [] {
    std::size_t n = 0;
    for (const auto& e : desc.entries)
      if (!e.alias) ++n;
    return n;
  }();

  // The written name of each value, by its underlying number.
  static constexpr std::array<std::string_view, value_count> written = [] {
    std::array<std::string_view, value_count> a{};
    for (const auto& e : desc.entries)
      if (!e.alias) a[static_cast<std::size_t>(e.value)] = e.name;
    return a;
  }();

  [[nodiscard]] static Result<E> from_name(std::string_view text) {
    for (const auto& e : desc.entries) {
      if (e.name.size() == text.size() && std::memcmp(e.name.data(), text.data(), text.size()) == 0) return e.value;
    }
    return std::unexpected(Error::unknown_variant(text, names));
  }

  [[nodiscard]] static std::string_view name_of(E v) noexcept {
    auto i = static_cast<std::size_t>(v);
    return i < value_count ? written[i] : std::string_view();
  }

  static constexpr std::string_view expecting = "string or map";

  // The single-key object form: exactly one member, its name a value name, its value null.
  static Status read_map(Object&& obj, E& out) {
    if (obj.size() != 1) {
      return std::unexpected(Error::invalid_value(Value(Object()), "map with a single key"));
    }
    std::vector<Member> members = std::move(obj).release();
    auto v = from_name(members[0].key);
    if (!v) return std::unexpected(std::move(v).error());
    if (!members[0].value.is_null()) {
      return std::unexpected(Error::invalid_type(members[0].value, "unit"));
    }
    out = *v;
    return {};
  }

  static Status read(Value&& in, E& out) {
    if (const std::string* s = in.if_string()) {
      auto v = from_name(*s);
      if (!v) return std::unexpected(std::move(v).error());
      out = *v;
      return {};
    }
    if (Object* o = in.if_object()) return read_map(std::move(*o), out);
    return std::unexpected(Error::invalid_type(in, expecting));
  }
};

template <JsonEnum E>
struct EnumCodec {
  using value_type = E;
  static Status read(Value&& in, E& out) { return EnumInfo<E>::read(std::move(in), out); }
  static Value to_value(E v, Order) { return Value(EnumInfo<E>::name_of(v)); }
  static void write(E v, std::string& out, Order) { write_string(EnumInfo<E>::name_of(v), out); }
};

template <JsonEnum E>
struct Codec<E> : EnumCodec<E> {};

// --- public operations ----------------------------------------------------------------------

template <class T>
[[nodiscard]] Result<T> from_json(Value&& in) {
  T out{};
  if (auto st = Codec<T>::read(std::move(in), out); !st) return std::unexpected(std::move(st).error());
  return out;
}
// Reads a copy of the value (the value itself stays as it is).
template <class T>
[[nodiscard]] Result<T> from_json(const Value& in) {
  return from_json<T>(Value(in));
}

template <JsonRecord T>
[[nodiscard]] Result<T> from_json_object(Object&& obj) {
  T out{};
  if (auto st = RecordInfo<T>::read_object(std::move(obj), out); !st) return std::unexpected(std::move(st).error());
  return out;
}

template <JsonRecord T>
[[nodiscard]] Result<T> from_json_array(Array&& elements) {
  T out{};
  if (auto st = RecordInfo<T>::read_array(std::move(elements), out); !st) return std::unexpected(std::move(st).error());
  return out;
}

template <class T>
[[nodiscard]] Result<std::vector<T>> list_from_json(Array&& elements) {
  std::vector<T> out;
  if (auto st = ListCodec<Codec<T>>::read_elements(std::move(elements), out); !st)
    return std::unexpected(std::move(st).error());
  return out;
}

template <class T>
[[nodiscard]] Result<std::optional<T>> option_from_json(Value&& in) {
  return from_json<std::optional<T>>(std::move(in));
}

template <class T>
[[nodiscard]] Result<std::optional<std::vector<T>>> option_list_from_json(Value&& in) {
  return from_json<std::optional<std::vector<T>>>(std::move(in));
}

template <JsonEnum E>
[[nodiscard]] Result<E> from_name(std::string_view text) {
  return EnumInfo<E>::from_name(text);
}

template <JsonEnum E>
[[nodiscard]] Result<E> enum_from_json_map(Object&& obj) {
  E out{};
  if (auto st = EnumInfo<E>::read_map(std::move(obj), out); !st) return std::unexpected(std::move(st).error());
  return out;
}

template <JsonEnum E>
[[nodiscard]] std::string_view name_of(E v) noexcept {
  return EnumInfo<E>::name_of(v);
}

template <JsonEnum E>
[[nodiscard]] constexpr std::span<const std::string_view> value_names() noexcept {
  return EnumInfo<E>::names;
}

template <JsonRecord T>
[[nodiscard]] std::size_t field_from_name(std::string_view key) noexcept {
  return RecordInfo<T>::field_from_name(key);
}

template <JsonRecord T>
inline constexpr std::size_t member_count = RecordInfo<T>::N;

// The member pointers of a record's table, in declaration order.
template <JsonRecord T>
[[nodiscard]] constexpr auto member_pointers() {
  return std::apply([](const auto&... m) { return std::make_tuple(m.ptr...); }, json_describe(tag<T>{}).members);
}

template <JsonRecord T>
[[nodiscard]] std::string expecting() {
  return RecordInfo<T>::expecting();
}

// The JSON value of any type with a codec (objects in name order unless Declaration).
template <class T>
[[nodiscard]] Value to_json(const T& v, Order order = Order::ByName) {
  return Codec<T>::to_value(v, order);
}

// The compact text, written directly; equal to to_string(to_json(v, order)).
template <class T>
void write_text(const T& v, std::string& out, Order order = Order::ByName) {
  Codec<T>::write(v, out, order);
}
template <class T>
[[nodiscard]] std::string to_text(const T& v, Order order = Order::ByName) {
  std::string out;
  write_text(v, out, order);
  return out;
}

// One member into an object under construction, by the object's own order.
template <class T>
void write_json_member(Object& obj, std::string_view name, const T& v) {
  Order order = obj.order() == Object::Order::ByName ? Order::ByName : Order::Declaration;
  obj.insert_or_assign(std::string(name), Codec<T>::to_value(v, order));
}

// Parses a text and reads it; a text that is no JSON fails with the parser's text.
template <class T>
[[nodiscard]] Result<T> from_json_text(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::unexpected(Error(v.error().to_string(), ErrorKind::not_json));
  return from_json<T>(std::move(*v));
}

}  // namespace radu::json
