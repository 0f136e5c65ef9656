/*
 * Defines the data the transaction routes answer with and the filters they read, each record next
 * to the json_describe table that ties its members to their JSON names. The tables are constexpr
 * and hold member pointers, so one table describes a record for whichever code walks it.
 * TransactionDto also feeds the CSV export, which reads its members directly rather than through
 * the table.
 */
#pragma once
// The records of the transaction routes: TransactionDto leaves every absent member out;
// the filter query of one charge point's transaction list.

#include <cstdint>
#include <optional>
#include <string>

#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::http::openapi {
// The declaration is enough for the openapi_facts prototypes below; code that defines or calls
// them needs the full type from records.hpp.
struct RecordFacts;
}

namespace radu::http::modules::transactions {

// One session as the API shows it. Members that may be unknown, such as those set by a stop or a
// bill, are optional, so that absent stays distinct from zero.
struct TransactionDto {
  std::int32_t id = 0;
  std::string charge_point_id;
  std::uint32_t connector_id = 0;
  std::string id_tag;
  std::int32_t meter_start = 0;
  std::optional<std::int32_t> meter_stop;
  // In watt-hours, unlike the kilowatt-hours of TransactionStats: 12500 here is 12.5 there.
  std::optional<std::int32_t> energy_consumed_wh;
  std::string status;
  time::UtcDateTime started_at;
  // Empty while the session runs; append_csv_row also uses it to decide whether the energy is
  // written.
  std::optional<time::UtcDateTime> stopped_at;
  std::optional<std::string> stop_reason;
  std::optional<std::int32_t> last_meter_value;
  std::optional<double> current_power_w;
  std::optional<std::int32_t> current_soc;
  std::optional<time::UtcDateTime> last_meter_update;
  std::optional<std::string> limit_type;
  std::optional<double> limit_value;
  std::optional<std::string> external_order_id;
  // The bill: its currency (fixed at the start), its parts and total in minor units
  // (only once billed) and its status ("Pending", "Billed", "Failed").
  std::optional<std::string> currency;
  std::optional<std::int32_t> energy_cost;
  std::optional<std::int32_t> time_cost;
  std::optional<std::int32_t> session_fee;
  // The sum of the three parts above: 250 + 30 + 50 gives 330 minor units.
  std::optional<std::int32_t> total_cost;
  // A plain string with a default, so a session without a bill still reports a status.
  std::string billing_status = "Pending";
};
// The strings are the names clients see, so changing one changes the API even if the member keeps
// its name. The time members name the DateTimeRfc3339Z codec explicitly; the others rely on the
// default for their type. A member added to the struct needs a line here to appear in the JSON.
constexpr auto json_describe(json::tag<TransactionDto>) {
  using T = TransactionDto;
  return json::record(
      "TransactionDto", json::member("id", &T::id), json::member("charge_point_id", &T::charge_point_id),
      json::member("connector_id", &T::connector_id), json::member("id_tag", &T::id_tag),
      json::member("meter_start", &T::meter_start), json::member("meter_stop", &T::meter_stop),
      json::member("energy_consumed_wh", &T::energy_consumed_wh), json::member("status", &T::status),
      json::member<json::DateTimeRfc3339Z>("started_at", &T::started_at),
      json::member<json::DateTimeRfc3339Z>("stopped_at", &T::stopped_at), json::member("stop_reason", &T::stop_reason),
      json::member("last_meter_value", &T::last_meter_value), json::member("current_power_w", &T::current_power_w),
      json::member("current_soc", &T::current_soc),
      json::member<json::DateTimeRfc3339Z>("last_meter_update", &T::last_meter_update),
      json::member("limit_type", &T::limit_type), json::member("limit_value", &T::limit_value),
      json::member("external_order_id", &T::external_order_id), json::member("currency", &T::currency),
      json::member("energy_cost", &T::energy_cost), json::member("time_cost", &T::time_cost),
      json::member("session_fee", &T::session_fee), json::member("total_cost", &T::total_cost),
      json::member("billing_status", &T::billing_status));
}

// Counters start at zero, so a default-made value describes an empty set of transactions.
struct TransactionStats {
  std::uint32_t total = 0;
  std::uint32_t active = 0;
  std::uint32_t completed = 0;
  double total_energy_kwh = 0.0;
};
constexpr auto json_describe(json::tag<TransactionStats>) {
  using T = TransactionStats;
  return json::record("TransactionStats", json::member("total", &T::total), json::member("active", &T::active),
                      json::member("completed", &T::completed), json::member("total_energy_kwh", &T::total_energy_kwh));
}

// Filters of the transaction list of one charge point (read beside PaginationParams).
struct TransactionListQuery {
  // Each filter is optional, which keeps one that was not given apart from one given as empty
  // text.
  std::optional<std::string> charge_point_id;
  std::optional<std::string> status;
  std::optional<time::UtcDateTime> from_date;
  std::optional<time::UtcDateTime> to_date;
  std::optional<std::string> external_order_id;
};
// The two dates use the same RFC 3339 codec as the answers, so a time copied from a transaction
// can serve as a filter.
constexpr auto json_describe(json::tag<TransactionListQuery>) {
  using T = TransactionListQuery;
  return json::record("TransactionListQuery", json::member("charge_point_id", &T::charge_point_id),
                      json::member("status", &T::status),
                      json::member<json::DateTimeRfc3339Z>("from_date", &T::from_date),
                      json::member<json::DateTimeRfc3339Z>("to_date", &T::to_date),
                      json::member("external_order_id", &T::external_order_id));
}

// What the API document says of the two answer records beyond their member tables
// (dto_openapi.cpp).
http::openapi::RecordFacts openapi_facts(json::tag<TransactionDto>);
http::openapi::RecordFacts openapi_facts(json::tag<TransactionStats>);

// The filter of the list of all transactions: one charge point, one status.
struct AllTransactionsQuery {
  std::optional<std::string> charge_point_id;
  std::optional<std::string> status;
};
// Has its own record and table, so this list offers no date or order id filter.
constexpr auto json_describe(json::tag<AllTransactionsQuery>) {
  using T = AllTransactionsQuery;
  return json::record("AllTransactionsQuery", json::member("charge_point_id", &T::charge_point_id),
                      json::member("status", &T::status));
}

}  // namespace radu::http::modules::transactions
