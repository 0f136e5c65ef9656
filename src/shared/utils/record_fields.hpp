#pragma once
// What the build can learn of a plain record without naming its members: how many it
// has, and the names of an enumeration's values. The checks beside each record's tables
// use them so that a member added to a record and to none of its tables (or a value
// added to a column enumeration alone) fails the build.
//
//   static_assert(utils::field_count<domain::ChargePoint>() == 15);
//   utils::each_member_once(std::make_tuple(&R::a, &R::b))  -> true (no pointer twice)
//   utils::names_every_field<R>(std::make_tuple(&R::a, &R::b)) -> true when R has a and b only
//   utils::enumerator_name<Color::DarkRed>()             -> "DarkRed"
//   utils::enumerator_name<static_cast<Color>(99)>()     -> ""  (no such value)
//   utils::enumerators_spell<Color>(names)               -> true when value i of Color is
//       named as names[i] is spelled in PascalCase ("dark_red" -> DarkRed), for each i,
//       and Color has no value names.size()
//
// field_count holds for an aggregate without base classes whose members are each
// initialised from one value (no C arrays, no members of reference type). The names of
// enumerators are read from the compiler's own text of a function's signature
// (__PRETTY_FUNCTION__, the same form in GCC and Clang). Everything here is evaluated at
// build time.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace radu::utils {

namespace detail {

// Converts to any member type; only ever named in unevaluated requirements.
struct AnyField {
  template <class T>
  operator T&() const&& noexcept;
};

template <class T, std::size_t... I>
constexpr bool initialisable_from(std::index_sequence<I...>) {
  return requires { T{(static_cast<void>(I), AnyField{})...}; };
}

template <class T, std::size_t N>
constexpr std::size_t count_fields() {
  if constexpr (initialisable_from<T>(std::make_index_sequence<N + 1>{})) {
    return count_fields<T, N + 1>();
  } else {
    return N;
  }
}

template <auto V>
consteval std::string_view signature_text() {
  return __PRETTY_FUNCTION__;
}

// "...[with auto V = radu::Color::DarkRed; ...]" (GCC) or "...[V = radu::Color::DarkRed]"
// (Clang): the text after "V = ", up to ';' or ']'.
consteval std::string_view value_text(std::string_view signature) {
  const std::size_t at = signature.find("V = ");
  if (at == std::string_view::npos) return {};
  std::string_view rest = signature.substr(at + 4);
  return rest.substr(0, rest.find_first_of(";]"));
}

constexpr bool spells_in_pascal_case(std::string_view pascal, std::string_view snake) {
  std::size_t p = 0;
  bool word_start = true;
  for (char ch : snake) {
    if (ch == '_') {
      word_start = true;
      continue;
    }
    const char want = word_start && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (p == pascal.size() || pascal[p] != want) return false;
    ++p;
    word_start = false;
  }
  return p == pascal.size();
}

template <class X, class Y>
constexpr bool same_pointer(X x, Y y) {
  if constexpr (std::is_same_v<X, Y>) {
    return x == y;
  } else {
    return false;
  }
}

}  // namespace detail

// The number of members of the aggregate T.
template <class T>
requires std::is_aggregate_v<T>
consteval std::size_t field_count() { return detail::count_fields<T, 0>(); }

// True when no member pointer of the tuple equals another.
template <class... Ms>
consteval bool each_member_once(const std::tuple<Ms...>& members) {
  return std::apply(
      [](auto... m) {
        auto times = [&](auto one) { return (std::size_t{0} + ... + (detail::same_pointer(one, m) ? 1U : 0U)); };
        return (true && ... && (times(m) == 1));
      },
      members);
}

// True when the member pointers name each member of T once: as many as T has, none twice.
// Asserted beside a record's member table (a row's columns, a REST record's JSON members),
// it fails the build when a member is added to the record and not to its table.
template <class T, class... Ms>
consteval bool names_every_field(const std::tuple<Ms...>& members) {
  return each_member_once(members) && sizeof...(Ms) == field_count<T>();
}

// The name of the enumerator with value V ("" when no enumerator has that value).
template <auto V>
requires std::is_enum_v<decltype(V)>
consteval std::string_view enumerator_name() {
  const std::string_view text = detail::value_text(detail::signature_text<V>());
  // A value without a name is written as a cast: "(radu::Color)99".
  if (text.empty() || text.front() == '(') return {};
  const std::size_t colons = text.rfind("::");
  return colons == std::string_view::npos ? text : text.substr(colons + 2);
}

// True when the values 0 … N-1 of E are named as `names` (each in snake_case) spell in
// PascalCase, in that order, and E has no value N.
template <class E, std::size_t N>
requires std::is_enum_v<E>
consteval bool enumerators_spell(const std::array<std::string_view, N>& names) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (true && ... && detail::spells_in_pascal_case(enumerator_name<static_cast<E>(I)>(), names[I])) &&
           enumerator_name<static_cast<E>(N)>().empty();
  }
  (std::make_index_sequence<N>{});
}

}  // namespace radu::utils
