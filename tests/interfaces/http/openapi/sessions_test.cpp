// The API document's entries of the transaction, reservation and analytics routes: every
// component and operation as written (key order included), what each collector appends,
// how the finished document files them, and the lengths of the texts.

#include <gtest/gtest.h>

#include <set>

#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/modules/analytics/openapi.hpp"
#include "interfaces/http/modules/reservations/dto.hpp"
#include "interfaces/http/modules/reservations/openapi.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/modules/transactions/openapi.hpp"
#include "interfaces/http/openapi/document.hpp"
#include "interfaces/http/openapi/records.hpp"
#include "interfaces/http/openapi/writer.hpp"

namespace radu::http::openapi::sessions_cases {
namespace {

namespace tx = modules::transactions;
namespace rs = modules::reservations;
namespace an = application::analytics;

// Built on the first call and shared by all the tests here, so pointers and references into its
// components and paths stay valid for the whole run. It is const because a change made by one test
// would be seen by the next.
const Document& doc() {
  static const Document d = ApiDoc::openapi();
  return d;
}

// One row of the table below. In the expected texts "required" follows the record's own order
// while "properties" is sorted by name: TransactionDto requires "id" first, yet its properties
// begin with "billing_status". A new member therefore goes into two different places of the text.
struct ComponentCase {
  const char* name;
  // A function and not a finished schema, so that nothing is built while the table is initialised
  // and a failure to build falls inside the test that calls it.
  Schema (*schema)();
  // The exact text, compared character by character. Pieces whose text contains a closing bracket
  // followed by a quote, such as (ReserveNow)", need the j delimiter, because the plain raw
  // literal would end there.
  const char* json;
};

// The record schemas, each as the document registers it.
const ComponentCase kComponentCases[] = {
    {"TransactionDto", &record_schema<tx::TransactionDto>,
     R"j({"type":"object","description":"Transaction (charging session) DTO","required":["id","charge_point_id",)j"
     R"j("connector_id","id_tag","meter_start","status","started_at","billing_status"],)j"
     R"j("properties":{"billing_status":{"type":"string","description":"\"Pending\" (running,)j"
     R"j( or stopped and not billed yet), \"Billed\" or \"Failed\" (could not be billed)"},)j"
     R"j("charge_point_id":{"type":"string"},"connector_id":{"type":"integer","format":"int32","minimum":0},)j"
     R"j("currency":{"type":["string","null"],"description":"Currency of the session's prices and bill,)j"
     R"j( fixed when the session started"},"current_power_w":{"type":["number","null"],"format":"double"},)j"
     R"j("current_soc":{"type":["integer","null"],"format":"int32"},"energy_consumed_wh":{"type":["integer",)j"
     R"j("null"],"format":"int32"},"energy_cost":{"type":["integer","null"],"format":"int32",)j"
     R"j("description":"Energy part of the bill in minor units; present only when billing_status is \"Billed\""},)j"
     R"j("external_order_id":{"type":["string","null"]},"id":{"type":"integer","format":"int32"},)j"
     R"j("id_tag":{"type":"string"},"last_meter_update":{"type":["string","null"],"format":"date-time"},)j"
     R"j("last_meter_value":{"type":["integer","null"],"format":"int32"},"limit_type":{"type":["string","null"]},)j"
     R"j("limit_value":{"type":["number","null"],"format":"double"},"meter_start":{"type":"integer",)j"
     R"j("format":"int32"},"meter_stop":{"type":["integer","null"],"format":"int32"},)j"
     R"j("session_fee":{"type":["integer","null"],"format":"int32",)j"
     R"j("description":"Session fee of the bill in minor units; present only when billing_status is \"Billed\""},)j"
     R"j("started_at":{"type":"string","format":"date-time"},"status":{"type":"string"},)j"
     R"j("stop_reason":{"type":["string","null"]},"stopped_at":{"type":["string","null"],"format":"date-time"},)j"
     R"j("time_cost":{"type":["integer","null"],"format":"int32",)j"
     R"j("description":"Time part of the bill (started minutes x price per minute) in minor units; present only wh)j"
     R"j(en billing_status is \"Billed\""},"total_cost":{"type":["integer","null"],"format":"int32",)j"
     R"j("description":"energy_cost + time_cost + session_fee in minor units; present only when billing_status is )j"
     R"j(\"Billed\""}}})j"},
    {"TransactionStats", &record_schema<tx::TransactionStats>,
     R"({"type":"object","description":"Transaction statistics","required":["total","active","completed","total_energy_kwh"],)"
     R"("properties":{"active":{"type":"integer","format":"int32","minimum":0},)"
     R"("completed":{"type":"integer","format":"int32","minimum":0},"total":{"type":"integer","format":"int32","minimum":0},)"
     R"("total_energy_kwh":{"type":"number","format":"double"}}})"},
    {"CreateReservationRequest", &record_schema<rs::CreateReservationRequest>,
     R"j({"type":"object","description":"Request to create a new reservation (ReserveNow)",)j"
     R"("required":["charge_point_id","id_tag","expiry_date"],)"
     R"("properties":{"charge_point_id":{"type":"string","description":"Charge point ID to reserve on"},)"
     R"j("connector_id":{"type":"integer","format":"int32","description":"Connector ID (0 = any connector)"},)j"
     R"j("expiry_date":{"type":"string","description":"Reservation expiry date (ISO 8601)"},)j"
     R"("id_tag":{"type":"string","description":"ID tag (RFID) for this reservation"},)"
     R"j("parent_id_tag":{"type":["string","null"],"description":"Optional parent ID tag (group)"}}})j"},
    {"CreateReservationResponse", &record_schema<rs::CreateReservationResponse>,
     R"({"type":"object","description":"Response from creating a reservation","required":["reservation_id","status"],)"
     R"("properties":{"message":{"type":["string","null"]},"reservation_id":{"type":"integer","format":"int32"},)"
     R"j("status":{"type":"string","description":"Status returned by the charge point (e.g. \"Accepted\", \"Rejected\", \"Occupied\")"}}})j"},
    {"CancelReservationResponse", &record_schema<rs::CancelReservationResponse>,
     R"({"type":"object","description":"Response from cancelling a reservation","required":["status"],)"
     R"("properties":{"message":{"type":["string","null"]},)"
     R"j("status":{"type":"string","description":"Status returned by the charge point (\"Accepted\" or \"Rejected\")"}}})j"},
    {"ReservationDto", &record_schema<rs::ReservationDto>,
     R"({"type":"object","description":"Reservation details in API responses",)"
     R"("required":["id","charge_point_id","connector_id","id_tag","expiry_date","status","created_at"],)"
     R"("properties":{"charge_point_id":{"type":"string"},"connector_id":{"type":"integer","format":"int32"},)"
     R"("created_at":{"type":"string"},"expiry_date":{"type":"string"},"id":{"type":"integer","format":"int32"},)"
     R"("id_tag":{"type":"string"},"parent_id_tag":{"type":["string","null"]},"status":{"type":"string"}}})"},
    {"AnalyticsSummary", &record_schema<an::AnalyticsSummary>,
     R"j({"type":"object","description":"Overall dashboard summary.","required":["total_stations",)j"
     R"j("stations_online","stations_offline","active_transactions","transactions_today","revenue_today",)j"
     R"j("revenue_month","energy_today_wh","energy_month_wh"],)j"
     R"j("properties":{"active_transactions":{"type":"integer","format":"int64",)j"
     R"j("description":"Active (in-progress) transactions right now.","minimum":0},)j"
     R"j("energy_month_wh":{"type":"integer","format":"int64",)j"
     R"j("description":"Total energy consumed this month in Wh."},"energy_today_wh":{"type":"integer",)j"
     R"j("format":"int64","description":"Total energy consumed today in Wh."},"revenue_month":{"type":"array",)j"
     R"j("items":{"$ref":"#/components/schemas/MoneyAmount"},"description":"Revenue this month,)j"
     R"j( one entry per currency, in its smallest unit."},"revenue_today":{"type":"array",)j"
     R"j("items":{"$ref":"#/components/schemas/MoneyAmount"},"description":"Revenue today,)j"
     R"j( one entry per currency (ascending code), in its smallest unit; never summed across currencies."},)j"
     R"j("stations_offline":{"type":"integer","format":"int64","description":"Stations currently offline.",)j"
     R"j("minimum":0},"stations_online":{"type":"integer","format":"int64",)j"
     R"j("description":"Stations currently online.","minimum":0},"total_stations":{"type":"integer",)j"
     R"j("format":"int64","description":"Total number of registered stations.","minimum":0},)j"
     R"j("transactions_today":{"type":"integer","format":"int64","description":"Completed transactions today.",)j"
     R"j("minimum":0}}})j"},
    {"RevenueBucket", &record_schema<an::RevenueBucket>,
     R"j({"type":"object","description":"Revenue data point (one per day/week/month bucket).",)j"
     R"j("required":["period","revenue","transaction_count"],"properties":{"period":{"type":"string",)j"
     R"j("description":"Bucket label (ISO date, ISO week, or YYYY-MM)."},"revenue":{"type":"array",)j"
     R"j("items":{"$ref":"#/components/schemas/MoneyAmount"},"description":"Revenue of the bucket,)j"
     R"j( one entry per currency, in its smallest unit."},"transaction_count":{"type":"integer","format":"int64",)j"
     R"j("description":"Number of completed transactions.","minimum":0}}})j"},
    {"RevenueResponse", &record_schema<an::RevenueResponse>,
     R"j({"type":"object","description":"Revenue breakdown response.","required":["granularity","buckets",)j"
     R"j("total_revenue"],"properties":{"buckets":{"type":"array",)j"
     R"j("items":{"$ref":"#/components/schemas/RevenueBucket"}},"granularity":{"type":"string",)j"
     R"j("description":"The requested period granularity (\"day\", \"week\", \"month\")."},)j"
     R"j("total_revenue":{"type":"array","items":{"$ref":"#/components/schemas/MoneyAmount"},)j"
     R"j("description":"Sum of all buckets, one entry per currency."}}})j"},
    {"EnergyBucket", &record_schema<an::EnergyBucket>,
     R"({"type":"object","description":"Energy data point.","required":["period","energy_wh","transaction_count"],)"
     R"("properties":{"energy_wh":{"type":"integer","format":"int64","description":"Energy consumed in Wh."},)"
     R"("period":{"type":"string","description":"Bucket label."},)"
     R"("transaction_count":{"type":"integer","format":"int64","description":"Number of transactions.","minimum":0}}})"},
    {"EnergyResponse", &record_schema<an::EnergyResponse>,
     R"({"type":"object","description":"Energy breakdown response.","required":["granularity","buckets","total_energy_wh"],)"
     R"("properties":{"buckets":{"type":"array","items":{"$ref":"#/components/schemas/EnergyBucket"}},)"
     R"("granularity":{"type":"string"},)"
     R"("total_energy_wh":{"type":"integer","format":"int64","description":"Sum of all buckets in Wh."}}})"},
    {"PeakHourEntry", &record_schema<an::PeakHourEntry>,
     R"({"type":"object","description":"Peak-hour entry (0–23).","required":["hour","transaction_count","energy_wh"],)"
     R"("properties":{"energy_wh":{"type":"integer","format":"int64","description":"Total energy consumed in this hour (Wh)."},)"
     R"("hour":{"type":"integer","format":"int32","description":"Hour of day (0–23).","minimum":0},)"
     R"("transaction_count":{"type":"integer","format":"int64","description":"Number of transactions that started in this hour.","minimum":0}}})"},
    {"PeakHoursResponse", &record_schema<an::PeakHoursResponse>,
     R"({"type":"object","description":"Peak hours response.","required":["hours","busiest_hour"],)"
     R"("properties":{"busiest_hour":{"type":"integer","format":"int32","description":"The busiest hour (0–23).","minimum":0},)"
     R"("hours":{"type":"array","items":{"$ref":"#/components/schemas/PeakHourEntry"},"description":"24 entries, one per hour."}}})"},
    {"StationUptimeEntry", &record_schema<an::StationUptimeEntry>,
     R"({"type":"object","description":"Per-station uptime entry.",)"
     R"("required":["charge_point_id","vendor","model","status","is_connected","total_transactions","total_energy_wh"],)"
     R"("properties":{"charge_point_id":{"type":"string"},)"
     R"("is_connected":{"type":"boolean","description":"Whether the station is currently connected via WebSocket."},)"
     R"("last_heartbeat":{"type":["string","null"],"description":"Last heartbeat as ISO 8601 (if any)."},)"
     R"("model":{"type":"string"},)"
     R"("seconds_since_heartbeat":{"type":["integer","null"],"format":"int64","description":"Seconds since last heartbeat."},)"
     R"("status":{"type":"string","description":"Current status (\"Online\" / \"Offline\" / \"Unavailable\" / \"Unknown\")."},)"
     R"("total_energy_wh":{"type":"integer","format":"int64","description":"Total energy delivered (Wh)."},)"
     R"("total_transactions":{"type":"integer","format":"int64","description":"Total completed transactions.","minimum":0},)"
     R"("vendor":{"type":"string"}}})"},
    {"StationUptimeResponse", &record_schema<an::StationUptimeResponse>,
     R"({"type":"object","description":"Station uptime response.","required":["stations"],)"
     R"("properties":{"stations":{"type":"array","items":{"$ref":"#/components/schemas/StationUptimeEntry"}}}})"},
};

// Each record is checked twice: as text, which also fixes the order of the keys, and as an object
// against the component registered in the document. The first comparison pins the content, the
// second shows that the document registers that same schema under the expected name.
TEST(OpenApiSessions, ComponentsGolden) {
  for (const auto& c : kComponentCases) {
    SCOPED_TRACE(c.name);
    // The text tells an optional member from a nullable one: connector_id of
    // CreateReservationRequest is a plain integer that is not required, while parent_id_tag also
    // allows null.
    EXPECT_EQ(write_part(c.schema()), c.json);
    const Schema* registered = doc().components->schemas.find(c.name);
    // Must be an ASSERT, since the next line dereferences the pointer. It ends the whole test, so
    // the rows after a missing component are not looked at.
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(*registered, c.schema());
  }
  // facts_fit takes the record as a template argument, which the loop over function pointers
  // cannot supply, so the types are written out again: 2 here, then 4 and 9, the same 15 records
  // as in the table. A record added to the table needs its call here as well.
  EXPECT_TRUE(facts_fit<tx::TransactionDto>() && facts_fit<tx::TransactionStats>());
  EXPECT_TRUE(facts_fit<rs::CreateReservationRequest>() && facts_fit<rs::CreateReservationResponse>() &&
              facts_fit<rs::CancelReservationResponse>() && facts_fit<rs::ReservationDto>());
  EXPECT_TRUE(facts_fit<an::AnalyticsSummary>() && facts_fit<an::RevenueBucket>() && facts_fit<an::RevenueResponse>() &&
              facts_fit<an::EnergyBucket>() && facts_fit<an::EnergyResponse>() && facts_fit<an::PeakHourEntry>() &&
              facts_fit<an::PeakHoursResponse>() && facts_fit<an::StationUptimeEntry>() &&
              facts_fit<an::StationUptimeResponse>());
}

// Pieces the operations share.
std::string answer(const char* status, const char* description, const char* component) {
  // Yields one member of the "responses" object without outer braces, so the caller writes the
  // braces and the commas between members. For instance "200" with "Transaction details" and
  // "ApiResponse_TransactionDto" starts as "200":{"description":"Transaction details" and ends
  // with the reference to that component. The arguments are inserted as they are, without
  // escaping, so they must not contain quotes or backslashes.
  return std::string(R"(")") + status + R"(":{"description":")" + description +
         R"(","content":{"application/json":{"schema":{"$ref":"#/components/schemas/)" + component + R"("}}}})";
}
// The response without a body, used for the error statuses: "404" and "Not found" give
// "404":{"description":"Not found"}. As in answer, nothing is escaped and the comma is left to the
// caller.
std::string bare(const char* status, const char* description) {
  return std::string(R"(")") + status + R"(":{"description":")" + description + R"("})";
}
// The tail of every expected operation: its last brace closes the operation object itself, so
// nothing may be appended after it. The two schemes are separate entries of the list, which in
// OpenAPI means that either one is enough; both names inside one entry would demand them together.
constexpr const char* kBoth = R"("security":[{"bearer_auth":[]},{"api_key":[]}]})";
// Two elements of a "parameters" array with a comma between them and none at either end, so the
// text before it has to end with a comma. Both have a minimum of 0, unlike the ids made by
// int_path.
constexpr const char* kPageParams =
    R"({"name":"page","in":"query","required":false,"schema":{"type":"integer","format":"int32","minimum":0}},)"
    R"({"name":"limit","in":"query","required":false,"schema":{"type":"integer","format":"int32","minimum":0}})";
// A constant and not a call of int_path, because a charge point is identified by a string while
// transactions and reservations have int32 ids.
constexpr const char* kChargePointPath =
    R"({"name":"charge_point_id","in":"path","description":"Charge point ID","required":true,"schema":{"type":"string"}})";
// Builds one whole element of "parameters" for a numeric id in the path. A path parameter is
// always required in OpenAPI, so that value is fixed here instead of being an argument.
std::string int_path(const char* name, const char* description) {
  return std::string(R"({"name":")") + name + R"(","in":"path","description":")" + description +
         R"(","required":true,"schema":{"type":"integer","format":"int32"}})";
}

// Pairs the function that builds an operation with the text it must be written as. There is no
// name, because the operation id inside the built operation identifies the case.
struct OperationCase {
  Operation (*build)();
  // A std::string, unlike the literal in ComponentCase, because the text is joined at run time
  // from the shared pieces above.
  std::string json;
};

// The table is built on the first call, so the many string joins happen inside the test that needs
// them and not before main. The reference returned stays valid until the program ends.
const std::vector<OperationCase>& operation_cases() {
  // The members of an expected text come in a fixed order: summary where there is one,
  // operationId, then parameters or requestBody where there are any, responses and security. Only
  // the five analytics operations have a summary. The history of one charge point lists
  // charge_point_id twice, once in the path and once in the query; that is no clash, since OpenAPI
  // tells parameters apart by name and place together.
  static const std::vector<OperationCase> cases = {
      {&openapi_path_list_all_transactions,
       std::string(R"({"operationId":"list_all_transactions","parameters":[)") +
           R"({"name":"charge_point_id","in":"query","required":false,"schema":{"type":["string","null"]}})"
           R"(,{"name":"status","in":"query","required":false,"schema":{"type":["string","null"]}},)" +
           kPageParams + R"(],"responses":{)" +
           answer("200", "All transactions", "ApiResponse_PaginatedResponse_TransactionDto") + "," +
           bare("400", "Unknown transaction status") + "}," + kBoth},
      {&openapi_path_list_transactions_for_charge_point,
       std::string(R"({"operationId":"list_transactions_for_charge_point","parameters":[)") + kChargePointPath +
           R"(,{"name":"charge_point_id","in":"query","required":false,"schema":{"type":["string","null"]}})"
           R"(,{"name":"status","in":"query","required":false,"schema":{"type":["string","null"]}})"
           R"(,{"name":"from_date","in":"query","required":false,"schema":{"type":["string","null"],"format":"date-time"}})"
           R"(,{"name":"to_date","in":"query","required":false,"schema":{"type":["string","null"],"format":"date-time"}})"
           R"(,{"name":"external_order_id","in":"query","required":false,"schema":{"type":["string","null"]}},)" +
           kPageParams + R"(],"responses":{)" +
           answer("200", "Transaction list", "ApiResponse_PaginatedResponse_TransactionDto") + "}," + kBoth},
      {&openapi_path_get_transaction, std::string(R"({"operationId":"get_transaction","parameters":[)") +
                                          int_path("transaction_id", "Transaction ID") + R"(],"responses":{)" +
                                          answer("200", "Transaction details", "ApiResponse_TransactionDto") + "," +
                                          bare("404", "Not found") + "}," + kBoth},
      {&openapi_path_get_active_transactions,
       std::string(R"({"operationId":"get_active_transactions","parameters":[)") + kChargePointPath +
           R"(],"responses":{)" + answer("200", "Active transactions", "ApiResponse_Vec_TransactionDto") + "}," +
           kBoth},
      {&openapi_path_get_transaction_stats,
       std::string(R"({"operationId":"get_transaction_stats","parameters":[)") + kChargePointPath +
           R"(],"responses":{)" + answer("200", "Transaction stats", "ApiResponse_TransactionStats") + "}," + kBoth},
      {&openapi_path_force_stop_transaction, std::string(R"({"operationId":"force_stop_transaction","parameters":[)") +
                                                 int_path("transaction_id", "Transaction ID") + R"(],"responses":{)" +
                                                 answer("200", "Force-stopped", "ApiResponse_TransactionDto") + "," +
                                                 bare("404", "Not found") + "," + bare("409", "Already stopped") +
                                                 "}," + kBoth},
      {&openapi_path_create_reservation,
       std::string(R"({"operationId":"create_reservation",)") +
           R"("requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/CreateReservationRequest"}}},"required":true},)"
           R"("responses":{)" +
           answer("200", "Reservation result", "ApiResponse_CreateReservationResponse") + "," +
           bare("400", "Invalid request") + "," + bare("404", "Charge point not connected") + "}," + kBoth},
      {&openapi_path_cancel_reservation,
       std::string(R"({"operationId":"cancel_reservation","parameters":[)") +
           int_path("reservation_id", "Reservation ID") + R"(],"responses":{)" +
           answer("200", "Cancellation result", "ApiResponse_CancelReservationResponse") + "," +
           bare("404", "Reservation not found") + "}," + kBoth},
      {&openapi_path_list_reservations, std::string(R"({"operationId":"list_reservations","responses":{)") +
                                            answer("200", "All reservations", "ApiResponse_Vec_ReservationDto") + "}," +
                                            kBoth},
      {&openapi_path_get_reservation, std::string(R"({"operationId":"get_reservation","parameters":[)") +
                                          int_path("reservation_id", "Reservation ID") + R"(],"responses":{)" +
                                          answer("200", "Reservation details", "ApiResponse_ReservationDto") + "," +
                                          bare("404", "Not found") + "}," + kBoth},
      {&openapi_path_analytics_summary,
       std::string(R"({"summary":"Overall dashboard summary.","operationId":"analytics_summary","responses":{)") +
           answer("200", "Dashboard summary", "ApiResponse_AnalyticsSummary") + "}," + kBoth},
      {&openapi_path_analytics_revenue,
       std::string(R"({"summary":"Revenue breakdown by day / week / month.","operationId":"analytics_revenue",)") +
           R"j("parameters":[{"name":"period","in":"query","description":"Granularity: day, week, month (default: day)","required":false,"schema":{"type":"string"}}],)j"
           R"("responses":{)" +
           answer("200", "Revenue breakdown", "ApiResponse_RevenueResponse") + "}," + kBoth},
      {&openapi_path_analytics_energy,
       std::string(
           R"({"summary":"Energy consumption breakdown by day / week / month.","operationId":"analytics_energy",)") +
           R"j("parameters":[{"name":"period","in":"query","description":"Granularity: day, week, month (default: day)","required":false,"schema":{"type":"string"}}],)j"
           R"("responses":{)" +
           answer("200", "Energy breakdown", "ApiResponse_EnergyResponse") + "}," + kBoth},
      {&openapi_path_analytics_peak_hours,
       std::string(R"({"summary":"Peak load hours — number of transactions and energy per hour of day.",)") +
           R"("operationId":"analytics_peak_hours",)"
           R"j("parameters":[{"name":"days","in":"query","description":"Look-back period in days (default 30)","required":false,"schema":{"type":"integer","format":"int32","minimum":0}}],)j"
           R"("responses":{)" +
           answer("200", "Peak hours breakdown", "ApiResponse_PeakHoursResponse") + "}," + kBoth},
      {&openapi_path_analytics_station_uptime,
       std::string(
           R"({"summary":"Per-station uptime and aggregate statistics.","operationId":"analytics_station_uptime",)") +
           R"("responses":{)" + answer("200", "Station uptime data", "ApiResponse_StationUptimeResponse") + "}," +
           kBoth},
  };
  return cases;
}

// Looks at the operations as their builders return them, before the document files them under a
// path. Where they end up, and with which tag, is the subject of DocumentFilesTheOperations.
TEST(OpenApiSessions, OperationsGolden) {
  for (const auto& c : operation_cases()) {
    const Operation op = c.build();
    // The operation is built before the trace is set, because its id is the only label a case has.
    SCOPED_TRACE(op.operation_id);
    // The builders leave the tag out, while the operations in the finished document each carry
    // exactly one. A tag set in a builder would fail here and would also change the text compared
    // below.
    EXPECT_FALSE(op.tags.has_value());
    EXPECT_EQ(write_part(op), c.json);
    // A second call must give an equal operation, so a builder may not depend on how often it has
    // been called.
    EXPECT_EQ(c.build(), op);
  }
}

// Reduces the pairs to their names and keeps both order and repeats, so a name appended twice
// shows up twice in the comparison.
std::vector<std::string> names(const SchemaPairs& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

// A collector returns nothing and appends to the list it is given, so a case needs only the
// function and the names it should add.
struct CollectorCase {
  void (*collect)(SchemaPairs&);
  // In the order of appending, with repeats. Leaving out a repeated name would make the size check
  // fail.
  std::vector<std::string> names;
};

// What each collector appends, in order, and that every pair carries the schema the
// document holds under its name (so the repeated names agree).
TEST(OpenApiSessions, CollectorsAppendTheirPairs) {
  using V = std::vector<std::string>;
  // Shared by the two routes that answer with a page: the record comes first, then the page around
  // it, then the envelope around the page.
  const V page = {"TransactionDto", "PaginatedResponse_TransactionDto", "ApiResponse_PaginatedResponse_TransactionDto"};
  // The usual row is the payload, the components it refers to, the envelope, and those components
  // once more, because the envelope holds the payload inline and so has the same references.
  // RevenueResponse shows this: it brings RevenueBucket, then MoneyAmount twice, once for the
  // bucket's revenue and once for total_revenue; the envelope repeats the three, which makes 1 + 3
  // + 1 + 3 = 8 names. TransactionDto refers to no component, so its envelope adds nothing more.
  const CollectorCase cases[] = {
      {&openapi_schemas_list_all_transactions, page},
      {&openapi_schemas_list_transactions_for_charge_point, page},
      {&openapi_schemas_get_transaction, V{"TransactionDto", "ApiResponse_TransactionDto"}},
      {&openapi_schemas_get_active_transactions, V{"TransactionDto", "ApiResponse_Vec_TransactionDto"}},
      {&openapi_schemas_get_transaction_stats, V{"TransactionStats", "ApiResponse_TransactionStats"}},
      {&openapi_schemas_force_stop_transaction, V{"TransactionDto", "ApiResponse_TransactionDto"}},
      {&openapi_schemas_create_reservation,
       V{"CreateReservationRequest", "CreateReservationResponse", "ApiResponse_CreateReservationResponse"}},
      {&openapi_schemas_cancel_reservation, V{"CancelReservationResponse", "ApiResponse_CancelReservationResponse"}},
      {&openapi_schemas_list_reservations, V{"ReservationDto", "ApiResponse_Vec_ReservationDto"}},
      {&openapi_schemas_get_reservation, V{"ReservationDto", "ApiResponse_ReservationDto"}},
      {&openapi_schemas_analytics_summary,
       V{"AnalyticsSummary", "MoneyAmount", "MoneyAmount", "ApiResponse_AnalyticsSummary", "MoneyAmount",
         "MoneyAmount"}},
      {&openapi_schemas_analytics_revenue,
       V{"RevenueResponse", "RevenueBucket", "MoneyAmount", "MoneyAmount", "ApiResponse_RevenueResponse",
         "RevenueBucket", "MoneyAmount", "MoneyAmount"}},
      {&openapi_schemas_analytics_energy,
       V{"EnergyResponse", "EnergyBucket", "ApiResponse_EnergyResponse", "EnergyBucket"}},
      {&openapi_schemas_analytics_peak_hours,
       V{"PeakHoursResponse", "PeakHourEntry", "ApiResponse_PeakHoursResponse", "PeakHourEntry"}},
      {&openapi_schemas_analytics_station_uptime,
       V{"StationUptimeResponse", "StationUptimeEntry", "ApiResponse_StationUptimeResponse", "StationUptimeEntry"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.back());
    // A pair that is already in the list before the call. If a collector cleared the list or put
    // its pairs in front, this entry would be missing or no longer first.
    SchemaPairs pairs = {{"Earlier", of_type(Type::Null)}};
    c.collect(pairs);
    // One more than the expected names, for the pair put in beforehand. ASSERT, because front and
    // erase below need a list that is not empty.
    ASSERT_EQ(pairs.size(), c.names.size() + 1);
    EXPECT_EQ(pairs.front().first, "Earlier");
    // Taken out once its place is confirmed: it has no counterpart in c.names, and the loop below
    // would look for it in the document in vain.
    pairs.erase(pairs.begin());
    EXPECT_EQ(names(pairs), c.names);
    // Runs over the repeats as well, so two pairs of one name cannot carry different schemas
    // without one of them differing from the document.
    for (const auto& [name, schema] : pairs) {
      const Schema* held = doc().components->schemas.find(name);
      ASSERT_NE(held, nullptr) << name;
      EXPECT_EQ(*held, schema) << name;
      // A component has to be the schema itself; a reference stored under a component's name would
      // only point on to another entry.
      EXPECT_FALSE(schema.is_ref()) << name;
    }
  }
}

// An envelope carries its payload's whole schema, never a reference to it; around a page
// it carries the page component, whose items are the record itself.
TEST(OpenApiSessions, EnvelopesCarryTheirPayloadInline) {
  const auto& s = doc().components->schemas;
  // Each envelope next to the component that its "data" member must equal. The last row goes one
  // level deeper, as its payload is itself a page around a record. The two envelopes around plain
  // lists are not in this table, since their payload has no component to compare with.
  const std::pair<const char*, const char*> enveloped[] = {
      {"ApiResponse_TransactionDto", "TransactionDto"},
      {"ApiResponse_TransactionStats", "TransactionStats"},
      {"ApiResponse_CreateReservationResponse", "CreateReservationResponse"},
      {"ApiResponse_CancelReservationResponse", "CancelReservationResponse"},
      {"ApiResponse_ReservationDto", "ReservationDto"},
      {"ApiResponse_AnalyticsSummary", "AnalyticsSummary"},
      {"ApiResponse_RevenueResponse", "RevenueResponse"},
      {"ApiResponse_EnergyResponse", "EnergyResponse"},
      {"ApiResponse_PeakHoursResponse", "PeakHoursResponse"},
      {"ApiResponse_StationUptimeResponse", "StationUptimeResponse"},
      {"ApiResponse_PaginatedResponse_TransactionDto", "PaginatedResponse_TransactionDto"},
  };
  for (const auto& [envelope, payload] : enveloped) {
    SCOPED_TRACE(envelope);
    // Has to stop the test, because the next line dereferences the result of find.
    ASSERT_TRUE(s.contains(envelope));
    const Schema& env = *s.find(envelope);
    EXPECT_EQ(env.description, "Standard API response wrapper");
    // Only "success" is required, so a "data" member that is left out still fits the envelope.
    EXPECT_EQ(env.required, std::vector<std::string>{"success"});
    // Compares whole schemas, so a reference in place of the payload would fail here even if it
    // pointed to the right component.
    EXPECT_EQ(*env.properties.find("data"), *s.find(payload));
  }
  // Handled apart from the table: "data" is an array schema here, and what can be compared is the
  // record it holds as its item.
  for (const char* list : {"ApiResponse_Vec_TransactionDto", "ApiResponse_Vec_ReservationDto"}) {
    SCOPED_TRACE(list);
    const Schema& data = *s.find(list)->properties.find("data");
    // The items are kept in a list, which must hold exactly one schema before front is read.
    ASSERT_EQ(data.items.size(), 1u);
    // The record's name is what follows the prefix: "ApiResponse_Vec_" has 16 characters, so
    // cutting them from "ApiResponse_Vec_TransactionDto" leaves "TransactionDto". The view points
    // into the literal, so it stays valid.
    EXPECT_EQ(data.items.front(), *s.find(std::string_view(list).substr(std::string_view("ApiResponse_Vec_").size())));
  }
  const Schema& page = *s.find("PaginatedResponse_TransactionDto");
  // The page holds the record inline too, so a change to TransactionDto has to reach the
  // component, the page and the envelopes alike.
  EXPECT_EQ(page.properties.find("items")->items.front(), *s.find("TransactionDto"));
  // A list's own array is no component.
  EXPECT_FALSE(s.contains("Vec_TransactionDto"));
  // The bare name of the container must not be registered either.
  EXPECT_FALSE(s.contains("Vec"));
}

// Where the finished document files the fifteen operations.
TEST(OpenApiSessions, DocumentFilesTheOperations) {
  const auto& paths = doc().paths;
  // Describes a path as one line per operation, made of the method, the operation id and the tag,
  // for example "get get_transaction Transactions". Comparing whole lists of such lines also shows
  // an operation too many, not just one that is missing. Only the four methods listed inside are
  // looked at.
  auto methods = [&](const char* path) {
    std::vector<std::string> out;
    const PathItem* item = paths.find(path);
    // An unknown path gives an empty list, so the comparison fails with a readable difference
    // instead of dereferencing null.
    if (item == nullptr) return out;
    // Sets the order of the lines independently of how the document stores its operations. That is
    // why the expectations below name get before post and get before delete.
    const std::pair<const char*, HttpMethod> order[] = {
        {"get", HttpMethod::Get}, {"put", HttpMethod::Put}, {"post", HttpMethod::Post}, {"delete", HttpMethod::Delete}};
    for (const auto& [word, m] : order) {
      // A method without an operation has an empty slot and adds no line.
      if (const auto& op = item->slot(m)) {
        out.push_back(std::string(word) + " " + op->operation_id + " " + op->tags->front());
        EXPECT_EQ(op->tags->size(), 1u);
      }
    }
    return out;
  };
  using V = std::vector<std::string>;
  // Two operations share one path, so the document has to put them into a single path item and not
  // let the second replace the first.
  EXPECT_EQ(methods("/api/v1/reservations"),
            (V{"get list_reservations Reservations", "post create_reservation Reservations"}));
  EXPECT_EQ(methods("/api/v1/reservations/{reservation_id}"),
            (V{"get get_reservation Reservations", "delete cancel_reservation Reservations"}));
  // The router's names of the transaction id.
  EXPECT_EQ(methods("/api/v1/transactions/{transaction_id}"), V{"get get_transaction Transactions"});
  EXPECT_EQ(methods("/api/v1/transactions/{transaction_id}/force-stop"), V{"post force_stop_transaction Transactions"});
  // A key with the other parameter name would describe the same route a second time, so it must be
  // absent altogether.
  EXPECT_EQ(paths.find("/api/v1/transactions/{id}"), nullptr);
  EXPECT_EQ(methods("/api/v1/transactions"), V{"get list_all_transactions Transactions"});
  // For these three paths only the number of operations and the tag are checked; their ids and
  // parameters are pinned by the operation table above.
  for (const char* cp : {"/api/v1/charge-points/{charge_point_id}/transactions",
                         "/api/v1/charge-points/{charge_point_id}/transactions/active",
                         "/api/v1/charge-points/{charge_point_id}/transactions/stats"}) {
    const V m = methods(cp);
    // ASSERT, because front is read next and an unknown path gives an empty list.
    ASSERT_EQ(m.size(), 1u) << cp;
    // The space in front makes the tag match as a whole word and not as the end of a longer one.
    EXPECT_TRUE(m.front().ends_with(" Transactions")) << cp;
  }
  // The five analytics paths sort first of all keys.
  std::vector<std::string> first;
  // Walks the paths in the document's own order, so this checks where the keys stand as well as
  // that they exist. A new path that sorts before these five, or between them, changes the list
  // and has to be added here.
  for (const auto& [path, item] : paths) {
    // Tested before the next path is added, so exactly five are taken and the sixth is left alone.
    if (first.size() == 5) break;
    first.push_back(path);
    EXPECT_EQ(methods(path.c_str()).size(), 1u);
    // Reads the GET slot directly, as each of the analytics routes is a GET.
    EXPECT_EQ(item.get->tags->front(), "Analytics");
  }
  // In ascending order of the keys, with station-uptime before summary because "t" comes before
  // "u" in the second letter.
  EXPECT_EQ(first, (V{"/api/v1/analytics/energy", "/api/v1/analytics/peak-hours", "/api/v1/analytics/revenue",
                      "/api/v1/analytics/station-uptime", "/api/v1/analytics/summary"}));
}

// Counts characters of a UTF-8 text by skipping continuation octets, those whose top two bits are
// 10. The en dash is E2 80 93: the first octet counts and the other two do not, which makes one
// character. The text is taken to be valid UTF-8; malformed input is not noticed.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The lengths the texts are stated with.
TEST(OpenApiSessions, TextLengths) {
  const auto& s = doc().components->schemas;
  // Gives the description of a property, or of the component itself when property is null. Neither
  // lookup is checked, so both names must exist in the document. The text is returned as a copy,
  // which the cases below keep.
  auto desc = [&](const char* component, const char* property) -> std::string {
    const Schema& c = *s.find(component);
    return property ? c.properties.find(property)->description : c.description;
  };
  // The lengths are counted on the text itself and not on its JSON form. The status of
  // CancelReservationResponse has four quotation marks, each one character here, so it counts 62,
  // while the escaped text in the component table is four characters longer. The last two rows are
  // literals and not texts read from the document.
  const struct {
    std::string text;
    std::size_t chars;
  } cases[] = {
      {desc("TransactionStats", nullptr), 22},
      {desc("CreateReservationRequest", nullptr), 48},
      {desc("CreateReservationRequest", "charge_point_id"), 29},
      {desc("CreateReservationRequest", "connector_id"), 32},
      {desc("CreateReservationRequest", "id_tag"), 34},
      {desc("CreateReservationRequest", "parent_id_tag"), 30},
      {desc("CreateReservationRequest", "expiry_date"), 34},
      {desc("CreateReservationResponse", nullptr), 36},
      {desc("CreateReservationResponse", "status"), 77},
      {desc("CancelReservationResponse", nullptr), 38},
      {desc("CancelReservationResponse", "status"), 62},
      {desc("RevenueResponse", "granularity"), 58},
      {desc("PeakHoursResponse", "busiest_hour"), 24},
      {"/api/v1/charge-points/{charge_point_id}/transactions", 52},
      {"list_transactions_for_charge_point", 34},
  };
  // Counted in code points, so a dash counts as one character; size() would give 26 instead of 24
  // for the busiest hour.
  for (const auto& c : cases) EXPECT_EQ(code_points(c.text), c.chars) << c.text;
  // The en dash takes three octets.
  EXPECT_EQ(desc("PeakHoursResponse", "busiest_hour").size(), 26u);
  // Written with an escape here and as the character itself in the component table, so the two
  // spellings have to come out as the same octets.
  EXPECT_EQ(desc("PeakHourEntry", nullptr), "Peak-hour entry (0\u201323).");
  // The summary has to keep its em dash; a plain hyphen in its place would look much the same but
  // would not be found.
  EXPECT_NE(doc().paths.find("/api/v1/analytics/peak-hours")->get->summary.find("\u2014"), std::string::npos);
}

}  // namespace
}  // namespace radu::http::openapi::sessions_cases
