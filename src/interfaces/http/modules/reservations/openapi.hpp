#pragma once
// The API document's entries of the reservation routes: one operation builder and one
// collector per route (document.cpp calls them). Pure functions; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::openapi {

[[nodiscard]] Operation openapi_path_create_reservation();
void openapi_schemas_create_reservation(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_cancel_reservation();
void openapi_schemas_cancel_reservation(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_list_reservations();
void openapi_schemas_list_reservations(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_get_reservation();
void openapi_schemas_get_reservation(SchemaPairs& pairs);

}  // namespace radu::http::openapi
