#pragma once
// Row records: the typed form of a table's rows, declared once as a plain struct
// plus one column table, and the generic code that reads and writes them.
//
//   struct UserEntity {
//     std::string id; ...; std::optional<time::UtcDateTime> last_login_at;
//     static constexpr std::string_view kTable = "users";
//     static constexpr std::size_t kPrimaryKey = 0;    // index into columns()
//     static constexpr auto columns() { return std::make_tuple(column("id", &UserEntity::id), ...); }
//   };
//
// Field types: std::string, std::int32_t, std::int64_t, double, bool,
// time::UtcDateTime, an enumeration with DbEnum traits, or std::optional of one
// of these (exactly the fields whose column admits NULL). Values travel as bound
// parameters: booleans as 1/0, date-times as RFC 3339 text with "+00:00".
//
// Reading a row (from_row) goes through the fields in order, each looked up by
// prefix + column name; the first field that cannot be read fails the row:
//   missing column (non-optional field)  "no column named \"x\" in the result row"
//   NULL in a non-optional field          "column \"x\" holds NULL, which its field does not allow"
//   stored value of another type          "column \"x\": cannot read a TEXT value as 32-bit integer"
//   enumeration text that matches none    the enumeration's own text, e.g.
//                                         "unexpected value for UserRole enum: Admin"
// All of them are DbError::type. A missing column or NULL gives an absent value
// in an optional field. Row records are plain values; nothing here is shared.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/error.hpp"
#include "infrastructure/database/value.hpp"
#include "shared/time/datetime.hpp"
#include "shared/utils/record_fields.hpp"

namespace radu::db {

// --- column descriptors ---------------------------------------------------------

template <class E, class T>
struct ColumnDesc {
  using Entity = E;
  using Field = T;
  std::string_view name;
  T E::*member;
};

template <class E, class T>
constexpr ColumnDesc<E, T> column(std::string_view name, T E::*member) {
  return {name, member};
}

template <class E>
constexpr std::size_t column_count() {
  return std::tuple_size_v<std::decay_t<decltype(E::columns())>>;
}

// The column names of a record, in field order.
template <class E>
constexpr std::array<std::string_view, column_count<E>()> column_names() {
  return std::apply([](const auto&... c) { return std::array<std::string_view, sizeof...(c)>{c.name...}; },
                    E::columns());
}

// The member pointers of a record's columns, in field order.
template <class E>
constexpr auto column_members() {
  return std::apply([](const auto&... c) { return std::make_tuple(c.member...); }, E::columns());
}

// True when the column table names each field of E once: as many columns as fields
// (utils::field_count), no member twice. Each row record asserts it beside its table, so
// a field added to the record and not to its table fails the build.
template <class E>
consteval bool every_field_is_a_column() {
  return utils::names_every_field<E>(column_members<E>());
}

template <class E, class F>
constexpr void for_each_column(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}, std::get<I>(E::columns())), ...);
  }
  (std::make_index_sequence<column_count<E>()>{});
}

// Index of the column that maps `member`.
template <class E, class T>
std::size_t column_index(T E::*member) {
  std::size_t found = column_count<E>();
  for_each_column<E>([&](auto i, const auto& c) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(c)>::Field, T>) {
      if (c.member == member) found = i;
    }
  });
  return found;
}

template <class E, class T>
std::string_view column_name(T E::*member) {
  return column_names<E>()[column_index<E>(member)];
}

// --- value codecs ---------------------------------------------------------------

// An enumeration stored as text: specialise with `to_text` and `from_text`
// (a stored text that names no value fails as a Type error with the enumeration's own cause).
template <class T>
struct DbEnum;

template <class T>
concept DbEnumType = requires(T v, std::string_view s) {
  { DbEnum<T>::to_text(v) } -> std::convertible_to<std::string_view>;
  { DbEnum<T>::from_text(s) } -> std::same_as<std::expected<T, DbError>>;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

namespace detail {

std::string null_text(std::string_view column);
std::string missing_text(std::string_view column);
std::string mismatch_text(std::string_view column, StoredType stored, std::string_view field_type);
std::string datetime_text(std::string_view column, std::string_view text, std::string_view why);

template <class T>
std::expected<T, DbError> mismatch(const Row& row, int i, std::string_view col, std::string_view type) {
  return std::unexpected(DbError::type(mismatch_text(col, row.type(i), type)));
}

}  // namespace detail

template <class T>
struct FieldCodec;

template <>
struct FieldCodec<std::string> {
  static Value to_value(const std::string& v) { return Value(v); }
  static std::expected<std::string, DbError> read(const Row& row, int i, std::string_view col) {
    if (row.type(i) != StoredType::Text) return detail::mismatch<std::string>(row, i, col, "text");
    return row.text(i);
  }
};

template <>
struct FieldCodec<std::int64_t> {
  static Value to_value(std::int64_t v) { return Value(v); }
  static std::expected<std::int64_t, DbError> read(const Row& row, int i, std::string_view col) {
    if (row.type(i) != StoredType::Integer) {
      return detail::mismatch<std::int64_t>(row, i, col, "64-bit integer");
    }
    return row.int64(i);
  }
};

template <>
struct FieldCodec<std::int32_t> {
  static Value to_value(std::int32_t v) { return Value(std::int64_t{v}); }
  static std::expected<std::int32_t, DbError> read(const Row& row, int i, std::string_view col) {
    if (row.type(i) != StoredType::Integer) {
      return detail::mismatch<std::int32_t>(row, i, col, "32-bit integer");
    }
    const std::int64_t v = row.int64(i);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
      return std::unexpected(DbError::type("column \"" + std::string(col) + "\": " + std::to_string(v) +
                                           " is out of the 32-bit integer range"));
    }
    return static_cast<std::int32_t>(v);
  }
};

template <>
struct FieldCodec<double> {
  static Value to_value(double v) { return Value(v); }
  static std::expected<double, DbError> read(const Row& row, int i, std::string_view col) {
    if (row.type(i) == StoredType::Real) return row.real(i);
    if (row.type(i) == StoredType::Integer) return static_cast<double>(row.int64(i));
    return detail::mismatch<double>(row, i, col, "double");
  }
};

template <>
struct FieldCodec<bool> {
  static Value to_value(bool v) { return Value(v); }
  static std::expected<bool, DbError> read(const Row& row, int i, std::string_view col) {
    if (row.type(i) != StoredType::Integer) return detail::mismatch<bool>(row, i, col, "boolean");
    return row.int64(i) != 0;
  }
};

template <>
struct FieldCodec<time::UtcDateTime> {
  static Value to_value(time::UtcDateTime v) { return Value(time::format_db(v)); }
  static std::expected<time::UtcDateTime, DbError> read(const Row& row, int i, std::string_view col) {
    if (row.type(i) != StoredType::Text) {
      return detail::mismatch<time::UtcDateTime>(row, i, col, "date-time");
    }
    const std::string_view text = row.text_view(i);
    auto t = time::parse_db(text);
    if (!t) return std::unexpected(DbError::type(detail::datetime_text(col, text, time::message(t.error()))));
    return *t;
  }
};

template <DbEnumType T>
struct FieldCodec<T> {
  static Value to_value(T v) { return Value(std::string_view(DbEnum<T>::to_text(v))); }
  static std::expected<T, DbError> read(const Row& row, int i, std::string_view col) {
    if (row.type(i) != StoredType::Text) return detail::mismatch<T>(row, i, col, "text");
    auto v = DbEnum<T>::from_text(row.text_view(i));
    if (!v) return std::unexpected(std::move(v.error()));
    return *v;
  }
};

// The bound value of a field (an absent optional binds NULL).
template <class T>
Value to_value(const T& v) {
  if constexpr (is_optional<T>::value) {
    return v ? FieldCodec<typename T::value_type>::to_value(*v) : Value();
  } else {
    return FieldCodec<T>::to_value(v);
  }
}

// Reads one field from column `idx` (none: the row has no such column) under the rules
// above; `name` is the column's name for the failure texts.
template <class T>
std::expected<T, DbError> read_field_at(const Row& row, std::optional<int> idx, std::string_view name) {
  if constexpr (is_optional<T>::value) {
    if (!idx || row.type(*idx) == StoredType::Null) return T{};
    auto v = FieldCodec<typename T::value_type>::read(row, *idx, name);
    if (!v) return std::unexpected(v.error());
    return T(std::move(*v));
  } else {
    if (!idx) return std::unexpected(DbError::type(detail::missing_text(name)));
    if (row.type(*idx) == StoredType::Null) return std::unexpected(DbError::type(detail::null_text(name)));
    return FieldCodec<T>::read(row, *idx, name);
  }
}

// Reads one field by column name under the rules above.
template <class T>
std::expected<T, DbError> read_field(const Row& row, std::string_view name) {
  return read_field_at<T>(row, row.index_of(name), name);
}

// Reads a whole record; columns are looked up as prefix + name.
template <class E>
std::expected<E, DbError> from_row(const Row& row, std::string_view prefix = {}) {
  E out{};
  std::optional<DbError> failure;
  for_each_column<E>([&](auto, const auto& c) {
    if (failure) return;
    using T = typename std::decay_t<decltype(c)>::Field;
    std::string name(prefix);
    name += c.name;
    auto v = read_field<T>(row, name);
    if (!v) {
      failure = v.error();
      return;
    }
    out.*(c.member) = std::move(*v);
  });
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

// Reads a whole record from a row whose columns are the record's, in field order (a
// statement built from the record's select list): each field from its position, without
// looking its name up.
template <class E>
std::expected<E, DbError> from_row_in_order(const Row& row) {
  E out{};
  std::optional<DbError> failure;
  const int n = row.column_count();
  for_each_column<E>([&](auto i, const auto& c) {
    if (failure) return;
    using T = typename std::decay_t<decltype(c)>::Field;
    const int idx = static_cast<int>(decltype(i)::value);
    auto v = read_field_at<T>(row, idx < n ? std::optional<int>(idx) : std::nullopt, c.name);
    if (!v) {
      failure = std::move(v).error();
      return;
    }
    out.*(c.member) = std::move(*v);
  });
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

// --- active records -------------------------------------------------------------

// The state of one field of an active record.
enum class FieldState : std::uint8_t {
  NotSet,     // left out of the statement
  Set,        // a new value, to be written
  Unchanged,  // the value as read, not written by an update
};

template <class E>
class ActiveModel {
 public:
  // All fields not set.
  ActiveModel() { states_.fill(FieldState::NotSet); }
  // All fields unchanged (a record read from the database).
  static ActiveModel from(E record) {
    ActiveModel m;
    m.values_ = std::move(record);
    m.states_.fill(FieldState::Unchanged);
    return m;
  }
  // All fields set (a whole record to insert).
  static ActiveModel all_set(E record) {
    ActiveModel m;
    m.values_ = std::move(record);
    m.states_.fill(FieldState::Set);
    return m;
  }

  template <class T, class V>
  ActiveModel& set(T E::*member, V&& value) {
    values_.*member = std::forward<V>(value);
    states_[column_index<E>(member)] = FieldState::Set;
    return *this;
  }
  template <class T>
  ActiveModel& unset(T E::*member) {
    states_[column_index<E>(member)] = FieldState::NotSet;
    return *this;
  }
  template <class T>
  FieldState state(T E::*member) const {
    return states_[column_index<E>(member)];
  }
  FieldState state(std::size_t index) const { return states_[index]; }
  // Takes a column out: its bound value and state, leaving the field not set.
  template <class T>
  std::pair<Value, FieldState> take(T E::*member) {
    const std::size_t i = column_index<E>(member);
    std::pair<Value, FieldState> out{to_value(values_.*member), states_[i]};
    states_[i] = FieldState::NotSet;
    return out;
  }

  const E& values() const { return values_; }

 private:
  E values_{};
  std::array<FieldState, column_count<E>()> states_{};
};

// The bound value of column `index` of a record.
template <class E>
Value column_value(const E& record, std::size_t index) {
  Value out;
  for_each_column<E>([&](auto i, const auto& c) {
    if (i == index) out = to_value(record.*(c.member));
  });
  return out;
}

}  // namespace radu::db
