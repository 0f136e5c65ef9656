#pragma once
// The active-server lock of a PostgreSQL database: one RADU server serves a database at a
// time, and it is the one whose session holds this lock (the lock file does the same for
// an SQLite file). It is a session-level advisory lock on one fixed key: the server
// keeps the session that took it open for as long as it serves, and PostgreSQL lets go
// of it when that session ends in any way (the server stops, is killed, or its link is
// lost), so a standby that asks again takes it over. Other tools that must not run beside
// a server (the copy into a database) take it too.
//
// Blocking calls on the given session, on the calling thread.

#include <cstdint>
#include <expected>

#include "infrastructure/database/connection.hpp"

namespace radu::db {

// The key of the lock: the same for every RADU server and tool, and per database (an
// advisory lock's key counts within its database only).
inline constexpr std::int64_t kActiveServerLockKey = 0x5241'4455'4143'5456;  // "RADUACTV"

// Takes the lock on `session` (a PostgreSQL session) if it is free: true when this
// session holds it now, false when another session does.
std::expected<bool, DbError> try_take_active_lock(Connection& session);

// Lets go of the lock that `session` holds (nothing when it holds none).
std::expected<void, DbError> release_active_lock(Connection& session);

// True while `session` still holds the lock: its link to the server works and the server
// counts the lock as its own.
bool holds_active_lock(Connection& session);

}  // namespace radu::db
