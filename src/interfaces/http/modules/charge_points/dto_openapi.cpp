// What the API document says of the charge point and connector records beyond their
// member tables: descriptions, and the members a body may leave out.

#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::charge_points {

using openapi::FieldFacts;
using openapi::RecordFacts;

namespace {
FieldFacts cp_described(std::string name, std::string description) {
  FieldFacts f;
  f.name = std::move(name);
  f.description = std::move(description);
  return f;
}
}  // namespace

RecordFacts openapi_facts(json::tag<CreateChargePointRequest>) {
  RecordFacts f;
  f.description = "Request body for creating a charge point via REST API";
  f.fields = {cp_described("id", "Unique charge point identity (e.g. \"CP001\")"),
              cp_described("vendor", "Vendor name"), cp_described("model", "Model name"),
              cp_described("serial_number", "Serial number"),
              cp_described("num_connectors", "Number of connectors to auto-create (1-based)")};
  // Missing means no connectors; never null.
  f.fields.back().not_required = true;
  return f;
}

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
  f.fields = {cp_described("password",
                        "The new password for the charge point (min 8 characters).\n"
                        "Set to `null` or omit to remove the password (disable Basic Auth for this CP).")};
  return f;
}

RecordFacts openapi_facts(json::tag<UpdateConnectorPricingRequest>) {
  RecordFacts f;
  f.description = "Request to update connector pricing";
  f.fields = {cp_described("price_per_kwh", "Price per kWh in minor units (e.g. 150 = 1.50 UZS)"),
              cp_described("currency", "Currency code (e.g. \"UZS\")")};
  return f;
}

RecordFacts openapi_facts(json::tag<ConnectorDto>) {
  RecordFacts f;
  f.description = "Connector (plug) DTO";
  f.fields = {cp_described("connector_id", "Alias for id (for backward compatibility)"),
              cp_described("price_per_kwh", "Price per kWh in minor units (e.g. 150 = 1.50 UZS)")};
  return f;
}

RecordFacts openapi_facts(json::tag<ChargePointDto>) {
  RecordFacts f;
  f.description = "Charge Point API representation";
  f.fields = {cp_described("identity", "Identity (same as id, for backward compatibility)"),
              cp_described("ocpp_version", "OCPP protocol version: \"1.6\", \"2.0.1\", \"2.1\"")};
  return f;
}

RecordFacts openapi_facts(json::tag<ChargePointStats>) {
  RecordFacts f;
  f.description = "Charge point statistics";
  return f;
}

RecordFacts openapi_facts(json::tag<SetPasswordResponse>) {
  RecordFacts f;
  f.description = "Response after setting a charge point password.";
  f.fields = {cp_described("has_password", "Whether the charge point now has a password configured.")};
  return f;
}

RecordFacts openapi_facts(json::tag<ConnectorTotalsResponse>) {
  RecordFacts f;
  f.description = "Connector totalizer/counter response";
  return f;
}

}  // namespace radu::http::modules::charge_points
