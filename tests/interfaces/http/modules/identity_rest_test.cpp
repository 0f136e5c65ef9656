// The auth, user and API-key routes over the real HTTP server: login by username and by
// e-mail, /me, password change, registration (stored inactive, activated by an
// administrator), user management, API keys shown once and then by prefix, token expiry,
// accounts and keys refused as soon as they are deleted or deactivated, and no secret in
// any log line.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <regex>

#include "infrastructure/crypto/password.hpp"
#include "interfaces/http/middleware/auth.hpp"
#include "interfaces/http/rest_fixture.hpp"
#include "shared/json/parse.hpp"
#include "shared/log/capture.hpp"
#include "shared/time/clock.hpp"
#include "shared/time/parse.hpp"

namespace radu::http {
namespace {

namespace beast = boost::beast;
using beast::http::verb;
using testing::Reply;
using testing::RestFixture;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Default password of add_user. Some tests spell the same text out in JSON bodies, such as the
// `current_password` of the token test, so a change here has to be made there too.
constexpr std::string_view kPassword = "password1";

// The JSON value at a path of member names ("" for the whole document); null when absent.
json::Value at(const Reply& r, std::initializer_list<std::string_view> path) {
  // A missing member and a member that is null give the same result here, so tests that must tell
  // them apart search the body text instead.
  return testing::json_at(r.body, path).value_or(json::Value());
}
// A missing or non-string member gives a placeholder rather than an exception, so the comparison
// that uses it fails and shows the placeholder.
std::string text_at(const Reply& r, std::initializer_list<std::string_view> path) {
  const json::Value v = at(r, path);
  return v.is_string() ? v.as_string() : "<not a text>";
}

// Accounts go straight into the database through add_user, requests go over HTTP through call, and
// value reads the stored rows back. The tokens of bearer_at are signed with the settings the
// router checks against, so a test can act as an account without logging in first.
class IdentityRest : public RestFixture {
 protected:
  // Both limits are set far above what a test sends, so no test here meets a 429 by accident.
  // RefusedSignIns below overrides this with a tight sign-in limit.
  void SetUp() override {
    config::AppConfig settings;
    settings.rate_limit.api_requests_per_minute = 100000;
    settings.rate_limit.login_attempts_per_minute = 100000;
    start({}, settings);
  }

  // An account stored directly, with a cheap (cost 4) hash of `password`.
  void add_user(const std::string& id, const std::string& name, const std::string& role,
                std::string_view password = kPassword, bool active = true) {
    // Cost 4 is the lowest bcrypt allows, which keeps tests with several accounts fast. A failed
    // ASSERT returns from this helper only: the test goes on without the account, and its later
    // checks fail as well.
    auto hash = crypto::hash_password(crypto::bcrypt_counted(password), 4);
    ASSERT_TRUE(hash);
    exec(
        "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) "
        "VALUES ('" +
        id + "', '" + name + "', '" + name + "@example.com', '" + *hash + "', '" + role + "', " +
        (active ? "TRUE" : "FALSE") + ", '2024-03-01T09:00:00+00:00', '2024-03-01T09:00:00+00:00')");
  }
  // "Bearer " and a token of the router's signing settings, issued at `issued`, of the
  // account's stored token generation (as a login then would issue it).
  std::string bearer_at(const std::string& id, const std::string& name, const std::string& role,
                        time::UtcDateTime issued) {
    // The token's times count from `issued`, while the server checks them against its own clock.
    // Passing a moment in the past therefore gives an aged or expired token without any waiting.
    time::ManualClock clock(issued);
    // The generation is read at the moment of the call, so order matters: a token built before a
    // change to the account carries the old number, one built after it the new number. An account
    // without a row counts as generation 0.
    const std::string stored = value("SELECT token_generation FROM users WHERE id = '" + id + "'");
    const std::int64_t generation = stored == "<no row>" ? 0 : std::stoll(stored);
    return "Bearer " + jwt_.generate_token(id, name, role, generation, clock).value();
  }
  // Issued now, so its age is no reason to refuse it. Tests of older tokens call bearer_at with an
  // earlier moment.
  std::string bearer_of(const std::string& id, const std::string& name, const std::string& role) {
    return bearer_at(id, name, role, time::system_clock().now());
  }

  // The first column of the first row as text ("NULL" for NULL, "<no row>" when none).
  std::string value(const std::string& sql) {
    // The start value also serves as the marker that no row has been taken yet: the first row
    // replaces it and later rows are passed over. A query that matches nothing returns it
    // unchanged.
    std::string out = "<no row>";
    auto r = db_->run_blocking([&](db::Connection& c) -> std::expected<void, db::DbError> {
      return c.query(sql, {}, [&](const db::Row& row) -> std::expected<void, db::DbError> {
        if (out == "<no row>") out = row.type(0) == db::StoredType::Null ? "NULL" : row.text(0);
        return {};
      });
    });
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros only work in functions returning
    // void. After a failed query the caller still gets the start value.
    EXPECT_TRUE(r) << sql;
    return out;
  }

  // `credential` becomes the Authorization header as it stands: a token needs its "Bearer " in
  // front, an API key is sent bare. An empty credential sends no such header, and an empty body no
  // content type.
  Reply call(verb method, const std::string& target, const std::string& credential = {}, std::string body = {}) {
    Headers headers;
    if (!credential.empty()) headers.emplace_back("Authorization", credential);
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return send(method, target, std::move(body), std::move(headers));
  }
  // Name and password are put into the JSON without escaping, so neither may contain a quote or a
  // backslash.
  Reply login(const std::string& name, std::string_view password) {
    return call(verb::post, "/api/v1/auth/login", {},
                R"({"username":")" + name + R"(","password":")" + std::string(password) + R"("})");
  }
};

// Compares the whole body, with the members in the order success, data, error. Authentication
// refusals have another shape and need expect_auth_error, so the choice of helper also checks
// which kind of refusal was given.
void expect_failure(const Reply& r, unsigned status, std::string_view error) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":")" + std::string(error) + R"("})");
}
// The shape of a refused credential or role: error comes first and there is no data member. A 403
// "Insufficient permissions" exists in both shapes, so the status and text alone do not tell them
// apart.
void expect_auth_error(const Reply& r, unsigned status, std::string_view error) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.body, R"({"error":")" + std::string(error) + R"(","success":false})");
}

// Both forms of the name must lead to the same account, and the token returned must open /me. The
// 86400 seconds of `expires_in` are the 24 hours that the next test uses as the token lifetime.
TEST_F(IdentityRest, LoginByUsernameOrEmailThenMe) {
  add_user("u1", "alice", "operator");
  for (const std::string name : {"alice", "alice@example.com"}) {
    SCOPED_TRACE(name);
    Reply r = login(name, kPassword);
    ASSERT_EQ(r.status, 200u) << r.body;
    // Members in their declared order.
    EXPECT_TRUE(std::regex_match(
        r.body,
        std::regex(R"(\{"success":true,"data":\{"token":"[^"]+","token_type":"Bearer","expires_in":86400,)"
                   R"("user":\{"id":"u1","username":"alice","email":"alice@example.com","role":"operator"\}\}\})")))
        << r.body;
    // The only credential here is the token just returned by the login, so this checks that what
    // the login route signs is accepted by the authentication.
    Reply me = call(verb::get, "/api/v1/auth/me", "Bearer " + text_at(r, {"data", "token"}));
    EXPECT_EQ(me.status, 200u);
    EXPECT_EQ(
        me.body,
        R"({"success":true,"data":{"id":"u1","username":"alice","email":"alice@example.com","role":"operator"}})");
  }
  // A login records its time but does not count as a change of the account: updated_at still holds
  // the value add_user wrote. The stored text ends in +00:00, where the user routes write Z.
  EXPECT_NE(value("SELECT last_login_at FROM users WHERE id = 'u1'"), "NULL");
  EXPECT_EQ(value("SELECT updated_at FROM users WHERE id = 'u1'"), "2024-03-01T09:00:00+00:00");

  // Unknown name, other letter case and wrong password: one answer.
  for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
           {"nobody", "password1"}, {"Alice", "password1"}, {"alice", "wrong-password"}}) {
    // The same status and text for all three, so the answer does not reveal whether a name exists.
    // "Alice" also shows that the name is matched with its letter case.
    expect_failure(login(name, password), 401, "Invalid credentials");
  }
  // Bodies the reader refuses before any lookup.
  EXPECT_EQ(call(verb::post, "/api/v1/auth/login", {}, R"({"username":"alice"})").status, 422u);
  // Goes through send directly, because call would label any non-empty body as application/json.
  Reply as_text = send(verb::post, "/api/v1/auth/login", R"({"username":"alice","password":"password1"})",
                       {{"Content-Type", "text/plain"}});
  // This refusal is plain text and not the JSON envelope, so expect_failure would not match it.
  EXPECT_EQ(as_text.status, 415u);
  EXPECT_EQ(as_text.body, "Expected request with `Content-Type: application/json`");
}

TEST_F(IdentityRest, TokensAreRefusedWithThePartsTexts) {
  add_user("u1", "alice", "viewer");
  // Taken once, so both expired tokens are measured from the same moment.
  const auto now = time::system_clock().now();
  const std::chrono::hours lifetime(24);
  struct Case {
    std::string credential;
    std::string_view error;
  };
  // The two old tokens ran out 30 and 120 seconds ago. The first is still told that it has
  // expired, the second is treated like any malformed token, so the text changes somewhere between
  // the two. The "bearer" case is a good token whose scheme is in lower case: substr(7) cuts off
  // "Bearer ", and the scheme is matched with its case. A credential that starts with kvocpp_ is
  // answered as an API key, not as a token.
  const Case cases[] = {
      {"", "Missing authentication token"},
      {bearer_at("u1", "alice", "viewer", now - lifetime - std::chrono::seconds(30)), "Token has expired"},
      {bearer_at("u1", "alice", "viewer", now - lifetime - std::chrono::seconds(120)), "Invalid authentication token"},
      {"Bearer not.a.token", "Invalid authentication token"},
      {"bearer " + bearer_of("u1", "alice", "viewer").substr(7), "Invalid authentication token"},
      {"kvocpp_00000000000000000000000000000000", "Invalid API key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credential);
    expect_auth_error(call(verb::get, "/api/v1/auth/me", c.credential), 401, c.error);
  }
  // The counter-check: a fresh token of the same account passes, so the refusals above come from
  // the credentials and not from the account.
  EXPECT_EQ(call(verb::get, "/api/v1/auth/me", bearer_of("u1", "alice", "viewer")).status, 200u);
}

// Registration needs no credential, so the new account must not be usable by itself. The test
// follows one account from the stored inactive row, through the refused login, to the
// administrator's change that opens it.
TEST_F(IdentityRest, RegistrationIsInactiveUntilAnAdministratorActivatesIt) {
  add_user("a1", "root", "admin");
  const std::string admin = bearer_of("a1", "root", "admin");
  Reply r = call(verb::post, "/api/v1/auth/register", {},
                 R"({"username":"newbie","email":"n@example.com","password":"longenough"})");
  ASSERT_EQ(r.status, 201u) << r.body;
  const std::string id = text_at(r, {"data", "id"});
  // The id is a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9, a
  // or b.
  EXPECT_TRUE(
      std::regex_match(id, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
  // The role is viewer although the request names none, and the answer does not mention that the
  // account is inactive; the next check reads that from the row.
  EXPECT_EQ(r.body, R"({"success":true,"data":{"id":")" + id +
                        R"(","username":"newbie","email":"n@example.com","role":"viewer"}})");
  EXPECT_EQ(value("SELECT is_active FROM users WHERE id = '" + id + "'"), "0");

  // The password is checked before the account is said to be disabled.
  expect_failure(login("newbie", "wrong-password"), 401, "Invalid credentials");
  expect_failure(login("newbie", "longenough"), 401, "Account is disabled");

  // The same name or e-mail again, and the input rules in their order.
  struct Case {
    std::string body;
    unsigned status;
    std::string_view error;
  };
  // The first two bodies each collide in one member only, so the name and the e-mail are both
  // shown to be unique. The other three leave the later members wrong on purpose: "ab" is reported
  // before the short password, and the short password before the address without an @. That fixes
  // the order as name, password, e-mail, and "abc" shows that three characters are enough.
  const Case refusals[] = {
      {R"({"username":"newbie","email":"other@example.com","password":"longenough"})", 409,
       "Username or email already exists"},
      {R"({"username":"other","email":"n@example.com","password":"longenough"})", 409,
       "Username or email already exists"},
      {R"({"username":"ab","email":"no-at","password":"short"})", 400, "Username must be 3-50 characters"},
      {R"({"username":"abc","email":"no-at","password":"short"})", 400, "Password must be at least 8 characters"},
      {R"({"username":"abc","email":"no-at","password":"longenough"})", 400, "Invalid email address"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.body);
    expect_failure(call(verb::post, "/api/v1/auth/register", {}, c.body), c.status, c.error);
  }

  // The body names is_active alone. The login further down shows that the registered name and
  // password survived this partial update.
  Reply activated = call(verb::put, "/api/v1/users/" + id, admin, R"({"is_active":true})");
  ASSERT_EQ(activated.status, 200u) << activated.body;
  EXPECT_EQ(at(activated, {"data", "is_active"}), json::Value(true));
  EXPECT_EQ(login("newbie", "longenough").status, 200u);
}

TEST_F(IdentityRest, PasswordChange) {
  add_user("u1", "alice", "viewer", "old-password");
  // Built before the change and used for all attempts up to the successful one. That change ends
  // its validity, so a request added after it would need a new token.
  const std::string me = bearer_of("u1", "alice", "viewer");
  const std::string path = "/api/v1/auth/change-password";
  // The new password "y" also breaks the length rule, so this shows that the missing credential is
  // reported before the body's content is judged.
  expect_auth_error(call(verb::put, path, {}, R"({"current_password":"x","new_password":"y"})"), 401,
                    "Missing authentication token");
  // The length rule comes before the check of the current password.
  expect_failure(call(verb::put, path, me, R"({"current_password":"wrong","new_password":"short"})"), 400,
                 "New password must be at least 8 characters");
  // The new password is long enough this time, so the request gets as far as the current password.
  // It is a 401 in the envelope shape, because the token itself was accepted.
  expect_failure(call(verb::put, path, me, R"({"current_password":"wrong","new_password":"new-password"})"), 401,
                 "Invalid current password");
  Reply changed = call(verb::put, path, me, R"({"current_password":"old-password","new_password":"new-password"})");
  EXPECT_EQ(changed.status, 200u);
  EXPECT_EQ(changed.body, R"({"success":true,"data":null})");
  // Both directions are needed: the old password must stop working and the new one must start to.
  expect_failure(login("alice", "old-password"), 401, "Invalid credentials");
  EXPECT_EQ(login("alice", "new-password").status, 200u);
}

TEST_F(IdentityRest, UserManagement) {
  add_user("a1", "root", "admin");
  add_user("u1", "alice", "viewer");
  const std::string admin = bearer_of("a1", "root", "admin");

  // The list is the bare page, newest first by default.
  Reply list = call(verb::get, "/api/v1/users", admin);
  ASSERT_EQ(list.status, 200u);
  // The page starts directly with its items, without the success and data envelope. Both accounts
  // have the same created_at, so the test does not say which one comes first and searches for the
  // entry of a1 instead.
  EXPECT_TRUE(list.body.starts_with(R"({"items":[{"id":")")) << list.body;
  // The closing brace right after updated_at matters: an account that never logged in has no
  // last_login_at member at all, rather than a null one.
  EXPECT_NE(list.body.find(R"({"id":"a1","username":"root","email":"root@example.com","role":"admin","is_active":true,)"
                           R"("created_at":"2024-03-01T09:00:00Z","updated_at":"2024-03-01T09:00:00Z"})"),
            std::string::npos)
      << list.body;
  EXPECT_TRUE(list.body.ends_with(R"(],"total":2,"page":1,"limit":20,"total_pages":1})")) << list.body;
  struct Page {
    std::string query;
    std::string tail;
  };
  // Out-of-range values are pulled into range: page 0 becomes 1, page_size 0 becomes 1 (two
  // accounts then make two pages) and 500 becomes 100. The role filter and the search ignore
  // letter case: "LIC" finds alice. A page past the end has no items but keeps the true total.
  for (const Page& p : {Page{"?page=0&page_size=0", R"("total":2,"page":1,"limit":1,"total_pages":2})"},
                        Page{"?page_size=500&role=ADMIN", R"("total":1,"page":1,"limit":100,"total_pages":1})"},
                        Page{"?search=LIC&sort_by=username", R"("total":1,"page":1,"limit":20,"total_pages":1})"},
                        Page{"?page=9", R"({"items":[],"total":2,"page":9,"limit":20,"total_pages":1})"}}) {
    Reply r = call(verb::get, "/api/v1/users" + p.query, admin);
    EXPECT_EQ(r.status, 200u);
    EXPECT_TRUE(r.body.ends_with(p.tail)) << p.query << ": " << r.body;
  }
  // Clamping applies to numbers only; a text that is not a number is refused.
  EXPECT_EQ(call(verb::get, "/api/v1/users?page_size=many", admin).status, 400u);

  // Creation: active, with the role asked for; the refusals keep their display texts.
  Reply created = call(verb::post, "/api/v1/users", admin,
                       R"({"username":"carol","email":"c@example.com","password":"password1","role":"operator"})");
  ASSERT_EQ(created.status, 201u) << created.body;
  // Kept for the deletion at the end. Until then the account also holds the name "carol", which
  // the conflict test on u1 needs.
  const std::string carol = text_at(created, {"data", "id"});
  EXPECT_EQ(text_at(created, {"data", "role"}), "operator");
  EXPECT_EQ(at(created, {"data", "is_active"}), json::Value(true));
  // Equal stamps: creation does not count as a later update.
  EXPECT_EQ(text_at(created, {"data", "created_at"}), text_at(created, {"data", "updated_at"}));
  EXPECT_EQ(created.body.find("last_login_at"), std::string::npos);
  // Searching for the bare word covers both a password and a password_hash member.
  EXPECT_EQ(created.body.find("password"), std::string::npos);
  struct Refusal {
    std::string body;
    unsigned status;
    std::string error;
  };
  // Compared with registration, the texts carry a kind in front ("Validation: ", "Already exists:
  // ") and a conflict names the member that collided. The first body breaks three rules but only
  // the name is reported.
  for (const Refusal& c :
       {Refusal{R"({"username":"ab","email":"x","password":"short"})", 400,
                "Validation: Username must be 3-50 characters"},
        Refusal{R"({"username":"alice","email":"new@example.com","password":"password1"})", 409,
                "Already exists: Username already exists"},
        Refusal{R"({"username":"dave","email":"alice@example.com","password":"password1"})", 409,
                "Already exists: Email already exists"},
        Refusal{R"({"username":"dave","email":"d@example.com","password":"password1","role":"root"})", 400,
                "Validation: Role must be admin, operator or viewer"}}) {
    SCOPED_TRACE(c.body);
    expect_failure(call(verb::post, "/api/v1/users", admin, c.body), c.status, c.error);
  }

  // Read and change.
  EXPECT_EQ(text_at(call(verb::get, "/api/v1/users/u1", admin), {"data", "username"}), "alice");
  // This text differs from the one for deleting an unknown account, which is "Not found: User with
  // id=" and the id. The two are not interchangeable in the checks.
  expect_failure(call(verb::get, "/api/v1/users/nobody", admin), 404, "User 'nobody' not found");
  Reply changed = call(verb::put, "/api/v1/users/u1", admin, R"({"email":"a2@example.com","role":"operator"})");
  ASSERT_EQ(changed.status, 200u) << changed.body;
  // The request did not name the username, so it must come back unchanged next to the two new
  // values.
  EXPECT_EQ(text_at(changed, {"data", "username"}), "alice");
  EXPECT_EQ(text_at(changed, {"data", "email"}), "a2@example.com");
  EXPECT_EQ(text_at(changed, {"data", "role"}), "operator");
  // A real change moves updated_at away from the fixed 2024 value of add_user, unlike a login.
  EXPECT_NE(text_at(changed, {"data", "updated_at"}), "2024-03-01T09:00:00Z");
  // The unique index's refusal is the repository's Conflict.
  expect_failure(call(verb::put, "/api/v1/users/u1", admin, R"({"username":"carol"})"), 409,
                 "Already exists: Username or email already exists");
  // The name "x" is shorter than the three characters creation asks for, and the answer is still
  // the 404 for the unknown id.
  expect_failure(call(verb::put, "/api/v1/users/nobody", admin, R"({"username":"x"})"), 404, "User 'nobody' not found");

  // Deletion, once.
  EXPECT_EQ(call(verb::delete_, "/api/v1/users/" + carol, admin).body, R"({"success":true,"data":null})");
  // The row is gone after the first deletion, so repeating it is an error and not a silent
  // success.
  expect_failure(call(verb::delete_, "/api/v1/users/" + carol, admin), 404, "Not found: User with id=" + carol);
}

// Every shown member of an account with a value other than its default reads back
// through the routes: a member the conversion leaves out answers its default.
TEST_F(IdentityRest, EveryUserMemberReadsBackThroughTheRoutes) {
  add_user("a1", "root", "admin");
  // The hash is a mere filler, as this account is only read and never logs in. The three times all
  // differ, so a mix-up between the columns would show in the answer.
  exec(
      "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at, "
      "last_login_at) VALUES ('u-full', 'full', 'full@example.org', 'hash', 'operator', FALSE, "
      "'2024-01-02T03:04:05+00:00', '2024-06-07T08:09:10+00:00', '2024-06-08T01:02:03+00:00')");
  Reply got = call(verb::get, "/api/v1/users/u-full", bearer_of("a1", "root", "admin"));
  EXPECT_EQ(got.status, 200u);
  // The stored +00:00 comes back as Z, and last_login_at appears because the column has a value
  // here.
  EXPECT_EQ(got.body, R"({"success":true,"data":{"id":"u-full","username":"full","email":"full@example.org",)"
                      R"("role":"operator","is_active":false,"created_at":"2024-01-02T03:04:05Z",)"
                      R"("updated_at":"2024-06-07T08:09:10Z","last_login_at":"2024-06-08T01:02:03Z"}})");
}

TEST_F(IdentityRest, TheLastActiveAdministratorCannotBeTakenAway) {
  add_user("a1", "root", "admin");
  // The spare is an administrator but inactive, so it must not count: a1 is the only active one
  // although two rows have the role.
  add_user("a2", "spare", "admin", kPassword, /*active=*/false);
  const std::string admin = bearer_of("a1", "root", "admin");
  const std::string refusal =
      "The last active administrator cannot be demoted, deactivated or deleted: make another account an active "
      "administrator first";
  // The three ways of losing the administrator: another role, deactivation and deletion. All must
  // meet the same rule with the same text.
  for (const auto& [method, body] : std::vector<std::pair<verb, std::string>>{
           {verb::put, R"({"role":"operator"})"}, {verb::put, R"({"is_active":false})"}, {verb::delete_, ""}}) {
    SCOPED_TRACE(body);
    expect_failure(call(method, "/api/v1/users/a1", admin, body), 409, refusal);
  }
  // Role and active flag joined into one text: "admin" and "1" give "admin1". It shows in one read
  // that no refused request left a partial change behind.
  EXPECT_EQ(value("SELECT role || (CASE WHEN is_active THEN '1' ELSE '0' END) FROM users WHERE id = 'a1'"), "admin1");
  // A refused change must not cost the administrator the token either.
  ASSERT_EQ(call(verb::get, "/api/v1/users", admin).status, 200u);

  // Once another administrator is active, the first may step down.
  ASSERT_EQ(call(verb::put, "/api/v1/users/a2", admin, R"({"is_active":true})").status, 200u);
  // The rule is about the number left, not about a1 itself: with a2 active, the same demotion that
  // was refused above goes through.
  ASSERT_EQ(call(verb::put, "/api/v1/users/a1", admin, R"({"role":"viewer"})").status, 200u);
  // Now a2 is the only active administrator and the protection has moved to it. Its token is built
  // here, after the activation, so that it carries the generation stored by then.
  expect_failure(call(verb::delete_, "/api/v1/users/a2", bearer_of("a2", "spare", "admin")), 409, refusal);
}

// Both administrators step down at the same moment, each on a connection of its own.
TEST_F(IdentityRest, TwoAdministratorsSteppingDownAtOnceLeaveOne) {
  add_user("a1", "root", "admin");
  add_user("a2", "spare", "admin");
  // std::launch::async gives each request its own thread. The id and name are copied into the
  // inner lambda, because the strings the references point to are gone once step_down returns.
  auto step_down = [this](const std::string& id, const std::string& name) {
    return std::async(std::launch::async, [this, id, name] {
      return call(verb::put, "/api/v1/users/" + id, bearer_of(id, name, "admin"), R"({"is_active":false})").status;
    });
  };
  // Both futures are stored before either result is asked for. The destructor of a future from
  // std::async waits for its task, so dropping the first one would run the requests one after the
  // other and test nothing.
  auto first = step_down("a1", "root");
  auto second = step_down("a2", "spare");
  std::vector<unsigned> statuses{first.get(), second.get()};
  // Either request may win, so only the pair of results is fixed. Two 200s would mean that both
  // passed the check before either had written.
  std::ranges::sort(statuses);
  EXPECT_EQ(statuses, (std::vector<unsigned>{200u, 409u}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM users WHERE role = 'admin' AND is_active"), "1");
}

// The tokens and keys are made while the accounts are still in order. Each change is then followed
// directly by a request, with no wait in between, so a cached status that outlived the change
// would make the test fail.
TEST_F(IdentityRest, DeletedOrDeactivatedAccountsAndTheirKeysAreRefusedAtOnce) {
  add_user("a1", "root", "admin");
  add_user("o1", "oper", "operator");
  add_user("o2", "oper2", "operator");
  const std::string admin = bearer_of("a1", "root", "admin");
  const std::string oper = bearer_of("o1", "oper", "operator");
  const std::string oper2 = bearer_of("o2", "oper2", "operator");
  // Issued in an earlier second than the changes below.
  const std::string older_oper =
      bearer_at("o1", "oper", "operator", time::system_clock().now() - std::chrono::seconds(10));
  Reply key = call(verb::post, "/api/v1/api-keys", oper, R"({"name":"ci","scopes":[]})");
  ASSERT_EQ(key.status, 201u) << key.body;
  const std::string api_key = text_at(key, {"data", "key"});
  // The second key belongs to the account that gets deleted, the first to the one that is demoted
  // and then deactivated.
  const std::string key2 =
      text_at(call(verb::post, "/api/v1/api-keys", oper2, R"({"name":"ci","scopes":[]})"), {"data", "key"});
  // Shows that the key worked before, so the refusal further down is the effect of the changes.
  ASSERT_EQ(call(verb::get, "/api/v1/auth/me", api_key).status, 200u);

  // A role change counts at once, whatever the token says: a token issued before it is
  // refused, the key takes the new role.
  ASSERT_EQ(call(verb::put, "/api/v1/users/o1", admin, R"({"role":"viewer"})").status, 200u);
  expect_auth_error(call(verb::get, "/api/v1/auth/me", older_oper), 401, "Invalid authentication token");
  // The key was made while its owner was an operator; the role is taken from the account at the
  // time of the request.
  EXPECT_EQ(text_at(call(verb::get, "/api/v1/auth/me", api_key), {"data", "role"}), "viewer");

  ASSERT_EQ(call(verb::put, "/api/v1/users/o1", admin, R"({"is_active":false})").status, 200u);
  // The envelope is the authentication one, and neither text says that the account is inactive.
  expect_auth_error(call(verb::get, "/api/v1/auth/me", oper), 401, "Invalid authentication token");
  expect_auth_error(call(verb::get, "/api/v1/auth/me", api_key), 401, "Invalid API key");

  ASSERT_EQ(call(verb::delete_, "/api/v1/users/o2", admin).status, 200u);
  expect_auth_error(call(verb::get, "/api/v1/auth/me", oper2), 401, "Invalid authentication token");
  expect_auth_error(call(verb::get, "/api/v1/auth/me", key2), 401, "Invalid API key");
  // Deleting the account keeps the row of its key but clears the owner and switches the key off.
  // Only o2 was deleted, and it had one key, so the first row is the one meant.
  EXPECT_EQ(value("SELECT is_active FROM api_keys WHERE user_id IS NULL"), "0");
}

// A password change, a deactivation and a role change refuse the tokens issued before
// them (at once, through the cache) and a reactivation does not bring them back; a token
// issued after the change passes, and the account's API key is not touched by a password
// change. An account never changed (the column empty, as a database of the previous
// release leaves it) keeps every token.
TEST_F(IdentityRest, TokensIssuedBeforeAPasswordRoleOrActiveChangeAreRefused) {
  add_user("a1", "root", "admin");
  const std::string admin = bearer_of("a1", "root", "admin");
  // Ten seconds back puts these tokens clearly in an earlier second than the changes.
  const auto before = time::system_clock().now() - std::chrono::seconds(10);
  struct Case {
    std::string_view name;
    std::string id;
    std::string role;
    // The change, made with `old_token` where it is the caller's own.
    std::function<void(const std::string& old_token)> change;
  };
  // Each case has an account of its own, so no change affects another case. The lambdas refer to
  // `admin`, which lives as long as the test. A failed ASSERT inside one leaves only that lambda,
  // and the loop continues.
  const Case cases[] = {
      {"password change", "p1", "operator",
       [&](const std::string& old_token) {
         // The caller changes its own password with the very token that must be refused
         // afterwards.
         ASSERT_EQ(call(verb::put, "/api/v1/auth/change-password", old_token,
                        R"({"current_password":"password1","new_password":"password2"})")
                       .status,
                   200u);
       }},
      {"role change", "r1", "operator",
       [&](const std::string&) {
         ASSERT_EQ(call(verb::put, "/api/v1/users/r1", admin, R"({"role":"viewer"})").status, 200u);
       }},
      {"deactivation and reactivation", "d1", "operator",
       [&](const std::string&) {
         // The account ends up active again, so a refusal after this cannot come from the active
         // flag; it must come from the token itself.
         ASSERT_EQ(call(verb::put, "/api/v1/users/d1", admin, R"({"is_active":false})").status, 200u);
         ASSERT_EQ(call(verb::put, "/api/v1/users/d1", admin, R"({"is_active":true})").status, 200u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "user-" + c.id;
    add_user(c.id, name, c.role);
    // Carries the generation stored before the change and the earlier time of issue.
    const std::string old_token = bearer_at(c.id, name, c.role, before);
    Reply key = call(verb::post, "/api/v1/api-keys", old_token, R"({"name":"k","scopes":[]})");
    ASSERT_EQ(key.status, 201u) << key.body;
    const std::string api_key = text_at(key, {"data", "key"});
    // Warm the cache: the change must not wait for it to age out.
    ASSERT_EQ(call(verb::get, "/api/v1/auth/me", old_token).status, 200u);
    // Empty until the first change, so the later check that it is set shows the effect of that
    // change.
    EXPECT_EQ(value("SELECT tokens_valid_from FROM users WHERE id = '" + c.id + "'"), "NULL");
    // Issued right before the change, most likely in its own second.
    const std::string just_before = bearer_of(c.id, name, c.role);

    // Nothing may come between `just_before` and this call: the closer they are, the more likely
    // both fall in the same second, which is the case worth testing.
    c.change(old_token);
    expect_auth_error(call(verb::get, "/api/v1/auth/me", old_token), 401, "Invalid authentication token");
    // Within one second a time stamp in whole seconds cannot separate this token from one issued
    // after the change. The generation that bearer_at reads does: this token has the old number,
    // the one admitted below the new.
    expect_auth_error(call(verb::get, "/api/v1/auth/me", just_before), 401, "Invalid authentication token");
    EXPECT_NE(value("SELECT tokens_valid_from FROM users WHERE id = '" + c.id + "'"), "NULL");
    // Issued after the change: admitted (with the account's role now).
    const std::string role_now = c.name == "role change" ? "viewer" : c.role;
    // Signed after the change, so bearer_at picks up the generation stored by it.
    EXPECT_EQ(call(verb::get, "/api/v1/auth/me", bearer_of(c.id, name, role_now)).status, 200u);
    // The key keeps working after all three changes, since it is tied to the account and the
    // account is active again at this point.
    EXPECT_EQ(call(verb::get, "/api/v1/auth/me", api_key).status, 200u);
  }
  // A fresh login after the password change passes too.
  const Reply fresh = login("user-p1", "password2");
  ASSERT_EQ(fresh.status, 200u) << fresh.body;
  EXPECT_EQ(call(verb::get, "/api/v1/auth/me", "Bearer " + text_at(fresh, {"data", "token"})).status, 200u);
  // The administrator, never changed, keeps a token issued long before.
  EXPECT_EQ(call(verb::get, "/api/v1/auth/me", bearer_at("a1", "root", "admin", before)).status, 200u);
}

TEST_F(IdentityRest, ApiKeysAreShownOnceThenByPrefix) {
  add_user("a1", "root", "admin");
  add_user("o1", "oper", "operator");
  add_user("v1", "view", "viewer");
  const std::string admin = bearer_of("a1", "root", "admin");
  const std::string oper = bearer_of("o1", "oper", "operator");
  const std::string viewer = bearer_of("v1", "view", "viewer");

  // The unknown member "extra" is ignored, not refused.
  Reply created = call(verb::post, "/api/v1/api-keys", oper, R"({"name":"My Test Key","scopes":[],"extra":1})");
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string key = text_at(created, {"data", "key"});
  const std::string id = text_at(created, {"data", "api_key", "id"});
  // The name becomes part of the key in lower case with hyphens for spaces: "My Test Key" gives
  // "my-test-key", followed by 32 hexadecimal digits.
  EXPECT_TRUE(std::regex_match(key, std::regex("^kvocpp_my-test-key_[0-9a-f]{32}$"))) << key;
  // "kvocpp_my-test-key_" has 7 + 11 + 1 = 19 characters, so 27 keeps the first 8 of the 32 random
  // digits. The other 24 must not be shown again.
  const std::string prefix = key.substr(0, 27) + "...";
  // The dots of the prefix are escaped so that they match only themselves. The times of a key end
  // in +00:00, where those of a user end in Z.
  EXPECT_TRUE(std::regex_match(
      created.body,
      std::regex(R"(\{"success":true,"data":\{"key":"kvocpp_[^"]+","api_key":\{"id":"[^"]+","name":"My Test Key",)"
                 R"("prefix":")" +
                 std::regex_replace(prefix, std::regex(R"([.])"), R"(\.)") +
                 R"(","scopes":\[\],"is_active":true,"created_at":"[^"]+\+00:00","expires_at":null,)"
                 R"("last_used_at":null\}\}\})")))
      << created.body;

  // The key admits its owner with the operator role; listing never shows it again.
  Reply me = call(verb::get, "/api/v1/auth/me", key);
  EXPECT_EQ(text_at(me, {"data", "role"}), "operator");
  Reply list = call(verb::get, "/api/v1/api-keys", oper);
  ASSERT_EQ(list.status, 200u);
  EXPECT_EQ(list.body.find(key), std::string::npos);
  // The 24 digits the prefix leaves out must not appear on their own either, for example in
  // another member.
  EXPECT_EQ(list.body.find(key.substr(27)), std::string::npos);
  EXPECT_EQ(list.body.find("key_hash"), std::string::npos);
  EXPECT_NE(list.body.find(R"("prefix":")" + prefix + R"(")"), std::string::npos) << list.body;
  // The list holds the caller's own keys only: an administrator does not see the operator's.
  EXPECT_EQ(call(verb::get, "/api/v1/api-keys", admin).body, R"({"success":true,"data":[]})");

  // The scope rules: a key never ranks above its creator, a viewer gets none.
  expect_failure(call(verb::post, "/api/v1/api-keys", oper, R"({"name":"x","scopes":["admin"]})"), 403,
                 "Insufficient permissions");
  // Asking for no scope does not help a viewer. The refusal has the authentication shape, where
  // the operator's above has the envelope.
  expect_auth_error(call(verb::post, "/api/v1/api-keys", viewer, R"({"name":"x","scopes":[]})"), 403,
                    "Insufficient permissions");
  // An empty name leaves its part out altogether, so the digits follow "kvocpp_" directly with no
  // second underscore.
  Reply admin_key = call(verb::post, "/api/v1/api-keys", admin, R"({"name":"","scopes":["admin"]})");
  ASSERT_EQ(admin_key.status, 201u);
  EXPECT_TRUE(std::regex_match(text_at(admin_key, {"data", "key"}), std::regex("^kvocpp_[0-9a-f]{32}$")));
  EXPECT_EQ(call(verb::get, "/api/v1/users", text_at(admin_key, {"data", "key"})).status, 200u);
  // The unknown scope is accepted at creation but gives no rights. Even an administrator's key
  // reaches the user list only with the scope "admin" itself; "superadmin" merely contains it.
  Reply plain_admin_key = call(verb::post, "/api/v1/api-keys", admin, R"({"name":"ops","scopes":["superadmin"]})");
  expect_auth_error(call(verb::get, "/api/v1/users", text_at(plain_admin_key, {"data", "key"})), 403,
                    "Insufficient permissions");

  // Expiry: 30 days after creation. A key is born valid: below one day or above the
  // documented 36500 is refused 422 naming the bound, and stores nothing.
  Reply month = call(verb::post, "/api/v1/api-keys", oper, R"({"name":"m","scopes":["a"],"expires_in_days":30})");
  ASSERT_EQ(month.status, 201u);
  const auto created_at = time::parse_rfc3339(text_at(month, {"data", "api_key", "created_at"}));
  const auto expires_at = time::parse_rfc3339(text_at(month, {"data", "api_key", "expires_at"}));
  // Both must have parsed before they are dereferenced below.
  ASSERT_TRUE(created_at && expires_at);
  // 30 days are 30 * 86400 = 2592000 seconds, with one second allowed for rounding.
  EXPECT_NEAR(static_cast<double>(expires_at->unix_seconds() - created_at->unix_seconds()), 2592000.0, 1.0);
  // Compared again after the refusals, to show that none of them stored a key.
  const std::string keys_before = value("SELECT COUNT(*) FROM api_keys");
  // The last value is the smallest a signed 64-bit integer holds: it must be refused by the bound
  // and not wrap around in the calculation of the date.
  for (const char* days : {"0", "-5", "-9223372036854775808"}) {
    expect_failure(call(verb::post, "/api/v1/api-keys", oper,
                        std::string(R"({"name":"far","scopes":[],"expires_in_days":)") + days + "}"),
                   422, "expires_in_days: must be at least 1 (day)");
  }
  // 36501 is the first value past the bound, and the second is the largest signed 64-bit integer,
  // which would overflow if it were multiplied into seconds.
  for (const char* days : {"36501", "9223372036854775807", "3650000", "100000"}) {
    expect_failure(call(verb::post, "/api/v1/api-keys", oper,
                        std::string(R"({"name":"far","scopes":[],"expires_in_days":)") + days + "}"),
                   422, "expires_in_days: must be at most 36500 (days)");
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM api_keys"), keys_before);
  // The bounds themselves are allowed: one day here and 36500 days below.
  Reply day = call(verb::post, "/api/v1/api-keys", oper, R"({"name":"d","scopes":[],"expires_in_days":1})");
  ASSERT_EQ(day.status, 201u);
  EXPECT_EQ(call(verb::get, "/api/v1/auth/me", text_at(day, {"data", "key"})).status, 200u);
  Reply century = call(verb::post, "/api/v1/api-keys", oper, R"({"name":"c","scopes":[],"expires_in_days":36500})");
  ASSERT_EQ(century.status, 201u);
  const auto century_at = time::parse_rfc3339(text_at(century, {"data", "api_key", "expires_at"}));
  const auto century_from = time::parse_rfc3339(text_at(century, {"data", "api_key", "created_at"}));
  ASSERT_TRUE(century_at && century_from);
  // 36500 days are 3,153,600,000 seconds, more than a signed 32-bit integer can hold, so this also
  // catches a calculation done in too narrow a type.
  EXPECT_NEAR(static_cast<double>(century_at->unix_seconds() - century_from->unix_seconds()), 36500.0 * 86400.0, 1.0);
  // The scopes may be empty but not left out.
  EXPECT_EQ(call(verb::post, "/api/v1/api-keys", oper, R"({"name":"x"})").status, 422u);

  // Revocation: another user's key is not found, for an administrator too, and keeps
  // admitting; a revoked key admits nothing.
  expect_failure(call(verb::delete_, "/api/v1/api-keys/" + id, viewer), 404, "API key not found");
  // 404 and not 403, so the answer does not confirm that such a key exists.
  expect_failure(call(verb::delete_, "/api/v1/api-keys/" + id, admin), 404, "API key not found");
  EXPECT_EQ(call(verb::get, "/api/v1/auth/me", key).status, 200u);
  EXPECT_EQ(call(verb::delete_, "/api/v1/api-keys/" + id, oper).body, R"({"success":true,"data":null})");
  // A revoked key is treated as not found, so revoking is not repeatable.
  expect_failure(call(verb::delete_, "/api/v1/api-keys/" + id, oper), 404, "API key not found");
  expect_auth_error(call(verb::get, "/api/v1/auth/me", key), 401, "Invalid API key");
  EXPECT_EQ(call(verb::delete_, "/api/v1/api-keys/" + text_at(month, {"data", "api_key", "id"}), admin).status, 404u);
  // The administrator's own key can be revoked, so the 404 just above is due to the owner and not
  // to the role.
  EXPECT_EQ(call(verb::delete_, "/api/v1/api-keys/" + text_at(admin_key, {"data", "api_key", "id"}), admin).status,
            200u);
}

TEST_F(IdentityRest, ADatabaseFailureWhileAuthenticatingIsA503NotARefusal) {
  add_user("o1", "oper", "operator");
  add_user("v1", "view", "viewer");
  const std::string key =
      text_at(call(verb::post, "/api/v1/api-keys", bearer_of("o1", "oper", "operator"), R"({"name":"k","scopes":[]})"),
              {"data", "key"});
  ASSERT_FALSE(key.empty());
  const std::string viewer = bearer_of("v1", "view", "viewer");  // never seen: not in the status cache
  // Renaming the tables makes the lookups fail with a real database error. It has to come after
  // the key is created, which needs both tables.
  exec("ALTER TABLE api_keys RENAME TO api_keys_gone");
  exec("ALTER TABLE users RENAME TO users_gone");
  // Opened after the setup and limited to the authentication's log target, so the count below
  // covers just the two requests that follow.
  log::Capture capture(log::Level::warn, std::string(kAuthLogTarget));
  // The two credentials take different paths: the key is looked up in api_keys, the token's
  // account in users. Both must answer 503, since a 401 would tell a client with a good credential
  // to discard it.
  for (const std::string& credential : {key, viewer}) {
    expect_auth_error(call(verb::get, "/api/v1/auth/me", credential), 503, "Internal server error");
  }
  const auto warned = capture.events();
  // One warning for each of the two requests.
  ASSERT_EQ(warned.size(), 2u);
  for (const auto& e : warned) {
    EXPECT_EQ(e.level, log::Level::warn);
    EXPECT_TRUE(e.message.starts_with("Authentication failed on a database error: Database error: ")) << e.message;
    EXPECT_EQ(e.message.find(key), std::string::npos);
    // substr(7) removes "Bearer ", so the search is for the token alone; a log line with the token
    // but without the scheme would be missed otherwise.
    EXPECT_EQ(e.message.find(viewer.substr(7)), std::string::npos);
  }
}

TEST_F(IdentityRest, NoSecretReachesAnyLogLine) {
  // Opened before the first account exists and at the lowest level, so the lines of the setup and
  // the login are searched too.
  log::Capture capture(log::Level::trace);
  add_user("a1", "root", "admin", "admin-secret-pw");
  Reply logged_in = login("root", "admin-secret-pw");
  ASSERT_EQ(logged_in.status, 200u);
  const std::string token = text_at(logged_in, {"data", "token"});
  Reply key = call(verb::post, "/api/v1/api-keys", "Bearer " + token, R"({"name":"k","scopes":["admin"]})");
  const std::string api_key = text_at(key, {"data", "key"});
  // The token is in the query string on purpose, where a log of the request target would expose
  // it. The request is authenticated by the key.
  ASSERT_EQ(call(verb::get, "/api/v1/auth/me?token=" + token, api_key).status, 200u);
  ASSERT_EQ(
      call(verb::post, "/api/v1/users", api_key, R"({"username":"carol","email":"c@x","password":"carol-secret-pw"})")
          .status,
      201u);
  // Comes after the other uses of the token, because the password change makes it invalid.
  ASSERT_EQ(call(verb::put, "/api/v1/auth/change-password", "Bearer " + token,
                 R"({"current_password":"admin-secret-pw","new_password":"admin-next-pw"})")
                .status,
            200u);
  ASSERT_EQ(
      call(verb::post, "/api/v1/auth/register", {}, R"({"username":"dave","email":"d@x","password":"dave-secret-pw"})")
          .status,
      201u);
  // Each password has a text of its own, so a hit can be traced to the request that caused it. The
  // signing secret is included because anyone who has it can make tokens.
  const std::vector<std::string> secrets = {
      "admin-secret-pw", "admin-next-pw", "carol-secret-pw", "dave-secret-pw", token, api_key, jwt_.secret};
  // Without any captured line the loop below would pass without checking anything.
  ASSERT_FALSE(capture.lines().empty());
  for (const auto& e : capture.events()) {
    // The fields of the surrounding spans are added to the line, so a secret recorded as a span
    // field is found as well.
    std::string all = e.line();
    for (const auto& s : e.spans)
      for (const auto& f : s.fields) all += " " + f.name + "=" + f.text();
    for (const auto& s : secrets) EXPECT_EQ(all.find(s), std::string::npos) << all;
  }
}

namespace refused_sign_ins {

namespace asio = boost::asio;
using testing::tcp;

// The sign-in limit at one a minute: every further sign-in of an address is refused 429.
class RefusedSignIns : public IdentityRest {
 protected:
  // The general limit stays far above the 10,000 requests of the test, so a 429 can only come from
  // the sign-in limit.
  void SetUp() override {
    config::AppConfig settings;
    settings.rate_limit.api_requests_per_minute = 1000000;
    settings.rate_limit.login_attempts_per_minute = 1;
    start({}, settings);
  }
  // `count` sign-ins with a wrong password on one kept-alive connection from `from`; gives
  // the statuses' counts.
  std::map<unsigned, int> spray(const std::string& from, int count) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.open(tcp::v4());
    // Binding before connecting sets the address the server sees, and port 0 lets the system pick
    // a free one. The socket must be opened first, since an unopened one cannot be bound. Errors
    // here throw and fail the test.
    socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    // Lives as long as the connection: a read may take in bytes beyond the current response, and
    // they have to be there for the next one.
    beast::flat_buffer buffer;
    std::map<unsigned, int> statuses;
    for (int i = 0; i < count; ++i) {
      // 11 stands for HTTP/1.1, where a connection stays open unless one side says otherwise. That
      // lets all requests share this socket.
      beast::http::request<beast::http::string_body> req{verb::post, "/api/v1/auth/login", 11};
      req.set(beast::http::field::host, "localhost");
      req.set(beast::http::field::content_type, "application/json");
      req.body() = R"({"username":"admin","password":"guess-)" + std::to_string(i) + R"("})";
      // Sets the Content-Length from the body, so it has to come after the body is assigned.
      req.prepare_payload();
      beast::http::write(socket, req);
      beast::http::response<beast::http::string_body> res;
      beast::http::read(socket, buffer, res);
      ++statuses[res.result_int()];
    }
    return statuses;
  }
};

// A spray of 10,000 refused sign-ins from four addresses writes a few lines at info:
// no ERROR, and each address's refusals summarised in one line with their count.
TEST_F(RefusedSignIns, TenThousandRefusalsWriteAFewKilobytesAtInfo) {
  add_user("a1", "admin", "admin");
  log::Capture capture(log::Level::info);
  std::map<unsigned, int> statuses;
  // Four addresses ending in 11 to 14 with 2500 sign-ins each make the 10,000.
  for (int a = 1; a <= 4; ++a) {
    for (const auto& [status, n] : spray("127.0.0." + std::to_string(10 + a), 2500)) statuses[status] += n;
  }
  // Each address gets one attempt as far as the password check (401) and the other 2499 are
  // refused: 4 * 1 = 4 and 4 * 2499 = 9996.
  EXPECT_EQ(statuses, (std::map<unsigned, int>{{401, 4}, {429, 9996}}));
  std::size_t bytes = 0;
  for (const auto& e : capture.events()) {
    EXPECT_NE(e.level, log::Level::error) << e.line();
    // The line as written, with room for its time stamp.
    bytes += e.line().size() + 40;
  }
  // 4096 bytes for 10,000 requests leave less than half a byte for each, so a line per refusal
  // would exceed this many times over.
  EXPECT_LE(bytes, 4096u);
  // Eight lines are two for each address on average, which leaves room for a little more than the
  // summary.
  EXPECT_LE(capture.events().size(), 8u);
}

}  // namespace refused_sign_ins

}  // namespace
}  // namespace radu::http
