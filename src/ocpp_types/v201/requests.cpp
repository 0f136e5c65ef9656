// The readers and writers of the records of requests.hpp, compiled once here.
#include "ocpp_types/v201/requests.hpp"

namespace radu::json {
// Holds the single explicit instantiation of RecordInfo for the request records and the datatypes
// they carry, matching the extern lines of the header one for one. Those lines stop other sources
// from instantiating the templates implicitly, so the code they call has to come from here. When a
// record is added to the header with an extern line, add its line here as well, or the build can
// fail at link time rather than at compile time.
template struct RecordInfo<ocpp_v201::FirmwareType>;
template struct RecordInfo<ocpp_v201::GetVariableDataType>;
template struct RecordInfo<ocpp_v201::LogParametersType>;
template struct RecordInfo<ocpp_v201::SetMonitoringDataType>;
template struct RecordInfo<ocpp_v201::SetVariableDataType>;
// The order of these lines carries no meaning: the header has already declared all of them, so a
// request may come before or after the datatypes it contains.
template struct RecordInfo<ocpp_v201::CancelReservationRequest>;
template struct RecordInfo<ocpp_v201::ChangeAvailabilityRequest>;
template struct RecordInfo<ocpp_v201::ClearCacheRequest>;
template struct RecordInfo<ocpp_v201::ClearChargingProfileRequest>;
template struct RecordInfo<ocpp_v201::ClearVariableMonitoringRequest>;
template struct RecordInfo<ocpp_v201::GetBaseReportRequest>;
template struct RecordInfo<ocpp_v201::GetChargingProfilesRequest>;
template struct RecordInfo<ocpp_v201::GetCompositeScheduleRequest>;
template struct RecordInfo<ocpp_v201::GetLocalListVersionRequest>;
template struct RecordInfo<ocpp_v201::GetLogRequest>;
template struct RecordInfo<ocpp_v201::GetTransactionStatusRequest>;
template struct RecordInfo<ocpp_v201::GetVariablesRequest>;
template struct RecordInfo<ocpp_v201::RequestStartTransactionRequest>;
template struct RecordInfo<ocpp_v201::RequestStopTransactionRequest>;
template struct RecordInfo<ocpp_v201::ReserveNowRequest>;
template struct RecordInfo<ocpp_v201::ResetRequest>;
template struct RecordInfo<ocpp_v201::SendLocalListRequest>;
template struct RecordInfo<ocpp_v201::SetChargingProfileRequest>;
template struct RecordInfo<ocpp_v201::SetMonitoringBaseRequest>;
template struct RecordInfo<ocpp_v201::SetVariableMonitoringRequest>;
template struct RecordInfo<ocpp_v201::SetVariablesRequest>;
template struct RecordInfo<ocpp_v201::TriggerMessageRequest>;
template struct RecordInfo<ocpp_v201::UnlockConnectorRequest>;
template struct RecordInfo<ocpp_v201::UpdateFirmwareRequest>;
}  // namespace radu::json
