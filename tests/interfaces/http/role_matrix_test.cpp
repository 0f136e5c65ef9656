// Who may call which route: (role, route) -> status over the real server. A role that a
// route admits reaches the handler (here: 404, no such charge point connected); one it
// does not is refused with 403.
#include <gtest/gtest.h>

#include "rest_fixture.hpp"

namespace radu::http::testing {
namespace {

using verb = beast::http::verb;

struct RouteRow {
  verb method;
  std::string path;
  std::string body;
  Role least;         // the least role that admits it
  unsigned admitted;  // the status a role it admits gets
};

const RouteRow kRows[] = {
    // Remote commands: operator.
    {verb::post, "/api/v1/charge-points/CP/clear-cache", "", Role::Operator, 404},
    {verb::get, "/api/v1/charge-points/CP/local-list-version", "", Role::Operator, 404},
    {verb::post, "/api/v1/charge-points/CP/remote-stop", R"({"transaction_id":1})", Role::Operator, 404},
    {verb::post, "/api/v1/charge-points/CP/trigger-message", R"({"message":"Heartbeat"})", Role::Operator, 404},
    {verb::post, "/api/v1/charge-points/CP/diagnostics", R"({"location":"x"})", Role::Operator, 404},
    {verb::post, "/api/v1/charge-points/CP/charging-profile/set", R"({"evse_id":1,"charging_profile":{}})",
     Role::Operator, 404},
    {verb::post, "/api/v1/charge-points/CP/variables/get", R"({"variables":[]})", Role::Operator, 404},
    {verb::post, "/api/v1/charge-points/CP/variables/set", R"({"variables":[]})", Role::Operator, 404},
    {verb::get, "/api/v1/charge-points/CP/configuration", "", Role::Operator, 404},
    {verb::put, "/api/v1/charge-points/CP/configuration", R"({"key":"k","value":"v"})", Role::Operator, 404},
    {verb::post, "/api/v1/charge-points/CP/reset", R"({"type":"soft"})", Role::Operator, 404},
    {verb::post, "/api/v1/charge-points/CP/unlock-connector", R"({"connector_id":1})", Role::Operator, 404},
};

class RoleMatrix : public RestFixture {};

TEST_F(RoleMatrix, EachRouteAdmitsItsLeastRoleAndAbove) {
  start();
  for (const RouteRow& row : kRows) {
    for (Role role : {Role::Viewer, Role::Operator, Role::Admin}) {
      std::vector<std::pair<std::string, std::string>> headers{{"Authorization", bearer(role)}};
      if (!row.body.empty() || row.method != verb::get) headers.emplace_back("Content-Type", "application/json");
      Reply r = send(row.method, row.path, row.body.empty() && row.method != verb::get ? "{}" : row.body, headers);
      const bool admitted = static_cast<int>(role) >= static_cast<int>(row.least);
      EXPECT_EQ(r.status, admitted ? row.admitted : 403u)
          << beast::http::to_string(row.method) << " " << row.path << " as "
          << application::identity::role_text(role) << ": " << r.body;
    }
    Reply anonymous = send(row.method, row.path, row.body);
    EXPECT_EQ(anonymous.status, 401u) << row.path;
  }
}

}  // namespace
}  // namespace radu::http::testing
