/*
 * Turns a parsed NotifyReport entry into the device report's own record by copying it field by
 * field: report_variable fills the names, the EVSE position and the characteristics, calls
 * variable_attribute for each attribute, and touches no shared state.
 */
#include "application/charging/handlers/ocpp_v201/report_variable.hpp"

#include <array>
#include <string_view>

#include "shared/json/record.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

namespace {
// The REST texts of DataEnumType, in its value order.
constexpr std::array<std::string_view, 8> kDataTypeNames = {"String",  "Decimal",    "Integer",      "Datetime",
                                                            "Boolean", "OptionList", "SequenceList", "MemberList"};
}  // namespace

services::VariableAttributeEntry variable_attribute(const ::radu::ocpp_v201::VariableAttributeType& a) {
  services::VariableAttributeEntry e;
  e.type = a.type ? std::string(json::name_of(*a.type)) : std::string("Actual");
  e.value = a.value;
  // An absent mutability stays unset, unlike the type above, so the record still shows that the
  // station did not give one.
  if (a.mutability) e.mutability = std::string(json::name_of(*a.mutability));
  return e;
}

services::ReportVariable report_variable(const ::radu::ocpp_v201::ReportDataType& d) {
  services::ReportVariable v;
  v.component = d.component.name;
  v.component_instance = d.component.instance;
  if (d.component.evse) {
    v.evse_id = d.component.evse->id;
    v.connector_id = d.component.evse->connector_id;
  }
  v.variable = d.variable.name;
  v.variable_instance = d.variable.instance;
  v.attributes.reserve(d.variable_attribute.size());
  for (const auto& a : d.variable_attribute) v.attributes.push_back(variable_attribute(a));
  if (d.variable_characteristics) {
    // The enum's numeric value is the index into kDataTypeNames, so the two orders must change
    // together: value 2 gives "Integer".
    v.data_type = std::string(kDataTypeNames[static_cast<std::size_t>(d.variable_characteristics->data_type)]);
    v.unit = d.variable_characteristics->unit;
  }
  return v;
}

}  // namespace radu::application::charging::handlers::ocpp_v201
