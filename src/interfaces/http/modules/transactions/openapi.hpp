#pragma once
// The API document's entries of the transaction routes: one operation builder and one
// collector per route (document.cpp calls them), and the query parameters of the history
// filter. The two lists answer their page inside the envelope, as the routes write it.
// Pure functions; any thread.

#include <vector>

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::openapi {

[[nodiscard]] Operation openapi_path_list_all_transactions();
void openapi_schemas_list_all_transactions(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_list_transactions_for_charge_point();
void openapi_schemas_list_transactions_for_charge_point(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_get_transaction();
void openapi_schemas_get_transaction(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_get_active_transactions();
void openapi_schemas_get_active_transactions(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_get_transaction_stats();
void openapi_schemas_get_transaction_stats(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_force_stop_transaction();
void openapi_schemas_force_stop_transaction(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_export_transactions();

// The five optional query parameters of TransactionListQuery, in its field order; each
// schema is the member's own (text or date-time, or null).
[[nodiscard]] std::vector<Parameter> transaction_list_query_params();

}  // namespace radu::http::openapi
