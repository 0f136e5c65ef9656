// The conditional status change of the reservation-expiry task.
#include "infrastructure/database/entities/reservation.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/repositories/reservation_repository.hpp"

namespace radu::db {

// The status test sits in the UPDATE's own filter, so no gap between a read and a write lets
// Expired overwrite a cancellation.
RepoTask<bool> SqliteReservationRepository::expire_if_accepted(std::int32_t id) const {
  using RS = ReservationEntity;
  auto work = [id](Connection& c) -> RepoResult<bool> {
    auto n = UpdateMany<RS>()
                 .set(&RS::status, std::string(to_text(ReservationRecordStatus::Expired)))
                 .filter(eq(&RS::id, id) && eq(&RS::status, std::string(to_text(ReservationRecordStatus::Accepted))))
                 .exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    // No matching row is an ordinary false here, whereas update_status reports it as NotFound.
    return *n > 0;
  };
  return run_repo_write(db_, std::move(work));
}

}  // namespace radu::db
