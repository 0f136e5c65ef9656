/*
 * Builds the API document's entries for the transaction routes. An operation builder starts from
 * transaction_operation, which sets the id and the authentication, then adds the parameters and
 * the responses. A JSON answer is given as a component name, and the collector beside the builder
 * supplies the schemas behind that name, so both must use the same record type. Filter and paging
 * parameters are derived from the query records that the handlers read, while those of the export
 * are written by hand.
 */
#include "interfaces/http/modules/transactions/openapi.hpp"

#include <string>
#include <vector>

#include "domain/api_error/paginated_response.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/modules/transactions/export.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"
#include "interfaces/http/query_records.hpp"

namespace radu::http::openapi {

namespace {
using modules::transactions::AllTransactionsQuery;
using modules::transactions::TransactionDto;
using modules::transactions::TransactionListQuery;
using modules::transactions::TransactionStats;
using TransactionPage = domain::PaginatedResponse<TransactionDto>;

// The routes name the transaction id "transaction_id" in both paths (the route table
// allows one name per place).
constexpr std::string_view kTxIdParam = "transaction_id";
constexpr std::string_view kTxIdText = "Transaction ID";
// Has to match the placeholder in the charge point paths that add_routes registers.
constexpr std::string_view kTxChargePointParam = "charge_point_id";
constexpr std::string_view kTxChargePointText = "Charge point ID";

// The members of a query record as optional query parameters, in field order, each with
// the schema its member table gives.
template <class Q>
std::vector<Parameter> tx_query_params() {
  // Built once for the whole record; the loop then picks the schema of each member out of it.
  const Schema record = record_schema<Q>();
  std::vector<Parameter> out;
  for (const auto& name : member_names<Q>()) {
    Parameter p;
    p.name = name;
    p.in = ParameterIn::Query;
    // Holds for page and limit too, which have plain types: a request may leave them out.
    p.required = false;
    // The lookup is dereferenced without a test, which relies on member_names and record_schema
    // reading the same member table of Q.
    p.schema = *record.properties.find(name);
    out.push_back(std::move(p));
  }
  return out;
}

// Appends behind what the operation already has, so a path parameter added earlier stays in front.
void tx_append_params(Operation& op, std::vector<Parameter> params) {
  for (auto& p : params) op.parameters.push_back(std::move(p));
}

// The common start of the builders below: a new route built from it is documented with the same
// choice of bearer token or API key.
Operation transaction_operation(std::string_view id) {
  Operation op = operation(id);
  require_bearer_or_api_key(op);
  return op;
}

// The int32 format mirrors path_i32, with which the handlers read this id.
void add_transaction_id(Operation& op) { add_path_param(op, kTxIdParam, kTxIdText, of_type(Type::Integer, "int32")); }
}  // namespace

// Makes the history filter's parameters available outside this file, as the template is local to
// it.
std::vector<Parameter> transaction_list_query_params() { return tx_query_params<TransactionListQuery>(); }

// Lists the filter's parameters first and the paging ones after them, the order in which the
// handler reads the two records. The 400 stands for a status text that names no transaction
// status.
Operation openapi_path_list_all_transactions() {
  Operation op = transaction_operation("list_all_transactions");
  tx_append_params(op, tx_query_params<AllTransactionsQuery>());
  tx_append_params(op, tx_query_params<PaginationParams>());
  add_response(op, "400", "Unknown transaction status");
  add_response(op, "200", "All transactions", component_name<ApiResponse<TransactionPage>>());
  return op;
}
// Collects the type that the 200 answer above names; if one changes alone, the document refers to
// a schema that this collector does not supply.
void openapi_schemas_list_all_transactions(SchemaPairs& pairs) { collect<ApiResponse<TransactionPage>>(pairs); }

// Differs from the list of all transactions in its path parameter and its wider filter; the page
// in the answer has the same type.
Operation openapi_path_list_transactions_for_charge_point() {
  Operation op = transaction_operation("list_transactions_for_charge_point");
  add_path_param(op, kTxChargePointParam, kTxChargePointText);
  tx_append_params(op, transaction_list_query_params());
  tx_append_params(op, tx_query_params<PaginationParams>());
  add_response(op, "200", "Transaction list", component_name<ApiResponse<TransactionPage>>());
  return op;
}
void openapi_schemas_list_transactions_for_charge_point(SchemaPairs& pairs) {
  collect<ApiResponse<TransactionPage>>(pairs);
}

// The 404 stands for an id that is a valid number but has no transaction.
Operation openapi_path_get_transaction() {
  Operation op = transaction_operation("get_transaction");
  add_transaction_id(op);
  add_response(op, "200", "Transaction details", component_name<ApiResponse<TransactionDto>>());
  add_response(op, "404", "Not found");
  return op;
}
void openapi_schemas_get_transaction(SchemaPairs& pairs) { collect<ApiResponse<TransactionDto>>(pairs); }

Operation openapi_path_get_active_transactions() {
  Operation op = transaction_operation("get_active_transactions");
  add_path_param(op, kTxChargePointParam, kTxChargePointText);
  add_response(op, "200", "Active transactions", component_name<ApiResponse<std::vector<TransactionDto>>>());
  return op;
}
// The envelope around a plain array is a type of its own, apart from the envelope around a page,
// so it is collected separately.
void openapi_schemas_get_active_transactions(SchemaPairs& pairs) {
  collect<ApiResponse<std::vector<TransactionDto>>>(pairs);
}

Operation openapi_path_get_transaction_stats() {
  Operation op = transaction_operation("get_transaction_stats");
  add_path_param(op, kTxChargePointParam, kTxChargePointText);
  add_response(op, "200", "Transaction stats", component_name<ApiResponse<TransactionStats>>());
  return op;
}
void openapi_schemas_get_transaction_stats(SchemaPairs& pairs) { collect<ApiResponse<TransactionStats>>(pairs); }

// The 404 and the 409 correspond to the NotFound and Conflict refusals that the handler maps.
Operation openapi_path_force_stop_transaction() {
  Operation op = transaction_operation("force_stop_transaction");
  add_transaction_id(op);
  add_response(op, "200", "Force-stopped", component_name<ApiResponse<TransactionDto>>());
  add_response(op, "404", "Not found");
  add_response(op, "409", "Already stopped");
  return op;
}
void openapi_schemas_force_stop_transaction(SchemaPairs& pairs) { collect<ApiResponse<TransactionDto>>(pairs); }

// Has no collector beside it, because the answer is CSV text and its schema is a plain string
// written in place.
Operation openapi_path_export_transactions() {
  Operation op = transaction_operation("export_transactions");
  // The 366 days in the texts below are typed out, so a change of kMaxExportDays has to be
  // repeated in them.
  op.summary = "Export the sessions started in a window, with their bills, as CSV";
  op.description =
      "UTF-8 CSV, a header row, one row per session started at or after `from` and before `to` (at most 366 days), "
      "ascending id. Amounts are integers in minor units, empty unless billing_status is Billed. A text cell that "
      "begins with =, +, -, @, a tab or a CR starts with ' so that a spreadsheet shows it as text.";
  // Written by hand because both dates are required, whereas tx_query_params marks its parameters
  // as optional.
  for (const std::string_view name : {std::string_view("from"), std::string_view("to")}) {
    Parameter p;
    p.name = std::string(name);
    p.in = ParameterIn::Query;
    p.required = true;
    p.description = name == "from" ? "Start of the window (RFC 3339, inclusive)" : "End of the window (RFC 3339, "
                                                                                   "exclusive)";
    p.schema = of_type(Type::String, "date-time");
    op.parameters.push_back(std::move(p));
  }
  // Assembled by hand to put the body under the CSV content type instead of naming a component.
  Response csv;
  csv.description = "The CSV file (streamed)";
  MediaType media;
  media.schema = of_type(Type::String);
  csv.content.insert_or_assign(std::string(modules::transactions::kExportContentType), std::move(media));
  op.responses.insert_or_assign("200", std::move(csv));
  // Covers the refusals of export_window as well as dates that cannot be read at all.
  add_response(op, "400", "A window that is empty, reversed or longer than 366 days, or a missing or unreadable date");
  return op;
}

}  // namespace radu::http::openapi
