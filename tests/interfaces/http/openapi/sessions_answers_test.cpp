// Real answers of the transaction, reservation and analytics routes, over a loopback
// socket, validated against the API document's component schemas: every optional member
// present and absent, both reservation answers of a station, every analytics route.
#include <gtest/gtest.h>

#include <future>

#include "../modules/resource_fixture.hpp"
#include "interfaces/http/modules/analytics/handlers.hpp"
#include "interfaces/http/modules/reservations/handlers.hpp"
#include "interfaces/http/modules/transactions/handlers.hpp"
#include "interfaces/http/openapi/answer_check.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"
#include "shared/types/ocpp_frame.hpp"
#include "support/manual_timer.hpp"

namespace radu::http::testing::sessions_answers_cases {
namespace {

using http_verb::verb;
using openapi::testing::answers_report;
using openapi::testing::SchemaAnswer;
namespace cmd = application::charging::commands;
namespace session = application::charging::session;

// Filled by session_routes and used by SessionAnswers::played to answer as the station. The
// sender's options keep the address of timers, so timers is declared first and is destroyed after
// the sender pointer.
struct StationSide {
  radu::test::ManualTimerSource timers{radu::test::ManualTimerSource::Mode::manual};
  std::shared_ptr<cmd::CommandSender> sender;
};
// session_routes is a plain function passed by address and cannot carry test state, so the state
// lives in one function-local object, built on first use and kept until the program ends.
StationSide& station_side() {
  static StationSide s;
  return s;
}

void session_routes(RouteTable& table, const ModuleContext& context) {
  modules::transactions::add_routes(table, context);
  modules::analytics::add_routes(table, context, modules::analytics::analytics_state(context, resource_clock()));
  auto& s = station_side();
  // The dispatcher of the reservation routes and played must use this same sender, because the
  // command waiting for an answer waits in it. Each run of this function replaces the sender of
  // the test before.
  s.sender = cmd::CommandSender::create(context.inputs.session_registry,
                                        cmd::CommandSenderOptions{std::chrono::seconds(30), &s.timers});
  auto dispatcher = cmd::CommandDispatcher::create(s.sender, context.inputs.session_registry, resource_clock());
  // The state holds the address of resource_clock(), so that clock has to outlive the routes.
  modules::reservations::add_routes(
      table, context,
      std::make_shared<const modules::reservations::ReservationsState>(modules::reservations::ReservationsState{
          context.inputs.repositories, context.inputs.session_registry, dispatcher, &resource_clock()}));
}

class SessionAnswers : public ResourceFixture {
 protected:
  void SetUp() override { start_resources({&session_routes}); }

  // A null heartbeat binds a default db::Value instead of a text, which gives a station that has
  // not sent one. The status is 'Online' either way.
  void station(const std::string& id, const char* heartbeat) {
    sql("INSERT INTO charge_points (id, vendor, model, status, last_heartbeat, registered_at) "
        "VALUES (?, 'Vendor', 'Model', 'Online', ?, '2025-01-01T00:00:00+00:00')",
        {db::Value(id), heartbeat ? db::Value(heartbeat) : db::Value()});
  }

  // A request answered by the test playing the station: the CALL the route sends is
  // awaited on the queue's own wake-up, then answered with `payload`.
  Reply played(verb method, std::string target, std::string body, session::OutboundReceiver& rx,
               std::string_view station, std::string_view payload) {
    // The route replies only after the station has answered, and the station is played by this
    // thread, so the request has to run on another one; a direct call here would block before the
    // queue is read.
    auto pending = std::async(std::launch::async, [this, method, target = std::move(target), body = std::move(body)] {
      return call(method, target, body);
    });
    // Blocks until the route has queued its message, so played fits only requests that make the
    // route send a CALL.
    const session::QueueItem item = run_on_server(rx.recv());
    const auto* text = std::get_if<std::string>(&item.value);
    // EXPECT and not ASSERT: the function returns a value, and the request still has to be
    // collected below.
    EXPECT_NE(text, nullptr);
    if (text != nullptr) {
      auto frame = types::OcppFrame::parse(*text);
      EXPECT_TRUE(frame && frame->if_call()) << *text;
      if (frame && frame->if_call()) {
        // The response is matched by station and by the unique id read from the CALL, so that id
        // cannot be fixed in the test.
        station_side().sender->handle_response(std::string(station), frame->if_call()->unique_id,
                                               *json::parse(payload));
      }
    }
    // Joins the request's thread, which uses this fixture, before the caller goes on.
    return pending.get();
  }

  // The answer, checked for its status, as an answer to validate against `component`;
  // with `record`, its `data` member against that component as well.
  void add(std::vector<SchemaAnswer>& out, const std::string& what, const Reply& r, const char* component,
           const char* record = nullptr) {
    // A wrong status does not stop the helper, so the body is still collected and shows up in the
    // report too.
    EXPECT_EQ(r.status, 200u) << what << ": " << r.body;
    out.push_back({component, what, r.body});
    // Left null for lists, whose array has no component of its own, and for answers where the
    // envelope check is enough.
    if (record == nullptr) return;
    auto v = json::parse(r.body);
    // ASSERT leaves only this helper; the test goes on with its next answer.
    ASSERT_TRUE(v && v->is_object()) << r.body;
    const json::Value* data = v->as_object().find("data");
    ASSERT_NE(data, nullptr) << r.body;
    // The member is written out again as text because the check takes text, and the label gains "
    // data" so that a failure tells record and envelope apart.
    out.push_back({record, what + " data", json::to_string(*data)});
  }
};

TEST_F(SessionAnswers, TransactionAnswersMatchTheirSchemas) {
  station("CP1", nullptr);
  // One row with every optional member, one Active with none, one to force-stop.
  sql("INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, meter_stop, "
      "energy_consumed, status, started_at, stopped_at, stop_reason, last_meter_value, current_power_w, current_soc, "
      "last_meter_update, limit_type, limit_value, external_order_id, total_cost, currency) VALUES "
      "(1, 'CP1', 2, 'TAG', 1000, 4500, 3500, 'Completed', '2025-03-06T10:00:00.250+00:00', "
      "'2025-03-06T11:00:00+00:00', 'Local', 4400, 7200.5, 81, '2025-03-06T10:59:00+00:00', 'energy', 12.5, "
      "'order-7', 525, 'UZS')");
  sql("INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
      "VALUES (2, 'CP1', 0, 'TAG', 0, '2025-03-07T09:00:00+00:00', 'Active')");
  // Its last reading is 3000 above meter_start and it has no meter_stop, as for a session still
  // running.
  sql("INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status, "
      "last_meter_value) VALUES (3, 'CP1', 1, 'TAG', 1000, '2025-03-07T10:00:00+00:00', 'Active', 4000)");

  std::vector<SchemaAnswer> answers;
  add(answers, "GET /api/v1/transactions", get_as_admin("/api/v1/transactions"),
      "ApiResponse_PaginatedResponse_TransactionDto", "PaginatedResponse_TransactionDto");
  // Three rows cannot reach a ninth page at any page size, so this is the empty page, still
  // answered with 200.
  add(answers, "GET /api/v1/transactions?page=9", get_as_admin("/api/v1/transactions?page=9"),
      "ApiResponse_PaginatedResponse_TransactionDto");
  add(answers, "GET /api/v1/transactions/1", get_as_admin("/api/v1/transactions/1"), "ApiResponse_TransactionDto",
      "TransactionDto");
  add(answers, "GET /api/v1/transactions/2", get_as_admin("/api/v1/transactions/2"), "ApiResponse_TransactionDto",
      "TransactionDto");
  // The filter is written in lower case while the row stores 'Completed'.
  add(answers, "GET history", get_as_admin("/api/v1/charge-points/CP1/transactions?status=completed&page=1&limit=5"),
      "ApiResponse_PaginatedResponse_TransactionDto", "PaginatedResponse_TransactionDto");
  // An unknown station gives an answer with status 200, not a 404.
  add(answers, "GET history of nobody", get_as_admin("/api/v1/charge-points/none/transactions"),
      "ApiResponse_PaginatedResponse_TransactionDto");
  add(answers, "GET active", get_as_admin("/api/v1/charge-points/CP1/transactions/active"),
      "ApiResponse_Vec_TransactionDto");
  add(answers, "GET stats", get_as_admin("/api/v1/charge-points/CP1/transactions/stats"),
      "ApiResponse_TransactionStats", "TransactionStats");
  // Comes last because it changes row 3, which the active list above should still find running.
  add(answers, "POST force-stop", call(verb::post, "/api/v1/transactions/3/force-stop"), "ApiResponse_TransactionDto",
      "TransactionDto");
  // A bare page is not what the document promises.
  answers.push_back({"ApiResponse_PaginatedResponse_TransactionDto", "expected to fail: a bare page",
                     R"({"items":[],"total":0,"page":1,"limit":50,"total_pages":0})"});
  const std::string report = answers_report(answers);
  EXPECT_NE(report.find("expected to fail: a bare page: does not match"), std::string::npos) << report;
  // With every step passed there are 16 answers, so the text looked for is "15 passed, 1 failed";
  // the failing one shows that the check can tell a mismatch.
  EXPECT_NE(report.find(std::to_string(answers.size() - 1) + " passed, 1 failed"), std::string::npos) << report;
}

TEST_F(SessionAnswers, ReservationAnswersMatchTheirSchemas) {
  station("CP16", nullptr);
  // The test keeps the receiving end, so whatever the server sends to CP16 waits in rx for played
  // to read.
  auto [to_station, rx] = session::make_outbound_queue(1 << 20);
  registry()->register_session("CP16", std::move(to_station), domain::OcppVersion::V16);

  std::vector<SchemaAnswer> answers;
  // The first request has a parent tag and no connector, the second a connector and no parent tag,
  // so both optional members are seen given and left out.
  add(answers, "POST /api/v1/reservations",
      played(
          verb::post, "/api/v1/reservations",
          R"({"charge_point_id":"CP16","id_tag":"TAG","parent_id_tag":"PARENT","expiry_date":"2030-01-01T10:00:00Z"})",
          rx, "CP16", R"({"status":"Accepted"})"),
      "ApiResponse_CreateReservationResponse", "CreateReservationResponse");
  // A refusal by the station is still a 200; it is told by the status inside the body.
  add(answers, "POST /api/v1/reservations (refused)",
      played(verb::post, "/api/v1/reservations",
             R"({"charge_point_id":"CP16","connector_id":1,"id_tag":"T2","expiry_date":"2030-01-01T10:00:00Z"})", rx,
             "CP16", R"({"status":"Occupied"})"),
      "ApiResponse_CreateReservationResponse");
  // Inserted directly to have a row without a parent tag; id 9 keeps clear of the low ids that the
  // POST requests take.
  sql("INSERT INTO reservations (id, charge_point_id, connector_id, id_tag, expiry_date, status, created_at) "
      "VALUES (9, 'CP16', 2, 'NOPARENT', '2030-01-01T00:00:00+00:00', 'Accepted', '2025-03-01T10:00:00+00:00')");
  add(answers, "GET /api/v1/reservations", get_as_admin("/api/v1/reservations"), "ApiResponse_Vec_ReservationDto");
  add(answers, "GET /api/v1/reservations/1", get_as_admin("/api/v1/reservations/1"), "ApiResponse_ReservationDto",
      "ReservationDto");
  add(answers, "GET /api/v1/reservations/9", get_as_admin("/api/v1/reservations/9"), "ApiResponse_ReservationDto",
      "ReservationDto");
  // The deletions follow the reads, which need both reservations in place.
  add(answers, "DELETE /api/v1/reservations/1",
      played(verb::delete_, "/api/v1/reservations/1", "", rx, "CP16", R"({"status":"Accepted"})"),
      "ApiResponse_CancelReservationResponse", "CancelReservationResponse");
  add(answers, "DELETE /api/v1/reservations/9 (refused)",
      played(verb::delete_, "/api/v1/reservations/9", "", rx, "CP16", R"({"status":"Rejected"})"),
      "ApiResponse_CancelReservationResponse");
  // An empty report means that every answer matched.
  EXPECT_EQ(answers_report(answers), "");
}

TEST_F(SessionAnswers, AnalyticsAnswersMatchTheirSchemas) {
  // One station with a heartbeat and one without, so both forms of the optional heartbeat members
  // appear in the uptime answer.
  station("CP-A", "2025-03-07T11:59:58.500+00:00");
  station("CP-B", nullptr);
  // Row 2 runs past midnight, from 23:30 to 00:10, in an earlier month; row 3 is active and has no
  // energy, cost or currency.
  sql("INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, stopped_at, "
      "status, energy_consumed, total_cost, currency) VALUES "
      "(1, 'CP-A', 1, 'TAG', 0, '2025-03-06T08:10:00+00:00', '2025-03-06T09:00:00+00:00', 'Completed', 2000, 300, "
      "'UZS'),"
      "(2, 'CP-A', 1, 'TAG', 0, '2025-02-01T23:30:00+00:00', '2025-02-02T00:10:00+00:00', 'Completed', 1000, 150, "
      "'UZS'),"
      "(3, 'CP-B', 1, 'TAG', 0, '2025-03-07T11:00:00+00:00', NULL, 'Active', NULL, NULL, NULL)");

  std::vector<SchemaAnswer> answers;
  add(answers, "GET summary", get_as_admin("/api/v1/analytics/summary"), "ApiResponse_AnalyticsSummary",
      "AnalyticsSummary");
  // An absent and an unknown period must both be answered with 200. Five periods on two routes,
  // each checked as envelope and as data, make 20 answers.
  for (const char* period : {"", "?period=day", "?period=week", "?period=month", "?period=other"}) {
    add(answers, std::string("GET revenue") + period, get_as_admin(std::string("/api/v1/analytics/revenue") + period),
        "ApiResponse_RevenueResponse", "RevenueResponse");
    add(answers, std::string("GET energy") + period, get_as_admin(std::string("/api/v1/analytics/energy") + period),
        "ApiResponse_EnergyResponse", "EnergyResponse");
  }
  // Zero is the lowest value accepted, next to the -1 that is refused at the end of the test.
  for (const char* days : {"", "?days=0", "?days=7", "?days=365"}) {
    add(answers, std::string("GET peak-hours") + days, get_as_admin(std::string("/api/v1/analytics/peak-hours") + days),
        "ApiResponse_PeakHoursResponse", "PeakHoursResponse");
  }
  add(answers, "GET station-uptime", get_as_admin("/api/v1/analytics/station-uptime"),
      "ApiResponse_StationUptimeResponse", "StationUptimeResponse");
  EXPECT_EQ(answers_report(answers), "");
  // The documented bound of `days` is the route's: a negative number is refused.
  EXPECT_EQ(get_as_admin("/api/v1/analytics/peak-hours?days=-1").status, 400u);
}

}  // namespace
}  // namespace radu::http::testing::sessions_answers_cases
