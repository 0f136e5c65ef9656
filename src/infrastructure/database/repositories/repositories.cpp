/*
 * Builds the six SQLite repositories over one database handle and one clock.
 */
#include "infrastructure/database/repositories/repositories.hpp"

namespace radu::db {

// Members initialise in declaration order, so only the last one may move `db` and `clock`; moving
// them earlier would leave later repositories with emptied handles.
Repositories::Repositories(DbConnection db, ClockPtr clock)
    : charge_points_(std::make_shared<SqliteChargePointRepository>(db, clock)),
      transactions_(std::make_shared<SqliteTransactionRepository>(db, clock)),
      billing_(std::make_shared<SqliteBillingRepository>(db, clock)),
      id_tags_(std::make_shared<SqliteIdTagRepository>(db, clock)),
      reservations_(std::make_shared<SqliteReservationRepository>(db, clock)),
      charging_profiles_(std::make_shared<SqliteChargingProfileRepository>(std::move(db), std::move(clock))) {}

}  // namespace radu::db
