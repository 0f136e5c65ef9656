// The readers and writers of the records of reports.hpp, compiled once here.
#include "ocpp_types/v201/reports.hpp"

namespace radu::json {
// Emits the code of RecordInfo for the fourteen record types that the header declares extern, so
// other translation units link to this one copy instead of generating their own. A type with an
// extern line there but no line here can leave its users with undefined symbols at link time.
template struct RecordInfo<ocpp_v201::EventDataType>;
template struct RecordInfo<ocpp_v201::VariableMonitoringType>;
template struct RecordInfo<ocpp_v201::MonitoringDataType>;
template struct RecordInfo<ocpp_v201::VariableAttributeType>;
template struct RecordInfo<ocpp_v201::VariableCharacteristicsType>;
template struct RecordInfo<ocpp_v201::ReportDataType>;
template struct RecordInfo<ocpp_v201::NotifyEventRequest>;
template struct RecordInfo<ocpp_v201::NotifyEventResponse>;
template struct RecordInfo<ocpp_v201::NotifyMonitoringReportRequest>;
template struct RecordInfo<ocpp_v201::NotifyMonitoringReportResponse>;
template struct RecordInfo<ocpp_v201::NotifyReportRequest>;
template struct RecordInfo<ocpp_v201::NotifyReportResponse>;
template struct RecordInfo<ocpp_v201::ReportChargingProfilesRequest>;
template struct RecordInfo<ocpp_v201::ReportChargingProfilesResponse>;
}  // namespace radu::json
