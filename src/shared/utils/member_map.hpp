#pragma once
// Member maps: one declared list of member-pointer pairs between two records (a row
// and a domain record, a domain record and a REST record), from which the copy in
// either direction is derived, so a member shared by both is named once.
//
//   inline constexpr auto kMap = utils::member_map(utils::member_pair(&Row::vendor, &Record::vendor), ...);
//   utils::copy_to_b(kMap, std::move(row), record);   // Row → Record, texts moved
//   utils::copy_to_a(kMap, record, row);              // Record → Row
//
// Paired members have the same type: a member whose type or meaning differs between
// the two records stays written by hand, beside the copy. The completeness check
//
//   static_assert(utils::lists_each_once(kMap, utils::Side::A, <the record's member
//                 pointers>, <the ones written by hand>));
//
// holds when each member of a record is either paired or written, exactly once, so
// a member added to the record's table and to neither list fails the build. A record
// without a member table (a domain record) is checked by its member count instead:
//
//   static_assert(utils::names_each_member_once<Record, utils::Side::B>(kMap,
//                 <the record's members written by hand or kept out of this copy>));
//
// holds when the pairs on that side and the listed members name distinct members of
// Record, as many as it has (field_count), so a member added to the record alone fails
// the build of every conversion it must take part in.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shared/utils/record_fields.hpp"

namespace radu::utils {

template <class A, class F, class B>
struct MemberPair {
  F A::*a;
  F B::*b;
};

template <class A, class B, class F>
constexpr MemberPair<A, F, B> member_pair(F A::*a, F B::*b) {
  return {a, b};
}

template <class... Ps>
struct MemberMap {
  std::tuple<Ps...> pairs;
};

template <class... Ps>
constexpr MemberMap<Ps...> member_map(Ps... pairs) {
  return MemberMap<Ps...>{std::tuple<Ps...>{pairs...}};
}

// Assigns every paired member of `to` from `from`; members are moved when `from`
// is an rvalue.
template <class... Ps, class A, class B>
void copy_to_b(const MemberMap<Ps...>& map, A&& from, B& to) {
  std::apply(
      [&](const auto&... p) {
        if constexpr (std::is_rvalue_reference_v<A&&>) {
          ((to.*(p.b) = std::move(from.*(p.a))), ...);
        } else {
          ((to.*(p.b) = from.*(p.a)), ...);
        }
      },
      map.pairs);
}

template <class... Ps, class A, class B>
void copy_to_a(const MemberMap<Ps...>& map, B&& from, A& to) {
  std::apply(
      [&](const auto&... p) {
        if constexpr (std::is_rvalue_reference_v<B&&>) {
          ((to.*(p.a) = std::move(from.*(p.b))), ...);
        } else {
          ((to.*(p.a) = from.*(p.b)), ...);
        }
      },
      map.pairs);
}

enum class Side { A, B };

namespace detail {

template <class X, class Y>
constexpr bool same_member(X x, Y y) {
  if constexpr (std::is_same_v<X, Y>) {
    return x == y;
  } else {
    return false;
  }
}

template <Side S, class... Ps, class M>
constexpr std::size_t times_paired(const MemberMap<Ps...>& map, M m) {
  return std::apply(
      [&](const auto&... p) {
        if constexpr (S == Side::A) {
          return (std::size_t{0} + ... + (same_member(p.a, m) ? 1U : 0U));
        } else {
          return (std::size_t{0} + ... + (same_member(p.b, m) ? 1U : 0U));
        }
      },
      map.pairs);
}

template <class... Ws, class M>
constexpr std::size_t times_written(const std::tuple<Ws...>& written, M m) {
  return std::apply([&](const auto&... w) { return (std::size_t{0} + ... + (same_member(w, m) ? 1U : 0U)); }, written);
}

}  // namespace detail

// True when each pointer of `members` is paired on side `side` or listed in `written`,
// exactly once in all, and the map pairs nothing on that side outside `members`.
template <class... Ps, class... Ms, class... Ws>
constexpr bool lists_each_once(const MemberMap<Ps...>& map, Side side, const std::tuple<Ms...>& members,
                               const std::tuple<Ws...>& written) {
  const bool each_once = std::apply(
      [&](const auto&... m) {
        return (true && ... &&
                ((side == Side::A ? detail::times_paired<Side::A>(map, m) : detail::times_paired<Side::B>(map, m)) +
                     detail::times_written(written, m) ==
                 1));
      },
      members);
  return each_once && sizeof...(Ps) + sizeof...(Ws) == sizeof...(Ms);
}

namespace detail {

template <class T, class M>
struct is_member_of : std::false_type {};
template <class T, class F>
struct is_member_of<T, F T::*> : std::true_type {};

template <Side S, class... Ps>
constexpr auto side_members(const MemberMap<Ps...>& map) {
  return std::apply(
      [](const auto&... p) {
        if constexpr (S == Side::A) {
          return std::make_tuple(p.a...);
        } else {
          return std::make_tuple(p.b...);
        }
      },
      map.pairs);
}

}  // namespace detail

// True when the members that `map` pairs on `side` and the members in `written` are
// members of T, each named once in all, and as many as T has (field_count<T>()).
template <class T, Side S, class... Ps, class... Ws>
consteval bool names_each_member_once(const MemberMap<Ps...>& map, const std::tuple<Ws...>& written) {
  const auto paired = detail::side_members<S>(map);
  const bool all_of_t = std::apply(
      [](const auto&... m) { return (true && ... && detail::is_member_of<T, std::decay_t<decltype(m)>>::value); },
      std::tuple_cat(paired, written));
  if (!all_of_t) return false;
  const bool each_once = std::apply(
      [&](const auto&... m) {
        return (true && ... && (detail::times_paired<S>(map, m) + detail::times_written(written, m) == 1));
      },
      std::tuple_cat(paired, written));
  return each_once && std::tuple_size_v<decltype(paired)> + sizeof...(Ws) == field_count<T>();
}

}  // namespace radu::utils
