// Who may call which route, over the real HTTP server: one row per route the router
// registers. A row names the route (method and template), a target and a body to send,
// the least role the route admits (none: a public route) and the status an admitted
// caller gets. For every row the test sends the request without a credential and with a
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

#include "rest_fixture.hpp"

namespace radu::http {
namespace {

namespace beast = boost::beast;
using beast::http::verb;
using testing::Reply;
using testing::RestFixture;

struct Row {
  Method method;
  std::string_view route;   // the template as registered
  std::string_view target;  // what is sent (the template itself when empty)
  std::string_view body;    // sent as JSON when not empty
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

std::string row_name(const Row& r) { return std::string(method_name(r.method)) + " " + std::string(r.route); }

class RoleMatrix : public RestFixture {
 protected:
  void SetUp() override {
    config::AppConfig settings;
    settings.rate_limit.api_requests_per_minute = 100000;
    settings.rate_limit.login_attempts_per_minute = 100000;
    start({}, settings);
  }
  Reply call(const Row& row, const std::optional<std::string>& credential) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (credential) headers.emplace_back("Authorization", *credential);
    if (!row.body.empty()) headers.emplace_back("Content-Type", "application/json");
    const std::string_view target = row.target.empty() ? row.route : row.target;
    return send(verb_of(row.method), std::string(target), std::string(row.body), std::move(headers));
  }
};

TEST_F(RoleMatrix, EveryRouteAdmitsItsRolesAndRefusesTheOthers) {
  const std::pair<Role, std::string> callers[] = {
      {Role::Viewer, bearer(Role::Viewer)}, {Role::Operator, bearer(Role::Operator)}, {Role::Admin, bearer(Role::Admin)}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row_name(row));
    Reply anonymous = call(row, std::nullopt);
    if (!row.least) {
      EXPECT_EQ(anonymous.status, row.admitted) << anonymous.body;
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
        EXPECT_EQ(r.status, row.admitted) << r.body;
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
  EXPECT_TRUE(missing.empty()) << "routes without a row, first: " << (missing.empty() ? "" : missing.front());
  EXPECT_TRUE(stale.empty()) << "rows without a route, first: " << (stale.empty() ? "" : stale.front());
}

}  // namespace
}  // namespace radu::http
