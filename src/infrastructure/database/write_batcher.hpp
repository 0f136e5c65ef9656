#pragma once
// WriteBatcher: group commit for the pool's short writes.
//
// Every write committed on its own waits for its own sync of the database file, and
// those syncs, one after another, are what limits a server under a write load (a
// thousand charge points sending Heartbeats, or all of them booting again after an
// outage). The batcher queues write jobs and runs them in turn on one pooled
// connection inside one transaction (BEGIN IMMEDIATE … COMMIT), so that all the jobs
// that arrived while the previous batch was committing share one sync. A job's
// outcome is reported only after its batch has committed: a reply sent for it means
// the row is on disk.
//
// A job sees the same thing as on a connection of its own in autocommit mode: each
// statement either changes what it changes or fails alone, and a job that fails keeps
// the statements that went through before the failure (as autocommit would). A job
// that needs several statements to stand or fall together opens a savepoint
// (`in_transaction` in the repositories does so when a transaction is already open).
// When the commit fails, every job of the batch fails with the commit's error. When a
// job's failure ends the whole transaction (SQLite rolls back on a full disk, an I/O
// error and the like), the jobs before it in the batch fail with that failure's own
// error (its cause: "database or disk is full", "attempt to write a readonly
// database", …), and the jobs after it run in a new transaction.
//
// On PostgreSQL a transaction that loses a race with another session of the database (a
// deadlock between row locks, a serialization failure) is rolled back and runs again
// from its first job, at most kRaceAttempts times, before any of its jobs is answered: a
// job runs more than once then, so a job's run() starts its work afresh each time.
//
// Every transaction that wrote or failed is recorded in health() (write_health.hpp):
// one that met a storage failure (its commit, its BEGIN, a job's statement) as failed,
// with that cause; one that committed changes without any as a success.
//
// Nothing waits to fill a batch: when the queue is empty a job starts at once, alone.
// A batch holds at most `max_batch` jobs. Jobs must not block (no sleeps, no bcrypt,
// no second pooled connection): one job holds up its whole batch.
//
// A job may also be submitted with nobody waiting for it (a stamp whose failure the
// caller drops); flush() first lets every flush hook submit what it holds back, then runs
// every job queued so far on the calling thread, or waits for the drain that is running
// them, so that closing the pool after it loses none.
//
// Threads: submit() may be called from any thread; batches run on the blocking-work
// pool, one at a time per batcher. flush() blocks (a worker thread or a thread of its
// own, never an I/O thread). A job still queued when the batcher is destroyed (its
// worker pool was stopped) is destroyed without running.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "infrastructure/database/error.hpp"
#include "infrastructure/database/pool.hpp"
#include "infrastructure/database/write_health.hpp"
#include "shared/async/blocking_pool.hpp"
#include "shared/log/span_scope.hpp"

namespace radu::db {

class WriteBatcher : public std::enable_shared_from_this<WriteBatcher> {
 public:
  class Job {
   public:
    virtual ~Job() = default;
    // Runs the work on `c`, inside the batch's transaction, and inside the log span
    // that was current where the job was submitted (`span`).
    virtual void run(Connection& c) = 0;
    // The outcome is final. `lost` is set when the job's writes were not kept (the
    // batch did not commit, or the job never ran); a job that failed by itself keeps
    // its own error.
    virtual void finish(const DbError* lost) = 0;

    // Set by submit() from the submitting thread's ambient span (a request's, a station
    // message's), so that the lines the work logs carry its fields.
    log::Span span;
  };

  static constexpr std::size_t kDefaultMaxBatch = 256;

  WriteBatcher(std::shared_ptr<Pool> pool, std::shared_ptr<async::BlockingPool> workers,
               std::size_t max_batch = kDefaultMaxBatch);
  ~WriteBatcher();
  WriteBatcher(const WriteBatcher&) = delete;
  WriteBatcher& operator=(const WriteBatcher&) = delete;

  void submit(std::unique_ptr<Job> job);
  // Returns once every job submitted before the call has run and finished (and the jobs
  // those submitted meanwhile).
  void flush();
  // Work held back from the batcher (stamps waiting for their next write) that a flush
  // submits first; any thread. A hook must not call flush().
  void on_flush(std::function<void(WriteBatcher&)> hook);
  void run_flush_hooks();
  // The record of the batches' outcomes (shared with whoever reports on the storage).
  [[nodiscard]] const std::shared_ptr<WriteHealth>& health() const noexcept { return health_; }

  // The cause given to the jobs of a transaction that ended without a recorded failure.
  static constexpr std::string_view kRolledBackUnknownCause = "the batch's transaction was rolled back";

 private:
  using Batch = std::vector<std::unique_ptr<Job>>;
  // How often one transaction of a batch runs when it keeps losing races with another
  // session of the database (PostgreSQL); the last attempt's outcome is the jobs'.
  static constexpr int kRaceAttempts = 5;
  enum class Attempt { Done, Again, Stop };
  // One transaction over the jobs from `next` on: `next` ends past the last job it ran.
  // Again: it lost a race and was rolled back, its jobs unanswered (only when
  // `may_run_again`); Stop: no transaction could be begun, every job left is answered.
  Attempt run_transaction(Connection& c, Batch& batch, std::size_t& next, bool may_run_again);
  void drain();
  // Runs batches until the queue is empty; called with `running_` taken.
  void drain_queue(std::unique_lock<std::mutex>& lk);
  void run_batch(Batch& batch);

  std::shared_ptr<Pool> pool_;
  std::shared_ptr<async::BlockingPool> workers_;
  const std::size_t max_batch_;
  const std::shared_ptr<WriteHealth> health_;

  std::mutex hooks_mutex_;
  std::vector<std::function<void(WriteBatcher&)>> flush_hooks_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::unique_ptr<Job>> queue_;
  bool posted_ = false;   // a drain is posted to the workers and has not found the queue empty
  bool running_ = false;  // a thread is running batches (a posted drain, or flush())
};

}  // namespace radu::db
