#pragma once
// IdTagAdmin: the statements of the operators' ID tag resource on the id_tags table
// (the OCPP side authorises through IdTagRepository instead). Failures are the
// database layer's own DbError, passed on as they are.
//
// Lists are newest created_at first (then by tag, so pages are stable); a page is
// counted in SQL and read with LIMIT/OFFSET. A write that depends on a row's presence
// looks it up in the same job as the write, so two requests on one key cannot both
// pass the check.
//
// Thread safety: any number of tasks may call any operation at once; the object holds
// only the shared connection handle.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "infrastructure/database/db_connection.hpp"
#include "infrastructure/database/entities/id_tag.hpp"
#include "infrastructure/database/entity.hpp"

namespace radu::db {

template <class T>
using DbTask = boost::asio::awaitable<std::expected<T, DbError>>;

struct IdTagListFilter {
  std::optional<IdTagStatus> status;
  std::optional<bool> is_active;
  std::optional<std::string> user_id;
};

// Why a create or update wrote nothing, when no statement failed.
enum class IdTagRefusal : std::uint8_t {
  KeyTaken,     // create: a row has the key
  NoSuchTag,    // update: no row has the key
  UnknownUser,  // the row would name a user that does not exist
};
using IdTagWrite = std::expected<IdTagEntity, IdTagRefusal>;

struct IdTagPage {
  std::vector<IdTagEntity> items;
  std::uint64_t total = 0;
};

class IdTagAdmin {
 public:
  explicit IdTagAdmin(DbConnection db) : db_(std::move(db)) {}

  // `page` from 1 and `page_size` from 1, as the caller has made them.
  DbTask<IdTagPage> list(IdTagListFilter filter, std::uint32_t page, std::uint32_t page_size) const;
  DbTask<std::optional<IdTagEntity>> find(std::string id_tag) const;
  // Inserts every column of `row` and gives the stored row, or KeyTaken, or UnknownUser
  // when its `user_id` names no user (checked in the same job as the insert).
  DbTask<IdTagWrite> create(IdTagEntity row) const;
  // Writes the columns `change` has set on the row of its key and gives the stored row,
  // or NoSuchTag, or UnknownUser when it sets a `user_id` that names no user.
  DbTask<IdTagWrite> update(ActiveModel<IdTagEntity> change) const;
  // The number of rows deleted (0 or 1).
  DbTask<std::int64_t> remove(std::string id_tag) const;

 private:
  DbConnection db_;
};

}  // namespace radu::db
