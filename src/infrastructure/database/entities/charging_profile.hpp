#pragma once
// One row of "charging_profiles": a profile a charge point accepted. `id` is
// numbered by the database. `purpose`, `kind`, `recurrency_kind` and the
// `schedule_json` text are kept unchanged (never parsed).
// A plain value (see entity.hpp for how it is read and written).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "infrastructure/database/entity.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

struct ChargingProfileEntity {
  std::int32_t id{};
  std::string charge_point_id{};
  std::int32_t evse_id{};
  std::int32_t profile_id{};
  std::int32_t stack_level{};
  std::string purpose{};
  std::string kind{};
  std::optional<std::string> recurrency_kind{};
  std::optional<time::UtcDateTime> valid_from{};
  std::optional<time::UtcDateTime> valid_to{};
  std::string schedule_json{};
  bool is_active{};
  time::UtcDateTime created_at{};
  time::UtcDateTime updated_at{};

  static constexpr std::string_view kTable = "charging_profiles";
  static constexpr std::size_t kPrimaryKey = 0;
  static constexpr auto columns() {
    return std::make_tuple(
        column("id", &ChargingProfileEntity::id), column("charge_point_id", &ChargingProfileEntity::charge_point_id),
        column("evse_id", &ChargingProfileEntity::evse_id), column("profile_id", &ChargingProfileEntity::profile_id),
        column("stack_level", &ChargingProfileEntity::stack_level), column("purpose", &ChargingProfileEntity::purpose),
        column("kind", &ChargingProfileEntity::kind),
        column("recurrency_kind", &ChargingProfileEntity::recurrency_kind),
        column("valid_from", &ChargingProfileEntity::valid_from), column("valid_to", &ChargingProfileEntity::valid_to),
        column("schedule_json", &ChargingProfileEntity::schedule_json),
        column("is_active", &ChargingProfileEntity::is_active),
        column("created_at", &ChargingProfileEntity::created_at),
        column("updated_at", &ChargingProfileEntity::updated_at));
  }

  friend bool operator==(const ChargingProfileEntity&, const ChargingProfileEntity&) = default;
};
static_assert(every_field_is_a_column<ChargingProfileEntity>(),
              "each field of ChargingProfileEntity has its column in columns()");

}  // namespace radu::db
