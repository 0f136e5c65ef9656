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

#define RADU_REV_DAY_OF(R) "substr(" R ".\"stopped_at\", 1, instr(" R ".\"stopped_at\", 'T') - 1)"
#define RADU_REV_CURRENCY_OF(R) "COALESCE(" R ".\"currency\", 'UZS')"
#define RADU_IS_REV_ROW(R) \
  R ".\"status\" = 'Completed' AND " R ".\"stopped_at\" IS NOT NULL AND " R ".\"total_cost\" IS NOT NULL"

#define RADU_ADD_REV(R)                                                                                            \
  "INSERT INTO \"completed_day_revenue\" (\"day\", \"currency\", \"completed\", \"revenue\") SELECT " RADU_REV_DAY_OF( \
      R) ", " RADU_REV_CURRENCY_OF(R) ", 1, " R ".\"total_cost\" WHERE " RADU_IS_REV_ROW(R)                        \
  " ON CONFLICT (\"day\", \"currency\") DO UPDATE SET \"completed\" = \"completed\" + 1, "                         \
  "\"revenue\" = \"revenue\" + excluded.\"revenue\";"
#define RADU_SUB_REV(R)                                                                                       \
  "UPDATE \"completed_day_revenue\" SET \"completed\" = \"completed\" - 1, \"revenue\" = \"revenue\" - " R   \
  ".\"total_cost\" WHERE " RADU_IS_REV_ROW(R) " AND \"day\" = " RADU_REV_DAY_OF(R) " AND \"currency\" = " \
      RADU_REV_CURRENCY_OF(R) ";"

constexpr const char* kRevenueStatements[] = {
    "CREATE TABLE \"completed_day_revenue\" (\"day\" varchar NOT NULL, \"currency\" varchar NOT NULL, "
    "\"completed\" bigint NOT NULL, \"revenue\" bigint NOT NULL, PRIMARY KEY (\"day\", \"currency\")) WITHOUT ROWID",
    "INSERT INTO \"completed_day_revenue\" (\"day\", \"currency\", \"completed\", \"revenue\") SELECT " RADU_REV_DAY_OF(
        "t") ", " RADU_REV_CURRENCY_OF("t") ", COUNT(*), SUM(t.\"total_cost\") FROM \"transactions\" AS t WHERE " RADU_IS_REV_ROW("t") " GROUP BY 1, 2",
    "CREATE TRIGGER \"trg_transactions_revenue_insert\" AFTER INSERT ON \"transactions\" BEGIN " RADU_ADD_REV(
        "NEW") " END",
    "CREATE TRIGGER \"trg_transactions_revenue_delete\" AFTER DELETE ON \"transactions\" BEGIN " RADU_SUB_REV(
        "OLD") " END",
    "CREATE TRIGGER \"trg_transactions_revenue_update\" AFTER UPDATE ON \"transactions\" WHEN "
    "OLD.\"status\" IS NOT NEW.\"status\" OR OLD.\"stopped_at\" IS NOT NEW.\"stopped_at\" OR "
    "OLD.\"total_cost\" IS NOT NEW.\"total_cost\" OR OLD.\"currency\" IS NOT NEW.\"currency\" "
    "BEGIN " RADU_SUB_REV("OLD") " " RADU_ADD_REV("NEW") " END",
};

constexpr const char* kRevenueTriggers[] = {"trg_transactions_revenue_update", "trg_transactions_revenue_delete",
                                     "trg_transactions_revenue_insert"};

std::expected<void, DbError> run_revenue_sql(SchemaManager& schema, const std::string& sql) {
  auto r = schema.connection().execute(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, DbError> m20240101_000026_add_revenue_by_currency_step::up(SchemaManager& schema) const {
  for (const char* sql : kRevenueStatements) RADU_DB_TRY(run_revenue_sql(schema, sql));
  return {};
}

std::expected<void, DbError> m20240101_000026_add_revenue_by_currency_step::down(SchemaManager& schema) const {
  for (const char* name : kRevenueTriggers) {
    RADU_DB_TRY(run_revenue_sql(schema, std::string("DROP TRIGGER IF EXISTS \"") + name + "\""));
  }
  RADU_DB_TRY(schema.drop_table(DropTable{"completed_day_revenue"}));
  return {};
}

}  // namespace
}  // namespace radu::db::migrations

#undef RADU_SUB_REV
#undef RADU_ADD_REV
#undef RADU_IS_REV_ROW
#undef RADU_REV_CURRENCY_OF
#undef RADU_REV_DAY_OF
