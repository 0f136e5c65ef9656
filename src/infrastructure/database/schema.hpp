#pragma once
// Schema statements and their text in an engine's dialect (SQLite unless told).
//
// A small builder for the statements the migrations issue: create table (with
// columns and foreign keys), create index, alter table (exactly one change),
// drop table and drop index. Every name is written between double quotes, with a
// double quote inside a name doubled. Plain value types, no I/O; render() is pure.
//
//   CreateTable("users").if_not_exists()
//       .column(Col("id").string().not_null().primary_key())
//       .column(Col("role").string(20).not_null().default_value("viewer"))
//       .render();

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "infrastructure/database/engine/dialect.hpp"
#include "infrastructure/database/error.hpp"

namespace radu::db {

// "charge_points" → "\"charge_points\"".
std::string quote_ident(std::string_view name);

enum class FkAction { Restrict, Cascade, SetNull, NoAction, SetDefault };

// A constant default value: text, integer or boolean.
using DefaultValue = std::variant<std::string, std::int64_t, bool>;

class Col {
 public:
  explicit Col(std::string name) : name_(std::move(name)) {}

  Col& string() { return kind(ColumnKind::String); }
  Col& string(std::uint32_t length) {
    length_ = length;
    return kind(ColumnKind::String);
  }
  Col& text() { return kind(ColumnKind::Text); }
  Col& integer() { return kind(ColumnKind::Integer); }
  Col& big_integer() { return kind(ColumnKind::BigInteger); }
  Col& double_() { return kind(ColumnKind::Double); }
  Col& boolean() { return kind(ColumnKind::Boolean); }
  Col& timestamp() { return kind(ColumnKind::Timestamp); }
  Col& timestamp_with_time_zone() { return kind(ColumnKind::TimestampTz); }

  // Constraints, written in the order they are declared (primary key and
  // auto-increment always last, in that order).
  Col& not_null() { return add("NOT NULL"); }
  Col& null() { return add("NULL"); }
  Col& unique() { return add("UNIQUE"); }
  Col& default_value(const char* text) { return default_value(DefaultValue(std::string(text))); }
  Col& default_value(std::string text) { return default_value(DefaultValue(std::move(text))); }
  Col& default_value(int value) { return default_value(DefaultValue(std::int64_t{value})); }
  Col& default_value(bool value) { return default_value(DefaultValue(value)); }
  Col& default_value(DefaultValue value);
  Col& primary_key() {
    primary_key_ = true;
    return *this;
  }
  Col& auto_increment() {
    auto_increment_ = true;
    return *this;
  }

  const std::string& name() const { return name_; }
  // The column definition: quoted name, type, constraints.
  std::string render(const Dialect& dialect = kSqliteDialect) const;

 private:
  Col& kind(ColumnKind k) {
    kind_ = k;
    return *this;
  }
  Col& add(std::string clause) {
    clauses_.push_back(std::move(clause));
    return *this;
  }

  std::string name_;
  ColumnKind kind_ = ColumnKind::String;
  std::optional<std::uint32_t> length_;
  std::vector<std::string> clauses_;
  bool primary_key_ = false;
  bool auto_increment_ = false;
};

// A foreign key; its name is kept for the reader of the migration but never
// written: SQLite stores no constraint name.
struct ForeignKey {
  std::string name;
  std::vector<std::string> from_columns;
  std::string to_table;
  std::vector<std::string> to_columns;
  std::optional<FkAction> on_delete;
  std::optional<FkAction> on_update;

  std::string render() const;
};

class CreateTable {
 public:
  explicit CreateTable(std::string table) : table_(std::move(table)) {}
  CreateTable& if_not_exists() {
    if_not_exists_ = true;
    return *this;
  }
  CreateTable& column(Col c) {
    columns_.push_back(std::move(c));
    return *this;
  }
  CreateTable& foreign_key(ForeignKey fk) {
    foreign_keys_.push_back(std::move(fk));
    return *this;
  }
  std::string render(const Dialect& dialect = kSqliteDialect) const;

 private:
  std::string table_;
  bool if_not_exists_ = false;
  std::vector<Col> columns_;
  std::vector<ForeignKey> foreign_keys_;
};

class CreateIndex {
 public:
  explicit CreateIndex(std::string name) : name_(std::move(name)) {}
  CreateIndex& table(std::string t) {
    table_ = std::move(t);
    return *this;
  }
  CreateIndex& col(std::string c) {
    columns_.push_back(std::move(c));
    return *this;
  }
  CreateIndex& unique() {
    unique_ = true;
    return *this;
  }
  CreateIndex& if_not_exists() {
    if_not_exists_ = true;
    return *this;
  }
  std::string render() const;

 private:
  std::string name_;
  std::string table_;
  std::vector<std::string> columns_;
  bool unique_ = false;
  bool if_not_exists_ = false;
};

// ALTER TABLE with exactly one change. Several changes, none, a column
// modification or a foreign key are refused by render() as a Migration error (a
// programming error in the migration, not a failure of the database).
class AlterTable {
 public:
  explicit AlterTable(std::string table) : table_(std::move(table)) {}
  AlterTable& add_column(Col c) {
    changes_.push_back(AddColumn{std::move(c)});
    return *this;
  }
  AlterTable& drop_column(std::string c) {
    changes_.push_back(DropColumn{std::move(c)});
    return *this;
  }
  AlterTable& rename_column(std::string from, std::string to) {
    changes_.push_back(RenameColumn{std::move(from), std::move(to)});
    return *this;
  }
  AlterTable& modify_column(Col c) {
    changes_.push_back(ModifyColumn{std::move(c)});
    return *this;
  }
  AlterTable& add_foreign_key(ForeignKey fk) {
    changes_.push_back(std::move(fk));
    return *this;
  }
  std::expected<std::string, DbError> render(const Dialect& dialect = kSqliteDialect) const;

 private:
  struct AddColumn {
    Col col;
  };
  struct DropColumn {
    std::string name;
  };
  struct RenameColumn {
    std::string from, to;
  };
  struct ModifyColumn {
    Col col;
  };
  using Change = std::variant<AddColumn, DropColumn, RenameColumn, ModifyColumn, ForeignKey>;
  std::string table_;
  std::vector<Change> changes_;
};

struct DropTable {
  std::string table;
  bool if_exists = false;
  std::string render() const;
};

struct DropIndex {
  std::string name;
  bool if_exists = false;
  std::string render() const;
};

}  // namespace radu::db
