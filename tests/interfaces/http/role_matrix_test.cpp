// Who may call which route, over the real HTTP server: one row per route the router
// registers. A row names the route (method and template), a target and a body to send,
// the least role the route admits (none: a public route) and the status an admitted
// caller gets (0: any answer of the handler, that is anything but 401 and 403). For every row the test sends the request without a credential and with a
// bearer token of each role: a public route answers everyone alike; a protected one
// answers 401 without a credential, 403 with the AuthError body to a role below its
// least role, and the admitted status to the others. A route registered without a row
// fails the test, so a module that adds routes adds its rows here.
//
// Bodies and targets are chosen so that an admitted call changes nothing (an empty body
// the reader refuses, an id that names nothing), which lets every role send the same
// request in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

#include "infrastructure/crypto/api_key.hpp"
#include "rest_fixture.hpp"

namespace radu::http {
namespace {

namespace beast = boost::beast;
using beast::http::verb;
using testing::Reply;
using testing::RestFixture;

struct Row {
  Method method;
  std::string_view route;     // the template as registered
  std::string_view target;    // what is sent (the template itself when empty)
  std::string_view body;      // sent as JSON when not empty
  std::optional<Role> least;  // none: public
  unsigned admitted;
};

constexpr std::optional<Role> kPublic = std::nullopt;
constexpr std::optional<Role> kViewer = Role::Viewer;
constexpr std::optional<Role> kOperator = Role::Operator;
constexpr std::optional<Role> kAdmin = Role::Admin;

// clang-format off
const Row kRows[] = {
    // health and metrics
    {Method::Get,    "/health",                       "", "",   kPublic,   200},
    {Method::Get,    "/metrics",                      "", "",   kPublic,   200},
    // the API document and its viewer
    {Method::Get,    "/api-doc/openapi.json",         "", "",   kPublic,   200},
    {Method::Get,    "/docs",                         "", "",   kPublic,   301},
    {Method::Get,    "/docs/",                        "", "",   kPublic,   200},
    {Method::Get,    "/docs/{file}",                  "/docs/swagger-ui.css", "", kPublic, 200},
    // auth
    {Method::Post,   "/api/v1/auth/login",            "", "{}", kPublic,   422},
    {Method::Post,   "/api/v1/auth/register",         "", "{}", kPublic,   422},
    {Method::Get,    "/api/v1/auth/me",               "", "",   kViewer,   200},
    {Method::Put,    "/api/v1/auth/change-password",  "", "{}", kViewer,   422},
    // users
    {Method::Get,    "/api/v1/users",                 "", "",   kAdmin,    200},
    {Method::Post,   "/api/v1/users",                 "", "{}", kAdmin,    422},
    {Method::Get,    "/api/v1/users/{id}",            "/api/v1/users/none", "",   kAdmin, 404},
    {Method::Put,    "/api/v1/users/{id}",            "/api/v1/users/none", "{}", kAdmin, 404},
    {Method::Delete, "/api/v1/users/{id}",            "/api/v1/users/none", "",   kAdmin, 404},
    // API keys: any role lists and revokes its own; creating needs the operator role
    {Method::Get,    "/api/v1/api-keys",              "", "",   kViewer,   200},
    {Method::Post,   "/api/v1/api-keys",              "", "{}", kOperator, 422},
    {Method::Delete, "/api/v1/api-keys/{id}",         "/api/v1/api-keys/none", "", kViewer, 404},
    // charge points, connectors, pricing, shifts, passwords
    {Method::Get,    "/api/v1/charge-points",                   "", "",   kViewer,   200},
    {Method::Post,   "/api/v1/charge-points",                   "", R"({"id":""})", kAdmin, 0},
    {Method::Get,    "/api/v1/charge-points/stats",             "", "",   kViewer,   200},
    {Method::Get,    "/api/v1/charge-points/online",            "", "",   kViewer,   200},
    {Method::Post,   "/api/v1/charge-points/reset-all-shifts",  "", "",   kAdmin,    0},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}", "/api/v1/charge-points/CP1", "", kViewer, 404},
    {Method::Delete, "/api/v1/charge-points/{charge_point_id}", "/api/v1/charge-points/CP1", "", kAdmin, 404},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/connectors", "/api/v1/charge-points/CP1/connectors", "", kViewer, 0},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/connectors", "/api/v1/charge-points/CP1/connectors",
     R"({"connector_id":0})", kAdmin, 0},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}",
     "/api/v1/charge-points/CP1/connectors/1", "", kViewer, 404},
    {Method::Delete, "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}",
     "/api/v1/charge-points/CP1/connectors/1", "", kAdmin, 0},
    {Method::Put,    "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/pricing",
     "/api/v1/charge-points/CP1/connectors/1/pricing", R"({"price_per_kwh":1,"currency":"UZS"})", kOperator, 0},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/totals",
     "/api/v1/charge-points/CP1/connectors/1/totals", "", kViewer, 0},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/reset-shift",
     "/api/v1/charge-points/CP1/connectors/1/reset-shift", "", kOperator, 0},
    {Method::Put,    "/api/v1/charge-points/{charge_point_id}/password", "/api/v1/charge-points/CP1/password",
     R"({"password":"short"})", kAdmin, 0},
    {Method::Delete, "/api/v1/charge-points/{charge_point_id}/password", "/api/v1/charge-points/CP1/password", "",
     kAdmin, 0},
    // remote commands (the charge point is not connected: 404 before anything is sent)
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/clear-cache", "/api/v1/charge-points/CP/clear-cache", "{}", kOperator, 404},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/local-list-version",
     "/api/v1/charge-points/CP/local-list-version", "", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/remote-stop", "/api/v1/charge-points/CP/remote-stop",
     R"({"transaction_id":1})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/trigger-message",
     "/api/v1/charge-points/CP/trigger-message", R"({"message":"Heartbeat"})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/diagnostics", "/api/v1/charge-points/CP/diagnostics",
     R"({"location":"x"})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/charging-profile/set",
     "/api/v1/charge-points/CP/charging-profile/set", R"({"evse_id":1,"charging_profile":{}})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/variables/get", "/api/v1/charge-points/CP/variables/get",
     R"({"variables":[]})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/variables/set", "/api/v1/charge-points/CP/variables/set",
     R"({"variables":[]})", kOperator, 404},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/configuration",
     "/api/v1/charge-points/CP/configuration", "", kOperator, 404},
    {Method::Put,    "/api/v1/charge-points/{charge_point_id}/configuration",
     "/api/v1/charge-points/CP/configuration", R"({"key":"k","value":"v"})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/reset", "/api/v1/charge-points/CP/reset",
     R"({"type":"soft"})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/unlock-connector",
     "/api/v1/charge-points/CP/unlock-connector", R"({"connector_id":1})", kOperator, 404},
    // charging profiles on the station, the stored copies and the composite schedule
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/composite-schedule",
     "/api/v1/charge-points/CP/composite-schedule", R"({"connector_id":1,"duration":60})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/charging-profiles/request",
     "/api/v1/charge-points/CP/charging-profiles/request", R"({"request_id":1})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/charging-profile/clear",
     "/api/v1/charge-points/CP/charging-profile/clear", "{}", kOperator, 404},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/charging-profiles",
     "/api/v1/charge-points/CP/charging-profiles", "", kViewer, 200},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/local-list", "/api/v1/charge-points/CP/local-list",
     R"({"list_version":1,"update_type":"Full"})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/firmware/update",
     "/api/v1/charge-points/CP/firmware/update", R"({"location":"x","retrieve_date":"2024-01-01T00:00:00Z"})", kAdmin, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/report", "/api/v1/charge-points/CP/report",
     R"({"report_base":"FullInventory"})", kOperator, 404},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/report", "/api/v1/charge-points/CP/report", "", kViewer, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/monitoring/set", "/api/v1/charge-points/CP/monitoring/set",
     R"({"monitors":[]})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/monitoring/base",
     "/api/v1/charge-points/CP/monitoring/base", R"({"monitoring_base":"All"})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/monitoring/clear",
     "/api/v1/charge-points/CP/monitoring/clear", R"({"ids":[]})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/remote-start", "/api/v1/charge-points/CP/remote-start",
     R"({"id_tag":"T"})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/change-availability",
     "/api/v1/charge-points/CP/change-availability", R"({"connector_id":1,"type":"operative"})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/data-transfer", "/api/v1/charge-points/CP/data-transfer",
     R"({"vendor_id":"V"})", kOperator, 404},
    {Method::Post,   "/api/v1/charge-points/{charge_point_id}/transaction-status",
     "/api/v1/charge-points/CP/transaction-status", "{}", kOperator, 404},
    // transactions
    {Method::Get,    "/api/v1/transactions",                    "", "",   kViewer,   200},
    {Method::Get,    "/api/v1/transactions/export",
     "/api/v1/transactions/export?from=2024-01-01T00:00:00Z&to=2024-02-01T00:00:00Z", "", kViewer, 200},
    {Method::Get,    "/api/v1/transactions/{transaction_id}",   "/api/v1/transactions/1", "", kViewer, 404},
    {Method::Post,   "/api/v1/transactions/{transaction_id}/force-stop", "/api/v1/transactions/1/force-stop", "",
     kOperator, 404},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/transactions", "/api/v1/charge-points/CP1/transactions",
     "", kViewer, 0},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/transactions/active",
     "/api/v1/charge-points/CP1/transactions/active", "", kViewer, 0},
    {Method::Get,    "/api/v1/charge-points/{charge_point_id}/transactions/stats",
     "/api/v1/charge-points/CP1/transactions/stats", "", kViewer, 0},
    // ID tags
    {Method::Get,    "/api/v1/id-tags",                         "", "",   kViewer,   200},
    {Method::Post,   "/api/v1/id-tags",                         "", R"({"id_tag":""})", kOperator, 0},
    {Method::Get,    "/api/v1/id-tags/{id_tag}",                "/api/v1/id-tags/T1", "", kViewer, 404},
    {Method::Put,    "/api/v1/id-tags/{id_tag}",                "/api/v1/id-tags/T1", "{}", kOperator, 0},
    {Method::Delete, "/api/v1/id-tags/{id_tag}",                "/api/v1/id-tags/T1", "", kOperator, 0},
    {Method::Post,   "/api/v1/id-tags/{id_tag}/block",          "/api/v1/id-tags/T1/block", "", kOperator, 0},
    {Method::Post,   "/api/v1/id-tags/{id_tag}/unblock",        "/api/v1/id-tags/T1/unblock", "", kOperator, 0},
    // analytics
    {Method::Get,    "/api/v1/analytics/summary",               "", "",   kViewer,   200},
    {Method::Get,    "/api/v1/analytics/revenue",               "", "",   kViewer,   200},
    {Method::Get,    "/api/v1/analytics/energy",                "", "",   kViewer,   200},
    {Method::Get,    "/api/v1/analytics/peak-hours",            "", "",   kViewer,   200},
    {Method::Get,    "/api/v1/analytics/station-uptime",        "", "",   kViewer,   200},
    // reservations (the charge point has no session: refused before any call)
    {Method::Get,    "/api/v1/reservations",                    "", "",   kViewer,   200},
    {Method::Post,   "/api/v1/reservations",                    "",
     R"({"charge_point_id":"CP1","id_tag":"T","expiry_date":"2030-01-01T00:00:00Z"})", kOperator, 0},
    {Method::Get,    "/api/v1/reservations/{reservation_id}",   "/api/v1/reservations/1", "", kViewer, 404},
    {Method::Delete, "/api/v1/reservations/{reservation_id}",   "/api/v1/reservations/1", "", kOperator, 0},
    // the notification stream checks its own credential after the upgrade checks
    {Method::Get,    "/api/v1/notifications/ws",                "", "",   kPublic,   0},
    // monitoring
    {Method::Get,    "/api/v1/monitoring/heartbeats",           "", "",   kViewer,   200},
    {Method::Get,    "/api/v1/monitoring/stats",                "", "",   kViewer,   200},
    {Method::Get,    "/api/v1/monitoring/online",               "", "",   kViewer,   200},
};
// clang-format on

verb verb_of(Method m) {
  switch (m) {
    case Method::Get: return verb::get;
    case Method::Post: return verb::post;
    case Method::Put: return verb::put;
    case Method::Delete: return verb::delete_;
    case Method::Patch: return verb::patch;
    case Method::Count: break;
  }
  return verb::unknown;
}

// The answer of a caller the route admits: the row's status, or (0) any but 401 and 403.
void expect_admitted(const Reply& r, const Row& row) {
  if (row.admitted != 0) {
    EXPECT_EQ(r.status, row.admitted) << r.body;
  } else {
    EXPECT_NE(r.status, 401u) << r.body;
    EXPECT_NE(r.status, 403u) << r.body;
  }
}

std::string row_name(const Row& r) { return std::string(method_name(r.method)) + " " + std::string(r.route); }

class RoleMatrix : public RestFixture {
 protected:
  void SetUp() override {
    config::AppConfig settings;
    settings.rate_limit.api_requests_per_minute = 100000;
    settings.rate_limit.login_attempts_per_minute = 100000;
    start({}, settings);
  }
  // The "Authorization" value of an active API key of the administrator account with
  // these scopes (a JSON array), stored here.
  std::string api_key(const std::string& scopes) {
    (void)bearer(Role::Admin);  // stores the owner
    const std::string n = std::to_string(++keys_);
    const std::string key = std::string(crypto::kApiKeyPrefix) + "matrix_" + n + "_0123456789abcdef";
    exec("INSERT INTO api_keys (id, name, key_hash, prefix, user_id, scopes, is_active, created_at) VALUES ('k" + n +
         "', 'matrix key " + n + "', '" + crypto::hash_api_key(key) + "', 'kvocpp_matrix', 'u-admin-user', '" + scopes +
         "', 1, '2024-03-01T09:00:00+00:00')");
    return key;
  }
  int keys_ = 0;
  Reply call(const Row& row, const std::optional<std::string>& credential) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (credential) headers.emplace_back("Authorization", *credential);
    if (!row.body.empty()) headers.emplace_back("Content-Type", "application/json");
    const std::string_view target = row.target.empty() ? row.route : row.target;
    return send(verb_of(row.method), std::string(target), std::string(row.body), std::move(headers));
  }
};

TEST_F(RoleMatrix, EveryRouteAdmitsItsRolesAndRefusesTheOthers) {
  const std::pair<Role, std::string> callers[] = {{Role::Viewer, bearer(Role::Viewer)},
                                                  {Role::Operator, bearer(Role::Operator)},
                                                  {Role::Admin, bearer(Role::Admin)}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row_name(row));
    Reply anonymous = call(row, std::nullopt);
    if (!row.least) {
      expect_admitted(anonymous, row);
    } else {
      EXPECT_EQ(anonymous.status, 401u);
      EXPECT_EQ(anonymous.body, R"({"error":"Missing authentication token","success":false})");
    }
    for (const auto& [role, credential] : callers) {
      SCOPED_TRACE(std::string(application::identity::role_text(role)));
      Reply r = call(row, credential);
      if (row.least && static_cast<int>(role) < static_cast<int>(*row.least)) {
        EXPECT_EQ(r.status, 403u);
        EXPECT_EQ(r.body, R"({"error":"Insufficient permissions","success":false})");
      } else {
        expect_admitted(r, row);
      }
    }
  }
}

// An administrator's API key ranks by its scopes: read scopes only make it a viewer on
// every route, "admin" an administrator, and any other list an operator.
TEST_F(RoleMatrix, AnApiKeyRanksByItsScopesOnEveryRoute) {
  const std::pair<Role, std::string> keys[] = {
      {Role::Viewer, api_key(R"(["charge_points:read","transactions:read"])")},
      {Role::Viewer, api_key(R"(["id_tags:read"])")},
      {Role::Operator, api_key("[]")},
      {Role::Operator, api_key(R"(["charge_points:read","id_tags:write"])")},
      {Role::Admin, api_key(R"(["transactions:read","admin"])")},
  };
  for (const Row& row : kRows) {
    if (!row.least) continue;
    SCOPED_TRACE(row_name(row));
    for (const auto& [role, key] : keys) {
      SCOPED_TRACE(std::string(application::identity::role_text(role)) + " key");
      Reply r = call(row, key);
      if (static_cast<int>(role) < static_cast<int>(*row.least)) {
        EXPECT_EQ(r.status, 403u);
        EXPECT_EQ(r.body, R"({"error":"Insufficient permissions","success":false})");
      } else {
        expect_admitted(r, row);
      }
    }
  }
}

TEST_F(RoleMatrix, EveryRegisteredRouteHasARow) {
  std::set<std::string> rows;
  for (const Row& row : kRows) EXPECT_TRUE(rows.insert(row_name(row)).second) << "two rows for " << row_name(row);
  std::set<std::string> registered;
  for (const auto& e : router_->routes().entries()) {
    registered.insert(std::string(method_name(e.method)) + " " + e.path_template);
  }
  std::vector<std::string> missing, stale;
  std::ranges::set_difference(registered, rows, std::back_inserter(missing));
  std::ranges::set_difference(rows, registered, std::back_inserter(stale));
  auto joined = [](const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += "\n  " + s;
    return out;
  };
  EXPECT_TRUE(missing.empty()) << "routes without a row:" << joined(missing);
  EXPECT_TRUE(stale.empty()) << "rows without a route:" << joined(stale);
}

}  // namespace
}  // namespace radu::http
