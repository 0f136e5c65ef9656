/*
 * Runs each API key operation as a single statement on the key table. A method copies its
 * arguments into a lambda, so the work never depends on the caller's string buffers, and hands
 * that lambda to run_repo_read or run_repo_write with the shared connection. The methods keep no
 * state between calls and need no order among themselves.
 */
#include "infrastructure/database/repositories/api_key_repository.hpp"

#include "infrastructure/database/query.hpp"

namespace radu::db {

namespace {
using AK = ApiKeyEntity;
}  // namespace

RepoTask<std::optional<AK>> ApiKeyRepository::find_active_by_hash(std::string_view hash_view) const {
  auto work = [hash = std::string(hash_view)](Connection& c) {
    // Only the hash and the active flag are tested, so the row of an expired key still comes back
    // while its flag is true.
    return lift(Select<AK>().filter(eq(&AK::key_hash, hash)).filter(eq(&AK::is_active, true)).one(c));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<AK>> ApiKeyRepository::list_by_user(std::string_view user_view) const {
  auto work = [user = std::string(user_view)](Connection& c) {
    return lift(Select<AK>().filter(eq(&AK::user_id, user)).all(c));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::optional<AK>> ApiKeyRepository::find_owned(std::string_view id_view, std::string_view user_view) const {
  auto work = [id = std::string(id_view), user = std::string(user_view)](Connection& c) {
    // Both conditions sit in one statement, so another user's key gives the same empty result as
    // an unknown id.
    return lift(Select<AK>().filter(eq(&AK::id, id)).filter(eq(&AK::user_id, user)).one(c));
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::optional<AK>> ApiKeyRepository::find_by_id(std::string_view id_view) const {
  auto work = [id = std::string(id_view)](Connection& c) { return lift(find_by_key<AK>(c, Value(id))); };
  return run_repo_read(db_, std::move(work));
}

RepoTask<AK> ApiKeyRepository::insert(AK row) const {
  // The db:: prefix is needed: inside the class, plain insert would name this method instead of
  // the namespace's function.
  auto work = [row = std::move(row)](Connection& c) { return lift(db::insert(c, ActiveModel<AK>::all_set(row))); };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::int64_t> ApiKeyRepository::remove(std::string_view id_view) const {
  auto work = [id = std::string(id_view)](Connection& c) { return lift(delete_by_key<AK>(c, Value(id))); };
  return run_repo_write(db_, std::move(work));
}

RepoTask<std::int64_t> ApiKeyRepository::deactivate_for_user(std::string_view user_view) const {
  auto work = [user = std::string(user_view)](Connection& c) {
    // is_active is not part of the filter, so keys already inactive are matched and written again.
    return lift(UpdateMany<AK>().set(&AK::is_active, false).filter(eq(&AK::user_id, user)).exec(c));
  };
  return run_repo_write(db_, std::move(work));
}

RepoTask<void> ApiKeyRepository::touch_last_used(std::string_view id_view, time::UtcDateTime at) const {
  auto work = [id = std::string(id_view), at](Connection& c) -> RepoResult<void> {
    auto n =
        UpdateMany<AK>().set(&AK::last_used_at, std::optional<time::UtcDateTime>(at)).filter(eq(&AK::id, id)).exec(c);
    // The row count is dropped here, so an id without a row still counts as success.
    if (!n) return std::unexpected(database_error(n.error()));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

}  // namespace radu::db
