#pragma once
// IdTagRepository: authorisation and registration of ID tags (table id_tags).
// Tags are matched exactly (case-sensitive); an empty tag is never looked up.
// A tag is usable when its row exists, is active, has status Accepted and has
// no expiry earlier than now. Stamping last_used_at never turns a positive
// answer into an error.
//
// A database failure (an unreadable status text included) is Validation
// "Database error: …". Thread safety: any number of tasks may call it at once.

#include <optional>
#include <string>
#include <string_view>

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

class SqliteIdTagRepository final : public IdTagRepository {
 public:
  explicit SqliteIdTagRepository(DbConnection db, ClockPtr clock = nullptr)
      : db_(std::move(db)), clock_(clock_or_system(std::move(clock))) {}

  RepoTask<bool> record_use(std::string_view id_tag) const override;
  RepoTask<std::optional<std::string>> authorize(std::string_view id_tag) const override;
  RepoTask<void> create(std::string_view id_tag) const override;
  RepoTask<void> remove(std::string_view id_tag) const override;
  RepoTask<std::optional<std::string>> find_by_id_tag(std::string_view id_tag) const override;

 private:
  DbConnection db_;
  ClockPtr clock_;
};

}  // namespace radu::db
