#pragma once
// Value: one SQL value as it travels to and from SQLite as a bound parameter or a
// result column: NULL, a 64-bit integer, a double or a text. Booleans travel as the
// integers 1 and 0 and date-times as text (see datetime.hpp). A plain value type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace radu::db {

struct Null {
  friend bool operator==(Null, Null) = default;
};

class Value {
 public:
  using Variant = std::variant<Null, std::int64_t, double, std::string>;

  Value() = default;
  Value(Null) {}
  Value(std::nullopt_t) {}
  Value(bool b) : v_(std::int64_t{b ? 1 : 0}) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  template <class T>
  Value(const std::optional<T>& o) {
    if (o) *this = Value(*o);
  }

  bool is_null() const { return std::holds_alternative<Null>(v_); }
  const Variant& variant() const { return v_; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Variant v_;
};

}  // namespace radu::db
