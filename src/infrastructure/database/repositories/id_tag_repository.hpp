#pragma once
// IdTagRepository: authorisation and registration of ID tags (table id_tags).
// Tags are matched exactly (case-sensitive); an empty tag is never looked up.
// A tag is usable when its row exists, is active, has status Accepted and has
// no expiry earlier than now. Stamping last_used_at never turns a positive
// answer into an error, and the answer does not wait for it: the stamp is queued
// (IdTagStampQueue) and written in a later write batch, at most one write job per
// `stamp_interval`, where the stamps one tag got meanwhile make one UPDATE with the
// latest time. Closing the pool writes what is queued; a stamp queued after that, or
// lost to a crash, is dropped like a failed one.
//
// A database failure (an unreadable status text included) is Storage
// "Database error: …". Thread safety: any number of tasks may call it at once.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "infrastructure/database/repositories/common.hpp"

namespace radu::db {

inline constexpr std::string_view kIdTagRepoTarget =
    "kovalta_radu::infrastructure::database::repositories::id_tag_repository";

class IdTagRepository {
 public:
  virtual ~IdTagRepository() = default;

  // True (and last_used_at stamped) when the tag is usable.
  virtual RepoTask<bool> record_use(std::string_view id_tag) const = 0;
  // "Invalid" when inactive, "Expired" when past its expiry, else the stored
  // status name (stamping last_used_at for "Accepted"); none when not stored.
  virtual RepoTask<std::optional<std::string>> authorize(std::string_view id_tag) const = 0;
  // Inserts an active Accepted tag; a stored tag is a database failure.
  virtual RepoTask<void> create(std::string_view id_tag) const = 0;
  // Deleting a tag that is not stored is no error.
  virtual RepoTask<void> remove(std::string_view id_tag) const = 0;
  // The tag's parent tag, if stored.
  virtual RepoTask<std::optional<std::string>> find_by_id_tag(std::string_view id_tag) const = 0;
};

// The last-use stamps waiting for their write: at most one per tag (the latest), and at
// most `limit` tags; a stamp for another tag beyond that is refused, and its caller
// writes it itself (so a burst of distinct tags is slowed, never dropped). One write job
// takes them all; the next one is submitted no sooner than `interval` after the last one
// ran (a steady stream of stamps costs the readers one commit per interval, not one per
// batch), by a timer its caller arms, or by a flush of the pool's writes, whichever
// comes first.
// Thread safety: any thread.
class IdTagStampQueue : public std::enable_shared_from_this<IdTagStampQueue> {
 public:
  static constexpr std::size_t kDefaultLimit = 16 * 1024;
  static constexpr std::chrono::milliseconds kDefaultInterval{250};

  enum class Queued : std::uint8_t {
    written_next,  // in the write job already submitted, or submitted now
    later,         // call submit_due() after the interval (queue() said how long)
    full,          // not queued: write it yourself
  };

  IdTagStampQueue(std::size_t limit, std::chrono::steady_clock::duration interval)
      : limit_(limit), interval_(interval) {}
  // Queues the stamp `at` for `tag`, to be written through `db`; `wait` is set for later.
  Queued queue(const DbConnection& db, const std::string& tag, time::UtcDateTime at,
               std::chrono::steady_clock::duration& wait);
  // Submits the write job held back, if it still is (the timer's end, a flush).
  void submit_due(WriteBatcher& batcher);
  void submit_due(const DbConnection& db);

 private:
  class Drain;
  std::vector<std::pair<std::string, time::UtcDateTime>> take();

  enum class Job : std::uint8_t { none, held, submitted };

  const std::size_t limit_;
  const std::chrono::steady_clock::duration interval_;
  std::mutex mutex_;
  std::unordered_map<std::string, time::UtcDateTime> pending_;
  Job job_ = Job::none;  // held: waiting for its interval; submitted: in the write batcher
  std::optional<std::chrono::steady_clock::time_point> last_run_;
};

class SqliteIdTagRepository final : public IdTagRepository {
 public:
  explicit SqliteIdTagRepository(DbConnection db, ClockPtr clock = nullptr,
                                 std::size_t stamp_limit = IdTagStampQueue::kDefaultLimit,
                                 std::chrono::steady_clock::duration stamp_interval = IdTagStampQueue::kDefaultInterval)
      : db_(std::move(db)),
        clock_(clock_or_system(std::move(clock))),
        stamps_(std::make_shared<IdTagStampQueue>(stamp_limit, stamp_interval)) {
    db_.on_flush([weak = std::weak_ptr<IdTagStampQueue>(stamps_)](WriteBatcher& batcher) {
      if (auto stamps = weak.lock()) stamps->submit_due(batcher);
    });
  }

  RepoTask<bool> record_use(std::string_view id_tag) const override;
  RepoTask<std::optional<std::string>> authorize(std::string_view id_tag) const override;
  RepoTask<void> create(std::string_view id_tag) const override;
  RepoTask<void> remove(std::string_view id_tag) const override;
  RepoTask<std::optional<std::string>> find_by_id_tag(std::string_view id_tag) const override;

 private:
  DbConnection db_;
  ClockPtr clock_;
  std::shared_ptr<IdTagStampQueue> stamps_;
};

}  // namespace radu::db
