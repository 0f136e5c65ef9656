/*
 * Moves the rows of an SQLite database into an empty PostgreSQL one and commits only when both
 * sides give the same totals. copy_database holds the target's server lock throughout, migrates
 * the target, compares the applied migrations and reads the tables from the target's catalogue in
 * foreign-key order. copy_in_transaction then does the rest inside transactions the caller opened
 * on both connections: triggers off, emptiness check, copy, comparison, triggers on. The list of
 * CopyTable drives all these steps, and its column order ties a value read to the parameter it is
 * bound to. An error travels up as text, and the caller rolls both sides back.
 */
#include "infrastructure/database/copy.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "infrastructure/database/active_lock.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/schema.hpp"

namespace radu::db {
namespace {

// How a column is totalled for the comparison.
enum class Total { Number, Flag, Length };

struct CopyColumn {
  std::string name;
  Total total = Total::Length;
  // Set by target_tables from the foreign keys. copy_table inserts NULL in such a column and
  // writes the value by UPDATE afterwards, since a row may refer to one that is read later.
  bool refers_to_own_table = false;  // filled in the second pass
};

struct CopyTable {
  std::string name;
  std::vector<CopyColumn> columns;
  // May name a table more than once (two keys, or a key of several columns), which the ordering
  // tolerates. A reference to the table itself is kept out: the table would wait for itself and
  // never be placed.
  std::vector<std::string> refers_to;    // other tables its foreign keys name
  std::optional<std::string> identity;   // the column an identity sequence numbers
};

// Rows the migrations write into an empty database, which the copy replaces: a table,
// and the condition its migration-written rows meet (none: every row is one).
struct SeededRows {
  std::string_view table;
  // SQL that holds for the rows the migrations write; target_is_empty negates it to count foreign
  // rows.
  std::string_view condition;
  // The most rows the table may hold in all and still count as untouched.
  std::int64_t at_most;
};
// The bookkeeping of the applied migrations is compared, never copied.
constexpr std::string_view kBookkeeping = kMigrationTable;
// These tables must exist in the target, because copy_in_transaction runs a DELETE on every entry
// without asking the catalogue.
constexpr SeededRows kSeeded[] = {
    {"tariffs", "\"name\" = 'Standard' AND \"is_default\"", 1},
    {"transaction_row_count", "\"total\" = 0", 1},
};

// Parameters one INSERT may carry: PostgreSQL takes at most 65535.
constexpr std::size_t kParamsPerInsert = 30'000;
// This cap decides for tables of up to 60 columns (30000 / 60 = 500); wider ones are held lower by
// the parameter cap.
constexpr std::size_t kRowsPerInsert = 500;

std::string copy_failure(std::string_view what, const DbError& e) { return std::string(what) + ": " + e.to_string(); }

// Collects the first column of every result row as owned strings, because a row is valid only
// inside its callback. No rows gives an empty vector, not an error, so callers that need a value
// check for that. A failure carries the SQL text as its context.
std::expected<std::vector<std::string>, std::string> copy_texts_of(Connection& c, std::string_view sql,
                                                              std::span<const Value> params = {}) {
  std::vector<std::string> out;
  auto r = c.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
    out.push_back(row.text(0));
    return {};
  });
  if (!r) return std::unexpected(copy_failure(sql, r.error()));
  return out;
}

// Takes the type names of information_schema. Booleans are kept apart from numbers because
// PostgreSQL has no SUM over them; a type not listed, such as text, is totalled by its length.
Total copy_total_of(std::string_view data_type) {
  if (data_type == "bigint" || data_type == "integer" || data_type == "smallint" || data_type == "double precision" ||
      data_type == "real" || data_type == "numeric") {
    return Total::Number;
  }
  if (data_type == "boolean") return Total::Flag;
  return Total::Length;
}

// The target's tables, their columns and foreign keys, read from its catalogue.
std::expected<std::vector<CopyTable>, std::string> target_tables(Connection& pg) {
  std::vector<CopyTable> tables;
  auto names = copy_texts_of(pg,
                        "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                        "AND table_type = 'BASE TABLE' ORDER BY table_name");
  if (!names) return std::unexpected(names.error());
  for (auto& name : *names) {
    // Left out here, the table is also left out of the later steps that walk this list: trigger
    // switching, emptiness check, copy and comparison.
    if (name == kBookkeeping) continue;
    CopyTable t;
    t.name = name;
    const Value p[] = {Value(name)};
    // The ordinal order fixes the order of t.columns, on which the SELECT, the INSERT and the
    // totals all rely.
    auto cols = pg.query(
        "SELECT column_name, data_type, is_identity FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position",
        p, [&](const Row& row) -> std::expected<void, DbError> {
          t.columns.push_back(CopyColumn{row.text(0), copy_total_of(row.text_view(1)), false});
          if (row.text_view(2) == "YES") t.identity = row.text(0);
          return {};
        });
    if (!cols) return std::unexpected(copy_failure("the columns of " + name, cols.error()));
    tables.push_back(std::move(t));
  }
  // Foreign keys: the referring table, the referred one and the referring column.
  auto keys = pg.query(
      "SELECT c.conrelid::regclass::text, c.confrelid::regclass::text, a.attname FROM pg_constraint c "
      "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey) WHERE c.contype = 'f'",
      {}, [&](const Row& row) -> std::expected<void, DbError> {
        // A regclass cast to text is written as SQL would need it, so the comparisons with t.name
        // count on table names that need neither quotes nor a schema prefix.
        const std::string from = row.text(0), to = row.text(1), column = row.text(2);
        for (auto& t : tables) {
          if (t.name != from) continue;
          if (from == to) {
            // The "or" keeps a flag that an earlier key set. A key of several columns arrives as
            // one row per column, so all of its columns get flagged.
            for (auto& c : t.columns) c.refers_to_own_table = c.refers_to_own_table || c.name == column;
          } else {
            t.refers_to.push_back(to);
          }
        }
        return {};
      });
  if (!keys) return std::unexpected(copy_failure("the foreign keys", keys.error()));
  // Referred tables first.
  std::vector<CopyTable> ordered;
  std::set<std::string> placed;
  // Each round places the first table whose referred tables are all placed already. With "a"
  // referring to "b" and "b" to nothing, round one skips "a" and places "b", and round two places
  // "a". Ties go by name, as the list came sorted.
  while (!tables.empty()) {
    auto ready = std::find_if(tables.begin(), tables.end(), [&](const CopyTable& t) {
      return std::all_of(t.refers_to.begin(), t.refers_to.end(),
                         [&](const std::string& r) { return placed.contains(r); });
    });
    // Tables remain but none can go next, so no insert order would satisfy the keys; without this
    // exit the loop would dereference the end iterator.
    if (ready == tables.end()) return std::unexpected(std::string("the target's foreign keys form a cycle"));
    // The name is recorded before the move below, which leaves ready->name unspecified.
    placed.insert(ready->name);
    ordered.push_back(std::move(*ready));
    tables.erase(ready);
  }
  return ordered;
}

// Used for both the SELECT on the source and the INSERT on the target, so that result column i and
// parameter i of a row mean the same column.
std::string copy_column_list(const CopyTable& t) {
  std::string out;
  for (const auto& c : t.columns) {
    if (!out.empty()) out += ", ";
    out += quote_ident(c.name);
  }
  return out;
}

// The same migrations applied on both sides, and all of this release's.
std::expected<void, std::string> copy_same_schema(Connection& source, Connection& target) {
  // Sets make the order in which migrations were applied irrelevant; only the names count.
  std::set<std::string> release;
  for (const auto& m : Migrator::migrations()) release.emplace(m->name());
  auto on_source = Migrator::applied(source);
  if (!on_source) return std::unexpected(copy_failure("the SQLite database's migrations", on_source.error()));
  auto on_target = Migrator::applied(target);
  if (!on_target) return std::unexpected(copy_failure("the PostgreSQL database's migrations", on_target.error()));
  const std::set<std::string> s(on_source->begin(), on_source->end());
  const std::set<std::string> t(on_target->begin(), on_target->end());
  // Unequal covers both directions: a source that lacks a migration and one that has a migration
  // this release does not know. The source is only checked here, not migrated.
  if (s != release) {
    return std::unexpected(std::string(
        "the SQLite database is not at this release's schema: start this release's server on it once, then copy"));
  }
  // The target has just been migrated by copy_database, so this mainly catches a database holding
  // migrations unknown to this release.
  if (t != release) return std::unexpected(std::string("the PostgreSQL database is not at this release's schema"));
  return {};
}

// Refuses a target holding any row but those the migrations write.
std::expected<void, std::string> target_is_empty(Connection& pg, const std::vector<CopyTable>& tables) {
  for (const auto& t : tables) {
    std::string sql = "SELECT COUNT(*) FROM " + quote_ident(t.name);
    // 0 means a plain table, for which the first count is enough; -1 marks a table of kSeeded,
    // which gets a second count below.
    std::int64_t allowed = 0;
    for (const auto& s : kSeeded) {
      if (s.table == t.name) {
        sql += " WHERE NOT (" + std::string(s.condition) + ")";
        allowed = -1;
      }
    }
    auto n = copy_texts_of(pg, sql);
    if (!n) return std::unexpected(n.error());
    if (n->empty() || (*n)[0] != "0") {
      return std::unexpected("the PostgreSQL database already holds rows (table " + t.name +
                             "): the copy goes only into an empty database");
    }
    // The first count passes over rows that look like the migrations' own, however many there are.
    // The total bounds them: two default 'Standard' tariffs give 0 in the first count, but 2 > 1
    // here refuses the target.
    if (allowed < 0) {
      for (const auto& s : kSeeded) {
        if (s.table != t.name) continue;
        auto all = copy_texts_of(pg, "SELECT COUNT(*) FROM " + quote_ident(t.name));
        if (!all) return std::unexpected(all.error());
        if (all->empty() || std::stoll((*all)[0]) > s.at_most) {
          return std::unexpected("the PostgreSQL database already holds rows (table " + t.name +
                                 "): the copy goes only into an empty database");
        }
      }
    }
  }
  return {};
}

// Sends the collected rows as one INSERT.
std::expected<void, std::string> copy_flush_rows(Connection& pg, const CopyTable& t, std::vector<Value>& values,
                                            std::size_t rows) {
  // Reached for an empty table, or when the row count is an exact multiple of the batch size; an
  // INSERT with no VALUES group would be a syntax error.
  if (rows == 0) return {};
  std::string sql = "INSERT INTO " + quote_ident(t.name) + " (" + copy_column_list(t) + ") VALUES ";
  // One group of placeholders per row: two columns and two rows give "(?, ?), (?, ?)". `values`
  // must therefore hold exactly rows times columns entries, row after row.
  std::string one = "(";
  for (std::size_t i = 0; i < t.columns.size(); ++i) one += i ? ", ?" : "?";
  one += ")";
  for (std::size_t r = 0; r < rows; ++r) {
    if (r) sql += ", ";
    sql += one;
  }
  auto done = pg.execute(sql, values);
  // Cleared only after the run, since bound texts are not copied and must outlive it. The vector
  // keeps its capacity for the next batch.
  values.clear();
  if (!done) return std::unexpected(copy_failure("copying the rows of " + t.name, done.error()));
  return {};
}

// Copies one table's rows; the columns that refer to their own table are left empty and
// filled once every row is in. The number of rows.
std::expected<std::int64_t, std::string> copy_table(Connection& source, Connection& pg, const CopyTable& t) {
  const std::string columns = copy_column_list(t);
  // A table of 100 columns goes in batches of min(500, 300) = 300 rows. The division needs at
  // least one column, and the lower bound of 1 keeps a batch from being empty however wide the
  // table is.
  const std::size_t per_insert = std::max<std::size_t>(1, std::min(kRowsPerInsert, kParamsPerInsert / t.columns.size()));
  std::vector<Value> values;
  values.reserve(per_insert * t.columns.size());
  std::size_t pending = 0;
  std::int64_t rows = 0;
  // Holds a write failure from inside the read callback, so that it can be told apart from a
  // failure of the read itself.
  std::optional<std::string> failed;
  bool second_pass = false;
  for (const auto& c : t.columns) second_pass = second_pass || c.refers_to_own_table;

  // Every column of the source is one the target has (the same release, so the same columns).
  {
    std::optional<std::string> extra;
    // One row is enough to see the column names. An empty source table runs no callback and
    // passes, having no values that could be lost.
    auto probe = source.query("SELECT * FROM " + quote_ident(t.name) + " LIMIT 1", {},
                              [&](const Row& row) -> std::expected<void, DbError> {
                                for (int i = 0; i < row.column_count(); ++i) {
                                  const std::string_view name = row.column_name(i);
                                  if (std::none_of(t.columns.begin(), t.columns.end(),
                                                   [&](const CopyColumn& c) { return c.name == name; })) {
                                    extra = std::string(name);
                                  }
                                }
                                return {};
                              });
    if (!probe) return std::unexpected(copy_failure("reading " + t.name + " from the SQLite database", probe.error()));
    if (extra) return std::unexpected("the SQLite table " + t.name + " has a column the target lacks: " + *extra);
  }

  auto read = source.query("SELECT " + columns + " FROM " + quote_ident(t.name), {},
                           [&](const Row& row) -> std::expected<void, DbError> {
                             for (std::size_t i = 0; i < t.columns.size(); ++i) {
                               values.push_back(t.columns[i].refers_to_own_table ? Value()
                                                                                 : row.value(static_cast<int>(i)));
                             }
                             ++rows;
                             // Batches are written while the source query is still stepping, so no
                             // more than one batch of rows is held in memory.
                             if (++pending == per_insert) {
                               if (auto f = copy_flush_rows(pg, t, values, pending); !f) {
                                 failed = f.error();
                                 return std::unexpected(DbError::execution(f.error()));
                               }
                               pending = 0;
                             }
                             return {};
                           });
  // Looked at before `read`, which failed too because the callback stopped the query; the other
  // order would report a PostgreSQL error as a failure to read SQLite.
  if (failed) return std::unexpected(*failed);
  if (!read) return std::unexpected(copy_failure("reading " + t.name + " from the SQLite database", read.error()));
  // The remainder: 1201 rows in batches of 500 are sent as 500 and 500 above, and 201 here.
  if (auto f = copy_flush_rows(pg, t, values, pending); !f) return std::unexpected(f.error());

  // Runs after the last batch, when every row a reference may point to is in the table.
  if (second_pass) {
    // The key columns: the primary key of the target's table.
    auto key = copy_texts_of(pg,
                        "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                        "AND a.attnum = ANY (i.indkey) WHERE i.indrelid = ?::regclass AND i.indisprimary",
                        std::vector<Value>{Value(quote_ident(t.name))});
    if (!key) return std::unexpected(key.error());
    if (key->empty()) return std::unexpected("the table " + t.name + " has no primary key to fill its references by");
    for (const auto& c : t.columns) {
      if (!c.refers_to_own_table) continue;
      // Both texts put the value first and the key columns after it, so a source row can be bound
      // as it stands. For column "c" and key "k" they are SELECT "c", "k" and UPDATE ... SET "c" =
      // ? WHERE "k" = ?.
      std::string select = "SELECT " + quote_ident(c.name);
      std::string update = "UPDATE " + quote_ident(t.name) + " SET " + quote_ident(c.name) + " = ? WHERE ";
      for (std::size_t k = 0; k < key->size(); ++k) {
        select += ", " + quote_ident((*key)[k]);
        update += (k ? " AND " : "") + quote_ident((*key)[k]) + " = ?";
      }
      // Rows without a reference are skipped: the first pass already left NULL there.
      select += " FROM " + quote_ident(t.name) + " WHERE " + quote_ident(c.name) + " IS NOT NULL";
      std::vector<Value> params;
      auto filled = source.query(select, {}, [&](const Row& row) -> std::expected<void, DbError> {
        params.clear();
        for (int i = 0; i < row.column_count(); ++i) params.push_back(row.value(i));
        auto u = pg.execute(update, params);
        if (!u) return std::unexpected(u.error());
        return {};
      });
      if (!filled) return std::unexpected(copy_failure("filling " + t.name + "." + c.name, filled.error()));
    }
  }
  return rows;
}

// The count and per-column totals of a table, as one row of values.
std::expected<std::vector<Value>, std::string> totals_of(Connection& c, const CopyTable& t) {
  // The count comes first, so the total of t.columns[i] is at position i + 1. Over an empty table
  // the sums are NULL on both sides, which copy_same_total takes as equal.
  std::string sql = "SELECT COUNT(*)";
  for (const auto& col : t.columns) {
    const std::string q = quote_ident(col.name);
    switch (col.total) {
      case Total::Number: sql += ", SUM(" + q + ")"; break;
      // Gives an integer on both engines, whether the flag is stored as a number or as a boolean.
      case Total::Flag: sql += ", SUM(CASE WHEN " + q + " THEN 1 ELSE 0 END)"; break;
      case Total::Length: sql += ", SUM(LENGTH(" + q + "))"; break;
    }
  }
  sql += " FROM " + quote_ident(t.name);
  std::vector<Value> out;
  auto r = c.query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
    for (int i = 0; i < row.column_count(); ++i) out.push_back(row.value(i));
    return {};
  });
  if (!r) return std::unexpected(copy_failure("the totals of " + t.name, r.error()));
  return out;
}

// Accepts text as well as numbers, because a total may arrive that way: PostgreSQL's SUM of a
// bigint column is of type numeric. Null and text that is not a number give nullopt.
std::optional<double> copy_number_of(const Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v.variant())) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v.variant())) return *d;
  if (const auto* s = std::get_if<std::string>(&v.variant())) {
    // stod throws on text without a number and on one out of range; both end as nullopt. It also
    // stops quietly at the first odd character, hence the check that all was used: "12.5" passes,
    // "12a" does not.
    try {
      std::size_t used = 0;
      const double d = std::stod(*s, &used);
      if (used == s->size()) return d;
    } catch (...) {
    }
  }
  return std::nullopt;
}

// Equal totals: the same integer, or two sums of reals within their rounding.
bool copy_same_total(const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  const auto* ia = std::get_if<std::int64_t>(&a.variant());
  const auto* ib = std::get_if<std::int64_t>(&b.variant());
  // Two integers are compared exactly, since doubles cannot tell neighbouring integers apart above
  // 2^53.
  if (ia && ib) return *ia == *ib;
  const auto x = copy_number_of(a), y = copy_number_of(b);
  if (!x || !y) return false;
  // The tolerance grows with the totals and has a floor for small ones: around 2,000,000 it is
  // 0.002, and below 1 it stays at 1e-9. An integer against a text or real total is judged here
  // too.
  return std::fabs(*x - *y) <= 1e-9 * std::max({1.0, std::fabs(*x), std::fabs(*y)});
}

std::string copy_value_text(const Value& v) {
  if (v.is_null()) return "NULL";
  if (const auto* i = std::get_if<std::int64_t>(&v.variant())) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v.variant())) return std::to_string(*d);
  return std::get<std::string>(v.variant());
}

std::expected<void, std::string> compare_table(Connection& source, Connection& pg, const CopyTable& t) {
  auto a = totals_of(source, t);
  if (!a) return std::unexpected(a.error());
  auto b = totals_of(pg, t);
  if (!b) return std::unexpected(b.error());
  // Guards the loop, which indexes both vectors by the size of the first.
  if (a->size() != b->size()) return std::unexpected("the totals of " + t.name + " differ in shape");
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (copy_same_total((*a)[i], (*b)[i])) continue;
    // Position 0 is the row count, so a column's total sits one place after its index in
    // t.columns.
    const std::string what = i == 0 ? std::string("row count") : "total of " + t.columns[i - 1].name;
    return std::unexpected("the copy of " + t.name + " differs from the SQLite database in its " + what + ": " +
                           copy_value_text((*a)[i]) + " there, " + copy_value_text((*b)[i]) + " in PostgreSQL");
  }
  return {};
}

// Needs a transaction open on both connections and ends neither. Every early return leaves
// triggers off and rows half copied, which the caller's ROLLBACK of the target undoes.
std::expected<CopyReport, std::string> copy_in_transaction(Connection& source, Connection& pg,
                                                           const std::vector<CopyTable>& tables,
                                                           const std::function<void(const TableCopied&)>& progress) {
  // Every table locked for the copy's length, its own triggers off: the kept totals come
  // over as the source holds them.
  for (const auto& t : tables) {
    // USER spares the internal triggers that enforce foreign keys, so these are still checked
    // during the copy; that is why the table order and the second pass for self-references are
    // needed.
    if (auto r = pg.execute("ALTER TABLE " + quote_ident(t.name) + " DISABLE TRIGGER USER"); !r) {
      return std::unexpected(copy_failure("switching off the triggers of " + t.name, r.error()));
    }
  }
  // Comes after the locks, so no other session can add rows between this check and the copy.
  if (auto empty = target_is_empty(pg, tables); !empty) return std::unexpected(empty.error());
  // The check above has shown that only the migrations' rows are there, so the whole table can go.
  // Left in place, they would stand beside, or collide with, the source's own rows.
  for (const auto& s : kSeeded) {
    if (auto r = pg.execute("DELETE FROM " + quote_ident(s.table)); !r) {
      return std::unexpected(copy_failure("clearing the migrations' rows of " + std::string(s.table), r.error()));
    }
  }
  CopyReport report;
  for (const auto& t : tables) {
    auto rows = copy_table(source, pg, t);
    if (!rows) return std::unexpected(rows.error());
    // Rows inserted with their own numbers do not advance the sequence. With a highest number of
    // 41 it is set to 42, and `false` makes 42 the next one given out; an empty table starts at 1.
    if (t.identity) {
      const std::string q = quote_ident(*t.identity);
      // pg_get_serial_sequence reads its first argument as an SQL identifier, so the table is
      // quoted, but takes the second literally, so the column is not.
      const Value p[] = {Value(quote_ident(t.name)), Value(*t.identity)};
      auto set = pg.execute("SELECT setval(pg_get_serial_sequence(?, ?), COALESCE(MAX(" + q + "), 0) + 1, false) FROM " +
                                quote_ident(t.name),
                            p);
      if (!set) return std::unexpected(copy_failure("setting the sequence of " + t.name, set.error()));
    }
    report.tables.push_back(TableCopied{t.name, *rows});
    report.rows += *rows;
    // Called before the comparison and the commit: a table reported here can still be rolled back.
    if (progress) progress(report.tables.back());
  }
  // Done before the commit, so one differing total discards the whole copy.
  for (const auto& t : tables) {
    if (auto same = compare_table(source, pg, t); !same) return std::unexpected(same.error());
  }
  // Part of the same transaction, so other sessions do not see a committed state with the copied
  // rows and the triggers still off.
  for (const auto& t : tables) {
    if (auto r = pg.execute("ALTER TABLE " + quote_ident(t.name) + " ENABLE TRIGGER USER"); !r) {
      return std::unexpected(copy_failure("switching the triggers of " + t.name + " back on", r.error()));
    }
  }
  return report;
}

}  // namespace

std::expected<CopyReport, std::string> copy_database(Connection& source, Connection& target,
                                                     const std::function<void(const TableCopied&)>& progress) {
  // Checked before anything is locked or migrated, so swapped arguments leave both databases
  // untouched.
  if (!source.dialect().is_copy_source()) return std::unexpected(std::string("the source is not SQLite"));
  if (!target.dialect().is_copy_target()) {
    return std::unexpected(std::string("the target is not a PostgreSQL database"));
  }
  // No server on the target while the copy runs, nor one that starts half way.
  auto lock = try_take_active_lock(target);
  // Two outcomes are kept apart: the call itself failed, or it worked and the lock is held
  // elsewhere.
  if (!lock) return std::unexpected(copy_failure("taking the server lock of the PostgreSQL database", lock.error()));
  if (!*lock) {
    return std::unexpected(std::string("a RADU server runs on the PostgreSQL database: stop it before the copy"));
  }
  // Declared only once the lock is held, so that every return from here on, after the commit as
  // well, gives it back. The result is dropped because a destructor has no way to report it.
  struct Unlock {
    Connection& c;
    ~Unlock() { (void)release_active_lock(c); }
  } unlock{target};

  // Brings an empty target to the schema the copy needs, and comes under the lock so that no
  // starting server migrates at the same time. It lies outside the copy's transaction: a failed
  // copy leaves the migrated schema in place.
  if (auto m = Migrator::up_on(target, Migrator::migrations()); !m) {
    return std::unexpected(copy_failure("migrating the PostgreSQL database", m.error()));
  }
  if (auto same = copy_same_schema(source, target); !same) return std::unexpected(same.error());
  // Read after the migrations, which create the tables it lists.
  auto tables = target_tables(target);
  if (!tables) return std::unexpected(tables.error());

  // One snapshot of the source, one transaction of the target.
  if (auto b = source.execute("BEGIN"); !b) return std::unexpected(copy_failure("reading the SQLite database", b.error()));
  // On failure the source's transaction, already open, has to be ended here, as the shared
  // ROLLBACK further down is not reached.
  if (auto b = target.execute(target.dialect().begin_write()); !b) {
    (void)source.execute("ROLLBACK");
    return std::unexpected(copy_failure("opening the PostgreSQL transaction", b.error()));
  }
  // The source is only read, so the ROLLBACK that follows has nothing to undo; it ends the
  // snapshot whether or not the copy succeeded.
  auto copied = copy_in_transaction(source, target, *tables, progress);
  (void)source.execute("ROLLBACK");
  if (!copied) {
    (void)target.execute("ROLLBACK");
    return std::unexpected(copied.error());
  }
  // The report goes back only after the commit succeeded, so a caller that gets one can count on
  // the rows being in the target.
  if (auto c = target.execute("COMMIT"); !c) return std::unexpected(copy_failure("committing the copy", c.error()));
  return copied;
}

}  // namespace radu::db
