/*
 * Keeps the history of installed charging profiles as rows whose is_active flag marks those in
 * force. Reads go through run_repo_read and writes through run_repo_write, and each operation's
 * lambda owns its copies of the arguments because it runs after the call has returned its
 * awaitable. The three deactivating operations differ only in the extra condition they hand to one
 * shared UPDATE. Saving only inserts, so a caller replacing a profile deactivates the old row
 * first; in the other order the new row would be switched off too.
 */
#include "infrastructure/database/repositories/charging_profile_repository.hpp"

#include "infrastructure/database/query.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

namespace {

using PF = ChargingProfileEntity;

void profile_debug(const std::string& m) { log::debug(kChargingProfileRepoTarget, m); }

// Deactivates the active rows of the charge point that also match `extra`.
RepoResult<std::uint64_t> deactivate(Connection& c, const ClockPtr& clock, const std::string& cp,
                                     std::optional<Cond> extra) {
  // Matching only active rows keeps the count to real changes and preserves the updated_at of rows
  // cleared earlier: a second identical call gives 0.
  Cond where = eq(&PF::charge_point_id, cp) && eq(&PF::is_active, true);
  if (extra) where = std::move(where) && std::move(*extra);
  auto n =
      UpdateMany<PF>().set(&PF::is_active, false).set(&PF::updated_at, clock->now()).filter(std::move(where)).exec(c);
  if (!n) return std::unexpected(database_error(n.error()));
  return static_cast<std::uint64_t>(*n);
}

// Rows with the same created_at are ordered by id, highest first, so the order stays definite when
// several profiles are saved at one clock reading.
RepoResult<std::vector<PF>> newest_first(Connection& c, Cond where) {
  return lift(Select<PF>()
                  .filter(std::move(where))
                  .order_by(&PF::created_at, Order::Desc)
                  .order_by(&PF::id, Order::Desc)
                  .all(c));
}

}  // namespace

RepoTask<PF> SqliteChargingProfileRepository::save(const PF& profile) const {
  auto work = [p = profile, clock = clock_](Connection& c) -> RepoResult<PF> {
    profile_debug("Saving charging profile: cp=" + p.charge_point_id + ", profile_id=" + std::to_string(p.profile_id) +
                  ", evse=" + std::to_string(p.evse_id) + ", purpose=" + p.purpose);
    // One clock reading serves both times, so a row that was never changed has created_at equal to
    // updated_at.
    const time::UtcDateTime now = clock->now();
    PF row = p;
    row.is_active = true;
    row.created_at = now;
    row.updated_at = now;
    auto model = ActiveModel<PF>::all_set(std::move(row));
    // The caller's id is left out of the INSERT, so the database numbers the row; the entity that
    // comes back carries the new id.
    model.unset(&PF::id);
    return lift(insert(c, model));
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::vector<PF>> SqliteChargingProfileRepository::find_active_by_charge_point(std::string_view cp_view) const {
  auto work = [cp = std::string(cp_view)](Connection& c) {
    return newest_first(c, eq(&PF::charge_point_id, cp) && eq(&PF::is_active, true));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<PF>> SqliteChargingProfileRepository::find_by_charge_point(std::string_view cp_view) const {
  auto work = [cp = std::string(cp_view)](Connection& c) { return newest_first(c, eq(&PF::charge_point_id, cp)); };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::uint64_t> SqliteChargingProfileRepository::deactivate_profile(std::string_view cp_view,
                                                                            std::int32_t profile_id) const {
  auto work = [cp = std::string(cp_view), profile_id, clock = clock_](Connection& c) {
    profile_debug("Deactivating profile: cp=" + cp + ", profile_id=" + std::to_string(profile_id));
    return deactivate(c, clock, cp, eq(&PF::profile_id, profile_id));
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::uint64_t> SqliteChargingProfileRepository::deactivate_by_criteria(
    std::string_view cp_view, std::optional<std::int32_t> evse_id, std::optional<std::string> purpose,
    std::optional<std::int32_t> stack_level) const {
  auto work = [cp = std::string(cp_view), evse_id, purpose = std::move(purpose), stack_level,
               clock = clock_](Connection& c) {
    profile_debug("Deactivating profiles by criteria: cp=" + cp + ", evse=" + debug_opt(evse_id) +
                  ", purpose=" + debug_opt(purpose) + ", stack=" + debug_opt(stack_level));
    std::optional<Cond> extra;
    // Joins each given criterion to the earlier ones with AND. With evse_id 1, purpose "TxProfile"
    // and no stack level, the condition becomes evse_id = 1 AND purpose = "TxProfile". With none
    // given, extra stays empty and every active row of the charge point is deactivated, as in
    // deactivate_all. A given 0 is a value to match, not a wildcard.
    auto narrow = [&](Cond c2) {
      extra = extra ? std::optional(std::move(*extra) && std::move(c2)) : std::optional(std::move(c2));
    };
    if (evse_id) narrow(eq(&PF::evse_id, *evse_id));
    if (purpose) narrow(eq(&PF::purpose, *purpose));
    if (stack_level) narrow(eq(&PF::stack_level, *stack_level));
    return deactivate(c, clock, cp, std::move(extra));
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::uint64_t> SqliteChargingProfileRepository::deactivate_all(std::string_view cp_view) const {
  auto work = [cp = std::string(cp_view), clock = clock_](Connection& c) {
    profile_debug("Deactivating ALL profiles for cp=" + cp);
    return deactivate(c, clock, cp, std::nullopt);
  };
  return run_repo_write(db_, std::move(work));
}

}  // namespace radu::db
