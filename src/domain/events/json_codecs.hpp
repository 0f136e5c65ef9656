// JSON codecs that the domain event records need beyond the shared ones.
//
// - `Nullable<T>`: an optional value that a record writer always writes, as null when it
//   holds nothing (a std::optional member is left out instead). It is a std::optional in
//   every other respect: build it from a value or std::nullopt, test it, dereference it.
// - `F64Codec`: a 64-bit float as the JSON writer writes it (json::write_double): the
//   shortest decimal text that reads back to the same value; an integral value keeps a
//   fraction ".0" (3.0, 1500.0, -0.0); large and small magnitudes switch to an exponent
//   (1e16, 1.5e-7). A NaN or infinite value is written as null. Use it as json::member<F64Codec>(...) for double, std::optional<double> and
//   Nullable<double> members.
//
// Reading is supported so that the codecs fit every record form, although no part of the
// system reads event JSON back. Thread safety: stateless functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "shared/json/codec.hpp"

namespace radu::domain::events {

template <class T>
class Nullable : public std::optional<T> {
 public:
  using std::optional<T>::optional;
  using std::optional<T>::operator=;
  Nullable() = default;
  Nullable(std::optional<T> v) : std::optional<T>(std::move(v)) {}  // NOLINT: implicit

  // Equal when both are none or both hold equal values (as for std::optional).
  friend bool operator==(const Nullable& a, const Nullable& b) {
    return static_cast<const std::optional<T>&>(a) == static_cast<const std::optional<T>&>(b);
  }
};

// Appends the text of `v` by the rules above ("null" for a NaN or an infinity).
void write_f64(double v, std::string& out);

struct F64Codec {
  using value_type = double;
  static constexpr std::string_view expecting = "f64";
  static json::Status read(json::Value&& in, double& out);
  static json::Value to_value(double v, json::Order);
  static void write(double v, std::string& out, json::Order) { write_f64(v, out); }
};

// An inner codec lifted to Nullable: null reads as none; none writes as null.
template <class C>
struct NullableCodec {
  using value_type = Nullable<typename C::value_type>;
  static json::Status read(json::Value&& in, value_type& out) {
    if (in.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return C::read(std::move(in), *out);
  }
  static json::Value to_value(const value_type& v, json::Order order) {
    if (!v) return json::Value();
    return C::to_value(*v, order);
  }
  static void write(const value_type& v, std::string& out, json::Order order) {
    if (!v) {
      out.append("null", 4);
      return;
    }
    C::write(*v, out, order);
  }
};

}  // namespace radu::domain::events

namespace radu::json {

// A Nullable member of a type with a codec needs no codec named in its declaration.
template <class T>
struct Codec<domain::events::Nullable<T>> : domain::events::NullableCodec<Codec<T>> {};

}  // namespace radu::json
