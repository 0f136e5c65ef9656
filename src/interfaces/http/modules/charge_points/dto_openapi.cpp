// What the API document says of the charge point and connector records beyond their
// member tables: descriptions, and the members a body may leave out.

#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::charge_points {

using openapi::described_field;
using openapi::FieldFacts;
using openapi::RecordFacts;

// Each field's text is matched by its JSON name, so a name here has to be spelled as in the
// record's member table.
RecordFacts openapi_facts(json::tag<CreateChargePointRequest>) {
  RecordFacts f;
  f.description = "Request body for creating a charge point via REST API";
  // Keep num_connectors last in this list: the flag below is set through back(), so a field
  // appended after it would become the optional one instead.
  f.fields = {described_field("id", "Unique charge point identity (e.g. \"CP001\")"),
              described_field("vendor", "Vendor name"), described_field("model", "Model name"),
              described_field("serial_number", "Serial number"),
              described_field("num_connectors", "Number of connectors to auto-create (1-based)")};
  // Missing means no connectors; never null.
  f.fields.back().not_required = true;
  return f;
}

// Gives a description of the record only; with no field entries, connector_id appears without a
// text of its own.
RecordFacts openapi_facts(json::tag<CreateConnectorRequest>) {
  RecordFacts f;
  f.description = "Request to create a new connector";
  return f;
}

RecordFacts openapi_facts(json::tag<SetPasswordRequest>) {
  RecordFacts f;
  f.description =
      "Request to set or update a charge point's WebSocket authentication password.\n\n"
      "Used for OCPP Security Profile 1 (Basic Auth).\n"
      "The charge point will authenticate with `Authorization: Basic base64(id:password)`.";
  f.fields = {described_field("password",
                              "The new password for the charge point (min 8 characters).\n"
                              "Set to `null` or omit to remove the password (disable Basic Auth for this CP).")};
  return f;
}

RecordFacts openapi_facts(json::tag<UpdateConnectorPricingRequest>) {
  RecordFacts f;
  f.description = "Request to update connector pricing";
  // Prices are whole minor units, a hundredth of the currency unit in the example: 150 / 100 =
  // 1.50. The words about absent prices repeat a rule of the update route, so they must change
  // together with it.
  f.fields = {described_field("price_per_kwh", "Price per kWh in minor units (e.g. 150 = 1.50 UZS)"),
              described_field("currency", "Currency code (e.g. \"UZS\")"),
              described_field("price_per_minute",
                              "Price per started minute of a session in minor units, not negative; absent keeps the "
                              "stored price"),
              described_field("session_fee",
                              "Fee once per session in minor units, not negative; absent keeps the stored fee")};
  return f;
}

// Describes just the members whose names leave something open, such as the unit of a price. The
// texts for the two time-based prices leave out the note on absent values, because in this record
// they are plain numbers and always present.
RecordFacts openapi_facts(json::tag<ConnectorDto>) {
  RecordFacts f;
  f.description = "Connector (plug) DTO";
  f.fields = {described_field("connector_id", "Alias for id (for backward compatibility)"),
              described_field("price_per_kwh", "Price per kWh in minor units (e.g. 150 = 1.50 UZS)"),
              described_field("price_per_minute", "Price per started minute of a session in minor units"),
              described_field("session_fee", "Fee once per session in minor units")};
  return f;
}

RecordFacts openapi_facts(json::tag<ChargePointDto>) {
  RecordFacts f;
  f.description = "Charge Point API representation";
  // The backslashes only escape the quotes for C++; the document shows the version names in plain
  // quotes.
  f.fields = {described_field("identity", "Identity (same as id, for backward compatibility)"),
              described_field("ocpp_version", "OCPP protocol version: \"1.6\", \"2.0.1\", \"2.1\"")};
  return f;
}

// The four counts have no texts of their own, so the member table alone presents them.
RecordFacts openapi_facts(json::tag<ChargePointStats>) {
  RecordFacts f;
  f.description = "Charge point statistics";
  return f;
}

RecordFacts openapi_facts(json::tag<SetPasswordResponse>) {
  RecordFacts f;
  f.description = "Response after setting a charge point password.";
  f.fields = {described_field("has_password", "Whether the charge point now has a password configured.")};
  return f;
}

// Each overload builds its own RecordFacts, so the price texts given for ConnectorDto do not carry
// over to the same members here. A text wanted for them has to be added to this function.
RecordFacts openapi_facts(json::tag<ConnectorTotalsResponse>) {
  RecordFacts f;
  f.description = "Connector totalizer/counter response";
  return f;
}

}  // namespace radu::http::modules::charge_points
