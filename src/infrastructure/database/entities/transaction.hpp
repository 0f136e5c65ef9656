#pragma once
// One row of "transactions": a charging session. The program gives `id` itself
// (the OCPP transaction id) and writes every mapped column on insert, so NULLs it
// writes stay NULL. The table's `tariff_id` is not mapped: reads ignore it and
// writes never touch it. `status`, `billing_status` and `limit_type` are plain texts.
// The three prices are the connector's when the session started (empty on rows of an
// earlier release); `currency` is set with them.
// A plain value (see entity.hpp for how it is read and written).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "infrastructure/database/entity.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

struct TransactionEntity {
  std::int32_t id{};
  std::string charge_point_id{};
  std::int32_t connector_id{};
  std::string id_tag{};
  std::int32_t meter_start{};
  std::optional<std::int32_t> meter_stop{};
  time::UtcDateTime started_at{};
  std::optional<time::UtcDateTime> stopped_at{};
  std::optional<std::string> stop_reason{};
  std::optional<std::int32_t> energy_consumed{};
  std::string status{};
  std::optional<std::int32_t> total_cost{};
  std::optional<std::string> currency{};
  std::optional<std::int32_t> energy_cost{};
  std::optional<std::int32_t> time_cost{};
  std::optional<std::int32_t> session_fee{};
  std::optional<std::string> billing_status{};
  std::optional<std::int32_t> last_meter_value{};
  std::optional<double> current_power_w{};
  std::optional<std::int32_t> current_soc{};
  std::optional<time::UtcDateTime> last_meter_update{};
  std::optional<std::string> limit_type{};
  std::optional<double> limit_value{};
  std::optional<std::string> external_order_id{};
  std::optional<std::int64_t> price_per_kwh{};
  std::optional<std::int64_t> price_per_minute{};
  std::optional<std::int64_t> price_session_fee{};

  static constexpr std::string_view kTable = "transactions";
  static constexpr std::size_t kPrimaryKey = 0;
  static constexpr auto columns() {
    return std::make_tuple(
        column("id", &TransactionEntity::id), column("charge_point_id", &TransactionEntity::charge_point_id),
        column("connector_id", &TransactionEntity::connector_id), column("id_tag", &TransactionEntity::id_tag),
        column("meter_start", &TransactionEntity::meter_start), column("meter_stop", &TransactionEntity::meter_stop),
        column("started_at", &TransactionEntity::started_at), column("stopped_at", &TransactionEntity::stopped_at),
        column("stop_reason", &TransactionEntity::stop_reason),
        column("energy_consumed", &TransactionEntity::energy_consumed), column("status", &TransactionEntity::status),
        column("total_cost", &TransactionEntity::total_cost), column("currency", &TransactionEntity::currency),
        column("energy_cost", &TransactionEntity::energy_cost), column("time_cost", &TransactionEntity::time_cost),
        column("session_fee", &TransactionEntity::session_fee),
        column("billing_status", &TransactionEntity::billing_status),
        column("last_meter_value", &TransactionEntity::last_meter_value),
        column("current_power_w", &TransactionEntity::current_power_w),
        column("current_soc", &TransactionEntity::current_soc),
        column("last_meter_update", &TransactionEntity::last_meter_update),
        column("limit_type", &TransactionEntity::limit_type), column("limit_value", &TransactionEntity::limit_value),
        column("external_order_id", &TransactionEntity::external_order_id),
        column("price_per_kwh", &TransactionEntity::price_per_kwh),
        column("price_per_minute", &TransactionEntity::price_per_minute),
        column("price_session_fee", &TransactionEntity::price_session_fee));
  }

  friend bool operator==(const TransactionEntity&, const TransactionEntity&) = default;
};
static_assert(every_field_is_a_column<TransactionEntity>(),
              "each field of TransactionEntity has its column in columns()");

// The column name of field `index` (0 "id" … 23 "external_order_id", 24 "price_per_kwh" …).
constexpr std::string_view transactions_column_name(std::size_t index) {
  return column_names<TransactionEntity>()[index];
}

}  // namespace radu::db
