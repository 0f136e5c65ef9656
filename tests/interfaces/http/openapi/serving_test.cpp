// The served document and the Swagger UI over a real socket, the route table against the
// document, and API keys in the "X-API-Key" header.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../rest_fixture.hpp"
#include "interfaces/http/openapi/document.hpp"
#include "interfaces/http/openapi/swagger_ui.hpp"
#include "interfaces/http/openapi/writer.hpp"
#include "shared/json/parse.hpp"

namespace radu::http::testing::serving_cases {
namespace {

using beast::http::verb;
namespace openapi = http::openapi;

class ApiDocServing : public RestFixture {
 protected:
  void SetUp() override { start(); }
};

TEST_F(ApiDocServing, DocumentIsServedCompactWithoutCredentials) {
  const Reply first = get("/api-doc/openapi.json");
  ASSERT_EQ(first.status, 200u);
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  EXPECT_EQ(first.body, openapi::write(openapi::ApiDoc::openapi()));
  EXPECT_EQ(first.body.find('\n'), std::string::npos);
  EXPECT_EQ(get("/api-doc/openapi.json").body, first.body);
  // The global layers still apply.
  EXPECT_EQ(first.header("access-control-allow-origin"), "*");
  EXPECT_NE(first.header("x-ratelimit-limit"), "<none>");
}

TEST_F(ApiDocServing, SwaggerUiPagesAndFiles) {
  const Reply redirect = get("/docs");
  EXPECT_EQ(redirect.status, 301u);
  EXPECT_EQ(redirect.header("Location"), "/docs/");

  const Reply page = get("/docs/");
  ASSERT_EQ(page.status, 200u);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("swagger-initializer.js"), std::string::npos);
  const Reply init = get("/docs/swagger-initializer.js");
  ASSERT_EQ(init.status, 200u);
  EXPECT_NE(init.body.find("\"/api-doc/openapi.json\""), std::string::npos);
  // The online validator is off: the page reaches no other host.
  EXPECT_NE(init.body.find("validatorUrl: null,"), std::string::npos);

  // Plain for a client without Brotli, as stored for one that accepts it.
  const openapi::StaticAsset* bundle = openapi::find_swagger_ui_asset("swagger-ui-bundle.js");
  ASSERT_NE(bundle, nullptr);
  const Reply plain = get("/docs/swagger-ui-bundle.js", {{"Accept-Encoding", "gzip, deflate"}});
  ASSERT_EQ(plain.status, 200u);
  EXPECT_EQ(plain.header("Content-Encoding"), "<none>");
  EXPECT_EQ(plain.body.size(), bundle->plain_size);
  EXPECT_EQ(plain.header("Content-Type"), "text/javascript; charset=utf-8");
  const Reply packed = get("/docs/swagger-ui-bundle.js", {{"Accept-Encoding", "gzip, deflate, br"}});
  EXPECT_EQ(packed.header("Content-Encoding"), "br");
  EXPECT_EQ(packed.body.size(), bundle->compressed.size());
  // Both forms say that the body depends on Accept-Encoding, after the CORS names; an
  // answer whose body does not depend on it does not say so.
  const std::string cors_vary = "origin, access-control-request-method, access-control-request-headers";
  for (const Reply* r : {&page, &init, &plain, &packed}) EXPECT_EQ(r->header("Vary"), cors_vary + ", accept-encoding");
  EXPECT_EQ(get("/api-doc/openapi.json").header("Vary"), cors_vary);
  EXPECT_EQ(get("/docs/nothing.js").header("Vary"), cors_vary);
  EXPECT_EQ(get("/docs/swagger-ui.css", {{"Accept-Encoding", "br;q=0"}}).header("Content-Encoding"), "<none>");

  for (const char* missing : {"/docs/nothing.js", "/docs/..%2Fapi-doc%2Fopenapi.json", "/docs/index.html/x"}) {
    EXPECT_EQ(get(missing).status, 404u) << missing;
  }
}

// The page, its files, the document, API answers (an error and a preflight included) and
// the listener's own refusal of an oversized head all carry the headers browsers rely on.
TEST_F(ApiDocServing, EveryAnswerCarriesTheBrowserHeaders) {
  std::vector<std::pair<std::string, Reply>> replies = {
      {"page", get("/docs/")},
      {"file", get("/docs/swagger-initializer.js")},
      {"redirect", get("/docs")},
      {"document", get("/api-doc/openapi.json")},
      {"health", get("/health")},
      {"refused", get("/api/v1/auth/me")},
      {"unknown", get("/api/v1/nothing")},
      {"preflight", send(verb::options, "/api/v1/charge-points")},
      {"login", post_json("/api/v1/auth/login", R"({"username":"nobody","password":"wrong-password"})")},
      {"oversized head", get("/health", {{"X-Filler", std::string(32 * 1024, 'a')}})},
  };
  EXPECT_EQ(replies.back().second.status, 431u);
  for (const auto& [what, r] : replies) {
    SCOPED_TRACE(what);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(r.header("Content-Security-Policy"), "frame-ancestors 'none'");
    EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
  }
}

// Every documented path and method is served; every served route is in the operation
// table, but for the document and its viewer themselves.
TEST_F(ApiDocServing, RouteTableAndDocumentAgree) {
  const std::set<std::string> undocumented = {"/docs", "/docs/", "/docs/{file}", "/api-doc/openapi.json"};
  auto method_of = [](Method m) {
    switch (m) {
      case Method::Get: return openapi::HttpMethod::Get;
      case Method::Post: return openapi::HttpMethod::Post;
      case Method::Put: return openapi::HttpMethod::Put;
      case Method::Delete: return openapi::HttpMethod::Delete;
      default: return openapi::HttpMethod::Patch;
    }
  };
  // Parameter names are compared as placeholders: a name in a path matches the same
  // requests whatever it is.
  auto shape = [](std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '{') {
        out += "{}";
        i = path.find('}', i);
        if (i == std::string_view::npos) break;
      } else {
        out.push_back(path[i]);
      }
    }
    return out;
  };
  std::set<std::pair<std::string, int>> served;
  for (const auto& e : router_->routes().entries()) {
    if (undocumented.contains(e.path_template)) continue;
    served.insert({shape(e.path_template), static_cast<int>(method_of(e.method))});
  }
  std::set<std::pair<std::string, int>> table;
  for (const auto& row : openapi::operation_rows()) table.insert({shape(row.path), static_cast<int>(row.method)});
  std::vector<std::string> undocumented_routes, unserved_rows;
  for (const auto& r : served)
    if (!table.contains(r)) undocumented_routes.push_back(r.first + " " + std::to_string(r.second));
  for (const auto& r : table)
    if (!served.contains(r)) unserved_rows.push_back(r.first + " " + std::to_string(r.second));
  EXPECT_EQ(undocumented_routes, std::vector<std::string>{});
  EXPECT_EQ(unserved_rows, std::vector<std::string>{});
  // What the document holds is in the table.
  const openapi::Document doc = openapi::ApiDoc::openapi();
  for (const auto& [path, item] : doc.paths) {
    for (auto m :
         {openapi::HttpMethod::Get, openapi::HttpMethod::Put, openapi::HttpMethod::Post, openapi::HttpMethod::Delete}) {
      if (item.slot(m)) {
        EXPECT_TRUE(served.contains({shape(path), static_cast<int>(m)})) << path;
      }
    }
  }
}

TEST_F(ApiDocServing, ApiKeyInTheDeclaredHeader) {
  const std::string oper = bearer(Role::Operator);
  const Reply created =
      post_json("/api/v1/api-keys", R"({"name":"ui","scopes":[]})", "application/json", {{"Authorization", oper}});
  ASSERT_EQ(created.status, 201u) << created.body;
  auto v = json::parse(created.body);
  ASSERT_TRUE(v);
  const std::string key = v->as_object().find("data")->as_object().find("key")->as_string();

  EXPECT_EQ(get("/api/v1/charge-points", {{"X-API-Key", key}}).status, 200u);
  EXPECT_EQ(get("/api/v1/charge-points", {{"x-api-key", key}}).status, 200u);
  // Refused like a key in "Authorization": an unknown key, a bearer text, nothing at all.
  const Reply unknown = get("/api/v1/charge-points", {{"X-API-Key", "kvocpp_00000000000000000000000000000000"}});
  EXPECT_EQ(unknown.status, 401u);
  EXPECT_NE(unknown.body.find("Invalid API key"), std::string::npos);
  EXPECT_EQ(get("/api/v1/charge-points", {{"X-API-Key", oper}}).status, 401u);
  EXPECT_EQ(get("/api/v1/charge-points", {{"X-API-Key", oper.substr(7)}}).status, 401u);
  EXPECT_EQ(get("/api/v1/charge-points").status, 401u);
  // "Authorization" wins when both are there.
  EXPECT_EQ(get("/api/v1/charge-points", {{"Authorization", "Bearer nonsense"}, {"X-API-Key", key}}).status, 401u);
  EXPECT_EQ(get("/api/v1/charge-points", {{"Authorization", oper}, {"X-API-Key", "kvocpp_bad"}}).status, 200u);
}

}  // namespace
}  // namespace radu::http::testing::serving_cases
