#pragma once
// IdTagRepository: authorisation and registration of ID tags (table id_tags).
// Tags are matched exactly (case-sensitive); an empty tag is never looked up.
// A tag is usable when its row exists, is active, has status Accepted and has
// no expiry earlier than now. Stamping last_used_at never turns a positive
// answer into an error, and the answer does not wait for it: the stamp is queued
// (IdTagStampQueue) and written in the pool's next write batch, where the stamps one
// tag got meanwhile make one UPDATE with the latest time. Closing the pool writes what
// is queued; a stamp queued after that, or lost to a crash, is dropped like a failed
// one.
//
// A database failure (an unreadable status text included) is Validation
// "Database error: …". Thread safety: any number of tasks may call it at once.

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
// writes it itself (so a burst of distinct tags is slowed, never dropped).
// Thread safety: any thread.
class IdTagStampQueue : public std::enable_shared_from_this<IdTagStampQueue> {
 public:
  static constexpr std::size_t kDefaultLimit = 16 * 1024;

  explicit IdTagStampQueue(std::size_t limit) : limit_(limit) {}
  // Queues the stamp `at` for `tag`, to be written through `db`; false when the queue is
  // full.
  bool queue(const DbConnection& db, const std::string& tag, time::UtcDateTime at);

 private:
  class Drain;
  std::vector<std::pair<std::string, time::UtcDateTime>> take();

  const std::size_t limit_;
  std::mutex mutex_;
  std::unordered_map<std::string, time::UtcDateTime> pending_;
  bool submitted_ = false;  // a drain job is queued in the write batcher and has not run
};

class SqliteIdTagRepository final : public IdTagRepository {
 public:
  explicit SqliteIdTagRepository(DbConnection db, ClockPtr clock = nullptr,
                                 std::size_t stamp_limit = IdTagStampQueue::kDefaultLimit)
      : db_(std::move(db)),
        clock_(clock_or_system(std::move(clock))),
        stamps_(std::make_shared<IdTagStampQueue>(stamp_limit)) {}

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
