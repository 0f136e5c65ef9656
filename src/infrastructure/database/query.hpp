#pragma once
// Statements over row records: select (filters, order, pages, first row, count),
// insert and update of an active record with read-back by key, update of many
// rows and delete. Every value is a bound parameter; every name is quoted, and
// columns are qualified by their table ("users"."email").
//
//   auto users = Select<UserEntity>()
//                    .filter(eq(&UserEntity::role, UserRole::Admin))
//                    .order_by(&UserEntity::created_at, Order::Desc)
//                    .limit(20)
//                    .all(conn);
//
// All functions run on the Connection they are given, on the calling thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/database/entity.hpp"
#include "infrastructure/database/schema.hpp"

namespace radu::db {

inline constexpr std::string_view kInsertedRowNotFoundText = "Failed to find inserted item";
inline constexpr std::string_view kUpdatedRowNotFoundText = "Failed to find updated item";

// "users"."email"
inline std::string qualified(std::string_view table, std::string_view column) {
  return quote_ident(table) + "." + quote_ident(column);
}

// A filter: SQL text with placeholders and its bound values.
class Cond {
 public:
  Cond(std::string sql, std::vector<Value> params) : sql_(std::move(sql)), params_(std::move(params)) {}

  const std::string& sql() const { return sql_; }
  const std::vector<Value>& params() const { return params_; }

  friend Cond operator&&(Cond a, Cond b) { return join(std::move(a), " AND ", std::move(b)); }
  friend Cond operator||(Cond a, Cond b) { return join(std::move(a), " OR ", std::move(b)); }

 private:
  static Cond join(Cond a, std::string_view op, Cond b) {
    a.params_.insert(a.params_.end(), std::make_move_iterator(b.params_.begin()),
                     std::make_move_iterator(b.params_.end()));
    return Cond("(" + a.sql_ + std::string(op) + b.sql_ + ")", std::move(a.params_));
  }
  std::string sql_;
  std::vector<Value> params_;
};

namespace detail {
template <class E, class T>
std::string qualified_member(T E::*m) {
  return qualified(E::kTable, column_name<E>(m));
}
template <class E, class T, class V>
Cond compare(T E::*m, std::string_view op, const V& v) {
  return Cond(qualified_member(m) + " " + std::string(op) + " ?", {to_value(T(v))});
}
}  // namespace detail

template <class E, class T, class V>
Cond eq(T E::*m, const V& v) {
  return detail::compare(m, "=", v);
}
template <class E, class T, class V>
Cond ne(T E::*m, const V& v) {
  return detail::compare(m, "<>", v);
}
template <class E, class T, class V>
Cond lt(T E::*m, const V& v) {
  return detail::compare(m, "<", v);
}
template <class E, class T, class V>
Cond le(T E::*m, const V& v) {
  return detail::compare(m, "<=", v);
}
template <class E, class T, class V>
Cond gt(T E::*m, const V& v) {
  return detail::compare(m, ">", v);
}
template <class E, class T, class V>
Cond ge(T E::*m, const V& v) {
  return detail::compare(m, ">=", v);
}
// The pattern is bound as given: "%" and "_" inside it act as wildcards.
template <class E, class T>
Cond like(T E::*m, std::string pattern) {
  return Cond(detail::qualified_member(m) + " LIKE ?", {Value(std::move(pattern))});
}
// The text `text` anywhere in the column, taken literally: "%", "_" and the escape
// character in it match only themselves (LIKE with an ESCAPE clause, so ASCII letters
// still match in either case).
std::string like_literal(std::string_view text);
// `dialect` names the case-insensitive match of the connection the condition runs on.
template <class E, class T>
Cond contains(T E::*m, std::string_view text, const Dialect& dialect = kSqliteDialect) {
  return Cond(detail::qualified_member(m) + " " + std::string(dialect.like_case_insensitive()) + " ? ESCAPE '\\'",
              {Value("%" + like_literal(text) + "%")});
}
template <class E, class T>
Cond is_null(T E::*m) {
  return Cond(detail::qualified_member(m) + " IS NULL", {});
}

enum class Order { Asc, Desc };

// The select list: every column of the record, qualified, in field order.
template <class E>
std::string select_list() {
  std::string out;
  for (std::string_view name : column_names<E>()) {
    if (!out.empty()) out += ", ";
    out += qualified(E::kTable, name);
  }
  return out;
}

namespace detail {
std::expected<std::int64_t, DbError> count_rows(Connection& c, const std::string& sql,
                                                const std::vector<Value>& params);
}  // namespace detail

template <class E>
class Select {
 public:
  Select& filter(Cond c) {
    cond_ = cond_ ? std::optional<Cond>(std::move(*cond_) && std::move(c)) : std::optional<Cond>(std::move(c));
    return *this;
  }
  template <class T>
  Select& order_by(T E::*m, Order o) {
    order_.push_back(detail::qualified_member(m) + (o == Order::Asc ? " ASC" : " DESC"));
    return *this;
  }
  Select& limit(std::uint64_t n) {
    limit_ = n;
    return *this;
  }
  Select& offset(std::uint64_t n) {
    offset_ = n;
    return *this;
  }
  // Locks the rows it reads until the transaction ends, for a read that the same
  // transaction's writes depend on (FOR UPDATE on PostgreSQL; on SQLite the write
  // transaction already holds the whole database).
  Select& lock_rows() {
    lock_rows_ = true;
    return *this;
  }

  // The statement text and its parameters.
  std::string sql(const Dialect& dialect = kSqliteDialect) const {
    return "SELECT " + select_list<E>() + " FROM " + quote_ident(E::kTable) + tail(dialect);
  }
  std::vector<Value> params() const {
    std::vector<Value> p = cond_ ? cond_->params() : std::vector<Value>{};
    if (limit_) p.emplace_back(static_cast<std::int64_t>(*limit_));
    if (offset_) p.emplace_back(static_cast<std::int64_t>(*offset_));
    return p;
  }

  // Every matching row in SQLite's order; one unreadable row fails the whole query.
  std::expected<std::vector<E>, DbError> all(Connection& c) const {
    std::vector<E> rows;
    auto r = c.query(sql(c.dialect()), params(), [&](const Row& row) -> std::expected<void, DbError> {
      auto rec = from_row<E>(row);
      if (!rec) return std::unexpected(rec.error());
      rows.push_back(std::move(*rec));
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return rows;
  }
  // The first matching row, if any.
  std::expected<std::optional<E>, DbError> one(Connection& c) const {
    Select first = *this;
    first.limit_ = 1;
    auto rows = first.all(c);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<E>();
    return std::optional<E>(std::move(rows->front()));
  }
  // The number of matching rows (order and pages ignored).
  std::expected<std::int64_t, DbError> count(Connection& c) const {
    std::string sql = "SELECT COUNT(*) FROM " + quote_ident(E::kTable);
    if (cond_) sql += " WHERE " + cond_->sql();
    return detail::count_rows(c, sql, cond_ ? cond_->params() : std::vector<Value>{});
  }

 private:
  std::string tail(const Dialect& dialect) const {
    std::string t;
    if (cond_) t += " WHERE " + cond_->sql();
    for (std::size_t i = 0; i < order_.size(); ++i) t += (i ? ", " : " ORDER BY ") + order_[i];
    if (limit_) t += " LIMIT ?";
    if (offset_) t += limit_ ? std::string_view(" OFFSET ?") : dialect.offset_without_limit();
    if (lock_rows_) t += dialect.row_lock();
    return t;
  }

  std::optional<Cond> cond_;
  std::vector<std::string> order_;
  std::optional<std::uint64_t> limit_;
  std::optional<std::uint64_t> offset_;
  bool lock_rows_ = false;
};

// SELECT of every column of the row whose primary key is the one parameter, built once.
template <class E>
const StatementKey& find_by_key_statement() {
  static const StatementKey statement("SELECT " + select_list<E>() + " FROM " + quote_ident(E::kTable) + " WHERE " +
                                      qualified(E::kTable, column_names<E>()[E::kPrimaryKey]) + " = ? LIMIT 1");
  return statement;
}

// The row whose primary key equals `key`.
template <class E>
std::expected<std::optional<E>, DbError> find_by_key(Connection& c, const Value& key) {
  std::optional<E> found;
  auto r = c.query(find_by_key_statement<E>(), std::span<const Value>(&key, 1),
                   [&found](const Row& row) -> std::expected<void, DbError> {
                     auto rec = from_row_in_order<E>(row);
                     if (!rec) return std::unexpected(std::move(rec).error());
                     found.emplace(std::move(*rec));
                     return {};
                   });
  if (!r) return std::unexpected(r.error());
  return found;
}

// INSERT of every field that is set or unchanged (the others take the table's
// defaults), then the stored row read back by its key: the record's key, or the
// key SQLite assigned when the record leaves it to the database.
template <class E>
std::expected<E, DbError> insert(Connection& c, const ActiveModel<E>& m) {
  std::string cols, marks;
  std::vector<Value> params;
  for_each_column<E>([&](auto i, const auto& col) {
    if (m.state(i) == FieldState::NotSet) return;
    if (!cols.empty()) {
      cols += ", ";
      marks += ", ";
    }
    cols += quote_ident(col.name);
    marks += "?";
    params.push_back(to_value(m.values().*(col.member)));
  });
  std::string sql = "INSERT INTO " + quote_ident(E::kTable);
  sql += cols.empty() ? std::string(" DEFAULT VALUES") : " (" + cols + ") VALUES (" + marks + ")";
  const bool key_given = m.state(E::kPrimaryKey) != FieldState::NotSet;
  Value key = key_given ? column_value(m.values(), E::kPrimaryKey) : Value();
  if (!key_given && c.dialect().insert_returns_key()) {
    // The engine numbers the key and says which number it gave.
    sql += " RETURNING " + quote_ident(column_names<E>()[E::kPrimaryKey]);
    bool inserted = false;
    auto r = c.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
      key = row.value(0);
      inserted = true;
      return {};
    });
    if (!r) return std::unexpected(r.error());
    if (!inserted) return std::unexpected(DbError::record_not_inserted());
  } else {
    auto changed = c.execute(sql, params);
    if (!changed) return std::unexpected(changed.error());
    if (*changed == 0) return std::unexpected(DbError::record_not_inserted());
    if (!key_given) key = Value(c.last_insert_rowid());
  }
  auto row = find_by_key<E>(c, key);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError::record_not_found(std::string(kInsertedRowNotFoundText)));
  return std::move(**row);
}

// UPDATE of the fields that are set, on the row chosen by the record's key (the
// key itself is never written), then the stored row read back. A key that
// matches no row fails with RecordNotUpdated.
template <class E>
std::expected<E, DbError> update(Connection& c, const ActiveModel<E>& m) {
  constexpr std::string_view pk = column_names<E>()[E::kPrimaryKey];
  const Value key = column_value(m.values(), E::kPrimaryKey);
  std::string sets;
  std::vector<Value> params;
  for_each_column<E>([&](auto i, const auto& col) {
    if (i == E::kPrimaryKey || m.state(i) != FieldState::Set) return;
    if (!sets.empty()) sets += ", ";
    sets += quote_ident(col.name) + " = ?";
    params.push_back(to_value(m.values().*(col.member)));
  });
  if (!sets.empty()) {
    params.push_back(key);
    auto changed = c.execute(
        "UPDATE " + quote_ident(E::kTable) + " SET " + sets + " WHERE " + qualified(E::kTable, pk) + " = ?", params);
    if (!changed) return std::unexpected(changed.error());
    if (*changed == 0) return std::unexpected(DbError::record_not_updated());
  }
  auto row = find_by_key<E>(c, key);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError::record_not_updated());
  return std::move(**row);
}

// UPDATE of given columns on every row matching the filter (all rows without
// one); gives the number of rows changed.
template <class E>
class UpdateMany {
 public:
  template <class T, class V>
  UpdateMany& set(T E::*m, const V& v) {
    sets_.push_back(quote_ident(column_name<E>(m)) + " = ?");
    values_.push_back(to_value(T(v)));
    return *this;
  }
  // The column raised by one in the statement itself (no read before it).
  template <class T>
  UpdateMany& increment(T E::*m) {
    const std::string name = quote_ident(column_name<E>(m));
    sets_.push_back(name + " = " + name + " + 1");
    return *this;
  }
  UpdateMany& filter(Cond c) {
    cond_ = cond_ ? std::optional<Cond>(std::move(*cond_) && std::move(c)) : std::optional<Cond>(std::move(c));
    return *this;
  }
  std::expected<std::int64_t, DbError> exec(Connection& c) const {
    std::string sql = "UPDATE " + quote_ident(E::kTable) + " SET ";
    for (std::size_t i = 0; i < sets_.size(); ++i) sql += (i ? ", " : "") + sets_[i];
    std::vector<Value> params = values_;
    if (cond_) {
      sql += " WHERE " + cond_->sql();
      params.insert(params.end(), cond_->params().begin(), cond_->params().end());
    }
    return c.execute(sql, params);
  }

 private:
  std::vector<std::string> sets_;
  std::vector<Value> values_;
  std::optional<Cond> cond_;
};

// DELETE of every row matching the filter; gives the number of rows deleted.
template <class E>
std::expected<std::int64_t, DbError> delete_where(Connection& c, const Cond& cond) {
  return c.execute("DELETE FROM " + quote_ident(E::kTable) + " WHERE " + cond.sql(), cond.params());
}

// DELETE of the row with the given key; gives the number of rows deleted (0 or 1).
template <class E>
std::expected<std::int64_t, DbError> delete_by_key(Connection& c, const Value& key) {
  constexpr std::string_view pk = column_names<E>()[E::kPrimaryKey];
  return delete_where<E>(c, Cond(qualified(E::kTable, pk) + " = ?", {key}));
}

}  // namespace radu::db
