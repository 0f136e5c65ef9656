#pragma once
// Conversions between the domain records (charge point, connector, transaction)
// and their row records. Stored texts follow the domain's enumerations: each is
// written as its stored name, an absent version or limit kind as NULL, and read
// back by the enumeration's own reading rule. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/charge_point/model.hpp"
#include "domain/transaction/model.hpp"
#include "infrastructure/database/entities/charge_point.hpp"
#include "infrastructure/database/entities/connector.hpp"
#include "infrastructure/database/entities/transaction.hpp"

namespace radu::db {

// The row and its connectors (loaded separately) give the charge point; vendor
// and model become present texts (empty ones included); `updated_at` is dropped.
domain::ChargePoint to_domain(ChargePointEntity row, std::vector<domain::Connector> connectors);
// The row id, owner and `updated_at` are dropped.
domain::Connector connector_from_model(ConnectorEntity row);
// `energy_consumed` and the billing columns are dropped.
domain::Transaction to_domain(TransactionEntity row);

// The charge point row written from a record: absent vendor or model as the
// empty text, `updated_at` = now.
ChargePointEntity to_entity(const domain::ChargePoint& cp, time::UtcDateTime now);
// A new connector row (the row id is left to the database).
ConnectorEntity to_entity(const domain::Connector& c, const std::string& charge_point_id, time::UtcDateTime now);
// The transaction row written from a record: `energy_consumed` derived, billing
// columns empty and `billing_status` "Pending".
TransactionEntity to_entity(const domain::Transaction& t);

// meter_stop − meter_start when the stop reading is present; absent otherwise
// and also when the difference does not fit a 32-bit integer.
std::optional<std::int32_t> energy_consumed(const domain::Transaction& t);

}  // namespace radu::db
