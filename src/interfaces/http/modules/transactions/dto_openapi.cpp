// What the API document says of the transaction answers beyond their member tables: the
// names, types, nullability and bounds all come from the tables.

#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::transactions {

using http::openapi::described_field;

// Texts are given only for the currency and the bill, whose presence and units a type cannot
// express. The parts are described as minor units: with two decimals, 1250 means 12.50. Started
// minutes count in full, so 10 minutes 5 seconds at 4 per minute is 11 x 4 = 44.
http::openapi::RecordFacts openapi_facts(json::tag<TransactionDto>) {
  http::openapi::RecordFacts f;
  f.description = "Transaction (charging session) DTO";
  f.fields = {
      described_field("currency", "Currency of the session's prices and bill, fixed when the session started"),
      described_field("energy_cost", "Energy part of the bill in minor units; present only when billing_status is "
                                     "\"Billed\""),
      described_field("time_cost",
                      "Time part of the bill (started minutes x price per minute) in minor units; present only when "
                      "billing_status is \"Billed\""),
      described_field("session_fee", "Session fee of the bill in minor units; present only when billing_status is "
                                     "\"Billed\""),
      described_field("total_cost", "energy_cost + time_cost + session_fee in minor units; present only when "
                                    "billing_status is \"Billed\""),
      described_field("billing_status",
                      "\"Pending\" (running, or stopped and not billed yet), \"Billed\" or \"Failed\" (could not "
                      "be billed)"),
  };
  return f;
}

// Only the record gets a description. No field texts are set, so a reader has the member names to
// go by, such as the kWh unit in total_energy_kwh.
http::openapi::RecordFacts openapi_facts(json::tag<TransactionStats>) {
  http::openapi::RecordFacts f;
  f.description = "Transaction statistics";
  return f;
}

}  // namespace radu::http::modules::transactions
