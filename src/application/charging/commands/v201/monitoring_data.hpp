#pragma once
// Monitor descriptors as 2.0.1 SetMonitoringDataType entries, addressed by component and
// variable name alone. The monitor type is read by its exact name (any other text gives
// UpperThreshold); a value that is not finite becomes 0; severity is passed on unchanged.
#include <span>
#include <vector>

#include "application/charging/commands/command_records.hpp"
#include "ocpp_types/v201/requests.hpp"

namespace radu::application::charging::commands::v201 {

// Appends one entry per descriptor, in order. Cannot fail.
void to_set_monitoring_data(std::span<const MonitorDescriptor> descriptors,
                            std::vector<ocpp_v201::SetMonitoringDataType>& out);

}  // namespace radu::application::charging::commands::v201
