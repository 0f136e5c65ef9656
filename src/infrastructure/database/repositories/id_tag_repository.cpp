#include "infrastructure/database/repositories/id_tag_repository.hpp"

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

// Stamps the last use of a tag in a write of its own, best effort: the answer has been
// decided by the read before, and a failure here (of this write or of the commit it
// shares with other writes) is logged at WARN and never changes it.
boost::asio::awaitable<void> stamp_last_use(DbConnection db, ClockPtr clock, std::string tag) {
  auto stamp = [tag, clock](Connection& c) -> RepoResult<void> {
    auto n = UpdateMany<IT>().set(&IT::last_used_at, std::optional(clock->now())).filter(eq(&IT::id_tag, tag)).exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    return {};
  };
  auto stamping = run_repo_write(std::move(db), std::move(stamp));
  auto stamped = co_await std::move(stamping);
  if (!stamped) log::warn(kIdTagRepoTarget, std::string(kStampFailedHead) + tag + "': " + stamped.error().to_string());
}

// The lookup reads; a usable (for authorize: accepted) tag then gets its stamp.
RepoTask<Verdict> look_up(DbConnection db, ClockPtr clock, std::string tag, bool usable_only) {
  auto lookup = [tag, clock, usable_only](Connection& c) -> RepoResult<Verdict> {
    auto row = find_by_key<IT>(c, Value(tag));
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
  if (verdict && verdict->stamp) co_await stamp_last_use(std::move(db), std::move(clock), std::move(tag));
  co_return verdict;
}

RepoTask<bool> record_use_of(DbConnection db, ClockPtr clock, std::string tag) {
  auto verdict = co_await look_up(std::move(db), std::move(clock), std::move(tag), true);
  if (!verdict) co_return std::unexpected(std::move(verdict).error());
  co_return verdict->stamp;
}

RepoTask<std::optional<std::string>> authorize_tag(DbConnection db, ClockPtr clock, std::string tag) {
  auto verdict = co_await look_up(std::move(db), std::move(clock), std::move(tag), false);
  if (!verdict) co_return std::unexpected(std::move(verdict).error());
  co_return std::move(verdict->status);
}
}  // namespace

RepoTask<bool> SqliteIdTagRepository::record_use(std::string_view tag_view) const {
  if (tag_view.empty()) return ready<bool>(false);
  return record_use_of(db_, clock_, std::string(tag_view));
}

RepoTask<std::optional<std::string>> SqliteIdTagRepository::authorize(std::string_view tag_view) const {
  if (tag_view.empty()) return ready<std::optional<std::string>>(std::nullopt);
  return authorize_tag(db_, clock_, std::string(tag_view));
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
