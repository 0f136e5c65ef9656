// The real answers of the ID tag, charge point, connector and password routes, over the
// real server on loopback, validated against the document's component schemas; and the
// Parts' edge cases of those schemas (what they admit and what they refuse).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../modules/resource_fixture.hpp"
#include "interfaces/http/modules/charge_points/handlers.hpp"
#include "interfaces/http/modules/id_tags/handlers.hpp"
#include "interfaces/http/openapi/answer_check.hpp"
#include "shared/time/format.hpp"

namespace radu::http::testing::resources_answers_cases {
namespace {

using http_verb::verb;
using openapi::testing::answers_report;
using openapi::testing::SchemaAnswer;
namespace cps = modules::charge_points;
namespace tags = modules::id_tags;

// Drives the resource routes over HTTP and checks the JSON that comes back against the schemas the
// API document publishes. The fixture starts the server with the two route functions below, each
// wired to the test clock; keep sends one request, checks its status and stores the answer, and
// each route test ends by handing the stored list to answers_report, where an empty string means
// that everything matched. The requests inside a test build on each other, so their order matters:
// tags and stations are created before they are read or changed. A last test without a server
// feeds handwritten bodies to the same check.
void answer_id_tag_routes(RouteTable& table, const ModuleContext& context) {
  tags::add_routes(table, context,
                   std::make_shared<const tags::IdTagsState>(tags::IdTagsState{
                       std::make_shared<const db::IdTagAdmin>(context.inputs.db), &resource_clock()}));
}
// Starts from the state that charge_points_state builds from the context and replaces just its
// clock, so the other dependencies stay as that function sets them.
void answer_charge_point_routes(RouteTable& table, const ModuleContext& context) {
  auto state = cps::charge_points_state(context);
  // Must happen before the state is moved into the shared pointer below, which is to const: the
  // routes cannot have their clock changed afterwards.
  state.clock = &resource_clock();
  cps::add_routes(table, context, std::make_shared<const cps::ChargePointsState>(std::move(state)));
}

// Collects the answers of one test. GoogleTest creates a new fixture object for each test, so the
// list starts empty each time.
class ResourceAnswers : public ResourceFixture {
 protected:
  // Both sets of routes are installed for each test, whichever of them it calls.
  void SetUp() override { start_resources({&answer_id_tag_routes, &answer_charge_point_routes}); }

  // Sends the request, expects its status, and keeps the answer (and the body sent, when
  // a request component is named) for the check.
  void keep(verb method, const std::string& target, const std::string& what, unsigned status,
            const std::string& answer_component, const std::string& body = {}, const std::string& body_component = {}) {
    const Reply r = call(method, target, body);
    // An EXPECT, so a wrong status does not end the test: the answer is still stored, and the
    // final report can show how its body differs from the schema as well.
    EXPECT_EQ(r.status, status) << what << ": " << r.body;
    answers_.push_back({answer_component, what, r.body});
    // The request body is checked too when its component is named. This shows that a body the
    // server accepts is also one the document allows. The label gets a suffix so that the two
    // entries of one request can be told apart in the report.
    if (!body_component.empty()) answers_.push_back({body_component, what + " (body)", body});
  }

  std::vector<SchemaAnswer> answers_;
};

TEST_F(ResourceAnswers, IdTagAnswersMatchTheDocument) {
  // Fills the optional members of the create request, so their non-null form is checked too. Its
  // parent is TAG-BARE, which the first request below creates, so the bare tag has to come before
  // this one.
  const std::string full = R"({"id_tag":"TAG-FULL","parent_id_tag":"TAG-BARE","status":"Accepted","name":"Driver",)"
                           R"("expiry_date":"2026-01-01T00:00:00Z","max_active_transactions":2})";
  // The smallest body: the answer then shows how a tag looks when the client gave nothing but its
  // id.
  keep(verb::post, "/api/v1/id-tags", "POST /api/v1/id-tags (bare)", 201u, "ApiResponse_IdTagDto",
       R"({"id_tag":"TAG-BARE"})", "CreateIdTagRequest");
  keep(verb::post, "/api/v1/id-tags", "POST /api/v1/id-tags (full)", 201u, "ApiResponse_IdTagDto", full,
       "CreateIdTagRequest");
  keep(verb::get, "/api/v1/id-tags/TAG-FULL", "GET /api/v1/id-tags/{id_tag}", 200u, "ApiResponse_IdTagDto");
  // Leaves TAG-BARE inactive, which gives the filtered list at the end a tag that does not satisfy
  // is_active=true.
  keep(verb::put, "/api/v1/id-tags/TAG-BARE", "PUT /api/v1/id-tags/{id_tag}", 200u, "ApiResponse_IdTagDto",
       R"({"name":"Renamed","is_active":false,"max_active_transactions":1})", "UpdateIdTagRequest");
  keep(verb::post, "/api/v1/id-tags/TAG-FULL/block", "POST /api/v1/id-tags/{id_tag}/block", 200u,
       "ApiResponse_IdTagDto");
  keep(verb::post, "/api/v1/id-tags/TAG-FULL/unblock", "POST /api/v1/id-tags/{id_tag}/unblock", 200u,
       "ApiResponse_IdTagDto");
  // A tag that has been used: last_used_at filled.
  sql("UPDATE id_tags SET last_used_at = ? WHERE id_tag = ?",
      {db::Value(time::format_db(resource_test_now())), db::Value(std::string("TAG-FULL"))});
  // Runs after the update of last_used_at, so the page can carry a tag with that member filled
  // next to one without it.
  keep(verb::get, "/api/v1/id-tags?page=1&page_size=10", "GET /api/v1/id-tags", 200u, "PaginatedResponse_IdTagDto");
  keep(verb::get, "/api/v1/id-tags?status=Accepted&is_active=true", "GET /api/v1/id-tags (filtered)", 200u,
       "PaginatedResponse_IdTagDto");
  // Checked once at the end, so a single failure message covers the mismatches of the whole
  // sequence.
  EXPECT_EQ(answers_report(answers_), "");
}

TEST_F(ResourceAnswers, ChargePointConnectorAndPasswordAnswersMatchTheDocument) {
  // Asks for two connectors because the steps below need both: connector 2 is priced and reset,
  // while connector 1 is left alone for comparison.
  keep(verb::post, "/api/v1/charge-points", "POST /api/v1/charge-points", 201u, "ApiResponse_ChargePointDto",
       R"({"id":"CP1","vendor":"Vendor","model":"Model","serial_number":"SN1","num_connectors":2})",
       "CreateChargePointRequest");
  keep(verb::post, "/api/v1/charge-points", "POST /api/v1/charge-points (id only)", 201u, "ApiResponse_ChargePointDto",
       R"({"id":"CP2"})", "CreateChargePointRequest");
  // A station that has connected once and is connected now.
  sql("UPDATE charge_points SET ocpp_version = 'V201', firmware_version = '1.0', last_heartbeat = ? WHERE id = 'CP1'",
      {db::Value(time::format_db(resource_test_now()))});
  // The sending end goes to the registry, while rx stays in scope until the test ends, so the
  // receiving end outlives the requests below.
  auto [tx, rx] = application::charging::session::make_outbound_queue(1 << 20);
  // Makes CP1 a station with a live session, so that the online list has an id to return. The
  // version agrees with the one written to the table above.
  registry()->register_session("CP1", std::move(tx), domain::OcppVersion::V201);
  // Gives connector 1 an error code, so that this nullable member appears as text in the connector
  // answers.
  sql("UPDATE connectors SET status = 'Charging', error_code = 'NoError' WHERE charge_point_id = 'CP1' AND "
      "connector_id = 1");

  // The list holds the filled CP1 and the bare CP2, so one answer covers the nullable members both
  // with and without values.
  keep(verb::get, "/api/v1/charge-points", "GET /api/v1/charge-points", 200u, "ApiResponse_Vec_ChargePointDto");
  keep(verb::get, "/api/v1/charge-points/CP1", "GET /api/v1/charge-points/{charge_point_id}", 200u,
       "ApiResponse_ChargePointDto");
  keep(verb::get, "/api/v1/charge-points/stats", "GET /api/v1/charge-points/stats", 200u,
       "ApiResponse_ChargePointStats");
  keep(verb::get, "/api/v1/charge-points/online", "GET /api/v1/charge-points/online", 200u, "ApiResponse_Vec_String");

  // Targets CP2 so that CP1 keeps the connectors the other steps rely on.
  keep(verb::post, "/api/v1/charge-points/CP2/connectors", "POST .../connectors", 201u, "ApiResponse_ConnectorDto",
       R"({"connector_id":3})", "CreateConnectorRequest");
  keep(verb::get, "/api/v1/charge-points/CP1/connectors", "GET .../connectors", 200u, "ApiResponse_Vec_ConnectorDto");
  keep(verb::put, "/api/v1/charge-points/CP1/connectors/2/pricing", "PUT .../pricing", 200u, "ApiResponse_String",
       R"({"price_per_kwh":150,"currency":"UZS"})", "UpdateConnectorPricingRequest");
  // Resets connector 2 alone. Connector 1 must stay untouched until its totals have been read
  // below.
  keep(verb::post, "/api/v1/charge-points/CP1/connectors/2/reset-shift", "POST .../reset-shift", 200u,
       "ApiResponse_String");
  // After the reset the connector and its totals carry last_shift_reset.
  keep(verb::get, "/api/v1/charge-points/CP1/connectors/2", "GET .../connectors/{connector_id}", 200u,
       "ApiResponse_ConnectorDto");
  keep(verb::get, "/api/v1/charge-points/CP1/connectors/2/totals", "GET .../totals", 200u,
       "ApiResponse_ConnectorTotalsResponse");
  // Has to come before the reset of all shifts, after which connector 1 would no longer be the
  // case without a reset time.
  keep(verb::get, "/api/v1/charge-points/CP1/connectors/1/totals", "GET .../totals (never reset)", 200u,
       "ApiResponse_ConnectorTotalsResponse");
  keep(verb::post, "/api/v1/charge-points/reset-all-shifts", "POST /api/v1/charge-points/reset-all-shifts", 200u,
       "ApiResponse_String");

  // Setting and removing the password answer with the same component; the removal follows so that
  // there is a password to remove.
  keep(verb::put, "/api/v1/charge-points/CP2/password", "PUT .../password", 200u, "ApiResponse_SetPasswordResponse",
       R"({"password":"s3cret-pass"})", "SetPasswordRequest");
  keep(verb::delete_, "/api/v1/charge-points/CP2/password", "DELETE .../password", 200u,
       "ApiResponse_SetPasswordResponse");
  EXPECT_EQ(answers_report(answers_), "");
}

// The Parts' edge cases of these schemas, through the same validator: the first list
// must validate, every one of the second must be refused.
TEST(ResourceSchemas, AdmitAndRefuseWhatTheTablesSay) {
  // The closing brace is missing here and in the next text, so that each case can append members
  // before closing the object. Zero is the lowest value that the numbers with a minimum admit; the
  // totals are signed and have no minimum, so -1 passes.
  const std::string connector =
      R"({"id":0,"connector_id":0,"status":"any text","price_per_kwh":-5,"currency":"","price_per_minute":0,)"
      R"("session_fee":0,"total_energy_wh":-1,)"
      R"("total_amount":-1,"total_transaction_count":-1,"shift_energy_wh":0,"shift_amount":0,)"
      R"("shift_transaction_count":0)";
  // Holds just the five required members. The dates are arbitrary text because the tag schema
  // declares them as strings without a format.
  const std::string tag =
      R"({"id_tag":"T","status":"whatever","is_active":true,"created_at":"not a date","updated_at":"x")";
  // Nullable members are tried both as null and missing, since the schema permits either. Several
  // cases pass although their values look odd, such as version "9.9" or a one-character password:
  // the schema states types and not such rules.
  const std::vector<SchemaAnswer> admitted = {
      {"IdTagDto", "tag with the nullable members null",
       tag + R"(,"parent_id_tag":null,"user_id":null,"name":null,"expiry_date":null,"max_active_transactions":null,)"
             R"("last_used_at":null})"},
      {"IdTagDto", "tag with the nullable members missing", tag + "}"},
      {"CreateIdTagRequest", "create with id_tag alone", R"({"id_tag":"T"})"},
      {"UpdateIdTagRequest", "empty update", "{}"},
      {"UpdateIdTagRequest", "update with every member null",
       R"({"parent_id_tag":null,"status":null,"user_id":null,"name":null,"expiry_date":null,)"
       R"("max_active_transactions":null,"is_active":null})"},
      {"ConnectorDto", "connector at zero with negative totals", connector + "}"},
      {"ConnectorDto", "connector with null errors",
       connector + R"(,"error_code":null,"error_info":null,"last_shift_reset":null})"},
      {"ChargePointDto", "charge point without connectors, any version text",
       R"({"id":"A","identity":"A","status":"Unknown","is_online":false,"connectors":[],)"
       R"("registered_at":"2025-03-07T12:00:00Z","ocpp_version":"9.9","vendor":null})"},
      {"CreateChargePointRequest", "create with id alone", R"({"id":"CP001"})"},
      {"CreateChargePointRequest", "create with null texts",
       R"({"id":"CP001","vendor":null,"model":null,"serial_number":null})"},
      {"ConnectorTotalsResponse", "totals without last_shift_reset, negative amounts",
       R"({"connector_id":1,"price_per_kwh":0,"currency":"UZS","price_per_minute":0,"session_fee":0,)"
       R"("total_energy_wh":0,"total_amount":-3,)"
       R"("total_transaction_count":0,"shift_energy_wh":0,"shift_amount":0,"shift_transaction_count":-1})"},
      {"SetPasswordRequest", "a short password", R"({"password":"x"})"},
  };
  EXPECT_EQ(answers_report(admitted), "");

  // Being optional and being nullable are separate things: status and num_connectors may be left
  // out of a create request, but null is refused for both. In the negative connector case,
  // substr(7) cuts off the leading {"id":0, so that the text can start again with an id of -1,
  // below the minimum of 0.
  const std::vector<SchemaAnswer> refused = {
      {"IdTagDto", "tag without is_active", R"({"id_tag":"T","status":"Accepted","created_at":"a","updated_at":"b"})"},
      {"CreateIdTagRequest", "create with a null status", R"({"id_tag":"T","status":null})"},
      {"CreateIdTagRequest", "create with a fractional max", R"({"id_tag":"T","max_active_transactions":1.5})"},
      {"ConnectorDto", "connector with a negative number", R"({"id":-1)" + connector.substr(7) + "}"},
      {"ConnectorDto", "connector without currency",
       R"({"id":1,"connector_id":1,"status":"Available","price_per_kwh":0,"total_energy_wh":0,"total_amount":0,)"
       R"("total_transaction_count":0,"shift_energy_wh":0,"shift_amount":0,"shift_transaction_count":0})"},
      {"ChargePointStats", "a negative count", R"({"total":1,"online":-1,"offline":2,"charging":0})"},
      {"CreateChargePointRequest", "create with null num_connectors", R"({"id":"A","num_connectors":null})"},
      {"CreateChargePointRequest", "create without id", R"({"vendor":"V"})"},
      {"ConnectorTotalsResponse", "totals with a negative connector",
       R"({"connector_id":-1,"price_per_kwh":0,"currency":"UZS","total_energy_wh":0,"total_amount":0,)"
       R"("total_transaction_count":0,"shift_energy_wh":0,"shift_amount":0,"shift_transaction_count":0})"},
      {"SetPasswordRequest", "a null password", R"({"password":null})"},
      {"SetPasswordResponse", "has_password as text", R"({"message":"m","has_password":"true"})"},
  };
  // All cases go through in one call, so the report has to be searched for each of them.
  const std::string report = answers_report(refused);
  for (const auto& r : refused) {
    // Looks for the label and component of this very case. Checking that the report is not empty
    // would let one refused body hide another that was wrongly admitted.
    EXPECT_NE(report.find(r.what + ": does not match " + r.component), std::string::npos) << r.what << "\n" << report;
  }
}

}  // namespace
}  // namespace radu::http::testing::resources_answers_cases
