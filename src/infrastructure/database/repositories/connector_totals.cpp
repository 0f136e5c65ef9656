/*
 * Adds a session to a connector's counters with a single UPDATE, using the row count to detect a
 * missing connector. It opens no transaction of its own, so the caller decides what else stands or
 * falls with the addition.
 */
#include "infrastructure/database/repositories/connector_totals.hpp"

#include "infrastructure/database/entities/connector.hpp"
#include "infrastructure/database/repositories/charge_point_repository.hpp"
#include "infrastructure/database/schema.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

std::string connector_key(const std::string& cp, std::int32_t n) { return cp + ":" + std::to_string(n); }

domain::ApiError connector_not_found(const std::string& cp, std::int32_t n) {
  return domain::ApiError::not_found(std::string(kConnectorEntity), std::string(kIdField), connector_key(cp, n));
}

RepoResult<void> add_connector_totals_on(Connection& c, const std::string& cp, std::int32_t connector_id,
                                         std::int64_t energy_wh, std::int64_t amount, time::UtcDateTime now,
                                         std::int64_t sessions) {
  // Builds "col = col + ?", so the database adds to the value it holds at that moment and no
  // earlier read is needed.
  auto add = [](std::string_view col) { return quote_ident(col) + " = " + quote_ident(col) + " + ?"; };
  const std::string sql = "UPDATE " + quote_ident(ConnectorEntity::kTable) + " SET " + add("total_energy_wh") + ", " +
                          add("total_amount") + ", " + add("total_transaction_count") + ", " + add("shift_energy_wh") +
                          ", " + add("shift_amount") + ", " + add("shift_transaction_count") + ", " +
                          quote_ident("updated_at") + " = ? WHERE " + quote_ident("charge_point_id") + " = ? AND " +
                          quote_ident("connector_id") + " = ?";
  // The values follow the order of the placeholders: three lifetime sums, the same three for the
  // shift, the time, then the two keys. For 1500 Wh, amount 300 and one session they begin 1500,
  // 300, 1, 1500, 300, 1. A column added to the SQL needs its value at the same position here.
  const Value params[] = {Value(energy_wh), Value(amount), Value(sessions), Value(energy_wh),   Value(amount),
                          Value(sessions),  to_value(now), Value(cp),       Value(connector_id)};
  auto n = c.execute(sql, params);
  if (!n) return std::unexpected(database_error(n.error()));
  if (*n == 0) return std::unexpected(connector_not_found(cp, connector_id));
  log::debug(kChargePointRepoTarget, "Connector " + connector_key(cp, connector_id) + " totalizers updated: +" +
                                         std::to_string(energy_wh) + " Wh, +" + std::to_string(amount) + " amount");
  return {};
}

}  // namespace radu::db
