#pragma once
// The read transaction that one thread's short reads share.
//
// A lookup by key in autocommit mode opens and ends a read transaction of its own, and
// with the rollback journal each of those takes the file's shared lock, looks for a hot
// journal, reads the header's change counter and the file size and lets the lock go
// again: system calls that cost more than the lookup itself. The reads that
// DbConnection::read runs on the caller's thread therefore share one. The first opens it
// on an idle pooled connection, inside a read-only stretch (the pool's gate held shared)
// and a deferred BEGIN; the reads of the same thread that follow run inside it; it ends,
// and the connection goes back to the pool, when the end that the first read posted to
// its executor runs (once the work that was queued before it has run). It ends earlier
// when a writer waits for the gate (the thread's next read ends it before anything else),
// when a read fails, when a read of another pool comes, and when the thread ends.
//
// What a read sees inside it is as fresh as a read of its own: no write of this process
// can commit while a reader holds the gate (a writer holds it exclusively around its
// commit), and no other process while the transaction holds the file's shared lock.
// While a thread's shared read is open its connection is not idle in the pool; closing
// the pool ends it (Pool::close).
//
// Thread safety: the state belongs to its thread; the posted end may run on another
// thread (an executor of a thread pool), so each use takes the state's mutex, which the
// owning thread holds only while a read runs.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/pool.hpp"

namespace radu::db {

struct SharedReadState {
  std::mutex mutex;
  const Pool* pool = nullptr;  // whose connection `conn` is
  std::optional<PooledConnection> conn;
  bool end_posted = false;
  bool running = false;          // a read runs in it (set and read by the owning thread only)
  std::uint64_t registered = 0;  // the serial of the last pool told of this state

  // Ends the transaction while the gate is still held, then gives the connection back.
  void end_locked();
  void end() {
    std::lock_guard lock(mutex);
    end_locked();
  }
  void end_if_on(const Pool& p) {
    std::lock_guard lock(mutex);
    if (pool == &p) end_locked();
  }
};

// The calling thread's state (ended when the thread ends).
const std::shared_ptr<SharedReadState>& this_thread_shared_read();

// Ends the calling thread's shared read of `pool`, unless a read runs in it: before the
// thread waits for a connection or the gate itself (a blocking operation), which it
// would otherwise wait for against its own shared lock.
void end_this_thread_shared_read(const Pool& pool);

// Ends the shared read it was posted for, when it runs or when it is dropped unrun (its
// executor went away).
class SharedReadEnd {
 public:
  explicit SharedReadEnd(std::shared_ptr<SharedReadState> state) : state_(std::move(state)) {}
  SharedReadEnd(SharedReadEnd&&) noexcept = default;
  SharedReadEnd& operator=(SharedReadEnd&&) noexcept = default;
  SharedReadEnd(const SharedReadEnd&) = delete;
  SharedReadEnd& operator=(const SharedReadEnd&) = delete;
  ~SharedReadEnd() { finish(); }
  void operator()() { finish(); }

 private:
  void finish() {
    if (auto state = std::move(state_)) {
      std::lock_guard lock(state->mutex);
      state->end_posted = false;
      state->end_locked();
    }
  }
  std::shared_ptr<SharedReadState> state_;
};

// Runs `work` (Connection& -> std::expected<T, DbError>) in the calling thread's shared
// read of `pool`, opening one when none is open, and gives its result; nothing (and
// `work` has not run) when that cannot be had without waiting: no idle connection, or a
// writer holds or waits for the gate. `post_end(SharedReadEnd)` queues the end of a read
// it opened on the caller's executor; it must not run it at once.
template <class F, class PostEnd>
auto run_in_shared_read(Pool& pool, F& work, PostEnd&& post_end)
    -> std::optional<decltype(work(std::declval<Connection&>()))> {
  const std::shared_ptr<SharedReadState>& shared = this_thread_shared_read();
  SharedReadState& state = *shared;
  std::unique_lock lock(state.mutex);
  // A transaction that an error ended by itself, a waiting writer or another pool: end it.
  if (state.conn && (state.pool != &pool || (*state.conn)->writer_waiting() || (*state.conn)->autocommit())) {
    state.end_locked();
  }
  if (!state.conn) {
    auto conn = pool.try_acquire();
    if (!conn) return std::nullopt;
    if (!(*conn)->begin_read_only(false)) return std::nullopt;
    static const StatementKey begin("BEGIN");
    if (!(*conn)->execute(begin)) return std::nullopt;  // back to the pool, which ends the stretch
    if (state.registered != pool.serial()) {
      pool.register_shared_read(shared);
      state.registered = pool.serial();
    }
    state.conn.emplace(std::move(*conn));
    state.pool = &pool;
    if (!state.end_posted) {
      state.end_posted = true;
      post_end(SharedReadEnd(shared));
    }
  }
  state.running = true;
  auto result = work(**state.conn);
  state.running = false;
  if (!result) state.end_locked();
  return result;
}

}  // namespace radu::db
