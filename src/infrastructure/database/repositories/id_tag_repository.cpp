#include "infrastructure/database/repositories/id_tag_repository.hpp"

#include "infrastructure/database/entities/id_tag.hpp"
#include "infrastructure/database/query.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

namespace {

using IT = IdTagEntity;

constexpr std::string_view kInvalid = "Invalid";
constexpr std::string_view kExpired = "Expired";

// The stamp of a use; its failure is dropped on purpose.
void stamp_use(Connection& c, const std::string& tag, time::UtcDateTime now) {
  (void)UpdateMany<IT>().set(&IT::last_used_at, std::optional(now)).filter(eq(&IT::id_tag, tag)).exec(c);
}

bool expired(const IT& row, time::UtcDateTime now) { return row.expiry_date && *row.expiry_date < now; }

}  // namespace

RepoTask<bool> SqliteIdTagRepository::record_use(std::string_view tag_view) const {
  if (tag_view.empty()) return ready<bool>(false);
  auto work = [tag = std::string(tag_view), clock = clock_](Connection& c) -> RepoResult<bool> {
    auto row = find_by_key<IT>(c, Value(tag));
    if (!row) return std::unexpected(database_error(row.error()));
    if (!*row) {
      log::debug(kIdTagRepoTarget, "IdTag '" + tag + "' not found in database");
      return false;
    }
    const time::UtcDateTime now = clock->now();
    if (!(*row)->is_active || (*row)->status != IdTagStatus::Accepted || expired(**row, now)) return false;
    stamp_use(c, tag, now);
    return true;
  };
  return run_repo_write(db_, std::move(work));
}

namespace {
struct Verdict {
  std::optional<std::string> status;
  bool stamp = false;  // an accepted tag: its last use is recorded
};

// The lookup reads; the stamp of an accepted tag's last use is a write of its own (a
// failed stamp does not change the answer).
RepoTask<std::optional<std::string>> authorize_tag(DbConnection db, ClockPtr clock, std::string tag) {
  auto lookup = [tag, clock](Connection& c) -> RepoResult<Verdict> {
    auto row = find_by_key<IT>(c, Value(tag));
    if (!row) return std::unexpected(database_error(row.error()));
    if (!*row) return Verdict{};
    if (!(*row)->is_active) return Verdict{std::string(kInvalid)};
    if (expired(**row, clock->now())) return Verdict{std::string(kExpired)};
    return Verdict{std::string(to_text((*row)->status)), (*row)->status == IdTagStatus::Accepted};
  };
  auto reading = run_repo_read(db, std::move(lookup));
  auto verdict = co_await std::move(reading);
  if (!verdict) co_return std::unexpected(std::move(verdict.error()));
  if (verdict->stamp) {
    auto stamp = [tag, clock](Connection& c) -> RepoResult<void> {
      stamp_use(c, tag, clock->now());
      return {};
    };
    auto stamping = run_repo_write(db, std::move(stamp));
    (void)co_await std::move(stamping);
  }
  co_return std::move(verdict->status);
}
}  // namespace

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
