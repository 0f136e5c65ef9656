// The readers and writers of the records of identity.hpp, compiled once here.
#include "ocpp_types/v201/identity.hpp"

namespace radu::json {
// Each explicit instantiation definition emits the RecordInfo members for its record into this
// object file. The list pairs with the extern template lines that close identity.hpp; a record
// declared there but left out here can fail at link time.
template struct RecordInfo<ocpp_v201::AdditionalInfoType>;
template struct RecordInfo<ocpp_v201::IdTokenType>;
template struct RecordInfo<ocpp_v201::MessageContentType>;
template struct RecordInfo<ocpp_v201::IdTokenInfoType>;
template struct RecordInfo<ocpp_v201::AuthorizationDataType>;
template struct RecordInfo<ocpp_v201::ModemType>;
template struct RecordInfo<ocpp_v201::ChargingStationType>;
template struct RecordInfo<ocpp_v201::EVSEType>;
template struct RecordInfo<ocpp_v201::ComponentType>;
template struct RecordInfo<ocpp_v201::OCSPRequestDataType>;
template struct RecordInfo<ocpp_v201::StatusInfoType>;
template struct RecordInfo<ocpp_v201::VariableType>;
}  // namespace radu::json
