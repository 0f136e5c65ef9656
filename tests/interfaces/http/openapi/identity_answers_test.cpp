// Real answers of the authentication, user, API-key, health and monitoring routes, taken
// over a loopback socket from the real router, validated against the API document's
// component schemas; and the schemas' own rules on hand-made bodies.

#include <gtest/gtest.h>

#include "interfaces/http/openapi/answer_check.hpp"
#include "interfaces/http/rest_fixture.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"

namespace radu::http::openapi::testing::identity_answers_cases {
namespace {

namespace beast = boost::beast;
using beast::http::verb;
using http::testing::Reply;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A member of a JSON object answer, as JSON text ("" when absent).
std::string member_text(const std::string& body, std::initializer_list<std::string_view> path) {
  // An absent member comes back as "", which no JSON value is written as, so a test can tell "not
  // there" from a member holding null. A string member keeps its JSON quotes: a token abc reads as
  // "abc" with the quotes, and callers pass it through unquoted before using it in a path or a
  // header.
  const auto v = http::testing::json_at(body, path);
  return v ? json::to_string(*v) : std::string();
}
// Cuts the first and last character without checking that they are quotes, and leaves escape
// sequences as written, so it suits plain ids, tokens and keys. Text shorter than two characters
// passes unchanged, which keeps the "" of an absent member empty for the caller's check.
std::string unquoted(std::string text) { return text.size() >= 2 ? text.substr(1, text.size() - 2) : text; }

// Each test sends its requests through answer(), which gathers the bodies in answers_, and ends by
// comparing answers_report(answers_) with "". Schema mismatches of the whole test therefore show
// up together in one report, while status mismatches fail at the request itself.
class IdentityAnswers : public http::testing::RestFixture {
 protected:
  // The limits go into the settings before start() takes them. They are far above the number of
  // requests a test sends, so no answer is a rate limit refusal in place of the documented one.
  void SetUp() override {
    config::AppConfig settings;
    settings.rate_limit.api_requests_per_minute = 100000;
    settings.rate_limit.login_attempts_per_minute = 100000;
    start({}, settings);
    admin_ = bearer(Role::Admin);
  }

  // Sends a request, expects its status and records the answer for `component`.
  Reply answer(verb method, const std::string& target, unsigned status, const std::string& component,
               const std::string& token, std::string body = {}) {
    // An empty token sends no Authorization header, as the login, register and health calls need;
    // an empty body sends no Content-Type. The body is tested for emptiness before it is moved
    // into send(). A wrong status is a non-fatal failure, so the body is still recorded and
    // returned.
    Headers headers;
    if (!token.empty()) headers.emplace_back("Authorization", token);
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    Reply r = send(method, target, std::move(body), std::move(headers));
    EXPECT_EQ(r.status, status) << target << ": " << r.body;
    // The middle field is the label, for example "GET /health", with the target's query kept as
    // given.
    answers_.push_back({component, std::string(beast::http::to_string(method)) + " " + target, r.body});
    return r;
  }
  // Records a request body the test sends, for its request component.
  std::string sent(const std::string& component, std::string body) {
    // Keeps a copy and returns the text, so the call can stand as the body argument of answer().
    // Arguments are evaluated before the call runs, so the request body is recorded ahead of its
    // answer.
    answers_.push_back({component, "request body " + component, body});
    return body;
  }

  // The complete Authorization header value, handed to answer() as its token.
  std::string admin_;
  // Each entry holds the component name, the label and the JSON text, in that order.
  std::vector<SchemaAnswer> answers_;
};

// The steps depend on each other: the created user's id forms later paths, the login must follow
// the creation with the same password, and the login's token owns the API keys made further down.
TEST_F(IdentityAnswers, AuthUsersAndApiKeysAnswerAsDocumented) {
  // A user created by an administrator, listed before it ever logged in (no last login).
  const Reply created =
      answer(verb::post, "/api/v1/users", 201, "ApiResponse_UserDto", admin_,
             sent("CreateUserRequest",
                  R"({"username":"operator1","email":"op1@example.com","password":"password1","role":"operator"})"));
  // The id becomes the last path segment of later requests. The assertion stops the test when it
  // is empty, since "/api/v1/users/" would then be asked instead of one user.
  const std::string id = unquoted(member_text(created.body, {"data", "id"}));
  ASSERT_FALSE(id.empty()) << created.body;
  answer(verb::get, "/api/v1/users", 200, "PaginatedResponse_UserDto", admin_);

  const Reply login = answer(verb::post, "/api/v1/auth/login", 200, "ApiResponse_LoginResponse", "",
                             sent("LoginRequest", R"({"username":"operator1","password":"password1"})"));
  const std::string token = "Bearer " + unquoted(member_text(login.body, {"data", "token"}));
  answer(verb::get, "/api/v1/auth/me", 200, "ApiResponse_UserInfo", token);

  // After the login the account has a last login time; the list and the one user show it.
  const Reply one = answer(verb::get, "/api/v1/users/" + id, 200, "ApiResponse_UserDto", admin_);
  EXPECT_NE(member_text(one.body, {"data", "last_login_at"}), "") << one.body;
  // The payload is recorded a second time on its own, so UserDto is checked as a component and not
  // just inside the envelope.
  answers_.push_back({"UserDto", "GET /api/v1/users/{id} data", member_text(one.body, {"data"})});
  answer(verb::get, "/api/v1/users?page=1&page_size=1&sort_by=username", 200, "PaginatedResponse_UserDto", admin_);
  // The null role beside two real values exercises the nullable members of the update body, both
  // in the schema and in the handler, which must answer 200.
  answer(verb::put, "/api/v1/users/" + id, 200, "ApiResponse_UserDto", admin_,
         sent("UpdateUserRequest", R"({"email":"op1@example.org","role":null,"is_active":true})"));
  answer(verb::post, "/api/v1/auth/register", 201, "ApiResponse_UserInfo", "",
         sent("RegisterRequest", R"({"username":"newbie","email":"newbie@example.com","password":"password1"})"));
  // The body is recorded for its schema and the returned text dropped. No request is sent, so the
  // account's password stays password1.
  sent("ChangePasswordRequest", R"({"current_password":"password1","new_password":"password2"})");

  // Keys with and without an expiry; one used once, so the list shows a last use.
  const Reply key = answer(
      verb::post, "/api/v1/api-keys", 201, "ApiResponse_CreatedApiKeyResponse", token,
      sent("CreateApiKeyRequest", R"({"name":"My Integration","scopes":["charge_points:read"],"expires_in_days":30})"));
  answer(verb::post, "/api/v1/api-keys", 201, "ApiResponse_CreatedApiKeyResponse", token,
         sent("CreateApiKeyRequest", R"({"name":"No expiry","scopes":[]})"));
  // The full key is read from the creation answer and sent as the whole Authorization value,
  // without the "Bearer " prefix. This request uses get() and not answer(), so its body is not
  // recorded.
  const std::string key_text = unquoted(member_text(key.body, {"data", "key"}));
  EXPECT_EQ(get("/api/v1/charge-points", {{"Authorization", key_text}}).status, 200u);
  const Reply keys = answer(verb::get, "/api/v1/api-keys", 200, "ApiResponse_Vec_ApiKeyResponse", token);
  // The key named "No expiry" was created without expires_in_days and has to appear with a null
  // expiry; the other key has 30 days.
  EXPECT_NE(keys.body.find(R"("expires_at":null)"), std::string::npos) << keys.body;

  EXPECT_EQ(answers_report(answers_), "");
}

TEST_F(IdentityAnswers, HealthAndMonitoringAnswerAsDocumented) {
  // CP1 has a heartbeat and gets a session below; CP2 has a NULL heartbeat and no session, so the
  // monitoring lists cover both shapes.
  exec(
      "INSERT INTO charge_points (id, vendor, model, status, last_heartbeat, registered_at) VALUES "
      "('CP1', 'V', 'M', 'Available', '2025-03-07T11:57:00+00:00', '2025-01-01T00:00:00+00:00'), "
      "('CP2', 'V', 'M', 'Unknown', NULL, '2025-01-01T00:00:00+00:00')");
  // The sending half moves into the registry while the receiving half stays alive in this scope
  // until the test ends.
  auto [sender, receiver] = application::charging::session::make_outbound_queue(1 << 20);
  registry()->register_session("CP1", std::move(sender), domain::OcppVersion::V16);

  const Reply healthy = answer(verb::get, "/health", 200, "HealthResponse", "");
  // Two charge points are stored but one session is registered, so the expected 1 tells a count of
  // sessions from a count of rows.
  EXPECT_NE(healthy.body.find(R"("connected_charge_points":1)"), std::string::npos) << healthy.body;
  answers_.push_back({"ComponentHealth", "GET /health database", member_text(healthy.body, {"database"})});
  const Reply beats =
      answer(verb::get, "/api/v1/monitoring/heartbeats", 200, "ApiResponse_Vec_HeartbeatStatusDto", admin_);
  EXPECT_NE(beats.body.find(R"("seconds_since_heartbeat":null)"), std::string::npos) << beats.body;
  answer(verb::get, "/api/v1/monitoring/stats", 200, "ApiResponse_ConnectionStatsDto", admin_);
  answer(verb::get, "/api/v1/monitoring/online", 200, "ApiResponse_Vec_String", admin_);

  // With the database gone the probe fails: 503 with the same record, no latency.
  ASSERT_TRUE(db_->close_blocking());
  // This comes last because the database stays closed from here on, and the monitoring requests
  // above need it open.
  const Reply degraded = answer(verb::get, "/health", 503, "HealthResponse", "");
  EXPECT_NE(degraded.body.find(R"("database":{"status":"error","latency_ms":null})"), std::string::npos)
      << degraded.body;

  EXPECT_EQ(answers_report(answers_), "");
}

// What the schemas admit and refuse, by the edge cases of their descriptions.
TEST(IdentitySchemas, AdmitAndRefuseByTheirRules) {
  // The members are kept without braces so that a case can close the object at once or append
  // last_login_at first.
  const std::string user = R"("id":"u1","username":"ann","email":"a@example.com","role":"viewer","is_active":true,)"
                           R"("created_at":"2024-03-01T09:00:00Z","updated_at":"2024-03-01T09:00:00Z")";
  // The text in what is also the search key in the report, so it must be unique and must not be
  // the ending of another case's text.
  struct Case {
    const char* component;
    const char* what;
    std::string body;
    bool valid;
  };
  // A refused body has one defect, so its refusal points to one rule. For instance, 4294967296 is
  // 2^32, one past the largest unsigned 32-bit value, while page 0 is admitted. The R"j(...)j"
  // form is needed where the text itself contains )" and would end a plain raw string.
  const std::vector<Case> cases = {
      {"UserDto", "user without last login", "{" + user + "}", true},
      {"UserDto", "user with null last login", "{" + user + R"(,"last_login_at":null})", true},
      {"UserDto", "user with null creation time",
       R"({"id":"u1","username":"ann","email":"a@example.com","role":"viewer","is_active":true,)"
       R"("created_at":null,"updated_at":"2024-03-01T09:00:00Z"})",
       false},
      {"UserDto", "user without role",
       R"({"id":"u1","username":"ann","email":"a@example.com","is_active":true,)"
       R"("created_at":"2024-03-01T09:00:00Z","updated_at":"2024-03-01T09:00:00Z"})",
       false},
      {"CreateUserRequest", "creation without role", R"({"username":"ann","email":"a@x","password":"p"})", true},
      {"CreateUserRequest", "creation with null role", R"({"username":"ann","email":"a@x","password":"p","role":null})",
       false},
      {"CreateUserRequest", "creation without password", R"({"username":"ann","email":"a@x"})", false},
      {"UpdateUserRequest", "empty update", "{}", true},
      {"UpdateUserRequest", "update of nulls", R"({"username":null,"email":null,"role":null,"is_active":null})", true},
      {"LoginResponse", "login answer with null token",
       R"({"token":null,"token_type":"Bearer","expires_in":1,"user":{"id":"1","username":"a","email":"e","role":"r"}})",
       false},
      {"PaginatedResponse_UserDto", "page 0", R"({"items":[],"total":0,"page":0,"limit":0,"total_pages":0})", true},
      {"PaginatedResponse_UserDto", "limit -1", R"({"items":[],"total":0,"page":1,"limit":-1,"total_pages":0})", false},
      {"PaginatedResponse_UserDto", "page past 32 bits",
       R"({"items":[],"total":0,"page":4294967296,"limit":1,"total_pages":0})", false},
      {"CreateApiKeyRequest", "key with null expiry", R"({"name":"n","scopes":[],"expires_in_days":null})", true},
      {"CreateApiKeyRequest", "key without scopes", R"({"name":"n"})", false},
      {"CreateApiKeyRequest", "key with fractional expiry", R"({"name":"n","scopes":[],"expires_in_days":1.5})", false},
      {"ApiKeyResponse", "key without prefix", R"({"id":"k","name":"n","scopes":[],"is_active":true,"created_at":"c"})",
       false},
      {"ComponentHealth", "probe without latency", R"({"status":"ok"})", true},
      {"ComponentHealth", "probe without status", R"({"latency_ms":3})", false},
      {"ComponentHealth", "failing writes with their cause",
       R"j({"status":"error","latency_ms":0,"error":"Execution Error: database or disk is full (SQLite error 13)"})j",
       true},
      {"HeartbeatStatusDto", "heartbeat with nothing optional",
       R"({"charge_point_id":"CP","is_connected":false,"status":"Unknown"})", true},
      {"HeartbeatStatusDto", "heartbeat in the future",
       R"({"charge_point_id":"CP","is_connected":false,"status":"Online","seconds_since_heartbeat":-1})", true},
      {"HeartbeatStatusDto", "heartbeat without status", R"({"charge_point_id":"CP","is_connected":false})", false},
      {"ConnectionStatsDto", "negative count", R"({"total":-1,"online":0,"offline":0,"stale":0})", false},
      {"ApiResponse_UserInfo", "envelope with a null error",
       R"({"success":true,"data":{"id":"1","username":"a","email":"e","role":"r"},"error":null})", true},
      {"ApiResponse_UserInfo", "envelope without success",
       R"({"data":{"id":"1","username":"a","email":"e","role":"r"}})", false},
  };
  std::vector<SchemaAnswer> answers;
  for (const auto& c : cases) answers.push_back({c.component, c.what, c.body});
  const std::string report = answers_report(answers);
  // The check works both ways: a refused body must be named in the report, and an admitted one
  // must not be.
  for (const auto& c : cases) {
    const bool reported = report.find(std::string(c.what) + ": ") != std::string::npos;
    EXPECT_EQ(reported, !c.valid) << c.what << "\n" << report;
  }
}

}  // namespace
}  // namespace radu::http::openapi::testing::identity_answers_cases
