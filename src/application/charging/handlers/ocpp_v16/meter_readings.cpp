/*
 * Reduces the sampled values of one message to at most one energy, one power and one state of
 * charge reading. Values are visited in message order and a later one overwrites an earlier one of
 * the same kind, so the last readable value counts.
 */
#include "application/charging/handlers/ocpp_v16/meter_readings.hpp"

#include <charconv>

#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

std::optional<double> parse_sampled_number(std::string_view text) noexcept {
  // from_chars accepts a leading minus but no plus, so one plus is removed here; a second one, as
  // in "++5", is refused below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == ' ') return std::nullopt;
  double v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
  // The number must fill the whole text: "12 Wh" stops early and "1e999" is out of range, and both
  // give nothing.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

core::MeterReadings gather_readings(std::string_view charge_point_id,
                              const std::vector<::radu::ocpp_v16::MeterValue>& values) {
  using ::radu::ocpp_v16::Measurand;
  using ::radu::ocpp_v16::UnitOfMeasure;
  core::MeterReadings out;
  for (const auto& mv : values) {
    for (const auto& sv : mv.sampled_value) {
      auto number = parse_sampled_number(sv.value);
      if (!number) continue;
      const auto measurand = sv.measurand.value_or(Measurand::EnergyActiveImportRegister);
      switch (measurand) {
        case Measurand::EnergyActiveImportRegister: {
          // Any unit other than kWh is taken as Wh.
          const bool kwh = sv.unit == UnitOfMeasure::KWh;
          // Energy is read again from the text as a decimal, which avoids the binary rounding of
          // the double.
          if (auto exact = decimal::Decimal::parse(sv.value)) {
            const auto e = core::energy_reading(*exact, kwh);
            out.energy_wh = e.wh;
            out.energy_whole_wh = e.whole_wh;
          } else {
            // Used when the decimal reader refuses a text that from_chars took; the whole Wh are
            // then limited to the 32-bit range.
            out.energy_wh = kwh ? *number * 1000 : *number;
            out.energy_whole_wh = core::saturate_to_i32(*out.energy_wh);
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

}  // namespace radu::application::charging::handlers::ocpp_v16
