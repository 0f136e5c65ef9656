#pragma once
// One row of "id_tags", keyed by the tag text. `status` is stored as its name and
// any other stored text fails the read with
// "unexpected value for IdTagStatus enum: " + the text.
// A plain value (see entity.hpp for how it is read and written).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "infrastructure/database/entity.hpp"
#include "infrastructure/database/entities/enums.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

struct IdTagEntity {
  std::string id_tag{};
  std::optional<std::string> parent_id_tag{};
  IdTagStatus status = IdTagStatus::Accepted;
  std::optional<std::string> user_id{};
  std::optional<std::string> name{};
  std::optional<time::UtcDateTime> expiry_date{};
  std::optional<std::int32_t> max_active_transactions{};
  bool is_active{};
  time::UtcDateTime created_at{};
  time::UtcDateTime updated_at{};
  std::optional<time::UtcDateTime> last_used_at{};

  static constexpr std::string_view kTable = "id_tags";
  static constexpr std::size_t kPrimaryKey = 0;
  static constexpr auto columns() {
    return std::make_tuple(column("id_tag", &IdTagEntity::id_tag), column("parent_id_tag", &IdTagEntity::parent_id_tag),
                           column("status", &IdTagEntity::status), column("user_id", &IdTagEntity::user_id),
                           column("name", &IdTagEntity::name), column("expiry_date", &IdTagEntity::expiry_date),
                           column("max_active_transactions", &IdTagEntity::max_active_transactions),
                           column("is_active", &IdTagEntity::is_active), column("created_at", &IdTagEntity::created_at),
                           column("updated_at", &IdTagEntity::updated_at),
                           column("last_used_at", &IdTagEntity::last_used_at));
  }

  friend bool operator==(const IdTagEntity&, const IdTagEntity&) = default;
};
static_assert(every_field_is_a_column<IdTagEntity>(), "each field of IdTagEntity has its column in columns()");

}  // namespace radu::db
