#pragma once
// One row of "connectors": a connector of a charge point with its status, price
// (minor units of `currency`) and lifetime and shift totals. `id` is numbered by
// the database; a connector is found by (charge_point_id, connector_id).
// `status` (a ConnectorStatus name) is a plain text.
// A plain value (see entity.hpp for how it is read and written).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "infrastructure/database/entity.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

struct ConnectorEntity {
  std::int32_t id{};
  std::string charge_point_id{};
  std::int32_t connector_id{};
  std::string status{};
  std::optional<std::string> error_code{};
  std::optional<std::string> error_info{};
  std::optional<std::string> vendor_id{};
  std::optional<std::string> vendor_error_code{};
  time::UtcDateTime updated_at{};
  std::int64_t price_per_kwh{};
  std::string currency{};
  std::int64_t total_energy_wh{};
  std::int64_t total_amount{};
  std::int32_t total_transaction_count{};
  std::int64_t shift_energy_wh{};
  std::int64_t shift_amount{};
  std::int32_t shift_transaction_count{};
  std::optional<time::UtcDateTime> last_shift_reset{};
  std::int64_t price_per_minute{};
  std::int64_t session_fee{};

  static constexpr std::string_view kTable = "connectors";
  static constexpr std::size_t kPrimaryKey = 0;
  static constexpr auto columns() {
    return std::make_tuple(
        column("id", &ConnectorEntity::id), column("charge_point_id", &ConnectorEntity::charge_point_id),
        column("connector_id", &ConnectorEntity::connector_id), column("status", &ConnectorEntity::status),
        column("error_code", &ConnectorEntity::error_code), column("error_info", &ConnectorEntity::error_info),
        column("vendor_id", &ConnectorEntity::vendor_id),
        column("vendor_error_code", &ConnectorEntity::vendor_error_code),
        column("updated_at", &ConnectorEntity::updated_at), column("price_per_kwh", &ConnectorEntity::price_per_kwh),
        column("currency", &ConnectorEntity::currency), column("total_energy_wh", &ConnectorEntity::total_energy_wh),
        column("total_amount", &ConnectorEntity::total_amount),
        column("total_transaction_count", &ConnectorEntity::total_transaction_count),
        column("shift_energy_wh", &ConnectorEntity::shift_energy_wh),
        column("shift_amount", &ConnectorEntity::shift_amount),
        column("shift_transaction_count", &ConnectorEntity::shift_transaction_count),
        column("last_shift_reset", &ConnectorEntity::last_shift_reset),
        column("price_per_minute", &ConnectorEntity::price_per_minute),
        column("session_fee", &ConnectorEntity::session_fee));
  }

  friend bool operator==(const ConnectorEntity&, const ConnectorEntity&) = default;
};
static_assert(every_field_is_a_column<ConnectorEntity>(), "each field of ConnectorEntity has its column in columns()");

}  // namespace radu::db
