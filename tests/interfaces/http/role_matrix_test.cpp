// The role matrix over the real server with every module: for each route, the least role
// that admits it reaches the handler, and the role just below it is refused with 403.
#include <gtest/gtest.h>

#include "rest_fixture.hpp"

namespace radu::http::testing {
namespace {

using boost::beast::http::verb;

struct RouteRow {
  verb method;
  std::string target;
  Role least;
  std::string body;  // sent as JSON when not empty
};

class RoleMatrix : public RestFixture {
 protected:
  void SetUp() override { start(); }

  Reply as(Role role, const RouteRow& row) {
    std::vector<std::pair<std::string, std::string>> headers{{"Authorization", bearer(role)}};
    if (!row.body.empty()) headers.emplace_back("Content-Type", "application/json");
    return send(row.method, row.target, row.body, std::move(headers));
  }
};

TEST_F(RoleMatrix, EveryRouteAdmitsItsLeastRoleAndRefusesTheOneBelow) {
  const std::string forbidden = R"({"error":"Insufficient permissions","success":false})";
  // Bodies are unreadable or name nothing stored where a write would cost time (bcrypt) or
  // change what a later row reads: the handler's own refusal shows the layer let it through.
  const std::vector<RouteRow> rows = {
      // charge points, connectors, pricing, shifts, passwords
      {verb::get, "/api/v1/charge-points", Role::Viewer, ""},
      {verb::post, "/api/v1/charge-points", Role::Admin, R"({"id":""})"},
      {verb::get, "/api/v1/charge-points/stats", Role::Viewer, ""},
      {verb::get, "/api/v1/charge-points/online", Role::Viewer, ""},
      {verb::post, "/api/v1/charge-points/reset-all-shifts", Role::Admin, ""},
      {verb::get, "/api/v1/charge-points/CP1", Role::Viewer, ""},
      {verb::delete_, "/api/v1/charge-points/CP1", Role::Admin, ""},
      {verb::get, "/api/v1/charge-points/CP1/connectors", Role::Viewer, ""},
      {verb::post, "/api/v1/charge-points/CP1/connectors", Role::Admin, R"({"connector_id":0})"},
      {verb::get, "/api/v1/charge-points/CP1/connectors/1", Role::Viewer, ""},
      {verb::delete_, "/api/v1/charge-points/CP1/connectors/1", Role::Admin, ""},
      {verb::put, "/api/v1/charge-points/CP1/connectors/1/pricing", Role::Operator,
       R"({"price_per_kwh":1,"currency":"UZS"})"},
      {verb::get, "/api/v1/charge-points/CP1/connectors/1/totals", Role::Viewer, ""},
      {verb::post, "/api/v1/charge-points/CP1/connectors/1/reset-shift", Role::Operator, ""},
      {verb::put, "/api/v1/charge-points/CP1/password", Role::Admin, R"({"password":"short"})"},
      {verb::delete_, "/api/v1/charge-points/CP1/password", Role::Admin, ""},
      // transactions
      {verb::get, "/api/v1/transactions", Role::Viewer, ""},
      {verb::get, "/api/v1/transactions/1", Role::Viewer, ""},
      {verb::post, "/api/v1/transactions/1/force-stop", Role::Operator, ""},
      {verb::get, "/api/v1/charge-points/CP1/transactions", Role::Viewer, ""},
      {verb::get, "/api/v1/charge-points/CP1/transactions/active", Role::Viewer, ""},
      {verb::get, "/api/v1/charge-points/CP1/transactions/stats", Role::Viewer, ""},
      // ID tags
      {verb::get, "/api/v1/id-tags", Role::Viewer, ""},
      {verb::post, "/api/v1/id-tags", Role::Operator, R"({"id_tag":""})"},
      {verb::get, "/api/v1/id-tags/T1", Role::Viewer, ""},
      {verb::put, "/api/v1/id-tags/T1", Role::Operator, "{}"},
      {verb::delete_, "/api/v1/id-tags/T1", Role::Operator, ""},
      {verb::post, "/api/v1/id-tags/T1/block", Role::Operator, ""},
      {verb::post, "/api/v1/id-tags/T1/unblock", Role::Operator, ""},
      // analytics
      {verb::get, "/api/v1/analytics/summary", Role::Viewer, ""},
      {verb::get, "/api/v1/analytics/revenue", Role::Viewer, ""},
      {verb::get, "/api/v1/analytics/energy", Role::Viewer, ""},
      {verb::get, "/api/v1/analytics/peak-hours", Role::Viewer, ""},
      {verb::get, "/api/v1/analytics/station-uptime", Role::Viewer, ""},
      // reservations (the charge point has no session: refused before any call)
      {verb::get, "/api/v1/reservations", Role::Viewer, ""},
      {verb::post, "/api/v1/reservations", Role::Operator,
       R"({"charge_point_id":"CP1","id_tag":"T","expiry_date":"2030-01-01T00:00:00Z"})"},
      {verb::get, "/api/v1/reservations/1", Role::Viewer, ""},
      {verb::delete_, "/api/v1/reservations/1", Role::Operator, ""},
      // monitoring
      {verb::get, "/api/v1/monitoring/heartbeats", Role::Viewer, ""},
      {verb::get, "/api/v1/monitoring/stats", Role::Viewer, ""},
      {verb::get, "/api/v1/monitoring/online", Role::Viewer, ""},
  };
  for (const auto& row : rows) {
    const std::string what = std::string(boost::beast::http::to_string(row.method)) + " " + row.target;
    const auto admitted = as(row.least, row);
    EXPECT_NE(admitted.status, 401u) << what;
    EXPECT_NE(admitted.status, 403u) << what << ": " << admitted.body;
    if (row.least == Role::Viewer) continue;
    const Role below = row.least == Role::Admin ? Role::Operator : Role::Viewer;
    const auto refused = as(below, row);
    EXPECT_EQ(refused.status, 403u) << what;
    EXPECT_EQ(refused.body, forbidden) << what;
  }
}

}  // namespace
}  // namespace radu::http::testing
