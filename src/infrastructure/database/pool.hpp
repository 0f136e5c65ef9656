#pragma once
// Pool: a bounded pool of connections to one database: an SQLite file or a PostgreSQL
// server (open_postgres). A PostgreSQL session whose server went away is closed instead of
// being handed out again.
//
// Limits (PoolOptions): at most `max_connections` connections exist at once; the
// pool opens `min_connections` (never more than the maximum) when it opens and
// keeps that many open; a connection idle for `idle_timeout` is closed (down to
// the minimum); a connection older than `max_lifetime` is closed instead of being
// handed out again. A request for a connection takes an idle one, opens a new one
// while fewer than the maximum exist, or waits; waiting requests are served in
// order of arrival, and one still waiting after `connect_timeout` fails. An idle
// connection is checked before it is handed out (an open transaction left on it
// is rolled back).
//
// Thread safety: every member function may be called from any thread. A
// PooledConnection belongs to one thread at a time; it goes back to the pool when
// it is destroyed. close() refuses new requests, fails the waiting ones, ends the shared
// reads that hold one of its connections (shared_read.hpp; one in the middle of a read
// ends after it) and waits until every connection handed out has come back and all are
// closed; it must not be called by a thread that holds a PooledConnection of the same
// pool.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/database_settings.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/error.hpp"
#include "infrastructure/database/url.hpp"

namespace radu::db {

// The pool limits are the `database.pool` settings, used as they are.
using PoolOptions = config::DatabasePoolConfig;

// Causes of a refused request (after "Connection Error: ").
inline constexpr std::string_view kPoolClosedText = "attempted to acquire a connection on a closed pool";
inline constexpr std::string_view kPoolTimedOutText = "pool timed out while waiting for an open connection";
inline constexpr std::string_view kPoolNoCapacityText = "the pool cannot open any connection: max_connections is 0";

class Pool;
struct SharedReadState;

class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  ~PooledConnection();

  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_; }

 private:
  friend class Pool;
  struct Slot;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Slot> slot);
  void release();

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Slot> slot_;
  Connection* conn_ = nullptr;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  struct Status {
    std::size_t size = 0;  // connections open or being opened
    std::size_t idle = 0;  // connections waiting in the pool
  };

  // Opens the pool: opens the minimum of connections, then takes one connection
  // and puts it back. Fails with a connection error when a connection cannot be
  // opened or none can be had within the connect time-out.
  static std::expected<std::shared_ptr<Pool>, DbError> open(std::string path, OpenMode mode, PoolOptions options);
  static std::expected<std::shared_ptr<Pool>, DbError> open_postgres(PostgresTarget target, PoolOptions options);
  // The same on the database a URL names: a PostgreSQL server for "postgres://…" and
  // "postgresql://…", an SQLite file otherwise (engine/open.cpp, where the engine is chosen).
  static std::expected<std::shared_ptr<Pool>, DbError> open_url(std::string_view url, PoolOptions options);

  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::expected<PooledConnection, DbError> acquire();
  // An idle connection at once, or nothing: never waits and never opens one (nothing
  // either while others wait or when the pool is closed).
  std::optional<PooledConnection> try_acquire();
  void close();
  bool is_closed() const;
  // Lets close() end `state`'s shared read of this pool; the state is kept weakly.
  void register_shared_read(const std::shared_ptr<SharedReadState>& state);
  // A number no other pool of the process has.
  std::uint64_t serial() const noexcept { return serial_; }
  Status status() const;
  const PoolOptions& options() const { return options_; }

 private:
  friend class PooledConnection;
  struct Waiter;
  using Clock = std::chrono::steady_clock;

  Pool(std::string path, OpenMode mode, PoolOptions options);
  static std::expected<std::shared_ptr<Pool>, DbError> start(std::shared_ptr<Pool> pool);
  std::expected<std::unique_ptr<PooledConnection::Slot>, DbError> open_slot();
  void give_back(std::unique_ptr<PooledConnection::Slot> slot);
  // Passes a free place (a connection or the right to open one) to the first
  // waiter; false when nobody waits. Caller holds mutex_.
  bool hand_to_waiter(std::unique_ptr<PooledConnection::Slot>& slot, bool permit);
  void drop_slot_locked();
  void reaper_loop(std::stop_token stop);
  bool expired(const PooledConnection::Slot& s, Clock::time_point now) const;
  // One passive checkpoint on the reaper's own connection `conn` (opened when empty).
  void checkpoint(std::optional<Connection>& conn);

  const std::uint64_t serial_;
  const std::string path_;
  const OpenMode mode_;
  std::optional<PostgresTarget> postgres_;  // set: the pool's sessions are on this server
  const PoolOptions options_;
  // The three durations, capped at a century so that clock arithmetic cannot overflow.
  const Clock::duration connect_timeout_;
  const Clock::duration idle_timeout_;
  const Clock::duration max_lifetime_;
  // A pool that writes to a file runs the checkpoints of its write-ahead log on the reaper's
  // thread, about once a second, so that no commit (and no answer waiting for one) pays for
  // copying the log into the database file; its connections have automatic checkpoints off.
  const bool checkpoints_;

  mutable std::mutex mutex_;
  // One writer or many readers at a time among this pool's connections (see connection.hpp).
  std::shared_ptr<WriteGate> write_gate_ = std::make_shared<WriteGate>();
  std::condition_variable_any changed_;  // size_ or closed_ changed; wakes close() and the reaper
  std::deque<std::unique_ptr<PooledConnection::Slot>> idle_;
  std::deque<Waiter*> waiters_;
  std::vector<std::weak_ptr<SharedReadState>> shared_reads_;
  std::size_t size_ = 0;
  bool closed_ = false;
  std::jthread reaper_;
};

}  // namespace radu::db
