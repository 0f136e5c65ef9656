#pragma once
// The API document's entries of the analytics routes: one operation builder and one
// collector per route (document.cpp calls them). The parameters are the query members the
// routes read. Pure functions; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::openapi {

[[nodiscard]] Operation openapi_path_analytics_summary();
void openapi_schemas_analytics_summary(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_analytics_revenue();
void openapi_schemas_analytics_revenue(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_analytics_energy();
void openapi_schemas_analytics_energy(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_analytics_peak_hours();
void openapi_schemas_analytics_peak_hours(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_analytics_station_uptime();
void openapi_schemas_analytics_station_uptime(SchemaPairs& pairs);

}  // namespace radu::http::openapi
