/*
 * Stores reservations in SQLite and converts between rows and records. Each operation captures its
 * arguments in a closure that run_repo_read or run_repo_write runs against a Connection. Rows
 * found pass through `record` or `records`, and whole records are written through to_row. One
 * member map serves both directions, while the status is converted separately between its stored
 * text and the enumeration. Database errors are translated before they leave an operation.
 */
#include "infrastructure/database/repositories/reservation_repository.hpp"

#include <tuple>

#include "infrastructure/database/entities/reservation.hpp"
#include "infrastructure/database/query.hpp"
#include "shared/log/log.hpp"
#include "shared/utils/member_map.hpp"

namespace radu::db {

namespace {

using RS = ReservationEntity;

using utils::member_pair;

// The members a reservation row and record share; the status (a text in the row) is
// written in to_record and to_row.
constexpr auto kReservationMembers =
    utils::member_map(member_pair(&RS::id, &ReservationRecord::id),
                      member_pair(&RS::charge_point_id, &ReservationRecord::charge_point_id),
                      member_pair(&RS::connector_id, &ReservationRecord::connector_id),
                      member_pair(&RS::id_tag, &ReservationRecord::id_tag),
                      member_pair(&RS::parent_id_tag, &ReservationRecord::parent_id_tag),
                      member_pair(&RS::expiry_date, &ReservationRecord::expiry_date),
                      member_pair(&RS::created_at, &ReservationRecord::created_at));
// Stops the build when a column is neither in the map nor named here. A column added to the tuple
// instead of the map must be handled by hand in both to_record and to_row.
static_assert(utils::lists_each_once(kReservationMembers, utils::Side::A, column_members<RS>(),
                                     std::make_tuple(&RS::status)),
              "each reservation column is either shared with the record or written in to_record and to_row");

ReservationRecord to_record(RS row) {
  ReservationRecord r;
  // Taken while `row` is still intact, because the next line gives it away as an rvalue.
  r.status = reservation_status_from_text(row.status);
  utils::copy_to_b(kReservationMembers, std::move(row), r);
  return r;
}

RS to_row(const ReservationRecord& r) {
  RS e;
  utils::copy_to_a(kReservationMembers, r, e);
  e.status = std::string(to_text(r.status));
  return e;
}

RepoResult<std::vector<ReservationRecord>> records(std::expected<std::vector<RS>, DbError> rows) {
  if (!rows) return std::unexpected(database_error(rows.error()));
  std::vector<ReservationRecord> out;
  for (auto& row : *rows) out.push_back(to_record(std::move(row)));
  return out;
}

// Two layers are unwrapped: a failed query becomes an error, while a query that succeeds without a
// row becomes a successful empty optional.
RepoResult<std::optional<ReservationRecord>> record(std::expected<std::optional<RS>, DbError> row) {
  if (!row) return std::unexpected(database_error(row.error()));
  if (!*row) return std::optional<ReservationRecord>();
  return std::optional<ReservationRecord>(to_record(std::move(**row)));
}

domain::ApiError not_found(std::int32_t id) {
  return domain::ApiError::not_found("Reservation", "id", std::to_string(id));
}

// Compares the stored text, not the converted status. A row holding "accepted" in lower case is
// not matched here and also reads back as Cancelled, so both views agree that it is inactive.
Cond active() { return eq(&RS::status, std::string(to_text(ReservationRecordStatus::Accepted))); }

}  // namespace

ReservationRecordStatus reservation_status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kReservationStatusNames.size(); ++i) {
    // The array index is the enumerator's value, so the names must stay in the order of the
    // enumeration: "Expired" is found at index 2 and gives Expired.
    if (kReservationStatusNames[i] == text) return static_cast<ReservationRecordStatus>(i);
  }
  return ReservationRecordStatus::Cancelled;
}

// The allocator is held by shared pointer so that next_id can hand a share of it to its closure.
SqliteReservationRepository::SqliteReservationRepository(DbConnection db, ClockPtr clock)
    : db_(std::move(db)), clock_(clock_or_system(std::move(clock))), ids_(std::make_shared<IdAllocator>(RS::kTable)) {}

RepoTask<void> SqliteReservationRepository::save(const ReservationRecord& r) const {
  // The record is captured by copy, so the closure does not depend on the caller's object still
  // existing when it runs.
  auto work = [r](Connection& c) -> RepoResult<void> {
    log::debug(kReservationRepoTarget, "Saving reservation: " + std::to_string(r.id));
    auto ins = insert(c, ActiveModel<RS>::all_set(to_row(r)));
    if (!ins) return std::unexpected(database_error(ins.error()));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<ReservationRecord>> SqliteReservationRepository::find_by_id(std::int32_t id) const {
  auto work = [id](Connection& c) { return record(find_by_key<RS>(c, Value(id))); };
  return run_repo_read(db_, std::move(work));
}

RepoTask<void> SqliteReservationRepository::update(const ReservationRecord& r) const {
  auto work = [r](Connection& c) -> RepoResult<void> {
    log::debug(kReservationRepoTarget, "Updating reservation: " + std::to_string(r.id));
    // Qualified with db:: because the member function `update` hides the namespace function of
    // that name inside this class.
    auto u = db::update(c, ActiveModel<RS>::all_set(to_row(r)));
    if (!u) {
      // A missing row is the one failure told apart from the others, so that callers see NotFound
      // instead of a storage error.
      if (u.error().kind() == DbErrorKind::RecordNotUpdated) return std::unexpected(not_found(r.id));
      return std::unexpected(database_error(u.error()));
    }
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::vector<ReservationRecord>> SqliteReservationRepository::find_active_by_charge_point(
    std::string_view cp_view) const {
  // The view is copied into an owned string, since the text it points to may be gone by the time
  // the closure runs.
  auto work = [cp = std::string(cp_view)](Connection& c) {
    return records(Select<RS>().filter(eq(&RS::charge_point_id, cp) && active()).order_by(&RS::id, Order::Desc).all(c));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::optional<ReservationRecord>> SqliteReservationRepository::find_active_for_connector(
    std::string_view cp_view, std::int32_t connector_id) const {
  // The connector number must match exactly: a reservation stored for connector 0 is not returned
  // when connector 1 is asked for.
  auto work = [cp = std::string(cp_view), connector_id](Connection& c) {
    return record(
        Select<RS>().filter(eq(&RS::charge_point_id, cp) && eq(&RS::connector_id, connector_id) && active()).one(c));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<ReservationRecord>> SqliteReservationRepository::find_all() const {
  auto work = [](Connection& c) { return records(Select<RS>().order_by(&RS::id, Order::Desc).all(c)); };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<ReservationRecord>> SqliteReservationRepository::find_expired() const {
  // The clock is captured, not the time, so "now" is read when the query runs. A reservation
  // expiring at exactly that instant is not yet included.
  auto work = [clock = clock_](Connection& c) {
    return records(Select<RS>().filter(active() && lt(&RS::expiry_date, clock->now())).all(c));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<void> SqliteReservationRepository::update_status(std::int32_t id) const {
  auto work = [id](Connection& c) -> RepoResult<void> {
    // Filters on the id alone, so any earlier status, Used and Expired included, is replaced by
    // Cancelled. Use expire_if_accepted where the current status matters.
    auto n = UpdateMany<RS>()
                 .set(&RS::status, std::string(to_text(ReservationRecordStatus::Cancelled)))
                 .filter(eq(&RS::id, id))
                 .exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    if (*n == 0) return std::unexpected(not_found(id));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::int32_t> SqliteReservationRepository::next_id() const {
  // Every call draws from the same allocator, and the closure's share keeps it alive even if the
  // repository is destroyed first.
  auto work = [ids = ids_](Connection& c) { return ids->next(c); };
  return run_repo_read(db_, std::move(work));
}

}  // namespace radu::db
