#pragma once
// What every repository shares: the result and task types, the mapping of a
// database failure to the REST error, and the helpers that run one operation's
// statements on a pooled connection (on the blocking-work pool) and optionally
// inside one write transaction.
//
// A database failure becomes ApiError::database, the Storage kind ("Database error: " + the
// database layer's description), whatever its DbFault: a repository that must tell a
// duplicate or a missing row apart looks at the fault before it maps the failure. Nothing
// here retries or logs.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "infrastructure/database/db_connection.hpp"
#include "infrastructure/database/error.hpp"
#include "domain/api_error/api_error.hpp"
#include "shared/time/clock.hpp"

namespace radu::db {

template <class T>
using RepoResult = std::expected<T, domain::ApiError>;
template <class T>
using RepoTask = boost::asio::awaitable<RepoResult<T>>;

inline domain::ApiError database_error(const DbError& e) { return domain::ApiError::database(e.to_string()); }

// The clock every repository reads "now" from; the system clock when none is given.
using ClockPtr = std::shared_ptr<const time::Clock>;
ClockPtr clock_or_system(ClockPtr clock);

namespace detail {
template <class R>
struct repo_value;
template <class T>
struct repo_value<RepoResult<T>> {
  using type = T;
};
}  // namespace detail

// How a repository operation reaches SQLite (see DbConnection).
enum class RepoPath {
  Worker,  // on a pooled connection on the blocking-work pool: work that may block (bcrypt)
  Read,    // read-only work, on the caller's thread when a connection is free at once
  Write,   // short writing work, committed with the writes queued beside it
};

// Runs `work` (Connection& -> RepoResult<T>) on the given path. A connection that
// cannot be had, or a failed commit, is a database failure. `work` is moved into the
// operation and must own what it uses.
template <RepoPath Path, class F, class T = typename detail::repo_value<std::invoke_result_t<F&, Connection&>>::type>
RepoTask<T> run_repo_on(DbConnection db, F work) {
  auto job = [w = std::move(work)](Connection& c) mutable -> std::expected<RepoResult<T>, DbError> { return w(c); };
  auto pending = [&] {
    if constexpr (Path == RepoPath::Read)
      return db.read(std::move(job));
    else if constexpr (Path == RepoPath::Write)
      return db.write(std::move(job));
    else
      return db.run(std::move(job));
  }();
  auto result = co_await std::move(pending);
  if (!result) co_return std::unexpected(database_error(result.error()));
  co_return std::move(*result);
}

template <class F>
auto run_repo(DbConnection db, F work) {
  return run_repo_on<RepoPath::Worker>(std::move(db), std::move(work));
}
// A writing statement in read-only work fails.
template <class F>
auto run_repo_read(DbConnection db, F work) {
  return run_repo_on<RepoPath::Read>(std::move(db), std::move(work));
}
// Completes after the commit it shares; a failed commit fails it even when the work
// itself succeeded. The work must not block.
template <class F>
auto run_repo_write(DbConnection db, F work) {
  return run_repo_on<RepoPath::Write>(std::move(db), std::move(work));
}

// An operation that is answered without the database.
template <class T>
RepoTask<T> ready(RepoResult<T> value) {
  co_return value;
}

// Runs `body` (() -> RepoResult<T>) so that its statements stand or fall together:
// inside a write transaction on `c` (BEGIN IMMEDIATE … COMMIT on SQLite), or, when `c` is already in a transaction
// (a batch of writes), inside a savepoint of it. Any failure of the body or of the
// commit rolls the body's statements back.
template <class F, class T = typename detail::repo_value<std::invoke_result_t<F&>>::type>
RepoResult<T> in_transaction(Connection& c, F&& body) {
  const bool nested = !c.autocommit();
  if (auto b = c.execute(nested ? std::string_view("SAVEPOINT radu_operation") : c.dialect().begin_write()); !b) {
    return std::unexpected(database_error(b.error()));
  }
  auto undo = [&] {
    if (!nested) {
      (void)c.execute("ROLLBACK");
    } else if (!c.autocommit()) {
      (void)c.execute("ROLLBACK TO radu_operation");
      (void)c.execute("RELEASE radu_operation");
    }
  };
  auto result = body();
  if (!result) {
    undo();
    return result;
  }
  if (auto e = c.execute(nested ? "RELEASE radu_operation" : "COMMIT"); !e) {
    undo();
    return std::unexpected(database_error(e.error()));
  }
  return result;
}

// Maps a failed DbError-valued result into the repository error.
template <class T>
RepoResult<T> lift(std::expected<T, DbError> r) {
  if (!r) return std::unexpected(database_error(r.error()));
  return std::move(*r);
}

// Rust-style debug form of optional values in log lines: "None" or "Some(v)".
std::string debug_opt(const std::optional<std::int32_t>& v);
// A float with at least one fractional digit: 7200 -> "7200.0", 0.5 -> "0.5".
std::string debug_float(double v);
std::string debug_opt(const std::optional<double>& v);
// Texts in double quotes: Some("TxProfile").
std::string debug_opt(const std::optional<std::string>& v);

}  // namespace radu::db
