// Reading request bodies, query strings and the validated body over the real HTTP
// server: every refusal's status and text, array forms, paths and the nesting budget.

#include <gtest/gtest.h>

#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/modules/users/dto.hpp"
#include "interfaces/http/query_records.hpp"
#include "rest_fixture.hpp"

namespace radu::http {
namespace {

namespace beast = boost::beast;

using testing::Reply;
using testing::RestFixture;
namespace asio = boost::asio;
namespace cmd = modules::commands;
namespace cp = modules::charge_points;

// Answers the record it read, written back in declaration order.
template <class T>
RouteHandler echo_body() {
  // The record type is fixed when the route table is built, so the lambda needs no captures and
  // one template serves every body type in the tests.
  return [](RestRequest& r) -> asio::awaitable<Response> {
    auto body = read_json_body<T>(r);
    // The error side of the reader's result is already a complete response, with status, text and
    // content type. Passing it on untouched is what lets the tests check the reader's own answer
    // and not one made up here.
    if (!body) co_return std::move(body).error();
    // Declaration order makes the answer a fixed text that can be compared as a whole. Optional
    // members left unset do not appear, so `{"id_tag":"A","connector_id":null}` comes back as
    // `{"id_tag":"A"}`.
    co_return text_response(Status::ok, json::to_text(*body, json::Order::Declaration));
  };
}
template <class T>
RouteHandler echo_validated() {
  // Same shape as `echo_body`, but the reader also applies the record's validation rules and words
  // its refusals as the JSON envelope. A route has to use this variant for the envelope and range
  // checks to show.
  return [](RestRequest& r) -> asio::awaitable<Response> {
    auto body = read_validated_json<T>(r);
    if (!body) co_return std::move(body).error();
    co_return text_response(Status::ok, json::to_text(*body, json::Order::Declaration));
  };
}
template <class... Q>
RouteHandler echo_query() {
  // Reads several records from the same query string, one after the other. Each record picks out
  // its own names and passes over the rest, so `from_date=...&page=2` can fill a transaction
  // filter and a page record in one request.
  return [](RestRequest& r) -> asio::awaitable<Response> {
    std::string out;
    // Holds the first refusal. The reading happens inside a nested lambda, which cannot
    // `co_return` for the handler, so the answer has to be carried out through this variable.
    std::optional<Response> refused;
    // The `type_identity` argument only carries the record type, since a lambda call cannot easily
    // name its template argument. Capturing by reference is sound because all calls finish before
    // the coroutine returns.
    auto one = [&]<class T>(std::type_identity<T>) {
      // The comma fold below calls this for every record and cannot be cut short, so later calls
      // turn into no-ops after a refusal. Without this check a second bad record would overwrite
      // the first answer.
      if (refused) return;
      auto q = read_query<T>(r);
      if (!q) {
        refused = std::move(q).error();
        return;
      }
      // Records are joined with no separator, so two of them read as
      // `{"from_date":"..."}{"page":2,"limit":50}`. The expected texts in the query test rely on
      // this.
      out += json::to_text(*q, json::Order::Declaration);
    };
    (one(std::type_identity<Q>{}), ...);
    // Checked only after all records were tried. Text gathered from records read before the
    // refusal is dropped, so a refused request never answers with a partial result.
    if (refused) co_return std::move(*refused);
    co_return text_response(Status::ok, out);
  };
}

// Gives each record type a route under `/r` whose only work is to read its input and echo it. The
// choice between `echo_body` and `echo_validated` decides which refusal format a route answers
// with: plain text with its own status, or the envelope.
void reading_routes(RouteTable& table, const ModuleContext&) {
  RouteGroup(table, "/r")
      .post("/remote-start", echo_body<cmd::RemoteStartRequest>())
      .post("/unlock", echo_body<cmd::UnlockConnectorRequest>())
      .post("/availability", echo_body<cmd::ChangeAvailabilityRequest>())
      .post("/monitoring", echo_body<cmd::SetVariableMonitoringRequest>())
      .post("/local-list", echo_body<cmd::SendLocalListRequest>())
      .post("/profile", echo_body<cmd::SetChargingProfileRequest>())
      .post("/status", echo_body<cmd::GetTransactionStatusRequest>())
      .post("/clear", echo_body<cmd::ClearChargingProfileRequest>())
      .post("/users", echo_body<modules::users::CreateUserRequest>())
      .post("/schedule", echo_body<cmd::GetCompositeScheduleRequest>())
      .post("/charge-points", echo_validated<cp::CreateChargePointRequest>())
      .post("/password", echo_validated<cp::SetPasswordRequest>())
      .get("/pages", echo_query<PaginationParams>())
      .get("/transactions", echo_query<modules::transactions::TransactionListQuery, PaginationParams>())
      .get("/report", echo_query<cmd::DeviceReportQuery>())
      .get("/profiles", echo_query<cmd::ChargingProfileListQuery>())
      .get("/keys", echo_query<cmd::ConfigurationKeysQuery>())
      .get("/tx/{id}", [](RestRequest& r) -> asio::awaitable<Response> {
        // Inputs in order: the path value before the body.
        auto id = path_i32(r, "id");
        // Returning here keeps the body reader from running at all, so a request with both inputs
        // bad is answered for its path. `PathIsReadBeforeTheBody` depends on this order.
        if (!id) co_return std::move(id).error();
        auto body = read_json_body<cmd::ResetRequest>(r);
        if (!body) co_return std::move(body).error();
        co_return text_response(Status::ok, body->type);
      });
}

// Serves only the echo routes of `reading_routes`, on a fresh server for each test, so that what
// comes back is the readers' work and no real module's.
class RequestReadingTest : public RestFixture {
 protected:
  void SetUp() override {
    config::AppConfig c;
    // The tables send dozens of requests from one loopback address, and the fixture's clock stands
    // still unless a test advances it. The high limit keeps the rate limiter from answering in
    // place of the reader.
    c.rate_limit.api_requests_per_minute = 100000;
    // The list must not be empty: `start` takes an empty list to mean every module of the server.
    start({&reading_routes}, c);
  }
};

// Starts the 400 answers, for text that cannot be parsed. Besides plain syntax errors this covers
// a number out of range (`1e400`), too deep nesting and extra elements after a full array form.
constexpr std::string_view kSyntax = "Failed to parse the request body as JSON: ";
// Starts the 422 answers, for JSON that parses but does not fit the record: a missing or repeated
// member, a wrong type, or an integer outside the member's range.
constexpr std::string_view kContent = "Failed to deserialize the JSON body into the target type: ";

// `nested_arrays(3)` is `[[[]]]`. The object around `charging_profile` uses one level of the
// nesting budget, so 126 arrays inside it (127 levels) are read and 127 arrays (128 levels) are
// refused. An unknown member does not count against the budget: 500 levels under `other` are
// skipped. `n` must not be negative, as it is cast to an unsigned size.
std::string nested_arrays(int n) {
  return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
}

// Records can also come as arrays, in member order. Optional members still need their `null`:
// `["ABC"]` is refused with length 1 of 5, while `["ABC",null,null,null,null]` is read. A member
// with a default may be left off the end: `["u","e","p"]` gets the role `viewer`, but `["u","e"]`
// lacks a required member.
TEST_F(RequestReadingTest, PlainBodyReaderAnswersEachFailureWithItsStatusAndText) {
  struct Case {
    std::string route;
    std::string body;
    unsigned status;
    std::string text;  // the whole answer, or its start when `prefix`
    // Set where the case pins the kind of error and the member's path but leaves the line and
    // column open.
    bool prefix = false;
  };
  const std::string c = std::string(kContent);
  const std::string s = std::string(kSyntax);
  // Columns count from 1 and point at the last character read when the error was found. In
  // `{"connector_id":1.5}` the value fills columns 17 to 19, so the answer says 19; an empty body
  // gives column 0. A newline starts the next line at column 0. Unknown members are ignored but
  // still parsed, which is why `"extra":[1,}` fails. 4294967296 is 2^32, one more than a u32
  // holds.
  const std::vector<Case> cases = {
      {"/r/remote-start", "", 400, s + "EOF while parsing a value at line 1 column 0"},
      {"/r/remote-start", "  \n ", 400, s + "EOF while parsing a value at line 2 column 1"},
      {"/r/remote-start", "{}", 422, c + "missing field `id_tag` at line 1 column 2"},
      {"/r/remote-start", "[", 400, s + "EOF while parsing a list at line 1 column 1"},
      {"/r/remote-start", R"(["ABC"])", 422,
       c + "invalid length 1, expected struct RemoteStartRequest with 5 elements at line 1 column 7"},
      {"/r/remote-start", R"(["ABC",null,null,null,null])", 200, R"({"id_tag":"ABC"})"},
      {"/r/remote-start", R"(["ABC",null,null,null,null,1])", 400, s + "trailing characters at line 1 column 28"},
      {"/r/remote-start", R"(["ABC",null,null,null,null,])", 400, s + "trailing comma at line 1 column 28"},
      {"/r/remote-start", R"([1])", 422, c + "[0]: invalid type: integer `1`, expected a string at line 1 column 2"},
      {"/r/remote-start", R"("text")", 422,
       c + "invalid type: string \"text\", expected struct RemoteStartRequest at line 1 column 6"},
      {"/r/remote-start", R"({"id_tag":"A"}x)", 400, s + "trailing characters", true},
      {"/r/remote-start", "{\"id_tag\":\"A\"} \r\n\t ", 200, R"({"id_tag":"A"})"},
      {"/r/remote-start", R"({"id_tag":"A","id_tag":"A"})", 422, c + "duplicate field `id_tag`", true},
      {"/r/remote-start", R"({"ID_TAG":"A"})", 422, c + "missing field `id_tag` at line 1 column 14"},
      {"/r/remote-start", R"({"id_tag":"A","extra":{"a":[1,{"b":[]}],"c":"\u00e9"}})", 200, R"({"id_tag":"A"})"},
      {"/r/remote-start", R"({"id_tag":"A","extra":[1,}})", 400, s + "extra: expected value at line 1 column 26"},
      {"/r/remote-start", R"({"id_tag":"A","limit_value":12})", 200, R"({"id_tag":"A","limit_value":12.0})"},
      {"/r/remote-start", R"({"id_tag":"A","limit_value":1e400})", 400, s + "limit_value: number out of range", true},
      {"/r/remote-start", R"({"id_tag":null})", 422,
       c + "id_tag: invalid type: null, expected a string at line 1 column 14"},
      {"/r/remote-start", R"({"id_tag":"A","connector_id":null})", 200, R"({"id_tag":"A"})"},
      {"/r/remote-start", R"({"id_tag":"A" "x":1})", 400, s + "expected `,` or `}` at line 1 column 15"},
      {"/r/remote-start", R"({id_tag:"A"})", 400, s + "key must be a string at line 1 column 2"},
      {"/r/availability", R"({"connector_id":-1,"type":"x"})", 422,
       c + "connector_id: invalid value: integer `-1`, expected u32 at line 1 column 18"},
      {"/r/unlock", R"({"connector_id":1.5})", 422,
       c + "connector_id: invalid type: floating point `1.5`, expected u32 at line 1 column 19"},
      {"/r/unlock", R"({"connector_id":"7"})", 422,
       c + "connector_id: invalid type: string \"7\", expected u32 at line 1 column 19"},
      {"/r/unlock", R"({"connector_id":4294967296})", 422,
       c + "connector_id: invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
      {"/r/unlock", R"([7])", 200, R"({"connector_id":7})"},
      {"/r/unlock", R"([])", 422,
       c + "invalid length 0, expected struct UnlockConnectorRequest with 1 element at line 1 column 2"},
      {"/r/monitoring",
       R"({"monitors":[{"component":"C","variable":"V","monitor_type":"Delta","value":1,"severity":1},)"
       R"({"component":"C","variable":"V","monitor_type":"Delta","value":1,"severity":2},)"
       R"({"component":"C","variable":"V","monitor_type":"Delta","value":1,"severity":256}]})",
       422, c + "monitors[2].severity: invalid value: integer `256`, expected u8", true},
      {"/r/local-list", R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"status":"Accepted"}]})",
       422, c + "local_authorization_list[0]: missing field `id_tag` at line 1 column 88"},
      {"/r/local-list", R"({"list_version":1,"update_type":"Full","local_authorization_list":[{"id_tag":5}]})", 422,
       c + "local_authorization_list[0].id_tag: invalid type: integer `5`, expected a string at line 1 column 78"},
      {"/r/status", "{}", 200, "{}"},
      {"/r/clear", "{}", 200, "{}"},
      {"/r/users", R"(["u","e","p"])", 200, R"({"username":"u","email":"e","password":"p","role":"viewer"})"},
      // A given text replaces the member's default.
      {"/r/users", R"({"username":"u","email":"e","password":"p","role":"admin"})", 200,
       R"({"username":"u","email":"e","password":"p","role":"admin"})"},
      {"/r/users", R"(["u","e","p","operator"])", 200,
       R"({"username":"u","email":"e","password":"p","role":"operator"})"},
      {"/r/users", R"(["u","e"])", 422,
       c + "invalid length 2, expected struct CreateUserRequest with 4 elements at line 1 column 9"},
      {"/r/users", R"({"username":"u","email":"e","password":"p","role":null})", 422,
       c + "role: invalid type: null, expected a string", true},
      // Free JSON values keep their number text and come back with members sorted by name.
      {"/r/profile", R"({"evse_id":1,"charging_profile":{"b":2.50,"a":[1e3,-0]}})", 200,
       R"({"evse_id":1,"charging_profile":{"a":[1e3,-0],"b":2.50}})"},
      {"/r/profile", R"({"evse_id":1,"charging_profile":)" + nested_arrays(126) + "}", 200,
       R"({"evse_id":1,"charging_profile":)" + nested_arrays(126) + "}"},
      {"/r/profile", R"({"evse_id":1,"charging_profile":)" + nested_arrays(127) + "}", 400,
       s + "charging_profile: recursion limit exceeded", true},
      {"/r/profile", R"({"evse_id":1,"charging_profile":{},"other":)" + nested_arrays(500) + "}", 200,
       R"({"evse_id":1,"charging_profile":{}})"},
  };
  for (const auto& k : cases) {
    // The body is cut because the nesting cases run to over a thousand brackets, which would bury
    // the failure message.
    SCOPED_TRACE(k.route + " " + k.body.substr(0, 120));
    Reply r = post_json(k.route, k.body);
    EXPECT_EQ(r.status, k.status);
    if (k.prefix) {
      // Taking the substring from position 0 is fine even when the answer is shorter than the
      // expected start: the comparison then fails, and the full body is printed.
      EXPECT_EQ(r.body.substr(0, k.text.size()), k.text) << r.body;
    } else {
      EXPECT_EQ(r.body, k.text);
    }
    if (k.status != 200) {
      // The plain reader refuses in plain text; only the validated reader answers its refusals as
      // JSON.
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
  }
}

// The media type is matched without regard to case, parameters such as `charset` are ignored, and
// a `+json` suffix counts as JSON. The main type must be `application`, so `text/json` is refused,
// and `application/jsonx` shows that a matching start is not enough.
TEST_F(RequestReadingTest, ContentTypeAndBodyLimit) {
  struct Case {
    // None means the header is not sent at all, which is a different case from an empty value.
    std::optional<std::string> content_type;
    unsigned status;
  };
  for (const Case& k : std::vector<Case>{{"application/json", 200},
                                         {"application/json; charset=utf-8", 200},
                                         {"Application/JSON", 200},
                                         {"application/problem+json", 200},
                                         {"text/plain", 415},
                                         {"text/json", 415},
                                         {"application/jsonx", 415},
                                         {std::nullopt, 415}}) {
    SCOPED_TRACE(k.content_type.value_or("<none>"));
    std::vector<std::pair<std::string, std::string>> headers;
    if (k.content_type) headers.emplace_back("Content-Type", *k.content_type);
    // Uses `send` because `post_json` always adds a Content-Type and so could not produce the case
    // without one.
    Reply r = send(beast::http::verb::post, "/r/remote-start", R"({"id_tag":"A"})", headers);
    EXPECT_EQ(r.status, k.status);
    if (k.status == 415) {
      EXPECT_EQ(r.body, "Expected request with `Content-Type: application/json`");
    }
  }
  // Exactly 1 MiB is read; one byte more is refused without being read.
  const std::string head = R"({"id_tag":"A","pad":")";
  // `head` is 21 bytes and the closing quote and brace are 2, so 1048553 letters bring the body to
  // exactly 1048576 bytes. `pad` is no member of the record, so the reader skips it and the
  // request succeeds.
  std::string body = head + std::string(1048576 - head.size() - 2, 'x') + "\"}";
  // Stops the test if the sum is off, since both checks below mean something only when the body
  // sits right at the limit.
  ASSERT_EQ(body.size(), 1048576u);
  EXPECT_EQ(post_json("/r/remote-start", body).status, 200u);
  // The extra letter goes inside the `pad` string, so the body stays valid JSON and its length,
  // now 1048577, is the only thing left to refuse.
  body.insert(head.size(), "x");
  Reply big = post_json("/r/remote-start", body);
  EXPECT_EQ(big.status, 413u);
  EXPECT_EQ(big.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_NE(big.header("x-request-id"), "<none>");
  // The same refusal through the validated reader turns from 413 into 400 and moves into the
  // envelope. The body also lacks the required `id`, but the size is what gets reported.
  Reply validated = post_json("/r/charge-points", body);
  EXPECT_EQ(validated.status, 400u);
  EXPECT_EQ(
      validated.body,
      R"({"success":false,"data":null,"error":"Invalid JSON: Failed to buffer the request body: length limit exceeded"})");
}

// Two stages with two statuses. Any failure to read the body answers 400 with `Invalid JSON: `
// before the plain reader's text, even where that reader would say 415, 422 or 413. A body that
// reads well but breaks a rule answers 422 with the member's name and message.
TEST_F(RequestReadingTest, ValidatedBodyAnswersInTheEnvelope) {
  struct Case {
    std::string route;
    std::string body;
    std::string content_type;
    unsigned status;
    std::string answer;
  };
  // `num_connectors` falls back to 0 when absent. A `null` in its place in the array form also
  // gives 0, yet a `null` under its name in an object is refused as a wrong type. 32 is the
  // highest count allowed, and the seven-character password is one short of the minimum.
  const std::vector<Case> cases = {
      {"/r/charge-points", R"({"id":"CP1"})", "text/plain", 400,
       R"({"success":false,"data":null,"error":"Invalid JSON: Expected request with `Content-Type: application/json`"})"},
      {"/r/charge-points", "{}", "application/json", 400,
       R"({"success":false,"data":null,"error":"Invalid JSON: Failed to deserialize the JSON body into the target type: missing field `id` at line 1 column 2"})"},
      {"/r/charge-points", R"({"id":"CP1"} x)", "application/json", 400,
       R"({"success":false,"data":null,"error":"Invalid JSON: Failed to parse the request body as JSON: trailing characters at line 1 column 14"})"},
      {"/r/charge-points", R"(["CP1",null,null,null])", "application/json", 200, R"({"id":"CP1","num_connectors":0})"},
      {"/r/charge-points", R"({"id":"CP1","num_connectors":32})", "application/json", 200,
       R"({"id":"CP1","num_connectors":32})"},
      {"/r/charge-points", R"({"id":"CP1","num_connectors":null})", "application/json", 400,
       R"({"success":false,"data":null,"error":"Invalid JSON: Failed to deserialize the JSON body into the target type: num_connectors: invalid type: null, expected u32 at line 1 column 33"})"},
      {"/r/password", R"({"password":"1234567"})", "application/json", 422,
       R"({"success":false,"data":null,"error":"password: password must be 8–128 characters"})"},
      // Characters, not bytes: eight two-byte letters pass.
      {"/r/password", "{\"password\":\"\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4\xD0\xB5\xD0\xB6\xD0\xB7\"}",
       "application/json", 200, "{\"password\":\"\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4\xD0\xB5\xD0\xB6\xD0\xB7\"}"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.route + " " + k.body);
    Reply r = send(beast::http::verb::post, k.route, k.body, {{"Content-Type", k.content_type}});
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.body, k.answer);
  }
  // Breaks two rules at once: an empty `id` is below 1 character and 40 is above 32. Validation
  // does not stop at the first problem but reports both, joined by `; `.
  Reply both = post_json("/r/charge-points", R"({"id":"","num_connectors":40})");
  EXPECT_EQ(both.status, 422u);
  EXPECT_EQ(both.header("content-type"), "application/json");
  const std::string a = "id: id must be 1–64 characters";
  const std::string b = "num_connectors: num_connectors must be 0–32";
  // The order in which the two messages are joined is not part of the contract, so either one is
  // accepted.
  EXPECT_TRUE(both.body == R"({"success":false,"data":null,"error":")" + a + "; " + b + "\"}" ||
              both.body == R"({"success":false,"data":null,"error":")" + b + "; " + a + "\"}")
      << both.body;
}

// Names and values are decoded before they are matched: `pa%67e` is `page`, and `%2B2` is `+2`,
// which parses as 2. A bare `+` decodes to a space, so `+2` fails as a number, while the same
// space is accepted between a date and its time. Names are case-sensitive, unknown ones are
// ignored even with a broken escape, and empty pairs (`&&`) are skipped.
TEST_F(RequestReadingTest, QueryReaderValuesAndRefusals) {
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
  };
  const std::string q = "Failed to deserialize query string: ";
  // An empty value is still a value: `keys=` gives an empty string, but `page=` is refused.
  // `request_id` is tested one past each end of the i32 range. Times come back in UTC, so 10:00 at
  // +05:00 becomes 05:00Z. With `status=Active&page=x` the first record reads well and the refusal
  // comes from the second.
  const std::vector<Case> cases = {
      {"/r/pages", 200, R"({"page":1,"limit":50})"},
      {"/r/pages?", 200, R"({"page":1,"limit":50})"},
      {"/r/pages?page=&limit=10", 400, q + "page: cannot parse integer from empty string"},
      {"/r/pages?page=-1", 400, q + "page: invalid digit found in string"},
      {"/r/pages?page=%2B2", 200, R"({"page":2,"limit":50})"},
      {"/r/pages?page=+2", 400, q + "page: invalid digit found in string"},
      {"/r/pages?page=007&&limit=0", 200, R"({"page":7,"limit":0})"},
      {"/r/pages?page=4294967296", 400, q + "page: number too large to fit in target type"},
      {"/r/pages?page=abc", 400, q + "page: invalid digit found in string"},
      {"/r/pages?page=1&page=2", 400, q + "duplicate field `page`"},
      {"/r/pages?page=1&Page=2", 200, R"({"page":1,"limit":50})"},
      {"/r/pages?pa%67e=3", 200, R"({"page":3,"limit":50})"},
      {"/r/pages?x=%zz&y", 200, R"({"page":1,"limit":50})"},
      {"/r/report?request_id=-5", 200, R"({"request_id":-5})"},
      {"/r/report?request_id=2147483648", 400, q + "request_id: number too large to fit in target type"},
      {"/r/report?request_id=-2147483649", 400, q + "request_id: number too small to fit in target type"},
      {"/r/profiles?active_only=true", 200, R"({"active_only":true})"},
      {"/r/profiles?active_only=True", 400, q + "active_only: provided string was not `true` or `false`"},
      {"/r/profiles?active_only=1", 400, q + "active_only: provided string was not `true` or `false`"},
      {"/r/profiles?active_only", 400, q + "active_only: provided string was not `true` or `false`"},
      {"/r/keys?keys=A,%20B", 200, R"({"keys":"A, B"})"},
      {"/r/keys?keys=", 200, R"({"keys":""})"},
      {"/r/keys?keys=A&keys=B", 400, q + "duplicate field `keys`"},
      {"/r/transactions?from_date=2024-05-01T10:00:00%2B05:00&page=2", 200,
       R"({"from_date":"2024-05-01T05:00:00Z"}{"page":2,"limit":50})"},
      {"/r/transactions?from_date=2024-05-01+10:00:00Z", 200,
       R"({"from_date":"2024-05-01T10:00:00Z"}{"page":1,"limit":50})"},
      {"/r/transactions?from_date=2024-05-01T10:00:00utc", 200,
       R"({"from_date":"2024-05-01T10:00:00Z"}{"page":1,"limit":50})"},
      {"/r/transactions?from_date=2024-05-01", 400, q + "from_date: premature end of input"},
      {"/r/transactions?status=Active&page=x", 400, q + "page: invalid digit found in string"},
      // A bad value in the first record answers before the second is read.
      {"/r/transactions?to_date=x&page=x", 400, q + "to_date: input contains invalid characters"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.target);
    // Goes out without a body or Content-Type, so the answer depends on the query string alone.
    Reply r = get(k.target);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.body, k.body);
  }
}

TEST_F(RequestReadingTest, PathIsReadBeforeTheBody) {
  // Path and body are both bad here, and the answer may mention only the path. `send` sets the
  // body's length for any method when the body is not empty, so the GET really carries it to the
  // server.
  Reply r = send(beast::http::verb::get, "/r/tx/abc", "not json", {{"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, "Invalid URL: Cannot parse `abc` to a `i32`");
  // The same body with a usable id now reaches the JSON reader, which shows that the first answer
  // came from the order of reading and not from the body being ignored on a GET.
  Reply b = send(beast::http::verb::get, "/r/tx/1", "not json", {{"Content-Type", "application/json"}});
  EXPECT_EQ(b.status, 400u);
  // Only the start is compared: which reader answered matters here, and the exact parse error is
  // covered by the body table.
  EXPECT_EQ(b.body.substr(0, kSyntax.size()), kSyntax);
}

}  // namespace
}  // namespace radu::http
