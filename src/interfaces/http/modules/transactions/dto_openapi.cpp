// What the API document says of the transaction answers beyond their member tables: the
// names, types, nullability and bounds all come from the tables.

#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::transactions {

http::openapi::RecordFacts openapi_facts(json::tag<TransactionDto>) {
  http::openapi::RecordFacts f;
  f.description = "Transaction (charging session) DTO";
  return f;
}

http::openapi::RecordFacts openapi_facts(json::tag<TransactionStats>) {
  http::openapi::RecordFacts f;
  f.description = "Transaction statistics";
  return f;
}

}  // namespace radu::http::modules::transactions
