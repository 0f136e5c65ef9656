#pragma once
// One row of "charge_points", keyed by the charge point's OCPP identity.
// `status` (a StationStatus name) and `ocpp_version` ("V16", "V201", "V21") are
// plain texts: whatever the row holds is read unchanged.
// The fields stand in the order of ChargePointColumn (the build checks the two agree),
// which differs from the table's physical order (the four columns added later stand
// before `status`).
// A plain value (see entity.hpp for how it is read and written).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "infrastructure/database/entity.hpp"
#include "shared/time/utc_datetime.hpp"
#include "shared/utils/record_fields.hpp"

namespace radu::db {

struct ChargePointEntity {
  std::string id{};
  std::string vendor{};
  std::string model{};
  std::optional<std::string> serial_number{};
  std::optional<std::string> firmware_version{};
  std::optional<std::string> iccid{};
  std::optional<std::string> imsi{};
  std::optional<std::string> ocpp_version{};
  std::optional<std::string> meter_type{};
  std::optional<std::string> meter_serial_number{};
  std::optional<std::string> password_hash{};
  std::string status{};
  std::optional<time::UtcDateTime> last_heartbeat{};
  time::UtcDateTime registered_at{};
  std::optional<time::UtcDateTime> updated_at{};

  static constexpr std::string_view kTable = "charge_points";
  static constexpr std::size_t kPrimaryKey = 0;
  static constexpr auto columns() {
    return std::make_tuple(
        column("id", &ChargePointEntity::id), column("vendor", &ChargePointEntity::vendor),
        column("model", &ChargePointEntity::model), column("serial_number", &ChargePointEntity::serial_number),
        column("firmware_version", &ChargePointEntity::firmware_version), column("iccid", &ChargePointEntity::iccid),
        column("imsi", &ChargePointEntity::imsi), column("ocpp_version", &ChargePointEntity::ocpp_version),
        column("meter_type", &ChargePointEntity::meter_type),
        column("meter_serial_number", &ChargePointEntity::meter_serial_number),
        column("password_hash", &ChargePointEntity::password_hash), column("status", &ChargePointEntity::status),
        column("last_heartbeat", &ChargePointEntity::last_heartbeat),
        column("registered_at", &ChargePointEntity::registered_at),
        column("updated_at", &ChargePointEntity::updated_at));
  }

  friend bool operator==(const ChargePointEntity&, const ChargePointEntity&) = default;
};
static_assert(every_field_is_a_column<ChargePointEntity>(),
              "each field of ChargePointEntity has its column in columns()");

// The columns of ChargePointEntity, in field order, held in one byte.
enum class ChargePointColumn : std::uint8_t {
  Id,
  Vendor,
  Model,
  SerialNumber,
  FirmwareVersion,
  Iccid,
  Imsi,
  OcppVersion,
  MeterType,
  MeterSerialNumber,
  PasswordHash,
  Status,
  LastHeartbeat,
  RegisteredAt,
  UpdatedAt,
};

// Value i names column i: its enumerator is the column's name in PascalCase, and there is
// one value per column, so a column added to the table alone (or an enumerator added
// alone, or out of order) fails the build.
static_assert(utils::enumerators_spell<ChargePointColumn>(column_names<ChargePointEntity>()),
              "ChargePointColumn lists the columns of ChargePointEntity, in order, named as they are");

// The bare name of a column ("id" … "updated_at").
constexpr std::string_view column_name(ChargePointColumn c) {
  return column_names<ChargePointEntity>()[static_cast<std::size_t>(c)];
}

// The table identifier of ChargePointEntity.
struct ChargePointTable {};

// Append the bare name (no quotes, no prefix, nothing around it) to `sink`.
inline void unquoted(ChargePointTable, std::string& sink) { sink += ChargePointEntity::kTable; }
inline void unquoted(ChargePointColumn c, std::string& sink) { sink += column_name(c); }

}  // namespace radu::db
