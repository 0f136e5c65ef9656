// The readers and writers of the records of station_messages.hpp, compiled once here.
#include "ocpp_types/v201/station_messages.hpp"

namespace radu::json {
// Emits the JSON reading and writing code for the station message records by explicit
// instantiation, one line per record. The header declares the same specialisations extern, so
// other sources that include it leave the code out and link to this copy. A record declared extern
// there but missing here would typically show up as an undefined symbol at link time.
template struct RecordInfo<ocpp_v201::AuthorizeRequest>;
template struct RecordInfo<ocpp_v201::AuthorizeResponse>;
template struct RecordInfo<ocpp_v201::BootNotificationRequest>;
template struct RecordInfo<ocpp_v201::BootNotificationResponse>;
template struct RecordInfo<ocpp_v201::DataTransferRequest>;
template struct RecordInfo<ocpp_v201::DataTransferResponse>;
template struct RecordInfo<ocpp_v201::FirmwareStatusNotificationRequest>;
template struct RecordInfo<ocpp_v201::FirmwareStatusNotificationResponse>;
template struct RecordInfo<ocpp_v201::HeartbeatResponse>;
template struct RecordInfo<ocpp_v201::SecurityEventNotificationRequest>;
template struct RecordInfo<ocpp_v201::SecurityEventNotificationResponse>;
template struct RecordInfo<ocpp_v201::SignCertificateRequest>;
template struct RecordInfo<ocpp_v201::SignCertificateResponse>;
template struct RecordInfo<ocpp_v201::StatusNotificationRequest>;
template struct RecordInfo<ocpp_v201::StatusNotificationResponse>;
}  // namespace radu::json
