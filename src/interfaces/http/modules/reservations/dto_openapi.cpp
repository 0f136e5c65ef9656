// What the API document says of the reservation records beyond their member tables.

#include "interfaces/http/modules/reservations/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::reservations {

namespace {
using http::openapi::described_field;
using http::openapi::FieldFacts;
using http::openapi::RecordFacts;
}  // namespace

// The connector entry is built apart because it needs not_required set before it goes into the
// list; the other entries take only a name and a text. Behind the expiry text, create_reservation
// reads the value with parse_rfc3339 and takes only a time later than now.
RecordFacts openapi_facts(json::tag<CreateReservationRequest>) {
  RecordFacts f;
  f.description = "Request to create a new reservation (ReserveNow)";
  FieldFacts connector = described_field("connector_id", "Connector ID (0 = any connector)");
  connector.not_required = true;  // read as 0 when missing
  f.fields = {described_field("charge_point_id", "Charge point ID to reserve on"), connector,
              described_field("id_tag", "ID tag (RFID) for this reservation"),
              described_field("parent_id_tag", "Optional parent ID tag (group)"),
              described_field("expiry_date", "Reservation expiry date (ISO 8601)")};
  return f;
}

// Sets the record's description alone; the field list stays empty, so no ReservationDto field gets
// a text here.
RecordFacts openapi_facts(json::tag<ReservationDto>) {
  RecordFacts f;
  f.description = "Reservation details in API responses";
  return f;
}

RecordFacts openapi_facts(json::tag<CreateReservationResponse>) {
  RecordFacts f;
  f.description = "Response from creating a reservation";
  // A raw string literal, so the quotes around the example values need no escapes.
  f.fields = {
      described_field("status", R"(Status returned by the charge point (e.g. "Accepted", "Rejected", "Occupied"))")};
  return f;
}

RecordFacts openapi_facts(json::tag<CancelReservationResponse>) {
  RecordFacts f;
  f.description = "Response from cancelling a reservation";
  // The status is also "Accepted" for a charge point without a session, since cancel_reservation
  // starts from that value.
  f.fields = {described_field("status", R"(Status returned by the charge point ("Accepted" or "Rejected"))")};
  return f;
}

}  // namespace radu::http::modules::reservations
