#include "application/charging/commands/v201/monitoring_data.hpp"

#include <charconv>
#include <cmath>

namespace radu::application::charging::commands::v201 {

namespace {
ocpp_v201::MonitorEnumType monitor_type(std::string_view name) {
  auto read = json::from_name<ocpp_v201::MonitorEnumType>(name);
  return read ? *read : ocpp_v201::MonitorEnumType::UpperThreshold;
}
// The shortest decimal text that reads back as the same double, read as a decimal
// (0.1 stays 0.1); a magnitude the decimal cannot hold gives 0.
decimal::Decimal to_decimal(double value) {
  if (!std::isfinite(value)) return decimal::Decimal{};
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec == std::errc{}) {
    if (auto parsed = decimal::Decimal::parse(std::string_view(buffer, end - buffer))) return *parsed;
  }
  return decimal::Decimal::from_double(value).value_or(decimal::Decimal{});
}
}  // namespace

void to_set_monitoring_data(std::span<const MonitorDescriptor> descriptors,
                            std::vector<ocpp_v201::SetMonitoringDataType>& out) {
  out.reserve(out.size() + descriptors.size());
  for (const auto& d : descriptors) {
    ocpp_v201::SetMonitoringDataType data;
    data.id = d.id;
    data.transaction = d.transaction;
    data.value = to_decimal(d.value);
    data.type = monitor_type(d.monitor_type);
    data.severity = d.severity;
    data.component.name = d.component;
    data.variable.name = d.variable;
    out.push_back(std::move(data));
  }
}

}  // namespace radu::application::charging::commands::v201
