/*
 * Gives a Measurand its dot-free name for log lines by using the numeric value as an index into a
 * constant table of string literals.
 */
#include "ocpp_types/v16/enums.hpp"

#include <array>
#include <cstddef>

namespace radu::ocpp_v16 {

namespace {
// In the declaration order of Measurand.
constexpr std::array<std::string_view, 22> kMeasurandIdentifiers = {
    "CurrentExport",
    "CurrentImport",
    "CurrentOffered",
    "EnergyActiveExportRegister",
    "EnergyActiveImportRegister",
    "EnergyReactiveExportRegister",
    "EnergyReactiveImportRegister",
    "EnergyActiveExportInterval",
    "EnergyActiveImportInterval",
    "EnergyReactiveExportInterval",
    "EnergyReactiveImportInterval",
    "Frequency",
    "PowerActiveExport",
    "PowerActiveImport",
    "PowerFactor",
    "PowerOffered",
    "PowerReactiveExport",
    "PowerReactiveImport",
    "Rpm",
    "SoC",
    "Temperature",
    "Voltage",
};
// Stops the build when a measurand is added or removed without its table row. It compares counts
// only, so two swapped rows would pass.
static_assert(kMeasurandIdentifiers.size() == json::EnumInfo<Measurand>::value_count);
}  // namespace

std::string_view measurand_identifier(Measurand m) noexcept {
  auto i = static_cast<std::size_t>(m);
  // A number of 22 or more, possible through a cast, gives an empty view instead of reading past
  // the table.
  return i < kMeasurandIdentifiers.size() ? kMeasurandIdentifiers[i] : std::string_view();
}

}  // namespace radu::ocpp_v16
