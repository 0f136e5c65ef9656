#include "application/charging/handlers/ocpp_v16/meter_readings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

std::optional<double> parse_sampled_number(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == ' ') return std::nullopt;
  double v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

MeterReadings gather_readings(std::string_view charge_point_id,
                              const std::vector<::radu::ocpp_v16::MeterValue>& values) {
  using ::radu::ocpp_v16::Measurand;
  using ::radu::ocpp_v16::UnitOfMeasure;
  MeterReadings out;
  for (const auto& mv : values) {
    for (const auto& sv : mv.sampled_value) {
      auto number = parse_sampled_number(sv.value);
      if (!number) continue;
      const auto measurand = sv.measurand.value_or(Measurand::EnergyActiveImportRegister);
      switch (measurand) {
        case Measurand::EnergyActiveImportRegister: {
          const bool kwh = sv.unit == UnitOfMeasure::KWh;
          if (auto exact = decimal::Decimal::parse(sv.value)) {
            const auto e = energy_reading(*exact, kwh);
            out.energy_wh = e.wh;
            out.energy_whole_wh = e.whole_wh;
          } else {
            out.energy_wh = kwh ? *number * 1000 : *number;
            out.energy_whole_wh = saturate_to_i32(*out.energy_wh);
          }
          break;
        }
        case Measurand::PowerActiveImport: out.power_w = sv.unit == UnitOfMeasure::KW ? *number * 1000 : *number; break;
        case Measurand::SoC: out.soc = *number; break;
        default:
          log::info(kMeterValuesTarget, kLogUnhandledMeasurand,
                    {{"charge_point_id", charge_point_id},
                     {"measurand", ::radu::ocpp_v16::measurand_identifier(measurand)},
                     {"value", *number}});
      }
    }
  }
  return out;
}

std::int32_t saturate_to_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

EnergyReading energy_reading(const decimal::Decimal& value, bool kwh) noexcept {
  decimal::Decimal wh = value;
  if (kwh) {
    auto scaled = value.mul(decimal::Decimal(1000));
    if (!scaled) {  // beyond the decimal's range: far beyond 32 bits either way
      const double f = value.to_double() * 1000;
      return {f, saturate_to_i32(f)};
    }
    wh = *scaled;
  }
  const double f = wh.to_double();
  auto whole = wh.trunc().to_i64();
  if (!whole) return {f, saturate_to_i32(f)};
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return {f, static_cast<std::int32_t>(std::clamp(*whole, lo, hi))};
}

}  // namespace radu::application::charging::handlers::ocpp_v16
