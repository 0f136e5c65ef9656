// The readers and writers of the records of replies.hpp, compiled once here.
#include "ocpp_types/v201/replies.hpp"

namespace radu::json {
// Definitions for the four result records carried in lists come first, then those for the replies.
// Each line must match an extern template line in replies.hpp. Including that header also brings
// in every struct and its json_describe overload, which have to be visible where the template is
// instantiated.
template struct RecordInfo<ocpp_v201::ClearMonitoringResultType>;
template struct RecordInfo<ocpp_v201::GetVariableResultType>;
template struct RecordInfo<ocpp_v201::SetMonitoringResultType>;
template struct RecordInfo<ocpp_v201::SetVariableResultType>;
// When a reply is added, add its line here and in the header together. Missing here, it can leave
// unresolved symbols at link time; missing in the header, other source files may instantiate the
// same members again for themselves.
template struct RecordInfo<ocpp_v201::CancelReservationResponse>;
template struct RecordInfo<ocpp_v201::ChangeAvailabilityResponse>;
template struct RecordInfo<ocpp_v201::ClearCacheResponse>;
template struct RecordInfo<ocpp_v201::ClearChargingProfileResponse>;
template struct RecordInfo<ocpp_v201::ClearVariableMonitoringResponse>;
template struct RecordInfo<ocpp_v201::GetBaseReportResponse>;
template struct RecordInfo<ocpp_v201::GetChargingProfilesResponse>;
template struct RecordInfo<ocpp_v201::GetCompositeScheduleResponse>;
template struct RecordInfo<ocpp_v201::GetLocalListVersionResponse>;
template struct RecordInfo<ocpp_v201::GetLogResponse>;
template struct RecordInfo<ocpp_v201::GetTransactionStatusResponse>;
template struct RecordInfo<ocpp_v201::GetVariablesResponse>;
template struct RecordInfo<ocpp_v201::RequestStartTransactionResponse>;
template struct RecordInfo<ocpp_v201::RequestStopTransactionResponse>;
template struct RecordInfo<ocpp_v201::ReserveNowResponse>;
template struct RecordInfo<ocpp_v201::ResetResponse>;
template struct RecordInfo<ocpp_v201::SendLocalListResponse>;
template struct RecordInfo<ocpp_v201::SetChargingProfileResponse>;
template struct RecordInfo<ocpp_v201::SetMonitoringBaseResponse>;
template struct RecordInfo<ocpp_v201::SetVariableMonitoringResponse>;
template struct RecordInfo<ocpp_v201::SetVariablesResponse>;
template struct RecordInfo<ocpp_v201::TriggerMessageResponse>;
template struct RecordInfo<ocpp_v201::UnlockConnectorResponse>;
template struct RecordInfo<ocpp_v201::UpdateFirmwareResponse>;
}  // namespace radu::json
