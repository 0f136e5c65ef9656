/*
 * Converts monitor descriptors into protocol entries, checking each before it is built. The batch
 * function runs the single conversion in order and hands its refusal on unchanged, so both report
 * the same text.
 */
#include "application/charging/commands/v201/monitoring_data.hpp"

#include <charconv>
#include <utility>

#include "application/charging/commands/local_list.hpp"

namespace radu::application::charging::commands::v201 {

std::optional<decimal::Decimal> monitor_value(double value) noexcept { return decimal::Decimal::from_double(value); }

std::expected<ocpp_v201::SetMonitoringDataType, CommandError> set_monitoring_data(const MonitorDescriptor& d) {
  auto type = json::from_name<ocpp_v201::MonitorEnumType>(d.monitor_type);
  // The type is checked before the value, so a descriptor with both wrong is refused for its type.
  if (!type) {
    return std::unexpected(
        CommandError::invalid_request(unknown_word_text(kMonitorTypeMember, d.monitor_type, kMonitorTypeWords)));
  }
  auto value = monitor_value(d.value);
  if (!value) {
    char buf[32];
    // Without a precision `to_chars` writes the shortest text that reads back as the same double,
    // at most 24 characters, so 32 are enough. For 1e30 the refusal starts "value 1e+30"; the "?"
    // covers a failed conversion.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d.value);
    const std::string shown = ec == std::errc() ? std::string(buf, end) : std::string("?");
    return std::unexpected(CommandError::invalid_request("value " + shown + std::string(kMonitorValueRangeSuffix)));
  }
  ocpp_v201::SetMonitoringDataType data;
  data.id = d.id;
  data.transaction = d.transaction;
  data.value = *value;
  data.type = *type;
  data.severity = d.severity;
  data.component.name = d.component;
  data.variable.name = d.variable;
  return data;
}

std::expected<std::vector<ocpp_v201::SetMonitoringDataType>, CommandError> to_set_monitoring_data(
    std::span<const MonitorDescriptor> descriptors) {
  std::vector<ocpp_v201::SetMonitoringDataType> out;
  out.reserve(descriptors.size());
  for (const auto& d : descriptors) {
    auto data = set_monitoring_data(d);
    // All or nothing: if the third of five descriptors is refused, the two already converted are
    // dropped with `out`.
    if (!data) return std::unexpected(std::move(data.error()));
    out.push_back(std::move(*data));
  }
  return out;
}

}  // namespace radu::application::charging::commands::v201
