#pragma once
// One row of "reservations"; the program gives `id`. `status` (a
// ReservationRecordStatus name, "Accepted" while active) is a plain text.
// A plain value (see entity.hpp for how it is read and written).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "infrastructure/database/entity.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

struct ReservationEntity {
  std::int32_t id{};
  std::string charge_point_id{};
  std::int32_t connector_id{};
  std::string id_tag{};
  std::optional<std::string> parent_id_tag{};
  time::UtcDateTime expiry_date{};
  std::string status{};
  time::UtcDateTime created_at{};

  static constexpr std::string_view kTable = "reservations";
  static constexpr std::size_t kPrimaryKey = 0;
  static constexpr auto columns() {
    return std::make_tuple(
        column("id", &ReservationEntity::id), column("charge_point_id", &ReservationEntity::charge_point_id),
        column("connector_id", &ReservationEntity::connector_id), column("id_tag", &ReservationEntity::id_tag),
        column("parent_id_tag", &ReservationEntity::parent_id_tag),
        column("expiry_date", &ReservationEntity::expiry_date), column("status", &ReservationEntity::status),
        column("created_at", &ReservationEntity::created_at));
  }

  friend bool operator==(const ReservationEntity&, const ReservationEntity&) = default;
};
static_assert(every_field_is_a_column<ReservationEntity>(),
              "each field of ReservationEntity has its column in columns()");

}  // namespace radu::db
