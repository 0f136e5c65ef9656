#pragma once
// The API document's entries of the charge point group: one operation builder per route
// (an operation without tags; the document builder files it under its path, method and
// tag) and one collector per operation that names components (it appends the (name,
// schema) pairs of the records its body and answers refer to, in their order). The two
// delete operations of charge points and connectors name no component and have no
// collector. Pure functions; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::openapi {

[[nodiscard]] Operation openapi_path_list_charge_points();
void openapi_schemas_list_charge_points(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_create_charge_point();
void openapi_schemas_create_charge_point(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_get_charge_point();
void openapi_schemas_get_charge_point(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_delete_charge_point();
[[nodiscard]] Operation openapi_path_get_charge_point_stats();
void openapi_schemas_get_charge_point_stats(SchemaPairs& pairs);
// The online list of the charge point group; its id differs from the monitoring one's.
[[nodiscard]] Operation openapi_path_charge_points_get_online_charge_points();
void openapi_schemas_charge_points_get_online_charge_points(SchemaPairs& pairs);

[[nodiscard]] Operation openapi_path_list_connectors();
void openapi_schemas_list_connectors(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_get_connector();
void openapi_schemas_get_connector(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_create_connector();
void openapi_schemas_create_connector(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_delete_connector();
[[nodiscard]] Operation openapi_path_update_connector_pricing();
void openapi_schemas_update_connector_pricing(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_get_connector_totals();
void openapi_schemas_get_connector_totals(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_reset_connector_shift();
void openapi_schemas_reset_connector_shift(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_reset_all_shifts();
void openapi_schemas_reset_all_shifts(SchemaPairs& pairs);

[[nodiscard]] Operation openapi_path_set_password();
void openapi_schemas_set_password(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_remove_password();
void openapi_schemas_remove_password(SchemaPairs& pairs);

}  // namespace radu::http::openapi
