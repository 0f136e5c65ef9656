#pragma once
// Monitor descriptors as 2.0.1 SetMonitoringDataType entries, addressed by component and
// variable name alone.
// - The monitor type must be one of the five names exactly (case matters); any other
//   text is refused rather than sent as another type.
// - The value travels as the exact decimal of the binary double (0.1 is sent as
//   0.1000000000000000055511151231), rounded to 28 fraction digits; a value the decimal
//   cannot hold (not finite, or a magnitude of 2^96 or more) is refused rather than
//   sent as 0.
// - Severity is passed on unchanged; `id` and `transaction` only when given.
// Pure functions; any thread.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/charging/commands/command_error.hpp"
#include "application/charging/commands/command_records.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/decimal/decimal.hpp"

namespace radu::application::charging::commands::v201 {

inline constexpr std::string_view kMonitorTypeMember = "monitor type";
inline constexpr std::string_view kMonitorTypeWords =
    "UpperThreshold, LowerThreshold, Delta, Periodic, PeriodicClockAligned";
inline constexpr std::string_view kMonitorValueRangeSuffix =
    " is out of range for an OCPP decimal (a finite magnitude below 2^96)";

// The exact decimal of `value`, or nullopt when the decimal cannot hold it.
[[nodiscard]] std::optional<decimal::Decimal> monitor_value(double value) noexcept;

// One descriptor as SetMonitoringDataType, or the refusal (InvalidRequest) with the text
// "Unknown monitor type '<t>': expected one of …", or "value <v> is out of range for an
// OCPP decimal (…)".
[[nodiscard]] std::expected<ocpp_v201::SetMonitoringDataType, CommandError> set_monitoring_data(
    const MonitorDescriptor& descriptor);

// Every descriptor, in order, or the refusal of the first that cannot be sent.
[[nodiscard]] std::expected<std::vector<ocpp_v201::SetMonitoringDataType>, CommandError> to_set_monitoring_data(
    std::span<const MonitorDescriptor> descriptors);

}  // namespace radu::application::charging::commands::v201
