/*
 * Takes, releases and checks a PostgreSQL advisory lock through queries that each yield a single
 * value. All three go through one_flag, which refuses a database without advisory locks and turns
 * the value into a bool. They must run on the same session, since the lock belongs to the session
 * that took it.
 */
#include "infrastructure/database/active_lock.hpp"

#include <string>

namespace radu::db {
namespace {

const Value kKey[] = {Value(kActiveServerLockKey)};

std::expected<bool, DbError> one_flag(Connection& session, std::string_view sql, std::span<const Value> params) {
  if (!session.dialect().has_advisory_locks()) {
    return std::unexpected(DbError::execution("the active-server lock is PostgreSQL's"));
  }
  bool flag = false;
  // Anything but 0 counts as true; with no row the flag stays false.
  auto r = session.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
    flag = row.int64(0) != 0;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return flag;
}

}  // namespace

std::expected<bool, DbError> try_take_active_lock(Connection& session) {
  return one_flag(session, "SELECT pg_try_advisory_lock(?)", kKey);
}

std::expected<void, DbError> release_active_lock(Connection& session) {
  // The flag is dropped: unlocking a lock that the session does not hold still counts as success.
  auto r = one_flag(session, "SELECT pg_advisory_unlock(?)", kKey);
  if (!r) return std::unexpected(r.error());
  return {};
}

bool holds_active_lock(Connection& session) {
  if (session.broken()) return false;
  // A bigint key is held as the pair (its high half, its low half) with objsubid 1.
  const Value halves[] = {Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(kActiveServerLockKey) >> 32)),
                          Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(kActiveServerLockKey) & 0xffffffffu))};
  // The high half 0x52414455 is matched with classid, the low half 0x41435456 with objid.
  auto held = one_flag(session,
                       "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid() "
                       "AND granted AND classid = ? AND objid = ? AND objsubid = 1",
                       halves);
  // A failed query counts as not holding the lock.
  return held && *held;
}

}  // namespace radu::db
