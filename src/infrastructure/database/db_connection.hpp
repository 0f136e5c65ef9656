#pragma once
// DbConnection: the shared handle of the server's one pool of SQLite connections.
//
// Copies are cheap and all refer to the same pool; any thread may use any copy at
// any time. Work runs as a function on one pooled connection, which no one else
// uses meanwhile:
//
//   auto n = db.run_blocking([](Connection& c) -> std::expected<std::int64_t, DbError> {
//     return c.execute("DELETE FROM \"users\"");
//   });
//   auto r = db.transaction_blocking([](Connection& c) { ...; return ok; });
//
// The `_blocking` forms wait on the calling thread; the asynchronous forms of
// db_async.hpp run the same functions on the blocking-work pool and are what code
// on the I/O threads uses. A function passed in must return std::expected<T, DbError>.
//
// A transaction commits when the function succeeds and rolls back when it fails
// (or when the commit fails). close() closes the pool, waiting until every
// connection handed out has come back; afterwards every request through any copy
// fails with a connection error. Do not call close() from inside a function run on
// the same pool.

#include <expected>
#include <memory>
#include <type_traits>
#include <utility>

#include "infrastructure/database/error.hpp"
#include "infrastructure/database/pool.hpp"
#include "infrastructure/database/sqlite.hpp"

namespace radu::db {

template <class T>
struct is_db_expected : std::false_type {};
template <class T>
struct is_db_expected<std::expected<T, DbError>> : std::true_type {};

template <class F>
using db_result_t = std::invoke_result_t<F&, Connection&>;

template <class F>
concept DbWork = is_db_expected<db_result_t<F>>::value;

class DbConnection {
 public:
  explicit DbConnection(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

  template <DbWork F>
  db_result_t<F> run_blocking(F&& work) const {
    auto conn = pool_->acquire();
    if (!conn) return std::unexpected(conn.error());
    return std::forward<F>(work)(**conn);
  }

  template <DbWork F>
  db_result_t<F> transaction_blocking(F&& work) const {
    return run_blocking([&](Connection& c) -> db_result_t<F> {
      if (auto b = c.execute("BEGIN"); !b) return std::unexpected(b.error());
      auto result = std::forward<F>(work)(c);
      if (!result) {
        (void)c.execute("ROLLBACK");
        return result;
      }
      if (auto e = c.execute("COMMIT"); !e) {
        (void)c.execute("ROLLBACK");
        return std::unexpected(e.error());
      }
      return result;
    });
  }

  // Closes the pool and waits until it is closed. Never fails; calling it again
  // does nothing more.
  std::expected<void, DbError> close_blocking() const {
    pool_->close();
    return {};
  }

  bool is_closed() const { return pool_->is_closed(); }
  Pool::Status status() const { return pool_->status(); }

 private:
  std::shared_ptr<Pool> pool_;
};

}  // namespace radu::db
