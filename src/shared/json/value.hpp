// The JSON value of the whole system: null, boolean, number, string, array, object.
//
// - A number keeps the exact text it was read with ("2.50", "-0", "1e3" stay as they
//   are) and is written back byte for byte; a number made from an integer holds its
//   plain decimal digits. Nothing passes through floating point.
// - An object holds at most one member per name. By default (Order::ByName) its
//   members are kept in ascending byte order of their names (unsigned bytes; a name
//   that begins a longer one sorts first) whatever the order of insertion; writing an
//   existing name replaces its value in place. An object made with Order::Insertion
//   keeps its members in the order they were first inserted instead (the writer mode
//   for records written in declaration order, such as the settings JSON form).
// - An array holds its elements in order.
//
// Values own everything they hold; moving a value is cheap (no string or element is
// copied). Values made by the parser are at most 128 levels deep.
//
// Thread safety: plain value types without shared state; concurrent reads of one value
// are safe, a value being changed must not be read or changed elsewhere at the time.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace radu::json {

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// The name of a kind, as the found part of the reading errors uses it for containers
// ("null", "boolean", "number", "string", "sequence", "map").
[[nodiscard]] std::string_view kind_name(Kind kind) noexcept;

// True when `text` is a number by the RFC 8259 grammar:
//   -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
[[nodiscard]] bool is_number_text(std::string_view text) noexcept;

// A JSON number: its exact text.
class Number {
 public:
  Number() : text_(1, '0') {}
  // Any integer type but bool: its plain decimal digits, "-" when negative.
  template <std::integral I>
  requires(!std::same_as<I, bool>) explicit Number(I value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    text_.assign(buf, res.ptr);
  }
  // A text that must follow the number grammar; nullopt otherwise.
  [[nodiscard]] static std::optional<Number> from_text(std::string_view text);
  // A text the caller has checked (the parser; the decimal writer). Not validated.
  [[nodiscard]] static Number from_text_unchecked(std::string text) noexcept {
    Number n(Raw{});
    n.text_ = std::move(text);
    return n;
  }

  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  // True when the text has no fraction and no exponent (an optional "-", digits).
  [[nodiscard]] bool is_integer_text() const noexcept;

  friend bool operator==(const Number&, const Number&) = default;  // same text

 private:
  struct Raw {};
  explicit Number(Raw) noexcept {}
  std::string text_;
};

class Value;
struct Member;
using Array = std::vector<Value>;

// An object: members with unique names, in name order or in insertion order.
class Object {
 public:
  enum class Order : std::uint8_t { ByName, Insertion };

  using const_iterator = std::vector<Member>::const_iterator;

  Object() noexcept;
  explicit Object(Order order) noexcept;
  // Declared here and defined below Member, so that no standard library has to deal
  // with the incomplete member type inside Value.
  Object(const Object& other);
  Object(Object&& other) noexcept;
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object();
  // Members in name order; a repeated name keeps its last value.
  Object(std::initializer_list<Member> members);

  // Builds a by-name object from members in any order, sorting them (stable) and
  // keeping the last value of a repeated name. This is how the parser makes objects.
  [[nodiscard]] static Object from_members(std::vector<Member>&& members);
  // Members the caller guarantees to be in strictly ascending name order (the parser).
  [[nodiscard]] static Object from_sorted_unique(std::vector<Member>&& members) noexcept;

  [[nodiscard]] Order order() const noexcept { return order_; }
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept;
  void reserve(std::size_t n);

  [[nodiscard]] const Value* find(std::string_view name) const noexcept;
  [[nodiscard]] Value* find(std::string_view name) noexcept;
  [[nodiscard]] bool contains(std::string_view name) const noexcept { return find(name) != nullptr; }

  // Puts the member at its place (by name, or at the end for Order::Insertion when it
  // is new); an existing member of that name gets the new value in place.
  Value& insert_or_assign(std::string name, Value value);
  // The member of that name, inserted as null when missing.
  Value& operator[](std::string_view name);
  // Removes the member of that name; false when there is none.
  bool erase(std::string_view name);

  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;
  [[nodiscard]] const std::vector<Member>& members() const noexcept { return items_; }
  // Hands the members over (in their order) and leaves the object empty.
  [[nodiscard]] std::vector<Member> release() && noexcept;

  // Objects of the same order mode: the same members in the same order; objects of
  // different modes: the same names with equal values.
  friend bool operator==(const Object& a, const Object& b);

 private:
  // Index of the first member whose name is not less than `name` (ByName only).
  [[nodiscard]] std::size_t lower_bound(std::string_view name) const noexcept;

  std::vector<Member> items_;
  Order order_ = Order::ByName;
};

class Value {
 public:
  using Storage = std::variant<std::monostate, bool, Number, std::string, Array, Object>;

  Value() noexcept = default;        // null
  Value(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  Value(bool b) noexcept : v_(b) {}  // NOLINT
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I i) : v_(Number(i)) {}  // NOLINT
  Value(Number n) noexcept : v_(std::move(n)) {}                  // NOLINT
  Value(std::string s) noexcept : v_(std::move(s)) {}             // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}               // NOLINT
  Value(const char* s) : v_(std::string(s)) {}                    // NOLINT
  Value(Array a) noexcept : v_(std::move(a)) {}                   // NOLINT
  Value(Object o) noexcept : v_(std::move(o)) {}                  // NOLINT
  template <class T>
  Value(T*) = delete;  // no pointer-to-bool surprises

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return v_.index() == 0; }
  [[nodiscard]] bool is_bool() const noexcept { return v_.index() == 1; }
  [[nodiscard]] bool is_number() const noexcept { return v_.index() == 2; }
  [[nodiscard]] bool is_string() const noexcept { return v_.index() == 3; }
  [[nodiscard]] bool is_array() const noexcept { return v_.index() == 4; }
  [[nodiscard]] bool is_object() const noexcept { return v_.index() == 5; }

  // Pointer to the content when the value has that kind, else nullptr.
  [[nodiscard]] const bool* if_bool() const noexcept { return std::get_if<bool>(&v_); }
  [[nodiscard]] const Number* if_number() const noexcept { return std::get_if<Number>(&v_); }
  [[nodiscard]] Number* if_number() noexcept { return std::get_if<Number>(&v_); }
  [[nodiscard]] const std::string* if_string() const noexcept { return std::get_if<std::string>(&v_); }
  [[nodiscard]] std::string* if_string() noexcept { return std::get_if<std::string>(&v_); }
  [[nodiscard]] const Array* if_array() const noexcept { return std::get_if<Array>(&v_); }
  [[nodiscard]] Array* if_array() noexcept { return std::get_if<Array>(&v_); }
  [[nodiscard]] const Object* if_object() const noexcept { return std::get_if<Object>(&v_); }
  [[nodiscard]] Object* if_object() noexcept { return std::get_if<Object>(&v_); }

  // Unchecked access; the value must have that kind.
  [[nodiscard]] bool as_bool() const noexcept { return *std::get_if<bool>(&v_); }
  [[nodiscard]] const Number& as_number() const noexcept { return *std::get_if<Number>(&v_); }
  [[nodiscard]] const std::string& as_string() const noexcept { return *std::get_if<std::string>(&v_); }
  [[nodiscard]] std::string& as_string() noexcept { return *std::get_if<std::string>(&v_); }
  [[nodiscard]] const Array& as_array() const noexcept { return *std::get_if<Array>(&v_); }
  [[nodiscard]] Array& as_array() noexcept { return *std::get_if<Array>(&v_); }
  [[nodiscard]] const Object& as_object() const noexcept { return *std::get_if<Object>(&v_); }
  [[nodiscard]] Object& as_object() noexcept { return *std::get_if<Object>(&v_); }

  [[nodiscard]] const Storage& storage() const noexcept { return v_; }
  [[nodiscard]] Storage& storage() noexcept { return v_; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// --- Object, inline parts that need Member complete -------------------------------

inline Object::Object() noexcept = default;
inline Object::Object(Order order) noexcept : order_(order) {}
inline Object::Object(const Object& other) = default;
inline Object::Object(Object&& other) noexcept = default;
inline Object& Object::operator=(const Object& other) = default;
inline Object& Object::operator=(Object&& other) noexcept = default;
inline Object::~Object() = default;
inline Object Object::from_sorted_unique(std::vector<Member>&& members) noexcept {
  Object o;
  o.items_ = std::move(members);
  return o;
}
inline std::size_t Object::size() const noexcept { return items_.size(); }
inline bool Object::empty() const noexcept { return items_.empty(); }
inline void Object::reserve(std::size_t n) { items_.reserve(n); }
inline Object::const_iterator Object::begin() const noexcept { return items_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return items_.end(); }
inline std::vector<Member> Object::release() && noexcept {
  std::vector<Member> out = std::move(items_);
  items_.clear();
  return out;
}

}  // namespace radu::json
