// The readers and writers of the records of transactions.hpp, compiled once here.
#include "ocpp_types/v201/transactions.hpp"

namespace radu::json {
template struct RecordInfo<ocpp_v201::SignedMeterValueType>;
template struct RecordInfo<ocpp_v201::UnitOfMeasureType>;
template struct RecordInfo<ocpp_v201::SampledValueType>;
template struct RecordInfo<ocpp_v201::MeterValueType>;
template struct RecordInfo<ocpp_v201::TransactionType>;
template struct RecordInfo<ocpp_v201::MeterValuesRequest>;
template struct RecordInfo<ocpp_v201::MeterValuesResponse>;
template struct RecordInfo<ocpp_v201::TransactionEventRequest>;
template struct RecordInfo<ocpp_v201::TransactionEventResponse>;
}  // namespace radu::json
