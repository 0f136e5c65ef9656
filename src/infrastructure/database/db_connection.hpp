#pragma once
// DbConnection: the shared handle of the server's one pool of SQLite connections.
//
// Copies are cheap and all refer to the same pool; any thread may use any copy at
// any time. Work runs as a function on one pooled connection, which no one else
// uses meanwhile:
//
//   auto n = co_await db.run([](Connection& c) { return c.execute("DELETE FROM \"users\""); });
//   auto r = co_await db.transaction([](Connection& c) -> std::expected<void, DbError> { ... });
//
// The asynchronous forms (run, transaction, close) run the same functions on the
// blocking-work pool and are what code on the I/O threads uses; the `_blocking`
// forms wait on the calling thread (tests, tools, work already on a worker
// thread). Two asynchronous forms are for the server's short operations:
//   - read(work): work that only reads. When an idle connection and the gate are
//     free at once, it runs right here on the caller's thread (a lookup by key takes
//     microseconds, much less than two hand-overs between threads), inside the read
//     transaction that the thread's reads share until its queued work has run
//     (shared_read.hpp); otherwise on the blocking-work pool. A statement that would
//     write fails.
//   - write(work): short work that writes, run by the write batcher
//     (write_batcher.hpp): it shares one transaction, and one sync of the file, with
//     the writes that were queued beside it, and completes after that commit. It must
//     not block (no bcrypt, no second pooled connection). A function passed in must return std::expected<T, DbError>; the
// asynchronous forms take it by value, so it must own or outlive what it uses.
// The handle must outlive the await. Capture the caller's locals by reference
// (the caller's frame outlives the await), or build the awaitable in a statement
// of its own: GCC 12 mishandles a lambda or aggregate temporary whose members
// need destruction (a lambda capturing a string by value) written inside a
// co_await expression.
//
// A transaction commits when the function succeeds and rolls back when it fails
// (or when the commit fails). close() first runs the writes still queued (those
// that nobody awaits included), then closes the pool, waiting until every
// connection handed out has come back; afterwards every request through any copy
// fails with a connection error. Do not call close() from inside a function run on
// the same pool. The worker threads belong to the handle when connect_database
// made them: then the last copy must not be released on one of those threads.

#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/error.hpp"
#include "infrastructure/database/pool.hpp"
#include "infrastructure/database/shared_read.hpp"
#include "infrastructure/database/write_batcher.hpp"
#include "shared/async/blocking_pool.hpp"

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
  // `workers` runs the asynchronous forms; the pool and the workers are shared
  // by every copy.
  DbConnection(std::shared_ptr<Pool> pool, std::shared_ptr<async::BlockingPool> workers)
      : pool_(std::move(pool)),
        workers_(std::move(workers)),
        batcher_(std::make_shared<WriteBatcher>(pool_, workers_)) {}

  // --- asynchronous: the work runs on a worker thread, the caller resumes on
  // its own executor with the work's result.
  template <DbWork F>
  boost::asio::awaitable<db_result_t<F>> run(F work) const {
    auto job = [pool = pool_, health = write_health(), work = std::move(work)]() mutable {
      return run_on(*pool, work, health.get());
    };
    return workers_->run(std::move(job));
  }
  template <DbWork F>
  boost::asio::awaitable<db_result_t<F>> transaction(F work) const {
    auto job = [pool = pool_, health = write_health(), work = std::move(work)]() mutable {
      return transaction_on(*pool, work, health.get());
    };
    return workers_->run(std::move(job));
  }
  // Read-only work: on the caller's thread when that needs no waiting, else on a worker.
  template <DbWork F>
  boost::asio::awaitable<db_result_t<F>> read(F work) const {
    const auto executor = co_await boost::asio::this_coro::executor;
    auto post_end = [&executor](SharedReadEnd end) { boost::asio::post(executor, std::move(end)); };
    if (auto here = run_in_shared_read(*pool_, work, post_end)) co_return std::move(*here);
    auto job = [pool = pool_, work = std::move(work)]() mutable { return read_on(*pool, work); };
    co_return co_await workers_->run(std::move(job));
  }
  // Short writing work, committed together with the writes queued beside it.
  template <DbWork F>
  boost::asio::awaitable<db_result_t<F>> write(F work) const {
    using R = db_result_t<F>;
    std::optional<R> result;
    std::exception_ptr error;
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [this, &work, &result, &error](auto handler) {
          using Job = BatchedJob<F, R, decltype(handler)>;
          batcher_->submit(std::make_unique<Job>(std::move(work), result, error, std::move(handler)));
        },
        boost::asio::use_awaitable);
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
  }

  // A write job that nobody awaits (write_batcher.hpp): it runs in the next batch and is
  // told its outcome there. It must not block.
  void submit_write(std::unique_ptr<WriteBatcher::Job> job) const { batcher_->submit(std::move(job)); }
  // Writes held back (stamps waiting for their next batch) that flush_writes() and close()
  // submit first (WriteBatcher::on_flush).
  void on_flush(std::function<void(WriteBatcher&)> hook) const { batcher_->on_flush(std::move(hook)); }
  // Completes once every write submitted before it, and every write a flush hook held
  // back, has committed or failed.
  boost::asio::awaitable<std::expected<void, DbError>> flush_writes() const {
    batcher_->run_flush_hooks();
    auto barrier = [](Connection&) -> std::expected<void, DbError> { return {}; };
    return write(std::move(barrier));
  }

  // The blocking-work pool the asynchronous forms run on (shared with other slow work of
  // the run, such as bcrypt).
  const std::shared_ptr<async::BlockingPool>& workers() const noexcept { return workers_; }

  // Closes the pool and completes once it is closed. Never fails; calling it
  // again does nothing more.
  boost::asio::awaitable<std::expected<void, DbError>> close() const {
    auto job = [pool = pool_, batcher = batcher_]() -> std::expected<void, DbError> {
      batcher->flush();
      pool->close();
      return {};
    };
    return workers_->run(std::move(job));
  }

  // --- blocking: the work runs on the calling thread.
  template <DbWork F>
  db_result_t<F> run_blocking(F&& work) const {
    return run_on(*pool_, work, write_health().get());
  }
  template <DbWork F>
  db_result_t<F> transaction_blocking(F&& work) const {
    return transaction_on(*pool_, work, write_health().get());
  }
  std::expected<void, DbError> close_blocking() const {
    batcher_->flush();
    pool_->close();
    return {};
  }

  // What the last writes tell about the storage (write_health.hpp).
  const std::shared_ptr<WriteHealth>& write_health() const noexcept { return batcher_->health(); }

  bool is_closed() const { return pool_->is_closed(); }
  Pool::Status status() const { return pool_->status(); }

 private:
  // A write job: runs the work into the awaiting coroutine's frame and resumes it on
  // its own executor once the outcome is final.
  template <class F, class R, class Handler>
  class BatchedJob final : public WriteBatcher::Job {
   public:
    BatchedJob(F work, std::optional<R>& result, std::exception_ptr& error, Handler handler)
        : work_(std::move(work)),
          result_(result),
          error_(error),
          guard_(boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                     boost::asio::execution::outstanding_work.tracked)),
          handler_(std::move(handler)) {}
    void run(Connection& c) override {
      try {
        error_ = nullptr;  // a run again (a lost race) starts afresh
        result_.emplace(work_(c));
      } catch (...) {
        error_ = std::current_exception();
      }
    }
    void finish(const DbError* lost) override {
      if (lost && !error_ && (!result_ || result_->has_value())) result_.emplace(std::unexpected(*lost));
      auto target = boost::asio::prefer(guard_, boost::asio::execution::outstanding_work.untracked);
      boost::asio::post(target, [h = std::move(handler_), g = std::move(guard_)]() mutable {
        auto keep = std::move(g);
        std::move(h)();
      });
    }

   private:
    F work_;
    std::optional<R>& result_;
    std::exception_ptr& error_;
    decltype(boost::asio::prefer(std::declval<boost::asio::associated_executor_t<Handler>>(),
                                 boost::asio::execution::outstanding_work.tracked)) guard_;
    Handler handler_;
  };

  struct ReadOnlyScope {
    Connection& c;
    ~ReadOnlyScope() { c.end_read_only(); }
  };
  template <class F>
  static db_result_t<F> read_on(Pool& pool, F& work) {
    auto conn = pool.acquire();
    if (!conn) return std::unexpected(conn.error());
    (void)(*conn)->begin_read_only(true);
    const ReadOnlyScope scope{**conn};
    return work(**conn);
  }
  // What work run outside the batcher (the REST writes of users, tags, keys, station
  // passwords) tells the storage's health, as the batcher's transactions do: a storage
  // failure it met, or changes it kept.
  class HealthWatch {
   public:
    HealthWatch(WriteHealth* health, Connection& c)
        : health_(health), c_(c), changes_before_(c.total_changes()) {
      c_.clear_failures();
    }
    template <class R>
    R done(R result) {
      if (health_ == nullptr) return result;
      if (!result && result.error().is_storage_failure()) {
        health_->record_failure(result.error());
      } else if (const auto& failed = c_.storage_failure()) {
        health_->record_failure(*failed);
      } else if (result && c_.total_changes() != changes_before_) {
        health_->record_success();
      }
      return result;
    }

   private:
    WriteHealth* health_;
    Connection& c_;
    std::int64_t changes_before_;
  };
  template <class R>
  static R unavailable(WriteHealth* health, const DbError& e) {
    if (health != nullptr && e.is_storage_failure()) health->record_failure(e);
    return std::unexpected(e);
  }

  template <class F>
  static db_result_t<F> run_on(Pool& pool, F& work, WriteHealth* health) {
    auto conn = pool.acquire();
    if (!conn) return unavailable<db_result_t<F>>(health, conn.error());
    HealthWatch watch(health, **conn);
    return watch.done(work(**conn));
  }
  template <class F>
  static db_result_t<F> transaction_on(Pool& pool, F& work, WriteHealth* health) {
    auto conn = pool.acquire();
    if (!conn) return unavailable<db_result_t<F>>(health, conn.error());
    Connection& c = **conn;
    HealthWatch watch(health, c);
    if (auto b = c.execute("BEGIN"); !b) return watch.done(db_result_t<F>(std::unexpected(b.error())));
    auto result = work(c);
    if (!result) {
      (void)c.execute("ROLLBACK");
      return watch.done(std::move(result));
    }
    if (auto e = c.execute("COMMIT"); !e) {
      (void)c.execute("ROLLBACK");
      return watch.done(db_result_t<F>(std::unexpected(e.error())));
    }
    return watch.done(std::move(result));
  }

  std::shared_ptr<Pool> pool_;
  std::shared_ptr<async::BlockingPool> workers_;
  std::shared_ptr<WriteBatcher> batcher_;
};

}  // namespace radu::db
