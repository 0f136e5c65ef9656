#pragma once
// One reported variable of a NotifyReport part as the device report keeps it: component
// and variable names with their instances, the EVSE and connector of the component when
// it has an EVSE, every attribute in order (an attribute without type is "Actual";
// mutability by its value name when given) and, from the characteristics, the data type
// ("String", "Decimal", "Integer", "Datetime", "Boolean", "OptionList", "SequenceList",
// "MemberList") and unit. Limits, value lists, persistence and constancy are dropped.
// Pure; any thread.
#include "application/charging/services/device_report_store.hpp"
#include "ocpp_types/v201/reports.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

[[nodiscard]] services::VariableAttributeEntry variable_attribute(const ::radu::ocpp_v201::VariableAttributeType& a);
[[nodiscard]] services::ReportVariable report_variable(const ::radu::ocpp_v201::ReportDataType& d);

}  // namespace radu::application::charging::handlers::ocpp_v201
