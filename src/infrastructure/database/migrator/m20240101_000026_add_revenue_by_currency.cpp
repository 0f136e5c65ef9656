// Revenue per currency, kept by triggers on the transactions table as the report totals
// of migration 19 are, so that no report adds two currencies' minor units:
//   completed_day_revenue   per UTC day of the stop (the stored text before its "T") and
//                           currency: the billed Completed transactions that have a stop
//                           time (total_cost present) and their total_cost sum
// A billed row without a currency counts under "UZS", the connectors' default. A row
// whose count has gone back to 0 stays and reads as no revenue. The up step fills the
// table from the rows already stored.
#include "infrastructure/database/migrator/identifiers.hpp"
#include "infrastructure/database/migrator/migrations.hpp"

RADU_DB_MIGRATION(m20240101_000026_add_revenue_by_currency)

namespace radu::db::migrations {
namespace {

// The texts differ by engine as migration 22's do: the upsert names the stored row's
// columns with their table on PostgreSQL, the null-safe comparison is IS DISTINCT FROM
// there, instr is strpos, and the table keeps a row id.
std::string rev_day_of(std::string_view r, const Dialect& d) {
  const std::string R(r);
  return "substr(" + R + ".\"stopped_at\", 1, " + d.text_position(R + ".\"stopped_at\"", "'T'") + " - 1)";
}
std::string rev_currency_of(std::string_view r) { return "COALESCE(" + std::string(r) + ".\"currency\", 'UZS')"; }
std::string is_rev_row(std::string_view r) {
  const std::string R(r);
  return R + ".\"status\" = 'Completed' AND " + R + ".\"stopped_at\" IS NOT NULL AND " + R +
         ".\"total_cost\" IS NOT NULL";
}
std::string add_rev(std::string_view r, const Dialect& d) {
  const std::string R(r);
  const std::string q = d.stored_row_column_prefix("completed_day_revenue");
  return "INSERT INTO \"completed_day_revenue\" (\"day\", \"currency\", \"completed\", \"revenue\") SELECT " +
         rev_day_of(R, d) + ", " + rev_currency_of(R) + ", 1, " + R + ".\"total_cost\" WHERE " + is_rev_row(R) +
         " ON CONFLICT (\"day\", \"currency\") DO UPDATE SET \"completed\" = " + q + "\"completed\" + 1, "
         "\"revenue\" = " + q + "\"revenue\" + excluded.\"revenue\";";
}
std::string sub_rev(std::string_view r, const Dialect& d) {
  const std::string R(r);
  return "UPDATE \"completed_day_revenue\" SET \"completed\" = \"completed\" - 1, \"revenue\" = \"revenue\" - " + R +
         ".\"total_cost\" WHERE " + is_rev_row(R) + " AND \"day\" = " + rev_day_of(R, d) +
         " AND \"currency\" = " + rev_currency_of(R) + ";";
}

std::vector<std::string> revenue_statements(const Dialect& d) {
  const std::string ne = " " + std::string(d.null_safe_differs()) + " ";
  std::vector<std::string> out = {
      "CREATE TABLE \"completed_day_revenue\" (\"day\" varchar NOT NULL, \"currency\" varchar NOT NULL, "
      "\"completed\" bigint NOT NULL, \"revenue\" bigint NOT NULL, PRIMARY KEY (\"day\", \"currency\"))" +
          std::string(d.without_rowid()),
      "INSERT INTO \"completed_day_revenue\" (\"day\", \"currency\", \"completed\", \"revenue\") SELECT " +
          rev_day_of("t", d) + ", " + rev_currency_of("t") +
          ", COUNT(*), SUM(t.\"total_cost\") FROM \"transactions\" AS t WHERE " + is_rev_row("t") + " GROUP BY 1, 2",
  };
  const std::string changed = "OLD.\"status\"" + ne + "NEW.\"status\" OR OLD.\"stopped_at\"" + ne +
                              "NEW.\"stopped_at\" OR OLD.\"total_cost\"" + ne +
                              "NEW.\"total_cost\" OR OLD.\"currency\"" + ne + "NEW.\"currency\"";
  const RowTrigger triggers[] = {
      {"trg_transactions_revenue_insert", "INSERT", "transactions", "", add_rev("NEW", d)},
      {"trg_transactions_revenue_delete", "DELETE", "transactions", "", sub_rev("OLD", d)},
      {"trg_transactions_revenue_update", "UPDATE", "transactions", changed,
       sub_rev("OLD", d) + " " + add_rev("NEW", d)},
  };
  for (const auto& t : triggers) {
    for (auto& sql : render_trigger(t, d)) out.push_back(std::move(sql));
  }
  return out;
}

constexpr const char* kRevenueTriggers[] = {"trg_transactions_revenue_update", "trg_transactions_revenue_delete",
                                            "trg_transactions_revenue_insert"};

std::expected<void, DbError> run_revenue_sql(SchemaManager& schema, const std::string& sql) {
  auto r = schema.connection().execute(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, DbError> m20240101_000026_add_revenue_by_currency_step::up(SchemaManager& schema) const {
  for (const auto& sql : revenue_statements(schema.dialect())) RADU_DB_TRY(run_revenue_sql(schema, sql));
  return {};
}

std::expected<void, DbError> m20240101_000026_add_revenue_by_currency_step::down(SchemaManager& schema) const {
  for (const char* name : kRevenueTriggers) {
    for (const auto& sql : render_drop_trigger(name, "transactions", schema.dialect())) {
      RADU_DB_TRY(run_revenue_sql(schema, sql));
    }
  }
  RADU_DB_TRY(schema.drop_table(DropTable{"completed_day_revenue"}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations
