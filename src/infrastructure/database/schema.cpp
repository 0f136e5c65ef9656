/*
 * Turns the schema builders' stored values into SQL text. Column, foreign key, table and index
 * renderers append pieces to a string in the order SQL expects, and identifiers pass through
 * quote_ident on the way. Types and the auto-increment wording come from the Dialect passed in, so
 * the same builder can serve more than one engine. Rendering changes no builder; only AlterTable
 * can answer with an error instead of text.
 */
#include "infrastructure/database/schema.hpp"

namespace radu::db {
namespace {

std::string_view action_text(FkAction a) {
  // Without a default label a compiler can warn when an enumerator is added; the return after the
  // switch covers a value outside the enumeration.
  switch (a) {
    case FkAction::Restrict: return "RESTRICT";
    case FkAction::Cascade: return "CASCADE";
    case FkAction::SetNull: return "SET NULL";
    case FkAction::NoAction: return "NO ACTION";
    case FkAction::SetDefault: return "SET DEFAULT";
  }
  return "NO ACTION";
}

// Gives an empty text for no names, and "a", "b" for two.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += quote_ident(names[i]);
  }
  return out;
}

std::string literal(const DefaultValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::string out = "'";
    for (char c : *s) {
      // A quote inside the text is doubled so that it does not end the literal: O'Neil becomes
      // 'O''Neil'.
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  }
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return std::get<bool>(v) ? "TRUE" : "FALSE";
}

}  // namespace

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The value is turned into text here, not at render time, so it is the same for each dialect and
// keeps its place among the other clauses.
Col& Col::default_value(DefaultValue value) { return add("DEFAULT " + literal(value)); }

std::string Col::render(const Dialect& dialect) const {
  std::string out = quote_ident(name_);
  out += ' ';
  // The dialect is told of the key and auto-increment flags as well as the kind, since the type
  // name may depend on them.
  out += dialect.column_type(kind_, length_, auto_increment_, primary_key_);
  for (const auto& c : clauses_) out += " " + c;
  if (primary_key_) out += " PRIMARY KEY";
  // Comes after PRIMARY KEY because SQLite accepts AUTOINCREMENT only there.
  if (auto_increment_) out += dialect.auto_increment_clause();
  return out;
}

std::string ForeignKey::render() const {
  std::string out = "FOREIGN KEY (" + quoted_list(from_columns) + ") REFERENCES " + quote_ident(to_table) + " (" +
                    quoted_list(to_columns) + ")";
  if (on_delete) out += " ON DELETE " + std::string(action_text(*on_delete));
  if (on_update) out += " ON UPDATE " + std::string(action_text(*on_update));
  return out;
}

std::string CreateTable::render(const Dialect& dialect) const {
  std::string out = "CREATE TABLE ";
  if (if_not_exists_) out += "IF NOT EXISTS ";
  out += quote_ident(table_) + " ( ";
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) out += ", ";
    out += columns_[i].render(dialect);
  }
  // SQL wants table constraints after the column definitions. Each key brings its own leading
  // comma, so the table must have at least one column.
  for (const auto& fk : foreign_keys_) out += ", " + fk.render();
  return out + " )";
}

std::string CreateIndex::render() const {
  std::string out = "CREATE ";
  if (unique_) out += "UNIQUE ";
  out += "INDEX ";
  if (if_not_exists_) out += "IF NOT EXISTS ";
  return out + quote_ident(name_) + " ON " + quote_ident(table_) + " (" + quoted_list(columns_) + ")";
}

std::expected<std::string, DbError> AlterTable::render(const Dialect& dialect) const {
  // Checked before front() is used below, which needs a non-empty list; zero or two changes end
  // here.
  if (changes_.size() != 1) {
    return std::unexpected(DbError::migration("an ALTER TABLE statement must hold exactly one change, not " +
                                              std::to_string(changes_.size())));
  }
  std::string out = "ALTER TABLE " + quote_ident(table_) + " ";
  const Change& change = changes_.front();
  if (const auto* a = std::get_if<AddColumn>(&change)) return out + "ADD COLUMN " + a->col.render(dialect);
  if (const auto* d = std::get_if<DropColumn>(&change)) return out + "DROP COLUMN " + quote_ident(d->name);
  if (const auto* r = std::get_if<RenameColumn>(&change)) {
    return out + "RENAME COLUMN " + quote_ident(r->from) + " TO " + quote_ident(r->to);
  }
  // Once this case is handled, ForeignKey is the one alternative left, so the last return needs no
  // test.
  if (std::holds_alternative<ModifyColumn>(change)) {
    return std::unexpected(DbError::migration("SQLite cannot modify an existing column"));
  }
  // Refused on both engines: a migration keeps to what SQLite can do.
  return std::unexpected(DbError::migration("SQLite cannot add a foreign key to an existing table"));
}

std::string DropTable::render() const {
  return std::string("DROP TABLE ") + (if_exists ? "IF EXISTS " : "") + quote_ident(table);
}

std::string DropIndex::render() const {
  return std::string("DROP INDEX ") + (if_exists ? "IF EXISTS " : "") + quote_ident(name);
}

}  // namespace radu::db
