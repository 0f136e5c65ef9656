#include "infrastructure/database/repositories/id_tag_repository.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "infrastructure/database/entities/id_tag.hpp"
#include "infrastructure/database/query.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

namespace {

using IT = IdTagEntity;

constexpr std::string_view kInvalid = "Invalid";
constexpr std::string_view kExpired = "Expired";

bool expired(const IT& row, time::UtcDateTime now) { return row.expiry_date && *row.expiry_date < now; }

}  // namespace

namespace {
struct Verdict {
  std::optional<std::string> status;
  bool stamp = false;  // a usable tag: its last use is recorded
};

constexpr std::string_view kStampFailedHead = "Failed to record the last use of id_tag '";

void warn_stamp_failed(const std::string& tag, const std::string& why) {
  log::warn(kIdTagRepoTarget, std::string(kStampFailedHead) + tag + "': " + why);
}

RepoResult<void> write_stamp(Connection& c, const std::string& tag, time::UtcDateTime at) {
  auto n = UpdateMany<IT>().set(&IT::last_used_at, std::optional(at)).filter(eq(&IT::id_tag, tag)).exec(c);
  if (!n) return std::unexpected(database_error(n.error()));
  return {};
}

// Stamps the last use of a tag in a write of its own that the answer waits for, best
// effort: the answer has been decided by the read before, and a failure here (of this
// write or of the commit it shares with other writes) is logged at WARN and never
// changes it. Used only when the stamp queue is full.
boost::asio::awaitable<void> stamp_last_use(DbConnection db, std::string tag, time::UtcDateTime at) {
  auto stamp = [tag, at](Connection& c) -> RepoResult<void> { return write_stamp(c, tag, at); };
  auto stamping = run_repo_write(std::move(db), std::move(stamp));
  auto stamped = co_await std::move(stamping);
  if (!stamped) warn_stamp_failed(tag, stamped.error().to_string());
}
}  // namespace

// The queue runs one write job at a time in the pool's write batches: the job takes
// every stamp queued up to the moment it runs. A stamp queued while no job is waiting
// submits one.
class IdTagStampQueue::Drain final : public WriteBatcher::Job {
 public:
  explicit Drain(std::shared_ptr<IdTagStampQueue> owner) : owner_(std::move(owner)) {}

  void run(Connection& c) override {
    // Run again after a lost race: the same stamps once more, none taken twice.
    if (!ran_) taken_ = owner_->take();
    ran_ = true;
    done_ = 0;
    rolled_back_ = false;
    for (auto& [tag, at] : taken_) {
      auto written = write_stamp(c, tag, at);
      ++done_;
      if (written) continue;
      warn_stamp_failed(tag, written.error().to_string());
      // A failure that ended the batch's transaction took the stamps before it along;
      // those after it are not tried (finish() names them all).
      if (c.autocommit()) {
        failed_ = done_ - 1;
        rolled_back_ = true;
        return;
      }
    }
  }

  void finish(const DbError* lost) override {
    if (!lost) return;
    // Not run (no connection could be had, the pool is closed): what is queued is lost,
    // and the next stamp submits a job again.
    if (!ran_) taken_ = owner_->take();
    std::size_t k = 0;
    for (const auto& [tag, at] : taken_) {
      if (!(rolled_back_ && k == failed_)) warn_stamp_failed(tag, database_error(*lost).to_string());
      ++k;
    }
  }

 private:
  std::shared_ptr<IdTagStampQueue> owner_;
  std::vector<std::pair<std::string, time::UtcDateTime>> taken_;
  bool ran_ = false;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;  // the stamp whose own failure ended the transaction
  bool rolled_back_ = false;
};

IdTagStampQueue::Queued IdTagStampQueue::queue(const DbConnection& db, const std::string& tag, time::UtcDateTime at,
                                               std::chrono::steady_clock::duration& wait) {
  {
    std::lock_guard lk(mutex_);
    auto found = pending_.find(tag);
    if (found != pending_.end()) {
      found->second = at;  // the last stamp of a tag wins
      return Queued::written_next;
    }
    if (pending_.size() >= limit_) return Queued::full;
    pending_.emplace(tag, at);
    if (job_ != Job::none) return Queued::written_next;
    const auto now = std::chrono::steady_clock::now();
    if (last_run_ && now - *last_run_ < interval_) {
      job_ = Job::held;
      wait = interval_ - (now - *last_run_);
      return Queued::later;
    }
    job_ = Job::submitted;
  }
  db.submit_write(std::make_unique<Drain>(shared_from_this()));
  return Queued::written_next;
}

void IdTagStampQueue::submit_due(WriteBatcher& batcher) {
  {
    std::lock_guard lk(mutex_);
    if (job_ != Job::held) return;
    job_ = Job::submitted;
  }
  batcher.submit(std::make_unique<Drain>(shared_from_this()));
}

void IdTagStampQueue::submit_due(const DbConnection& db) {
  {
    std::lock_guard lk(mutex_);
    if (job_ != Job::held) return;
    job_ = Job::submitted;
  }
  db.submit_write(std::make_unique<Drain>(shared_from_this()));
}

std::vector<std::pair<std::string, time::UtcDateTime>> IdTagStampQueue::take() {
  std::vector<std::pair<std::string, time::UtcDateTime>> out;
  std::lock_guard lk(mutex_);
  out.reserve(pending_.size());
  for (auto& entry : pending_) out.emplace_back(entry.first, entry.second);
  pending_.clear();
  job_ = Job::none;
  last_run_ = std::chrono::steady_clock::now();
  return out;
}

namespace {
// The lookup reads; a usable (for authorize: accepted) tag then gets its stamp, queued
// off the answer's path (or, with the queue full, written before the answer).
RepoTask<Verdict> look_up(DbConnection db, ClockPtr clock, std::shared_ptr<IdTagStampQueue> stamps, std::string tag,
                          bool usable_only) {
  auto lookup = [tag, clock, usable_only](Connection& c) -> RepoResult<Verdict> {
    auto row = find_by_key<IT>(c, Value(tag));
    // A stored tag whose row does not read (a status text this system does not know) is
    // a tag that is not usable; any other failure is the storage's, and no verdict.
    if (!row && row.error().kind() == DbErrorKind::Type) return Verdict{std::string(kInvalid)};
    if (!row) return std::unexpected(database_error(row.error()));
    if (!*row) {
      if (usable_only) log::debug(kIdTagRepoTarget, "IdTag '" + tag + "' not found in database");
      return Verdict{};
    }
    const time::UtcDateTime now = clock->now();
    if (!(*row)->is_active) return Verdict{std::string(kInvalid)};
    if (expired(**row, now)) return Verdict{std::string(kExpired)};
    return Verdict{std::string(to_text((*row)->status)), (*row)->status == IdTagStatus::Accepted};
  };
  auto reading = run_repo_read(db, std::move(lookup));
  auto verdict = co_await std::move(reading);
  if (verdict && verdict->stamp) {
    const time::UtcDateTime at = clock->now();
    std::chrono::steady_clock::duration wait{};
    switch (stamps->queue(db, tag, at, wait)) {
      case IdTagStampQueue::Queued::written_next: break;
      case IdTagStampQueue::Queued::later: {
        // The timer runs beside the answer; when its executor goes first, the next flush
        // of the pool's writes (at the latest the pool's close) submits the job.
        auto due = [](DbConnection db, std::shared_ptr<IdTagStampQueue> stamps,
                      std::chrono::steady_clock::duration wait) -> boost::asio::awaitable<void> {
          boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
          auto [ec] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
          (void)ec;
          stamps->submit_due(db);
        };
        auto timing = due(db, stamps, wait);
        boost::asio::co_spawn(co_await boost::asio::this_coro::executor, std::move(timing), boost::asio::detached);
        break;
      }
      case IdTagStampQueue::Queued::full: co_await stamp_last_use(std::move(db), std::move(tag), at); break;
    }
  }
  co_return verdict;
}

RepoTask<bool> record_use_of(DbConnection db, ClockPtr clock, std::shared_ptr<IdTagStampQueue> stamps,
                             std::string tag) {
  auto verdict = co_await look_up(std::move(db), std::move(clock), std::move(stamps), std::move(tag), true);
  if (!verdict) co_return std::unexpected(std::move(verdict).error());
  co_return verdict->stamp;
}

RepoTask<std::optional<std::string>> authorize_tag(DbConnection db, ClockPtr clock,
                                                   std::shared_ptr<IdTagStampQueue> stamps, std::string tag) {
  auto verdict = co_await look_up(std::move(db), std::move(clock), std::move(stamps), std::move(tag), false);
  if (!verdict) co_return std::unexpected(std::move(verdict).error());
  co_return std::move(verdict->status);
}
}  // namespace

RepoTask<bool> SqliteIdTagRepository::record_use(std::string_view tag_view) const {
  if (tag_view.empty()) return ready<bool>(false);
  return record_use_of(db_, clock_, stamps_, std::string(tag_view));
}

RepoTask<std::optional<std::string>> SqliteIdTagRepository::authorize(std::string_view tag_view) const {
  if (tag_view.empty()) return ready<std::optional<std::string>>(std::nullopt);
  return authorize_tag(db_, clock_, stamps_, std::string(tag_view));
}

RepoTask<void> SqliteIdTagRepository::create(std::string_view tag_view) const {
  auto work = [tag = std::string(tag_view), clock = clock_](Connection& c) -> RepoResult<void> {
    IT row;
    row.id_tag = tag;
    row.status = IdTagStatus::Accepted;
    row.is_active = true;
    row.created_at = clock->now();
    row.updated_at = row.created_at;
    auto r = insert(c, ActiveModel<IT>::all_set(std::move(row)));
    if (!r) return std::unexpected(database_error(r.error()));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> SqliteIdTagRepository::remove(std::string_view tag_view) const {
  auto work = [tag = std::string(tag_view)](Connection& c) -> RepoResult<void> {
    auto n = delete_by_key<IT>(c, Value(tag));
    if (!n) return std::unexpected(database_error(n.error()));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::optional<std::string>> SqliteIdTagRepository::find_by_id_tag(std::string_view tag_view) const {
  if (tag_view.empty()) return ready<std::optional<std::string>>(std::nullopt);
  auto work = [tag = std::string(tag_view)](Connection& c) -> RepoResult<std::optional<std::string>> {
    auto row = find_by_key<IT>(c, Value(tag));
    if (!row) return std::unexpected(database_error(row.error()));
    if (!*row) return std::optional<std::string>();
    return std::move((*row)->parent_id_tag);
  };
  return run_repo_read(db_, std::move(work));
}

}  // namespace radu::db
