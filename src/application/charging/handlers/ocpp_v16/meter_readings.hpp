#pragma once
// The three live readings of a MeterValues message (the charging-limit test on a
// transaction is core/transaction_stops.hpp's). Pure functions (gather_readings logs one INFO per unhandled measurand);
// safe from any thread.
//
// Readings (the last sampled value of a quantity in the message wins):
//   energy (Wh)  Energy.Active.Import.Register, or no measurand; × 1000 when unit is kWh
//   power (W)    Power.Active.Import; × 1000 when unit is kW
//   SoC (%)      SoC, whatever the unit
// A value that does not parse as a number (optional sign, digits, point, exponent; no
// surrounding spaces) is skipped.
//
// The energy is also kept in whole Wh for storing and billing, converted from the
// reading's decimal text exactly (so "1.005" kWh is 1005 Wh, where binary floating point
// gives 1004.999…), then truncated toward zero and clamped to the 32-bit range. Only a
// text that is no exact decimal (an exponent far out of range, say) goes through the
// 64-bit float.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/transaction/model.hpp"
#include "shared/decimal/decimal.hpp"
#include "ocpp_types/v16/meter_value.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

inline constexpr std::string_view kMeterValuesTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_meter_values";
inline constexpr std::string_view kLogUnhandledMeasurand = "Unhandled measurand";

struct MeterReadings {
  std::optional<double> energy_wh;
  std::optional<double> power_w;
  std::optional<double> soc;
  std::optional<std::int32_t> energy_whole_wh;  // present exactly when energy_wh is
  friend bool operator==(const MeterReadings&, const MeterReadings&) = default;
};

// The number a sampled value's text holds, if it is one.
[[nodiscard]] std::optional<double> parse_sampled_number(std::string_view text) noexcept;

[[nodiscard]] MeterReadings gather_readings(std::string_view charge_point_id,
                                            const std::vector<::radu::ocpp_v16::MeterValue>& values);

// Truncates toward zero, saturates at the 32-bit limits, NaN gives 0.
[[nodiscard]] std::int32_t saturate_to_i32(double v) noexcept;

// An energy reading (× 1000 when `kwh`) as the float published in events and the whole
// Wh stored, both from the exact decimal value.
struct EnergyReading {
  double wh = 0;
  std::int32_t whole_wh = 0;
};
[[nodiscard]] EnergyReading energy_reading(const decimal::Decimal& value, bool kwh) noexcept;

}  // namespace radu::application::charging::handlers::ocpp_v16
