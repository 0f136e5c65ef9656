// Codecs: the reader and the writers of one C++ type in its JSON form.
//
// A codec C is a class with static members:
//   using value_type = T;
//   static Status read(Value&& in, T& out);          // consumes `in`; out starts as T{}
//   static Value to_value(const T& v, Order order);  // the JSON value
//   static void write(const T& v, std::string& out, Order order);  // compact text,
//                                                     // identical to write(to_value(v))
// `Codec<T>` is the codec a member of type T gets unless its declaration names
// another one. This header gives the codecs of the primitive kinds (text, boolean, the
// integer widths, raw JSON values), optional values and lists; record.hpp adds records
// and enumerations; decimal and date-time codecs are in codec_decimal.hpp and
// codec_time.hpp. A project type gets its own codec by specialising Codec<T>.
//
// Readers never throw; every failure is a json::Error (error.hpp).
// Codecs are stateless: every function is pure and may run on any thread at once.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/json/error.hpp"
#include "shared/json/value.hpp"
#include "shared/json/write.hpp"

namespace radu::json {

// The order in which record writers put members into objects: ByName gives objects
// in name order (every OCPP payload); Declaration keeps the record's declaration
// order (Object::Order::Insertion; the settings JSON form).
enum class Order : std::uint8_t { ByName, Declaration };

[[nodiscard]] constexpr Object::Order object_order(Order order) noexcept {
  return order == Order::ByName ? Object::Order::ByName : Object::Order::Insertion;
}

template <class T>
struct Codec;  // specialised per type; an incomplete Codec<T> means "no JSON form"

template <class T>
inline constexpr bool dependent_false = false;

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

template <class T>
inline constexpr bool is_optional_v = detail::is_optional<std::remove_cvref_t<T>>::value;
template <class T>
inline constexpr bool is_vector_v = detail::is_vector<std::remove_cvref_t<T>>::value;

// --- text ---------------------------------------------------------------------------

struct StringCodec {
  using value_type = std::string;
  static constexpr std::string_view expecting = "a string";
  static Status read(Value&& in, std::string& out) {
    if (std::string* s = in.if_string()) {
      out = std::move(*s);
      return {};
    }
    return std::unexpected(Error::invalid_type(in, expecting));
  }
  static Value to_value(const std::string& v, Order) { return Value(v); }
  static void write(const std::string& v, std::string& out, Order) { write_string(v, out); }
};
template <>
struct Codec<std::string> : StringCodec {};

// --- boolean ------------------------------------------------------------------------

struct BoolCodec {
  using value_type = bool;
  static constexpr std::string_view expecting = "a boolean";
  static Status read(Value&& in, bool& out) {
    if (const bool* b = in.if_bool()) {
      out = *b;
      return {};
    }
    return std::unexpected(Error::invalid_type(in, expecting));
  }
  static Value to_value(bool v, Order) { return Value(v); }
  static void write(bool v, std::string& out, Order) {
    if (v) {
      out.append("true", 4);
    } else {
      out.append("false", 5);
    }
  }
};
template <>
struct Codec<bool> : BoolCodec {};

// --- integers -------------------------------------------------------------------------

// The expectation text of an integer width: "i8", "u8", "i16", "u16", "i32", "u32",
// "i64", "u64".
template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  if constexpr (sizeof(I) == 1) return s ? "i8" : "u8";
  if constexpr (sizeof(I) == 2) return s ? "i16" : "u16";
  if constexpr (sizeof(I) == 4) return s ? "i32" : "u32";
  if constexpr (sizeof(I) == 8) return s ? "i64" : "u64";
}

// Reads a number text as an integer of type I: an optional "-" (signed types only),
// then digits, and a value in range. Any fraction, exponent or other text: nullopt.
template <class I>
[[nodiscard]] std::optional<I> parse_integer(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  if constexpr (std::is_unsigned_v<I>) {
    if (text.front() == '-') return std::nullopt;  // also -0
  }
  if (text.front() == '+') return std::nullopt;
  I value{};
  auto res = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

template <class I>
struct IntegerCodec {
  using value_type = I;
  static constexpr std::string_view expecting = integer_name<I>();
  static Status read(Value&& in, I& out) {
    if (const Number* n = in.if_number()) {
      if (auto v = parse_integer<I>(n->text())) {
        out = *v;
        return {};
      }
      return std::unexpected(Error::invalid_number());
    }
    return std::unexpected(Error::invalid_type(in, expecting));
  }
  static Value to_value(I v, Order) { return Value(Number(v)); }
  static void write(I v, std::string& out, Order) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
  }
};

template <class I>
concept JsonInteger =
    std::integral<I> && !std::same_as<I, bool> && !std::same_as<I, char> && !std::same_as<I, wchar_t> &&
    !std::same_as<I, char8_t> && !std::same_as<I, char16_t> && !std::same_as<I, char32_t>;

template <JsonInteger I>
struct Codec<I> : IntegerCodec<I> {};

// --- 64-bit float -------------------------------------------------------------------------

// Any JSON number (an integer too), the nearest double; written by write_double.
struct DoubleCodec {
  using value_type = double;
  static constexpr std::string_view expecting = "f64";
  [[nodiscard]] static std::optional<double> parse(std::string_view text) noexcept {
    double value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
  }
  static Status read(Value&& in, double& out) {
    if (const Number* n = in.if_number()) {
      if (auto v = parse(n->text())) {
        out = *v;
        return {};
      }
      return std::unexpected(Error::invalid_number());
    }
    return std::unexpected(Error::invalid_type(in, expecting));
  }
  static Value to_value(double v, Order) {
    std::string text;
    write_double(v, text);
    if (text == "null") return Value();
    return Value(Number::from_text_unchecked(std::move(text)));
  }
  static void write(double v, std::string& out, Order) { write_double(v, out); }
};
template <>
struct Codec<double> : DoubleCodec {};

// --- untyped JSON value -----------------------------------------------------------------

// Any JSON value, taken unchanged (moved).
struct ValueCodec {
  using value_type = Value;
  static Status read(Value&& in, Value& out) {
    out = std::move(in);
    return {};
  }
  static Value to_value(const Value& v, Order) { return v; }
  static void write(const Value& v, std::string& out, Order) { json::write(v, out); }
};
template <>
struct Codec<Value> : ValueCodec {};

// --- optional values ------------------------------------------------------------------------

// null (or, as a record member, leaving the member out) is absent; anything else is
// read by C. Written: absent as null (record writers leave absent members out).
template <class C>
struct OptionCodec {
  using inner = C;
  using value_type = std::optional<typename C::value_type>;
  static Status read(Value&& in, value_type& out) {
    if (in.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return C::read(std::move(in), *out);
  }
  static Value to_value(const value_type& v, Order order) {
    if (!v) return Value();
    return C::to_value(*v, order);
  }
  static void write(const value_type& v, std::string& out, Order order) {
    if (!v) {
      out.append("null", 4);
      return;
    }
    C::write(*v, out, order);
  }
};
template <class T>
struct Codec<std::optional<T>> : OptionCodec<Codec<T>> {};

// --- lists ------------------------------------------------------------------------------------

// Largest number of elements reserved ahead of reading (1 MiB of storage).
template <class T>
inline constexpr std::size_t kMaxListReserve = (std::size_t{1} << 20) / sizeof(T) > 0
                                                   ? (std::size_t{1} << 20) / sizeof(T)
                                                   : 1;

// A JSON array, each element read by C in order; the first failing element ends the
// reading with its error. Anything but an array: invalid type, expected "a sequence".
template <class C>
struct ListCodec {
  using inner = C;
  using element_type = typename C::value_type;
  using value_type = std::vector<element_type>;
  static constexpr std::string_view expecting = "a sequence";

  static Status read_elements(Array&& elements, value_type& out) {
    out.clear();
    out.reserve(elements.size() < kMaxListReserve<element_type> ? elements.size() : kMaxListReserve<element_type>);
    for (Value& e : elements) {
      out.emplace_back();
      if (auto st = C::read(std::move(e), out.back()); !st) return st;
    }
    return {};
  }
  static Status read(Value&& in, value_type& out) {
    if (Array* a = in.if_array()) return read_elements(std::move(*a), out);
    return std::unexpected(Error::invalid_type(in, expecting));
  }
  static Value to_value(const value_type& v, Order order) {
    Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(C::to_value(e, order));
    return Value(std::move(a));
  }
  static void write(const value_type& v, std::string& out, Order order) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : v) {
      if (!first) out.push_back(',');
      first = false;
      C::write(e, out, order);
    }
    out.push_back(']');
  }
};
template <class T, class A>
requires(!std::same_as<T, bool>) struct Codec<std::vector<T, A>> : ListCodec<Codec<T>> {
};

// --- member codec resolution ----------------------------------------------------------------

// Marks "use Codec<T> of the member's type".
struct AutoCodec {};

namespace detail {
// The codec of a member of type F whose declaration named codec Leaf for the innermost
// value: Leaf itself when F is Leaf's type, else lifted through optional and vector.
template <class F, class Leaf>
struct Lift {
  static_assert(!std::is_same_v<Leaf, AutoCodec>);
  static_assert(std::is_same_v<F, typename Leaf::value_type>,
                "the codec named in member<...> does not fit the member's type");
  using type = Leaf;
};
template <class F>
struct Lift<F, AutoCodec> {
  using type = Codec<F>;
};
template <class F, class Leaf>
requires(!std::is_same_v<Leaf, AutoCodec> &&
         !std::is_same_v<std::optional<F>, typename Leaf::value_type>) struct Lift<std::optional<F>, Leaf> {
  using type = OptionCodec<typename Lift<F, Leaf>::type>;
};
template <class F, class A, class Leaf>
requires(!std::is_same_v<Leaf, AutoCodec> &&
         !std::is_same_v<std::vector<F, A>, typename Leaf::value_type>) struct Lift<std::vector<F, A>, Leaf> {
  using type = ListCodec<typename Lift<F, Leaf>::type>;
};
}  // namespace detail

template <class F, class Leaf = AutoCodec>
using MemberCodec = typename detail::Lift<F, Leaf>::type;

}  // namespace radu::json
