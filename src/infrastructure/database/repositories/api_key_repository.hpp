#pragma once
// ApiKeyRepository: the rows of "api_keys" (keys known only by their hash), used by the
// API-key endpoints and the authentication layer. A concrete type over the shared
// connection, like UserRepository.
//
// Every failure is Storage "Database error: …" (the insert of a key_hash that
// exists included); nothing is retried or logged. No query orders its rows.
//
// Thread safety: any number of tasks may call it at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/database/entities/api_key.hpp"
#include "infrastructure/database/repositories/common.hpp"

namespace radu::db {

class ApiKeyRepository {
 public:
  explicit ApiKeyRepository(DbConnection db) : db_(std::move(db)) {}

  // The authentication lookup: the active row whose key_hash equals `hash`.
  RepoTask<std::optional<ApiKeyEntity>> find_active_by_hash(std::string_view hash) const;
  // Every row owned by the user (active or not, expired or not).
  RepoTask<std::vector<ApiKeyEntity>> list_by_user(std::string_view user_id) const;
  // The row with that id owned by that user.
  RepoTask<std::optional<ApiKeyEntity>> find_owned(std::string_view id, std::string_view user_id) const;
  // The row with that id, whoever owns it.
  RepoTask<std::optional<ApiKeyEntity>> find_by_id(std::string_view id) const;
  // Inserts the whole row and gives it back as stored.
  RepoTask<ApiKeyEntity> insert(ApiKeyEntity row) const;
  // Deletes the row with that id; gives the number of rows deleted (0 or 1).
  RepoTask<std::int64_t> remove(std::string_view id) const;
  // Sets is_active false on every key of the user; gives the number changed.
  RepoTask<std::int64_t> deactivate_for_user(std::string_view user_id) const;
  // The last-use stamp: last_used_at = `at` on the row with that id (none: no change).
  RepoTask<void> touch_last_used(std::string_view id, time::UtcDateTime at) const;

 private:
  DbConnection db_;
};

}  // namespace radu::db
