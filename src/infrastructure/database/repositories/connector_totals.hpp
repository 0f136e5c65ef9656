#pragma once
// The addition of one finished session to a connector's lifetime and shift
// counters, shared by the charge point and billing repositories: one UPDATE that
// adds to the stored sums (so concurrent additions never lose one another),
// NotFound("Connector", "id", "<cp>:<n>") when the connector is not stored, and
// the charge point repository's DEBUG line
// "Connector <cp>:<n> totalizers updated: +<energy> Wh, +<amount> amount".
// Runs on the connection it is given.

#include <cstdint>
#include <string>

#include "infrastructure/database/repositories/common.hpp"

namespace radu::db {

// `sessions` is added to the session counts: 1 for a session added, -1 for one taken
// back (with its energy and amount negated).
RepoResult<void> add_connector_totals_on(Connection& c, const std::string& charge_point_id, std::int32_t connector_id,
                                         std::int64_t energy_wh, std::int64_t amount, time::UtcDateTime now,
                                         std::int64_t sessions = 1);

// "<cp>:<n>", the value of a connector's NotFound.
std::string connector_key(const std::string& charge_point_id, std::int32_t connector_id);
domain::ApiError connector_not_found(const std::string& charge_point_id, std::int32_t connector_id);

}  // namespace radu::db
