/*
 * Hands out connections from a bounded set and takes them back, while one background thread trims,
 * refills and checkpoints. A place is counted in size_ before its connection is opened and stays
 * counted while that connection is idle, handed out or passed to a waiter, which keeps the total
 * within max_connections. acquire() takes an idle connection, opens one or queues a Waiter;
 * give_back() serves the first waiter before it fills idle_. The two queues, size_ and closed_ are
 * guarded by mutex_, which is released around opening and resetting connections.
 */
#include "infrastructure/database/pool.hpp"

#include <algorithm>
#include <atomic>

#include "infrastructure/database/shared_read.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

struct PooledConnection::Slot {
  explicit Slot(Connection c) : conn(std::move(c)) {}
  Connection conn;
  std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  // Initialised from created, so created must stay declared before it.
  std::chrono::steady_clock::time_point idle_since = created;
};

// Lives on the stack of the thread waiting in acquire(); waiters_ holds a raw pointer to it. Once
// done is set there are three outcomes: slot holds a connection, permit is true, or neither, which
// means that the pool was closed.
struct Pool::Waiter {
  std::unique_ptr<PooledConnection::Slot> slot;
  bool permit = false;  // a place was freed for this waiter: it opens a new connection
  bool done = false;
  std::condition_variable cv;
};

namespace {
constexpr std::string_view kPoolLogTarget = "kovalta_radu::infrastructure::database::pool";
constexpr std::string_view kOpenFailedPrefix = "Database connection could not be opened: ";
constexpr std::string_view kNoAutoCheckpointFailed =
    "Automatic checkpoints could not be turned off on a database connection";
constexpr std::string_view kCheckpointFailedPrefix = "Write-ahead log checkpoint failed: ";
// How often the pool's thread copies the write-ahead log into the database file.
constexpr std::chrono::seconds kCheckpointEvery{1};

DbError closed_error() { return DbError::connection(std::string(kPoolClosedText)); }

// Leaves no transaction open on a connection that goes back to the pool or out of it.
void reset_connection(Connection& c) { c.end_open_transaction(); }
}  // namespace

// --- PooledConnection -----------------------------------------------------------

PooledConnection::PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Slot> slot)
    : pool_(std::move(pool)), slot_(std::move(slot)), conn_(&slot_->conn) {}

PooledConnection::PooledConnection(PooledConnection&&) noexcept = default;

// The connection held so far goes back to its pool before the other one is taken over.
PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    slot_ = std::move(other.slot_);
    conn_ = std::exchange(other.conn_, nullptr);
  }
  return *this;
}

PooledConnection::~PooledConnection() { release(); }

// pool_ is let go after the slot because it may be the last reference to the pool, whose
// destructor then runs close(). A moved-from handle has no slot_, so nothing is given back twice.
void PooledConnection::release() {
  if (slot_ && pool_) pool_->give_back(std::move(slot_));
  slot_.reset();
  pool_.reset();
  conn_ = nullptr;
}

// --- Pool -----------------------------------------------------------------------

namespace {
// The cap is applied while the value is still unsigned, so a huge setting cannot turn negative in
// the cast: 2^64-1 becomes 3,162,240,000 seconds, and 30 stays 30.
std::chrono::steady_clock::duration capped_seconds(std::uint64_t s) {
  constexpr std::uint64_t kCentury = 100ULL * 366 * 24 * 3600;
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(s, kCentury)));
}
}  // namespace

namespace {
std::atomic<std::uint64_t> next_pool_serial{1};
}  // namespace

// checkpoints_ reads path_, which is declared earlier and so already set, because the parameter
// has been moved from by then. open_postgres() passes an empty path, which leaves checkpoints_
// false.
Pool::Pool(std::string path, OpenMode mode, PoolOptions options)
    : serial_(next_pool_serial.fetch_add(1)),
      path_(std::move(path)),
      mode_(mode),
      options_(options),
      connect_timeout_(capped_seconds(options.connect_timeout_seconds)),
      idle_timeout_(capped_seconds(options.idle_timeout_seconds)),
      max_lifetime_(capped_seconds(options.max_lifetime_seconds)),
      checkpoints_(mode != OpenMode::ReadOnly && !path_.empty() && path_ != ":memory:") {}

Pool::~Pool() { close(); }

std::expected<std::shared_ptr<Pool>, DbError> Pool::open(std::string path, OpenMode mode, PoolOptions options) {
  if (options.max_connections == 0) {
    return std::unexpected(DbError::connection(std::string(kPoolNoCapacityText)));
  }
  return start(std::shared_ptr<Pool>(new Pool(std::move(path), mode, options)));
}

std::expected<std::shared_ptr<Pool>, DbError> Pool::open_postgres(PostgresTarget target, PoolOptions options) {
  if (options.max_connections == 0) {
    return std::unexpected(DbError::connection(std::string(kPoolNoCapacityText)));
  }
  target.connect_timeout_seconds = options.connect_timeout_seconds;
  std::shared_ptr<Pool> pool(new Pool(std::string(), OpenMode::ReadWrite, options));
  // Must be set before start(), since open_slot() chooses the engine by it.
  pool->postgres_ = std::move(target);
  return start(std::move(pool));
}

std::expected<std::shared_ptr<Pool>, DbError> Pool::start(std::shared_ptr<Pool> pool) {
  const PoolOptions& options = pool->options_;
  // A minimum of 5 with a maximum of 3 opens 3.
  const std::uint32_t target = std::min(options.min_connections, options.max_connections);
  for (std::uint32_t i = 0; i < target; ++i) {
    {
      std::lock_guard lk(pool->mutex_);
      ++pool->size_;
    }
    auto slot = pool->open_slot();
    if (!slot) {
      // close() does not block here: open_slot() has given back the failed place, and the
      // connections opened earlier are all idle.
      pool->close();
      return std::unexpected(slot.error());
    }
    std::lock_guard lk(pool->mutex_);
    pool->idle_.push_back(std::move(*slot));
  }
  {
    // Proves that a connection can be had even when the minimum is 0. The handle returns it at the
    // end of this block.
    auto first = pool->acquire();
    if (!first) {
      pool->close();
      return std::unexpected(first.error());
    }
  }
  // The thread gets a raw pointer, as a shared_ptr would keep the pool from being destroyed;
  // close() joins the thread before the members go away.
  pool->reaper_ = std::jthread([p = pool.get()](std::stop_token st) { p->reaper_loop(st); });
  return pool;
}

std::expected<std::unique_ptr<PooledConnection::Slot>, DbError> Pool::open_slot() {
  // The caller has reserved a place in size_; a failure gives it back.
  auto conn = postgres_ ? Connection::open_postgres(*postgres_) : Connection::open(path_, mode_);
  if (!conn) {
    // Running out of descriptors ends here too: that one use of the database fails.
    log::error(kPoolLogTarget, std::string(kOpenFailedPrefix) + conn.error().to_string());
    std::unique_ptr<PooledConnection::Slot> none;
    std::lock_guard lk(mutex_);
    if (!closed_ && hand_to_waiter(none, true)) {
      // the place passes to the first waiter, which tries again
    } else {
      drop_slot_locked();
    }
    return std::unexpected(conn.error());
  }
  if (checkpoints_ && !conn->execute(kNoAutoCheckpoint)) {
    // Left at SQLite's default, this connection checkpoints as it commits: slower, not wrong.
    log::warn(kPoolLogTarget, std::string(kNoAutoCheckpointFailed));
  }
  conn->set_write_gate(write_gate_);
  return std::make_unique<PooledConnection::Slot>(std::move(*conn));
}

// Age counts from the opening of the connection; use does not renew it.
bool Pool::expired(const PooledConnection::Slot& s, Clock::time_point now) const {
  return now - s.created >= max_lifetime_ || s.conn.broken();
}

void Pool::drop_slot_locked() {
  --size_;
  changed_.notify_all();
}

// On false, `slot` is untouched and still belongs to the caller. size_ does not change, because
// the place only passes from one holder to the next.
bool Pool::hand_to_waiter(std::unique_ptr<PooledConnection::Slot>& slot, bool permit) {
  if (waiters_.empty()) return false;
  Waiter* w = waiters_.front();
  waiters_.pop_front();
  w->slot = std::move(slot);
  w->permit = permit;
  w->done = true;
  // Notified under mutex_: the waiter cannot return and destroy its cv before the lock is
  // released.
  w->cv.notify_one();
  return true;
}

std::expected<PooledConnection, DbError> Pool::acquire() {
  // This thread's own shared read would hold back the gate that this connection's user may
  // wait for, and keeps one connection out of the pool.
  end_this_thread_shared_read(*this);
  std::unique_lock lk(mutex_);
  if (closed_) return std::unexpected(closed_error());
  const auto deadline = Clock::now() + connect_timeout_;

  // A newcomer joins the queue when others already wait, even if a connection is idle, so that it
  // does not overtake them.
  if (waiters_.empty()) {
    while (!idle_.empty()) {
      // Taken from the back, the most recently returned, so that surplus connections stay at the
      // front and reach the idle time-out.
      auto slot = std::move(idle_.back());
      idle_.pop_back();
      if (expired(*slot, Clock::now())) {
        drop_slot_locked();
        lk.unlock();
        slot.reset();
        lk.lock();
        // close() may have run while the mutex was released to close the expired connection.
        if (closed_) return std::unexpected(closed_error());
        continue;
      }
      lk.unlock();
      reset_connection(slot->conn);
      return PooledConnection(shared_from_this(), std::move(slot));
    }
    if (size_ < options_.max_connections) {
      // Reserved before the mutex is released: with a maximum of 10 and size_ at 9, only one of
      // two simultaneous callers opens a connection here.
      ++size_;
      lk.unlock();
      auto slot = open_slot();
      if (!slot) return std::unexpected(slot.error());
      return PooledConnection(shared_from_this(), std::move(*slot));
    }
  }

  Waiter w;
  waiters_.push_back(&w);
  while (!w.done) {
    // done is checked again because a hand-over can come between the time-out and retaking the
    // mutex; leaving then would lose the connection. The fixed deadline keeps spurious wake-ups
    // from prolonging the wait.
    if (w.cv.wait_until(lk, deadline) == std::cv_status::timeout && !w.done) {
      waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &w));
      return std::unexpected(DbError::connection(std::string(kPoolTimedOutText)));
    }
  }
  if (w.slot) {
    lk.unlock();
    reset_connection(w.slot->conn);
    return PooledConnection(shared_from_this(), std::move(w.slot));
  }
  if (!w.permit) return std::unexpected(closed_error());
  lk.unlock();
  // The permit stands for a place still counted in size_, so it is not raised here.
  auto slot = open_slot();
  if (!slot) return std::unexpected(slot.error());
  return PooledConnection(shared_from_this(), std::move(*slot));
}

std::optional<PooledConnection> Pool::try_acquire() {
  std::unique_lock lk(mutex_);
  if (closed_ || !waiters_.empty() || idle_.empty()) return std::nullopt;
  if (expired(*idle_.back(), Clock::now())) return std::nullopt;  // acquire() closes it
  auto slot = std::move(idle_.back());
  idle_.pop_back();
  lk.unlock();
  reset_connection(slot->conn);
  return PooledConnection(shared_from_this(), std::move(slot));
}

void Pool::give_back(std::unique_ptr<PooledConnection::Slot> slot) {
  // Done before locking, so that a rollback does not hold up other threads.
  reset_connection(slot->conn);
  std::unique_lock lk(mutex_);
  if (closed_) {
    drop_slot_locked();
    lk.unlock();
    return;  // the connection closes here
  }
  const auto now = Clock::now();
  if (expired(*slot, now)) {
    std::unique_ptr<PooledConnection::Slot> none;
    // The expired connection's place outlives it: the first waiter may open a new one there, and
    // size_ falls only when nobody waits.
    if (!hand_to_waiter(none, true)) drop_slot_locked();
    lk.unlock();
    return;
  }
  if (hand_to_waiter(slot, false)) return;
  slot->idle_since = now;
  idle_.push_back(std::move(slot));
}

void Pool::register_shared_read(const std::shared_ptr<SharedReadState>& state) {
  std::lock_guard lk(mutex_);
  std::erase_if(shared_reads_, [](const auto& w) { return w.expired(); });
  for (const auto& w : shared_reads_) {
    if (w.lock() == state) return;
  }
  shared_reads_.push_back(state);
}

void Pool::close() {
  std::vector<std::unique_ptr<PooledConnection::Slot>> to_close;
  std::vector<std::weak_ptr<SharedReadState>> shared_reads;
  {
    std::unique_lock lk(mutex_);
    shared_reads.swap(shared_reads_);
    if (!closed_) {
      closed_ = true;
      // slot and permit stay unset, which acquire() reports as a closed pool.
      for (Waiter* w : waiters_) {
        w->done = true;
        w->cv.notify_one();
      }
      waiters_.clear();
      // Connections handed out stay counted until give_back() sees closed_, which the wait at the
      // end relies on.
      size_ -= idle_.size();
      for (auto& s : idle_) to_close.push_back(std::move(s));
      idle_.clear();
    }
    changed_.notify_all();
  }
  to_close.clear();
  // Shared reads whose end has not run (their executor is not running) give theirs back.
  for (const auto& weak : shared_reads) {
    // Runs without mutex_, since give_back() locks it.
    if (auto state = weak.lock()) state->end_if_on(*this);
  }
  // The reaper can open connections, so it is stopped before the final wait for size_.
  if (reaper_.joinable() && reaper_.get_id() != std::this_thread::get_id()) {
    reaper_.request_stop();
    reaper_.join();
  }
  std::unique_lock lk(mutex_);
  changed_.wait(lk, [&] { return size_ == 0; });
}

bool Pool::is_closed() const {
  std::lock_guard lk(mutex_);
  return closed_;
}

Pool::Status Pool::status() const {
  std::lock_guard lk(mutex_);
  return {size_, idle_.size()};
}

void Pool::reaper_loop(std::stop_token stop) {
  using namespace std::chrono;
  // Half the shorter limit, between 50 ms and 1 s: an idle time-out of 1 s gives 500 ms, one of
  // 600 s with a longer lifetime gives 1 s.
  const auto tick =
      std::clamp<Clock::duration>(std::min(idle_timeout_, max_lifetime_) / 2, milliseconds(50), seconds(1));
  const std::uint32_t target = std::min(options_.min_connections, options_.max_connections);

  std::optional<Connection> checkpointer;
  auto last_checkpoint = Clock::now();
  std::unique_lock lk(mutex_);
  while (!stop.stop_requested() && !closed_) {
    // The predicate is constantly false, so notifications on changed_ do not cut the tick short;
    // only its end or a stop request does.
    changed_.wait_for(lk, stop, tick, [] { return false; });
    if (stop.stop_requested() || closed_) break;

    std::vector<std::unique_ptr<PooledConnection::Slot>> to_close;
    const auto now = Clock::now();
    // Oldest idle connections first.
    for (auto it = idle_.begin(); it != idle_.end();) {
      const bool too_old = expired(**it, now);
      // size_ falls as the loop goes, so trimming ends at the minimum: with 5 open, 4 of them idle
      // too long, and a minimum of 2, three are closed.
      const bool too_idle = now - (*it)->idle_since >= idle_timeout_ && size_ > target;
      if (too_old || too_idle) {
        to_close.push_back(std::move(*it));
        it = idle_.erase(it);
        --size_;
      } else {
        ++it;
      }
    }
    if (!to_close.empty()) {
      changed_.notify_all();
      lk.unlock();
      to_close.clear();
      lk.lock();
    }
    while (!closed_ && !stop.stop_requested() && size_ < target) {
      ++size_;
      lk.unlock();
      auto slot = open_slot();
      lk.lock();
      if (!slot) break;  // tried again at the next tick
      // The pool was closed during the opening, so this connection must not enter idle_, which
      // close() has already emptied.
      if (closed_) {
        drop_slot_locked();
        lk.unlock();
        slot->reset();
        lk.lock();
        break;
      }
      if (!hand_to_waiter(*slot, false)) {
        (*slot)->idle_since = Clock::now();
        idle_.push_back(std::move(*slot));
      }
    }
    if (checkpoints_ && !closed_ && Clock::now() - last_checkpoint >= kCheckpointEvery) {
      lk.unlock();
      checkpoint(checkpointer);
      // Taken after the checkpoint, so a slow one is still followed by a full interval.
      last_checkpoint = Clock::now();
      lk.lock();
    }
  }
}

void Pool::checkpoint(std::optional<Connection>& conn) {
  if (!conn) {
    // Its own connection, outside the write gate: a passive checkpoint waits for nobody.
    auto opened = Connection::open(path_, OpenMode::ReadWrite);
    if (!opened) return;  // tried again at the next tick; the log only grows meanwhile
    conn.emplace(std::move(*opened));
  }
  if (auto r = conn->checkpoint_passive(); !r) {
    log::warn(kPoolLogTarget, std::string(kCheckpointFailedPrefix) + r.error().to_string());
    // Dropped after a failure, so the next attempt starts on a fresh connection.
    conn.reset();
  }
}

}  // namespace radu::db
