#pragma once
// The three live readings of a 1.6 MeterValues message, read from its sampled values'
// texts (the readings themselves, their units and their whole Wh are
// core/meter_readings.hpp's; the charging-limit test on a transaction is
// core/transaction_stops.hpp's). Pure functions (gather_readings logs one INFO per
// unhandled measurand); safe from any thread.
//
// Measurands: Energy.Active.Import.Register (or none) is the energy, Power.Active.Import
// the power, SoC the state of charge; units kWh and kW scale by 1000. A value that does
// not parse as a number (optional sign, digits, point, exponent; no surrounding spaces)
// is skipped.

#include <optional>
#include <string_view>
#include <vector>

#include "application/charging/handlers/core/meter_readings.hpp"
#include "ocpp_types/v16/meter_value.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

inline constexpr std::string_view kMeterValuesTarget =
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_meter_values";
inline constexpr std::string_view kLogUnhandledMeasurand = "Unhandled measurand";

// The number a sampled value's text holds, if it is one.
[[nodiscard]] std::optional<double> parse_sampled_number(std::string_view text) noexcept;

[[nodiscard]] core::MeterReadings gather_readings(std::string_view charge_point_id,
                                                  const std::vector<::radu::ocpp_v16::MeterValue>& values);

}  // namespace radu::application::charging::handlers::ocpp_v16
