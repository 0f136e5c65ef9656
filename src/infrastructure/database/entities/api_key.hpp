#pragma once
// One row of "api_keys": a key known only by its hash. `scopes` is the JSON array
// text as stored (not parsed). `user_id` becomes NULL when the owner is deleted.
// A plain value (see entity.hpp for how it is read and written).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "infrastructure/database/entity.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

struct ApiKeyEntity {
  std::string id{};
  std::string name{};
  std::string key_hash{};
  std::string prefix{};
  std::optional<std::string> user_id{};
  std::string scopes{};
  bool is_active{};
  time::UtcDateTime created_at{};
  std::optional<time::UtcDateTime> expires_at{};
  std::optional<time::UtcDateTime> last_used_at{};

  static constexpr std::string_view kTable = "api_keys";
  static constexpr std::size_t kPrimaryKey = 0;
  static constexpr auto columns() {
    return std::make_tuple(
        column("id", &ApiKeyEntity::id), column("name", &ApiKeyEntity::name),
        column("key_hash", &ApiKeyEntity::key_hash), column("prefix", &ApiKeyEntity::prefix),
        column("user_id", &ApiKeyEntity::user_id), column("scopes", &ApiKeyEntity::scopes),
        column("is_active", &ApiKeyEntity::is_active), column("created_at", &ApiKeyEntity::created_at),
        column("expires_at", &ApiKeyEntity::expires_at), column("last_used_at", &ApiKeyEntity::last_used_at));
  }

  friend bool operator==(const ApiKeyEntity&, const ApiKeyEntity&) = default;
};
static_assert(every_field_is_a_column<ApiKeyEntity>(), "each field of ApiKeyEntity has its column in columns()");

}  // namespace radu::db
