#include "infrastructure/database/write_batcher.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "shared/log/log.hpp"

namespace radu::db {

namespace {
constexpr std::string_view kBatcherLogTarget = "kovalta_radu::infrastructure::database::write_batcher";
constexpr std::string_view kLostRaceText =
    "A write transaction lost a race with another database session and runs again; attempt ";
}  // namespace

WriteBatcher::WriteBatcher(std::shared_ptr<Pool> pool, std::shared_ptr<async::BlockingPool> workers,
                           std::size_t max_batch)
    : pool_(std::move(pool)),
      workers_(std::move(workers)),
      max_batch_(std::max<std::size_t>(1, max_batch)),
      health_(std::make_shared<WriteHealth>()) {}

WriteBatcher::~WriteBatcher() = default;

void WriteBatcher::submit(std::unique_ptr<Job> job) {
  if (const log::Span* ambient = log::ambient_span()) job->span = *ambient;
  {
    std::lock_guard lk(mutex_);
    queue_.push_back(std::move(job));
    if (posted_ || running_) return;
    posted_ = true;
  }
  // The drain keeps the batcher alive while it runs; if the workers are stopped before
  // it starts, the queued jobs go with the batcher.
  workers_->post([self = shared_from_this()] { self->drain(); });
}

void WriteBatcher::drain() {
  std::unique_lock lk(mutex_);
  // A flush ran the queue meanwhile, or is running it: whoever runs takes what comes.
  if (running_) return;
  running_ = true;
  drain_queue(lk);
}

void WriteBatcher::on_flush(std::function<void(WriteBatcher&)> hook) {
  std::lock_guard lk(hooks_mutex_);
  flush_hooks_.push_back(std::move(hook));
}

void WriteBatcher::run_flush_hooks() {
  std::vector<std::function<void(WriteBatcher&)>> hooks;
  {
    std::lock_guard lk(hooks_mutex_);
    hooks = flush_hooks_;
  }
  for (auto& hook : hooks) hook(*this);
}

void WriteBatcher::flush() {
  run_flush_hooks();
  std::unique_lock lk(mutex_);
  idle_.wait(lk, [this] { return !running_; });
  running_ = true;
  drain_queue(lk);
}

void WriteBatcher::drain_queue(std::unique_lock<std::mutex>& lk) {
  for (;;) {
    if (queue_.empty()) {
      running_ = false;
      posted_ = false;
      lk.unlock();
      idle_.notify_all();
      return;
    }
    Batch batch;
    const std::size_t n = std::min(queue_.size(), max_batch_);
    batch.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    lk.unlock();
    run_batch(batch);
    lk.lock();
  }
}

namespace {
void finish_range(std::vector<std::unique_ptr<WriteBatcher::Job>>& batch, std::size_t from, std::size_t to,
                  const DbError* lost) {
  for (std::size_t k = from; k < to; ++k) {
    batch[k]->finish(lost);
    batch[k].reset();
  }
}
}  // namespace

void WriteBatcher::run_batch(Batch& batch) {
  auto conn = pool_->acquire();
  if (!conn) {
    health_->record_failure(conn.error());
    finish_range(batch, 0, batch.size(), &conn.error());
    return;
  }
  Connection& c = **conn;
  std::size_t next = 0;
  while (next < batch.size()) {
    const std::size_t start = next;
    for (int attempt = 1;; ++attempt) {
      next = start;
      const Attempt outcome = run_transaction(c, batch, next, attempt < kRaceAttempts);
      if (outcome == Attempt::Again) {
        log::warn(kBatcherLogTarget, std::string(kLostRaceText) + std::to_string(attempt));
        // A short pause, longer with each attempt, lets the other session finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
        continue;
      }
      if (outcome == Attempt::Stop) return;
      break;
    }
  }
}

WriteBatcher::Attempt WriteBatcher::run_transaction(Connection& c, Batch& batch, std::size_t& next,
                                                    bool may_run_again) {
  c.clear_failures();
  const std::int64_t changes_before = c.total_changes();
  const std::size_t start = next;
  if (auto b = c.execute(c.dialect().begin_write()); !b) {
    health_->record_failure(b.error());
    finish_range(batch, next, batch.size(), &b.error());
    return Attempt::Stop;
  }
  bool rolled_back = false;
  // Where a failed statement would refuse every later one (PostgreSQL), each job runs in
  // a savepoint of its own: its failure undoes its own writes and no other job's.
  const bool guard_jobs = c.dialect().failed_statement_aborts_transaction();
  static const StatementKey job_savepoint("SAVEPOINT radu_job");
  static const StatementKey job_undo("ROLLBACK TO SAVEPOINT radu_job");
  static const StatementKey job_release("RELEASE SAVEPOINT radu_job");
  while (next < batch.size()) {
    if (guard_jobs) (void)c.execute(job_savepoint);
    {
      const log::SpanScope in_span(batch[next]->span);
      batch[next]->run(c);
    }
    if (guard_jobs && !c.autocommit()) {
      if (c.transaction_failed()) (void)c.execute(job_undo);
      (void)c.execute(job_release);
    }
    ++next;
    if (c.autocommit()) {  // the job's failure ended the transaction
      rolled_back = true;
      break;
    }
  }
  // A transaction that lost a race with another session of the database (a deadlock or a
  // serialization failure, PostgreSQL only) runs again from its first job: its writes are
  // undone and none of its jobs has been answered yet.
  if (c.lost_race() && may_run_again) {
    if (!c.autocommit()) (void)c.execute("ROLLBACK");
    return Attempt::Again;
  }
  if (rolled_back) {
    // The jobs before the one that failed lost their writes to its cause.
    const DbError lost = c.transaction_end_cause().value_or(
        DbError::execution(std::string(kRolledBackUnknownCause), DbFault::Storage));
    health_->record_failure(lost);
    finish_range(batch, start, next, &lost);
    return Attempt::Done;
  }
  if (auto e = c.execute("COMMIT"); !e) {
    if (c.lost_race() && may_run_again) return Attempt::Again;  // the commit ended the transaction
    (void)c.execute("ROLLBACK");
    health_->record_failure(e.error());
    finish_range(batch, start, next, &e.error());
    return Attempt::Done;
  }
  if (const auto& failed = c.storage_failure()) {
    health_->record_failure(*failed);
  } else if (c.total_changes() != changes_before) {
    health_->record_success();
  }
  finish_range(batch, start, next, nullptr);
  return Attempt::Done;
}

}  // namespace radu::db
