/*
 * Builds the API document's entries for the four reservation routes. Each route has a function
 * returning its operation and another collecting the schemas that operation refers to by component
 * name. The two must name the same record types, or a reference could point to a schema its own
 * route did not collect. The operations share a base that sets the id and the authentication
 * requirement.
 */
#include "interfaces/http/modules/reservations/openapi.hpp"

#include <vector>

#include "interfaces/http/modules/reservations/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::openapi {

namespace {
using modules::reservations::CancelReservationResponse;
using modules::reservations::CreateReservationRequest;
using modules::reservations::CreateReservationResponse;
using modules::reservations::ReservationDto;

constexpr std::string_view kReservationIdParam = "reservation_id";
constexpr std::string_view kReservationIdText = "Reservation ID";

// The common start of each operation here, so that none is documented without its authentication
// requirement.
Operation reservation_operation(std::string_view id) {
  Operation op = operation(id);
  require_bearer_or_api_key(op);
  return op;
}

// The int32 format matches the handlers, which read this path value with path_i32.
void add_reservation_id(Operation& op) {
  add_path_param(op, kReservationIdParam, kReservationIdText, of_type(Type::Integer, "int32"));
}
}  // namespace

Operation openapi_path_create_reservation() {
  Operation op = reservation_operation("create_reservation");
  set_json_body(op, component_name<CreateReservationRequest>());
  // Also covers a refusal by the charge point, which is reported in the status field of a 200
  // answer.
  add_response(op, "200", "Reservation result", component_name<ApiResponse<CreateReservationResponse>>());
  add_response(op, "404", "Charge point not connected");
  add_response(op, "400", "Invalid request");
  return op;
}
void openapi_schemas_create_reservation(SchemaPairs& pairs) {
  // Collects the request body as well as the wrapped answer, since the operation refers to both.
  collect<CreateReservationRequest, ApiResponse<CreateReservationResponse>>(pairs);
}

Operation openapi_path_cancel_reservation() {
  Operation op = reservation_operation("cancel_reservation");
  add_reservation_id(op);
  add_response(op, "200", "Cancellation result", component_name<ApiResponse<CancelReservationResponse>>());
  add_response(op, "404", "Reservation not found");
  return op;
}
void openapi_schemas_cancel_reservation(SchemaPairs& pairs) { collect<ApiResponse<CancelReservationResponse>>(pairs); }

// Takes no path parameter, hence no add_reservation_id call.
Operation openapi_path_list_reservations() {
  Operation op = reservation_operation("list_reservations");
  add_response(op, "200", "All reservations", component_name<ApiResponse<std::vector<ReservationDto>>>());
  return op;
}
void openapi_schemas_list_reservations(SchemaPairs& pairs) { collect<ApiResponse<std::vector<ReservationDto>>>(pairs); }

Operation openapi_path_get_reservation() {
  Operation op = reservation_operation("get_reservation");
  add_reservation_id(op);
  add_response(op, "200", "Reservation details", component_name<ApiResponse<ReservationDto>>());
  add_response(op, "404", "Not found");
  return op;
}
void openapi_schemas_get_reservation(SchemaPairs& pairs) { collect<ApiResponse<ReservationDto>>(pairs); }

}  // namespace radu::http::openapi
