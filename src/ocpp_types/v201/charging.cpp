// The readers and writers of the records of charging.hpp, compiled once here.
#include "ocpp_types/v201/charging.hpp"

namespace radu::json {
// These definitions pair one for one with the extern template declarations that end charging.hpp.
// A record declared there but missing here can leave its users with undefined symbols at link
// time, so add or remove both lines together.
template struct RecordInfo<ocpp_v201::ChargingProfileCriterionType>;
template struct RecordInfo<ocpp_v201::ChargingSchedulePeriodType>;
template struct RecordInfo<ocpp_v201::RelativeTimeIntervalType>;
template struct RecordInfo<ocpp_v201::CostType>;
template struct RecordInfo<ocpp_v201::ConsumptionCostType>;
template struct RecordInfo<ocpp_v201::SalesTariffEntryType>;
template struct RecordInfo<ocpp_v201::SalesTariffType>;
template struct RecordInfo<ocpp_v201::ChargingScheduleType>;
template struct RecordInfo<ocpp_v201::ChargingProfileType>;
template struct RecordInfo<ocpp_v201::ClearChargingProfileType>;
template struct RecordInfo<ocpp_v201::CompositeScheduleType>;
}  // namespace radu::json
