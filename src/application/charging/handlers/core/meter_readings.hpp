#pragma once
// The live readings of a meter message, as both versions keep them once each version has
// read its own wire form (ocpp_v16/meter_readings.hpp, the 2.0.1 transaction handlers):
// the last sampled value of each quantity in the message wins.
//
//   energy (Wh)  the active import register (or no measurand); × 1000 when given in kWh
//   power (W)    the active import power; × 1000 when given in kW
//   SoC (%)      the state of charge, whatever the unit
//
// The energy is also kept in whole Wh for storing and billing, converted from the
// reading's decimal text exactly (so "1.005" kWh is 1005 Wh, where binary floating point
// gives 1004.999…), then truncated toward zero and clamped to the 32-bit range. Only a
// value that is no exact decimal (an exponent far out of range, say) goes through the
// 64-bit float.
//
// Pure functions; safe from any thread.
#include <cstdint>
#include <optional>

#include "domain/transaction/model.hpp"
#include "shared/decimal/decimal.hpp"

namespace radu::application::charging::handlers::core {

struct MeterReadings {
  std::optional<double> energy_wh;
  std::optional<double> power_w;
  std::optional<double> soc;
  std::optional<std::int32_t> energy_whole_wh;  // present exactly when energy_wh is
  friend bool operator==(const MeterReadings&, const MeterReadings&) = default;
};

// Truncates toward zero, saturates at the 32-bit limits, NaN gives 0.
[[nodiscard]] std::int32_t saturate_to_i32(double v) noexcept;

// An energy reading (× 1000 when `kwh`) as the float published in events and the whole
// Wh stored, both from the exact decimal value.
struct EnergyReading {
  double wh = 0;
  std::int32_t whole_wh = 0;
};
[[nodiscard]] EnergyReading energy_reading(const decimal::Decimal& value, bool kwh) noexcept;

// The SoC as stored: whole percent (saturate_to_i32), none without a reading.
[[nodiscard]] std::optional<std::int32_t> stored_soc(const MeterReadings& r) noexcept;

// The energy charged since the transaction's meter start, none without an energy reading.
[[nodiscard]] std::optional<double> energy_consumed(const MeterReadings& r, const domain::Transaction& tx) noexcept;

}  // namespace radu::application::charging::handlers::core
