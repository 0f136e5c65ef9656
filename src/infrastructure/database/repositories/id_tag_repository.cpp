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
  return run_repo(db_, std::move(work));
}

RepoTask<std::optional<std::string>> SqliteIdTagRepository::authorize(std::string_view tag_view) const {
  if (tag_view.empty()) return ready<std::optional<std::string>>(std::nullopt);
  auto work = [tag = std::string(tag_view), clock = clock_](Connection& c) -> RepoResult<std::optional<std::string>> {
    auto row = find_by_key<IT>(c, Value(tag));
    if (!row) return std::unexpected(database_error(row.error()));
    if (!*row) return std::optional<std::string>();
    const time::UtcDateTime now = clock->now();
    if (!(*row)->is_active) return std::optional<std::string>(kInvalid);
    if (expired(**row, now)) return std::optional<std::string>(kExpired);
    if ((*row)->status == IdTagStatus::Accepted) stamp_use(c, tag, now);
    return std::optional<std::string>(to_text((*row)->status));
  };
  return run_repo(db_, std::move(work));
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
  return run_repo(db_, std::move(work));
}

RepoTask<void> SqliteIdTagRepository::remove(std::string_view tag_view) const {
  auto work = [tag = std::string(tag_view)](Connection& c) -> RepoResult<void> {
    auto n = delete_by_key<IT>(c, Value(tag));
    if (!n) return std::unexpected(database_error(n.error()));
    return {};
  };
  return run_repo(db_, std::move(work));
}

RepoTask<std::optional<std::string>> SqliteIdTagRepository::find_by_id_tag(std::string_view tag_view) const {
  if (tag_view.empty()) return ready<std::optional<std::string>>(std::nullopt);
  auto work = [tag = std::string(tag_view)](Connection& c) -> RepoResult<std::optional<std::string>> {
    auto row = find_by_key<IT>(c, Value(tag));
    if (!row) return std::unexpected(database_error(row.error()));
    if (!*row) return std::optional<std::string>();
    return std::move((*row)->parent_id_tag);
  };
  return run_repo(db_, std::move(work));
}

}  // namespace radu::db
