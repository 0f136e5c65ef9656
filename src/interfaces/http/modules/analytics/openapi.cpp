/*
 * Describes the analytics reads for the API document. A shared template fills in what the
 * operations have in common, and the builders then add their query parameters where the route has
 * any. Each collector is instantiated with the same envelope type as its builder, so the component
 * named in the 200 answer and the schemas gathered for it stay in step.
 */
#include "interfaces/http/modules/analytics/openapi.hpp"

#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::openapi {

namespace {
namespace analytics_report = application::analytics;

constexpr std::string_view kAnalyticsPeriodText = "Granularity: day, week, month (default: day)";
constexpr std::string_view kAnalyticsDaysText = "Look-back period in days (default 30)";

// Report is the payload inside the envelope, not the envelope itself; a caller that passed
// ApiResponse<...> would document a doubly wrapped body.
template <class Report>
Operation analytics_operation(std::string_view id, std::string_view summary, std::string_view answer) {
  Operation op = operation(id);
  op.summary = std::string(summary);
  add_response(op, "200", answer, component_name<ApiResponse<Report>>());
  // Either credential is accepted here, unlike the API-key operations, which call require_bearer.
  require_bearer_or_api_key(op);
  return op;
}

// Shared by revenue and energy, which both read AnalyticsPeriodQuery, so the two descriptions of
// `period` cannot drift apart.
void add_period(Operation& op) { add_query_param(op, "period", kAnalyticsPeriodText, string_schema()); }
}  // namespace

Operation openapi_path_analytics_summary() {
  return analytics_operation<analytics_report::AnalyticsSummary>("analytics_summary", "Overall dashboard summary.",
                                                                 "Dashboard summary");
}
void openapi_schemas_analytics_summary(SchemaPairs& pairs) {
  collect<ApiResponse<analytics_report::AnalyticsSummary>>(pairs);
}

Operation openapi_path_analytics_revenue() {
  Operation op = analytics_operation<analytics_report::RevenueResponse>(
      "analytics_revenue", "Revenue breakdown by day / week / month.", "Revenue breakdown");
  // The parameter is added after the common part is built, because the template knows only the id,
  // the texts and the report type.
  add_period(op);
  return op;
}
void openapi_schemas_analytics_revenue(SchemaPairs& pairs) {
  collect<ApiResponse<analytics_report::RevenueResponse>>(pairs);
}

Operation openapi_path_analytics_energy() {
  Operation op = analytics_operation<analytics_report::EnergyResponse>(
      "analytics_energy", "Energy consumption breakdown by day / week / month.", "Energy breakdown");
  add_period(op);
  return op;
}
void openapi_schemas_analytics_energy(SchemaPairs& pairs) {
  collect<ApiResponse<analytics_report::EnergyResponse>>(pairs);
}

Operation openapi_path_analytics_peak_hours() {
  Operation op = analytics_operation<analytics_report::PeakHoursResponse>(
      "analytics_peak_hours", "Peak load hours \u2014 number of transactions and energy per hour of day.",
      "Peak hours breakdown");
  // The route reads `days` as an unsigned number and refuses a negative one with 400.
  Schema days = of_type(Type::Integer, "int32");
  // A signed int32 schema alone would admit -1; the bound rules that out while 0 stays valid. It
  // has to be set before the schema is moved into the parameter below.
  days.minimum = json::Number(0);
  add_query_param(op, "days", kAnalyticsDaysText, std::move(days));
  return op;
}
void openapi_schemas_analytics_peak_hours(SchemaPairs& pairs) {
  collect<ApiResponse<analytics_report::PeakHoursResponse>>(pairs);
}

Operation openapi_path_analytics_station_uptime() {
  return analytics_operation<analytics_report::StationUptimeResponse>(
      "analytics_station_uptime", "Per-station uptime and aggregate statistics.", "Station uptime data");
}
void openapi_schemas_analytics_station_uptime(SchemaPairs& pairs) {
  // Must name the same report as the builder above, or the answer would refer to a component this
  // collector does not supply.
  collect<ApiResponse<analytics_report::StationUptimeResponse>>(pairs);
}

}  // namespace radu::http::openapi
