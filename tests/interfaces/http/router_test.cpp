// The router over the real HTTP server: matching, 404/405/HEAD/OPTIONS, request ids,
// CORS, both rate limiters, metrics labels and the group layer.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "interfaces/http/answer_note.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/router/loggable_target.hpp"
#include "interfaces/http/router/sign_in_source.hpp"
#include "rest_fixture.hpp"
#include "shared/log/capture.hpp"

namespace radu::http {
namespace {

namespace beast = boost::beast;

using beast::http::verb;
using testing::Reply;
using testing::RestFixture;
namespace asio = boost::asio;

// The text is taken by value so that it lives in the coroutine frame. An awaitable starts only
// when it is awaited, after the caller's own string may be gone, so a reference here could dangle.
asio::awaitable<Response> say(std::string text) { co_return text_response(Status::ok, std::move(text)); }

// The returned lambda is a plain function, not a coroutine: it hands a fresh copy of the text to
// `say` on each call. Nothing it captured is read once it has returned, and the same handler can
// serve many requests.
RouteHandler fixed(std::string text) {
  return [text](RestRequest&) { return say(text); };
}

// A protected group whose layer admits only requests with "x-test-auth".
GroupLayer test_auth() {
  // The layer is itself a coroutine but captures nothing, so it doesn't depend on the lifetime of
  // its closure. It decides by either awaiting `next` or answering without it.
  return [](RestRequest& req, const RouteHandler& next) -> asio::awaitable<Response> {
    // Only the presence of the header counts, its value is not looked at. Returning here means
    // `next` never runs, so a refused caller sees neither the handler's answer nor a 405.
    if (req.raw().find("x-test-auth") == req.raw().end()) {
      co_return json_response(Status::unauthorized, R"({"error":"Missing authentication token","success":false})");
    }
    // The user has to be set before `next` runs, because the "/p/thing" handler dereferences
    // `r.user()` without a check. The name "alice" is what makes that handler answer "hello
    // alice".
    req.set_user(AuthenticatedUser{"u1", "alice", "admin", {}});
    co_return co_await next(req);
  };
}

constexpr std::string_view kHandlerTarget = "kovalta_radu::test::handler";

// A handler that logs on entry, after a step completed on another thread, and inside a
// span of its own, like a service or a command flow does.
asio::awaitable<Response> logging_handler(RestRequest&) {
  log::info(kHandlerTarget, "handler entered");
  // A second context run by its own thread gives the coroutine a real suspension that completes on
  // another thread. A request span kept only in thread-local state could get lost across such a
  // step.
  asio::io_context elsewhere;
  // The context has no work when the thread starts, so without this guard `run()` could return
  // before the post arrives. The posted step would then never run and the handler would stay
  // suspended.
  auto guard = asio::make_work_guard(elsewhere);
  std::thread other([&] { elsewhere.run(); });
  // With `use_awaitable` the coroutine resumes on its own executor once the step has run in
  // `elsewhere`. It is therefore not on the thread it joins below.
  co_await asio::post(elsewhere.get_executor(), asio::use_awaitable);
  // The guard has to go before the join: `run()` returns only when no work is left, so joining
  // first would block forever.
  guard.reset();
  other.join();
  log::warn(kHandlerTarget, "handler resumed");
  // The logger holds a span opened inside the request, so its line is expected to show both, outer
  // first: `request{...}:flow{charge_point_id=CP1}`.
  log::Logger(kHandlerTarget, log::Span("flow", {{"charge_point_id", "CP1"}})).info("flow line");
  co_return text_response(Status::ok, "logged");
}

// Nearly all the router tests share these routes, and several compare exact Allow lists, metrics
// paths or role lists. A method added to an existing path can therefore change results in tests
// that never call it.
void test_routes(RouteTable& table, const ModuleContext& ctx) {
  RouteGroup(table, "/t/logs").get("", &logging_handler);
  // The literals "stats" and "reset-all" sit beside "{id}" and have one method each, GET and POST.
  // That lets a test tell "the literal matched but lacks the method" from "the request fell
  // through to the parameter".
  RouteGroup(table, "/t/items")
      .get("", fixed("list"))
      .post("", fixed("create"))
      .get("/stats", fixed("stats"))
      .post("/reset-all", fixed("reset-all"))
      .get("/{id}",
           [](RestRequest& r) -> asio::awaitable<Response> {
             // The reader gives either the decoded value or a finished error response, which the
             // handler returns as it is. "CP%2001" arrives as "CP 01", while "%FF" ends here with
             // a 400.
             auto id = path_text(r, "id");
             if (!id) co_return std::move(id).error();
             co_return text_response(Status::ok, "item " + *id);
           })
      .del("/{id}", fixed("deleted"))
      .get("/{id}/parts/{n}", [](RestRequest& r) -> asio::awaitable<Response> {
        // Both parameters are read in path order as a text and a u32, so
        // "/t/items/CP-01/parts/007" gives the pair ("CP-01", 7). The number is the second of
        // them, hence "index 1" in the error text.
        auto p = path_text_u32(r);
        if (!p) co_return std::move(p).error();
        co_return text_response(Status::ok, p->first + "#" + std::to_string(p->second));
      });
  RouteGroup(table, "/t/tx").get("/{id}", [](RestRequest& r) -> asio::awaitable<Response> {
    auto id = path_i32(r, "id");
    if (!id) co_return std::move(id).error();
    co_return text_response(Status::ok, std::to_string(*id));
  });
  RouteGroup(table, "/p", test_auth())
      .get("/thing",
           [](RestRequest& r) -> asio::awaitable<Response> {
             // The dereference relies on the group's layer having set the user. The same handler
             // registered in a group without such a layer would have no user to read.
             co_return text_response(Status::ok, "hello " + r.user()->username);
           })
      .get("/thing/{id}", fixed("thing"));
  // Both routes go under one group and so under one layer, which makes them draw on the same
  // attempts. Two groups with separate limiters would give a caller twice as many.
  RouteGroup(table, "/auth", ctx.login_limit).post("/login", fixed("login")).post("/register", fixed("register"));
  // The real authentication layer with each route's least role.
  auto who = [](RestRequest& r) -> asio::awaitable<Response> {
    co_return text_response(Status::ok, r.user()->username + " " + r.user()->role);
  };
  // GET names no role and is listed as viewer. The roles are minimums, not exact matches: an admin
  // may also use the POST that asks for an operator.
  RouteGroup(table, "/r", ctx.auth).get("/view", who).post("/view", who, Role::Operator).del("/view", who, Role::Admin);
  // Answers of each kind the log tells apart.
  auto answer = [](Status status, std::function<void(Response&)> note) {
    // Status and note are captured by copy because the outer call's parameters are gone when a
    // request comes. Being captures, they live in the closure and not in the coroutine frame, so
    // the stored handler must outlive each run of it.
    return [status, note](RestRequest&) -> asio::awaitable<Response> {
      Response res = text_response(status, "x");
      // The "/refused" and "/fault" routes pass `{}`, an empty function. Calling that would throw,
      // so it is tested first.
      if (note) note(res);
      co_return res;
    };
  };
  // Three routes answer 500 and differ only in their note: an error from the station, its silence,
  // or none. The station's code carries a newline and a control byte, to show that neither reaches
  // the log line.
  RouteGroup(table, "/t/log")
      .get("/busy", answer(Status::service_unavailable, [](Response& r) { note_refusal(r, "Sign-in refused"); }))
      .get("/callerror", answer(Status::internal_server_error,
                                [](Response& r) { note_station_answer(r, "NotSupported\n\x01"); }))
      .get("/silent", answer(Status::internal_server_error, [](Response& r) { note_station_silence(r); }))
      .get("/refused", answer(Status::forbidden, {}))
      .get("/fault", answer(Status::internal_server_error, {}));
}

// A derived fixture changes the server's configuration by overriding `settings()` alone. This
// works because gtest calls `SetUp` on the fully built object; a call from the constructor would
// not reach the override.
class RouterTest : public RestFixture {
 protected:
  void SetUp() override { start({&test_routes}, settings()); }
  virtual config::AppConfig settings() {
    config::AppConfig c;
    // The limit is high enough that the API limiter stays out of the way: one of the tests sends
    // more than 200 requests within moments.
    c.rate_limit.api_requests_per_minute = 1000;
    return c;
  }
};

TEST_F(RouterTest, MatchesLiteralsBeforeParametersAndAnswers404And405) {
  struct Case {
    verb method;
    std::string target;
    unsigned status;
    std::string body;
    std::string allow;
  };
  const std::vector<Case> cases = {
      {verb::get, "/t/items", 200, "list", "<none>"},
      {verb::post, "/t/items", 200, "create", "<none>"},
      {verb::get, "/t/items/stats", 200, "stats", "<none>"},
      // The literal wins whatever the method: DELETE on it is 405, not the parameter route.
      {verb::delete_, "/t/items/stats", 405, "", "GET,HEAD"},
      {verb::get, "/t/items/reset-all", 405, "", "POST"},
      {verb::get, "/t/items/CP%2001", 200, "item CP 01", "<none>"},
      {verb::get, "/t/items/a?x=1", 200, "item a", "<none>"},
      {verb::patch, "/t/items", 405, "", "GET,HEAD,POST"},
      {verb::put, "/t/items/a", 405, "", "GET,HEAD,DELETE"},
      // Below a literal that has no such child, the parameter is tried.
      {verb::get, "/t/items/stats/parts/3", 200, "stats#3", "<none>"},
      {verb::get, "/t/items/", 404, "", "<none>"},
      {verb::get, "/t/items/a/parts/1/extra", 404, "", "<none>"},
      {verb::get, "/nothing-here", 404, "", "<none>"},
      {verb::get, "/T/items", 404, "", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Reply r = send(c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("allow"), c.allow);
  }
}

// No HEAD route is registered, so the GET handler runs and its body is dropped while its length
// stays: 5 bytes of "item " and 3 of "abc" make 8.
TEST_F(RouterTest, HeadRunsTheGetRouteWithoutBody) {
  Reply r = send(verb::head, "/t/items/abc");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.header("content-length"), "8");  // "item abc"
}

TEST_F(RouterTest, PathParameterReaders) {
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
  };
  // The rows stand on both sides of each limit: 4294967295 fits a u32 and one more does not,
  // -2147483648 fits an i32 and 2147483648 does not. A leading plus and leading zeros are
  // accepted. Bytes that are not UTF-8 are refused by name for a text parameter, while the number
  // readers quote them with U+FFFD in their place.
  const std::vector<Case> cases = {
      {"/t/items/CP-01/parts/+2", 200, "CP-01#2"},
      {"/t/items/CP-01/parts/007", 200, "CP-01#7"},
      {"/t/items/CP-01/parts/-1", 400, "Invalid URL: Cannot parse value at index 1 with value `-1` to a `u32`"},
      {"/t/items/CP-01/parts/x", 400, "Invalid URL: Cannot parse value at index 1 with value `x` to a `u32`"},
      {"/t/items/CP-01/parts/4294967296", 400,
       "Invalid URL: Cannot parse value at index 1 with value `4294967296` to a `u32`"},
      {"/t/items/CP-01/parts/4294967295", 200, "CP-01#4294967295"},
      {"/t/tx/-5", 200, "-5"},
      {"/t/tx/+5", 200, "5"},
      {"/t/tx/abc", 400, "Invalid URL: Cannot parse `abc` to a `i32`"},
      {"/t/tx/2147483648", 400, "Invalid URL: Cannot parse `2147483648` to a `i32`"},
      {"/t/tx/-2147483648", 200, "-2147483648"},
      {"/t/items/%FF", 400, "Invalid URL: Invalid UTF-8 in `id`"},
      // A text answer quoting the request is valid UTF-8 whatever the request held.
      {"/t/tx/%FF", 400, "Invalid URL: Cannot parse `\uFFFD` to a `i32`"},
      {"/t/tx/1%C3", 400, "Invalid URL: Cannot parse `1\uFFFD` to a `i32`"},
      {"/t/items/CP-01/parts/%FFx", 400, "Invalid URL: Cannot parse value at index 1 with value `\uFFFDx` to a `u32`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Reply r = get(c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    if (c.status == 400) {
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
  }
}

TEST_F(RouterTest, RequestIdIsKeptOnlyWhenItFollowsTheRuleAndIsOnEveryAnswer) {
  // This is the form of a random UUID in lower case: the third group starts with the version digit
  // 4, the fourth with 8, 9, a or b.
  const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  struct Case {
    std::optional<std::string> sent;
    bool kept;
  };
  // Letters, digits, dots, underscores and hyphens are kept, up to 128 characters. One character
  // more, an empty value, a space, a slash or a non-ASCII byte gets the id replaced, not the
  // request refused.
  const std::vector<Case> cases = {
      {"abc-123", true},     {"A.b_c-9", true},    {std::string(128, 'x'), true}, {std::string(129, 'x'), false},
      {"", false},           {"has space", false}, {"caf\xC3\xA9", false},        {"a/b", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The three targets end in different places: a handler's 200, the router's 404 and the 401 of
    // a group layer. The id has to be on each of them.
    for (const std::string target : {"/t/items", "/nothing", "/p/thing"}) {
      SCOPED_TRACE(target + " " + c.sent.value_or("<absent>"));
      std::vector<std::pair<std::string, std::string>> headers;
      // An absent header and an empty one are separate cases, so the header is added only when the
      // case holds a value, even an empty one.
      if (c.sent) headers.emplace_back("x-request-id", *c.sent);
      Reply r = get(target, headers);
      const std::string id = r.header("x-request-id");
      if (c.kept) {
        EXPECT_EQ(id, *c.sent);
      } else {
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
      }
    }
  }
  // The pattern above would also accept one constant id on every answer. Two requests without an
  // id must get different ones.
  EXPECT_NE(get("/t/items").header("x-request-id"), get("/t/items").header("x-request-id"));
}

// ERROR is for the server's own faults: a refusal of the caller (4xx, or a 5xx its handler
// noted as one) writes none, a station's CALLERROR is one INFO line with its code and a
// station's silence one INFO line; a plain 5xx stays an ERROR. No note reaches a client.
TEST_F(RouterTest, TheLogWritesErrorOnlyForTheServersOwnFaults) {
  struct Case {
    std::string path;
    unsigned status;
    std::vector<std::string> lines;  // at info and above, this request's
  };
  // An empty list means that nothing at info or above may be logged, so a 403 or 404 that writes
  // even one line fails. The last row is the contrast: the same 500 as the two station rows, but
  // without a note it becomes an ERROR.
  const std::vector<Case> cases = {
      {"/t/log/busy", 503, {"INFO kovalta_radu::interfaces::http: Sign-in refused address=127.0.0.1 refused=1"}},
      {"/t/log/callerror", 500,
       {"INFO kovalta_radu::interfaces::http: station answered the command with a CALLERROR code=NotSupported "
        "status=500"}},
      {"/t/log/silent", 500, {"INFO kovalta_radu::interfaces::http: station did not answer the command in time status=500"}},
      {"/t/log/refused", 403, {}},
      {"/nothing", 404, {}},
      {"/t/log/fault", 500, {"ERROR kovalta_radu::interfaces::http: response failed classification=Status code: 500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A new capture for each case, opened before its request, keeps the lines of earlier cases out
    // of the comparison.
    log::Capture capture(log::Level::info, "kovalta_radu::interfaces::http");
    Reply r = get(c.path);
    EXPECT_EQ(r.status, c.status);
    // The note travels from handler to log as a response header, so it has to be removed before
    // the answer is sent.
    EXPECT_EQ(r.header(std::string(kAnswerNoteHeader)), "<none>");
    std::vector<std::string> lines;
    for (const auto& e : capture.events()) {
      // The line without its span and without the time it took.
      std::string line = std::string(log::level_name(e.level)) + " " + e.target + ": " + e.message;
      for (const auto& f : e.fields) {
        // These two fields are skipped so that the rest can be compared as exact text. Any other
        // field added to such a line makes the test fail.
        if (f.name == "latency_ms" || f.name == "window_seconds") continue;
        line += " " + f.name + "=" + e.field(f.name).value_or("");
      }
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// At most one line per address a minute: the first refusal at once, the next minute's
// counted into the line of the first refusal after it, or into the sweep's line for an
// address that stopped; past the bound of addresses the others share one entry.
TEST(RefusalLogTest, OneLinePerAddressAMinuteWithTheCount) {
  // The log reads this variable through the lambda below, so adding to `now` moves its clock
  // without sleeping. It starts at one hour, well away from the clock's zero point.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  RefusalLog refusals([&] { return now; });
  log::Capture capture(log::Level::info, "kovalta_radu::interfaces::http");
  // Returns only the lines written since its last call, because `seen` is kept inside the lambda
  // between calls. Use this one object: a copy would keep its own position. The multiset makes the
  // order of lines written together irrelevant.
  auto taken = [&, seen = std::size_t{0}]() mutable {
    std::multiset<std::string> out;
    const auto events = capture.events();
    for (; seen < events.size(); ++seen) {
      out.insert(events[seen].message + " " + events[seen].field("address").value_or("?") + " " +
                 events[seen].field("refused").value_or("?"));
    }
    return out;
  };
  using Lines = std::multiset<std::string>;
  refusals.refused("10.0.0.1", "limit");
  EXPECT_EQ(taken(), (Lines{"limit 10.0.0.1 1"}));
  // These hundred fall into the minute opened by the first refusal, so they are counted without a
  // line.
  for (int i = 0; i < 100; ++i) refusals.refused("10.0.0.1", "limit");
  refusals.refused("10.0.0.2", "busy");
  for (int i = 0; i < 4; ++i) refusals.refused("10.0.0.2", "busy");
  EXPECT_EQ(taken(), (Lines{"busy 10.0.0.2 1"}));
  now += std::chrono::seconds(59);
  refusals.refused("10.0.0.1", "limit");
  EXPECT_EQ(taken(), Lines{});
  // A minute on: 10.0.0.1's count with its own, 10.0.0.2's (silent since) by the sweep.
  now += std::chrono::seconds(1);
  refusals.refused("10.0.0.1", "limit again");
  EXPECT_EQ(taken(), (Lines{"limit again 10.0.0.1 102", "busy 10.0.0.2 4"}));
  now += std::chrono::seconds(60);
  refusals.refused("10.0.0.3", "x");
  EXPECT_EQ(taken(), (Lines{"x 10.0.0.3 1"}));  // nothing unwritten of the others

  // Many addresses: each one line, then the rest share "other addresses".
  now += std::chrono::seconds(60);
  (void)taken();
  // The last 50 addresses find no room and share one entry: the first of them writes its line with
  // a count of 1 and the other 49 are only counted. The total also needs the three earlier
  // addresses to have left, or the bound would be reached sooner.
  for (std::size_t i = 0; i < RefusalLog::kMaxAddresses + 50; ++i) {
    refusals.refused("fd00::" + std::to_string(i), "spray");
  }
  const Lines lines = taken();
  EXPECT_EQ(lines.size(), RefusalLog::kMaxAddresses + 1);
  EXPECT_EQ(lines.count("spray other addresses 1"), 1u);
}

// A sign-in source: an IPv4 address as it is (a mapped one too), an IPv6 one by its /64.
TEST(SignInSourceTest, AnIpv6AddressCountsByItsSlash64) {
  // A /64 is the first four groups, so 2001:db8:1:2:3:4:5:6 and 2001:db8:1:2::ffff give the same
  // source. A caller who changes only the lower half of an address gains no new attempts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
  };
  for (const auto& [address, source] : cases) {
    EXPECT_EQ(sign_in_source(asio::ip::make_address(address)), source) << address;
  }
}

TEST(LoggableTargetTest, EveryValueOfASecretNameIsMasked) {
  struct Case {
    std::string_view in, out;
  };
  // Names are compared after percent-decoding and without regard to case or separators, but
  // written back as they were sent: "tok%65n=secret" becomes "tok%65n=***". A bare "token" also
  // gains "=***", an empty name is left alone, and only the query is masked, so "/x/token=1"
  // stays.
  for (const Case& c :
       {Case{"/api/v1/notifications/ws?token=abc.def.ghi", "/api/v1/notifications/ws?token=***"},
        Case{"/x?a=1&token=kvocpp_1&token=2&b=token", "/x?a=1&token=***&token=***&b=token"},
        Case{"/x?tok%65n=secret&%74oken=s2", "/x?tok%65n=***&%74oken=***"},
        Case{"/x?tokens=1&token&=token", "/x?tokens=1&token=***&=token"}, Case{"/x?", "/x?"}, Case{"/x", "/x"},
        Case{"/x/token=1", "/x/token=1"},
        // Other credentials, by any spelling of their names.
        Case{"/x?api_key=kvocpp_a_b&password=hunter2&limit=5", "/x?api_key=***&password=***&limit=5"},
        Case{"/x?key=k&apiKey=k&X-Api-Key=k&API%5FKEY=k", "/x?key=***&apiKey=***&X-Api-Key=***&API%5FKEY=***"},
        Case{"/x?secret=s&client_secret=s&access_token=t&refresh.token=t&pwd=p&passwd=p",
             "/x?secret=***&client_secret=***&access_token=***&refresh.token=***&pwd=***&passwd=***"},
        Case{"/x?auth=a&oauth=a&session=s&signature=s&credentials=c&passphrase=p",
             "/x?auth=***&oauth=***&session=***&signature=***&credentials=***&passphrase=***"},
        Case{"/x?jwt=j&bearer=b&Authorization=a&authentication=a&sid=s&PHPSESSID=s&sessionid=s",
             "/x?jwt=***&bearer=***&Authorization=***&authentication=***&sid=***&PHPSESSID=***&sessionid=***"},
        Case{"/x?sig=s&url_sig=s&pass=p&user.pass=p&credential=c&cookie=c&otp=1",
             "/x?sig=***&url_sig=***&pass=***&user.pass=***&credential=***&cookie=***&otp=***"},
        // Names that only resemble one keep their values.
        Case{"/x?keys=HeartbeatInterval&charge_point_id=CP1&id_tag=T1&event_types=a,b",
             "/x?keys=HeartbeatInterval&charge_point_id=CP1&id_tag=T1&event_types=a,b"},
        Case{"/x?tokenizer=1&keyboard=2&side=l&signal=1&passive=1",
             "/x?tokenizer=1&keyboard=2&side=l&signal=1&passive=1"}}) {
    EXPECT_EQ(loggable_target(c.in), c.out) << c.in;
  }
}

TEST_F(RouterTest, TheRequestSpanLogsTheTargetWithItsSecretsMasked) {
  log::Capture capture(log::Level::debug, std::string(kHttpLogTarget));
  EXPECT_EQ(get("/t/items?token=eyJhbGciOi.payload.sig&limit=5&api_key=kvocpp_live_k3y&password=hunter2-pw").status,
            200u);
  const auto started = capture.find("started processing request");
  // This stops the test when the line is absent or doubled, because the next check reads element
  // 0.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].span_field("uri"), "/t/items?token=***&limit=5&api_key=***&password=***");
  // Checking the span's field is not enough, since a secret could also appear in another line or
  // field. Each fragment is only part of what was sent, so a shortened token is found too.
  for (const auto& line : capture.lines()) {
    for (const std::string_view secret : {"eyJhbGciOi", "kvocpp_live_k3y", "hunter2-pw"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(RouterTest, EveryLineAHandlerLogsCarriesTheRequestSpan) {
  log::Capture capture(log::Level::info, std::string(kHandlerTarget));
  // A well-formed id is sent because it is kept; a generated one would differ on each run and the
  // exact lines below could not be written down.
  ASSERT_EQ(get("/t/logs?x=1", {{"x-request-id", "req-7"}}).status, 200u);
  // The second line is logged after the step on the other thread and still names the request, so
  // the span has to follow the coroutine and not the thread.
  EXPECT_EQ(
      capture.lines(),
      (std::vector<std::string>{
          "INFO request{request_id=req-7 method=GET uri=\"/t/logs?x=1\"}: kovalta_radu::test::handler: handler entered",
          "WARN request{request_id=req-7 method=GET uri=\"/t/logs?x=1\"}: kovalta_radu::test::handler: handler resumed",
          "INFO request{request_id=req-7 method=GET uri=\"/t/logs?x=1\"}:flow{charge_point_id=CP1}: "
          "kovalta_radu::test::handler: flow line"}));
  // Lines logged outside a request carry no request span.
  capture.clear();
  log::info(kHandlerTarget, "outside");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"INFO kovalta_radu::test::handler: outside"}));
}

TEST_F(RouterTest, GroupLayerWrapsHandlersAnd405ButNot404) {
  EXPECT_EQ(get("/p/thing").status, 401u);
  EXPECT_EQ(get("/p/thing", {{"x-test-auth", "1"}}).body, "hello alice");
  // 405 on a protected path: the refusal of the layer comes first.
  EXPECT_EQ(send(verb::delete_, "/p/thing").status, 401u);
  // With the header the layer lets the request through and the 405 appears. The same DELETE gave
  // 401 above, so the layer wraps the method refusal as well.
  EXPECT_EQ(send(verb::delete_, "/p/thing", {}, {{"x-test-auth", "1"}}).status, 405u);
  // No route: 404, never authenticated.
  EXPECT_EQ(get("/p/thing/a/b").status, 404u);
}

TEST_F(RouterTest, AuthLayerAdmitsByTokenAndTheRouteRoleAndRefusesWithTheAuthErrorBody) {
  const std::string missing = R"({"error":"Missing authentication token","success":false})";
  const std::string invalid = R"({"error":"Invalid authentication token","success":false})";
  const std::string forbidden = R"({"error":"Insufficient permissions","success":false})";
  struct Case {
    verb method;
    std::optional<Role> caller;  // none: no Authorization header
    unsigned status;
    std::string body;
  };
  // The 200 bodies are the name and role the layer took from the token, as the handler prints
  // them. PUT has no route and so no least role: any signed-in caller gets 405 there, even a
  // viewer, and never 403.
  const std::vector<Case> cases = {
      {verb::get, std::nullopt, 401, missing},
      {verb::get, Role::Viewer, 200, "viewer-user viewer"},
      {verb::post, Role::Viewer, 403, forbidden},
      {verb::post, Role::Operator, 200, "operator-user operator"},
      {verb::delete_, Role::Operator, 403, forbidden},
      {verb::delete_, Role::Admin, 200, "admin-user admin"},
      {verb::post, Role::Admin, 200, "admin-user admin"},
      // A method the path lacks: authentication first, then 405.
      {verb::put, std::nullopt, 401, missing},
      {verb::put, Role::Viewer, 405, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.caller) headers.emplace_back("Authorization", bearer(*c.caller));
    Reply r = send(c.method, "/r/view", {}, headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.body, c.body);
  }
  EXPECT_EQ(send(verb::get, "/r/view", {}, {{"Authorization", "Bearer not-a-token"}}).body, invalid);

  // A deactivated account is refused at once, whatever its token says (the status cache
  // is fresh: the account was never seen active).
  exec(
      "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) "
      "VALUES ('u-off', 'off', 'off@example.com', '!', 'admin', 0, '2024-03-01T09:00:00+00:00', "
      "'2024-03-01T09:00:00+00:00')");
  // The token names an admin, a role that would pass this route, so the 401 can come only from the
  // stored account with `is_active` 0. Its body is the same as for a malformed token. The row must
  // be inserted before this request.
  Reply off = get("/r/view", {{"Authorization", "Bearer " + jwt_.generate_token("u-off", "off", "admin").value()}});
  EXPECT_EQ(off.status, 401u);
  EXPECT_EQ(off.body, invalid);
}

TEST_F(RouterTest, TheRouteTableListsEveryRouteWithItsRole) {
  std::vector<std::string> seen;
  for (const auto& e : router_->routes().entries())
    if (e.path_template == "/r/view")
      seen.push_back(std::string(method_name(e.method)) + " " + std::string(application::identity::role_text(e.role)) +
                     (e.layered ? " layered" : ""));
  // The order is that of registration. "layered" tells that an entry's group has a layer, so a
  // route put outside the authentication layer would show up here.
  EXPECT_EQ(seen, (std::vector<std::string>{"GET viewer layered", "POST operator layered", "DELETE admin layered"}));
}

TEST_F(RouterTest, OptionsIsAPreflightAnsweredForEveryPath) {
  for (const std::string target : {"/p/thing", "/nothing", "/t/items"}) {
    SCOPED_TRACE(target);
    // No credentials are sent, yet the protected path answers 200, and so does a path with no
    // route. The preflight is therefore answered before both the group layer and the route lookup.
    Reply r = send(verb::options, target, {}, {{"Origin", "http://a.example"}});
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("access-control-allow-methods"), "*");
    EXPECT_EQ(r.header("access-control-allow-headers"), "*");
    EXPECT_EQ(r.header("access-control-allow-origin"), "*");
    EXPECT_EQ(r.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_EQ(r.header("x-ratelimit-limit"), "<none>");  // never reached the limiter
  }
}

TEST_F(RouterTest, MetricsUseTheRouteTemplateOrUnmatched) {
  auto count = [](const std::string& path, const std::string& status) {
    return metrics::counter("http_requests_total", {{"method", "GET"}, {"path", path}, {"status", status}}).Value();
  };
  // The counters belong to the process and other tests also add to them, so the test compares
  // differences and takes its starting values before the requests.
  const double items = count("/t/items/{id}", "200");
  const double unmatched = count("unmatched", "404");
  const double refused = count("/p/thing", "401");
  get("/t/items/a");
  get("/t/items/b");
  get("/no/such/path/1");
  get("/no/such/path/2");
  get("/p/thing");
  EXPECT_EQ(count("/t/items/{id}", "200") - items, 2.0);
  EXPECT_EQ(count("unmatched", "404") - unmatched, 2.0);
  EXPECT_EQ(count("/p/thing", "401") - refused, 1.0);
  // The raw path must never become a label, or each invented path would add a series. An absolute
  // zero works here because no other test asks for this path.
  EXPECT_EQ(count("/no/such/path/1", "404"), 0.0);
}

// One request with a method of any text; the answer's status.
unsigned send_method(unsigned short port, const std::string& method, const std::string& target) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  beast::http::request<beast::http::empty_body> req;
  // The method goes out as raw text, which the fixture's `send` with its `verb` cannot do for an
  // unknown name. HEAD would not work here: the read below would wait for the body that
  // Content-Length announces.
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(beast::http::field::host, "localhost");
  beast::http::write(socket, req);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> res;
  beast::http::read(socket, buffer, res);
  return res.result_int();
}

// The number of series of the two HTTP metrics in the exposition text.
std::size_t http_series() {
  const std::string text = metrics::render_text();
  std::size_t n = 0;
  // The newline ties a match to the start of a line and the brace ends the metric's name. A
  // histogram has many bucket lines but one `_count` per set of labels, so each series is counted
  // once.
  for (const std::string_view prefix : {"\nhttp_requests_total{", "\nhttp_request_duration_seconds_count{"}) {
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) ++n;
  }
  return n;
}

TEST_F(RouterTest, InventedMethodsShareOneMetricsLabel) {
  auto other = [](const std::string& path, const std::string& status) {
    return metrics::counter("http_requests_total", {{"method", "_OTHER"}, {"path", path}, {"status", status}}).Value();
  };
  // The first invented method makes the fixed series; none after it adds one.
  EXPECT_EQ(send_method(port_, "BREW", "/t/items"), 405u);
  EXPECT_EQ(send_method(port_, "BREW", "/nothing-here"), 404u);
  // Taken after the two BREW requests, which create the "_OTHER" series for the route and for
  // "unmatched". Counting earlier would make those two look like growth.
  const std::size_t series = http_series();
  const double on_route = other("/t/items", "405");
  const double unmatched = other("unmatched", "404");
  for (int i = 0; i < 100; ++i) {
    const std::string method = "INVENTED-" + std::to_string(i);
    EXPECT_EQ(send_method(port_, method, "/t/items"), 405u);
    EXPECT_EQ(send_method(port_, method, "/nothing-here"), 404u);
  }
  // The names are matched exactly: a lower-case "get" is not GET.
  EXPECT_EQ(send_method(port_, "get", "/t/items"), 405u);
  EXPECT_EQ(http_series(), series);
  // 101 is the hundred invented names plus the lower-case "get", which was sent only to this path;
  // "unmatched" got just the hundred.
  EXPECT_EQ(other("/t/items", "405") - on_route, 101.0);
  EXPECT_EQ(other("unmatched", "404") - unmatched, 100.0);
  EXPECT_EQ(metrics::render_text().find("INVENTED-"), std::string::npos);
  // The standard methods keep their names.
  const double put =
      metrics::counter("http_requests_total", {{"method", "PUT"}, {"path", "/t/items"}, {"status", "405"}}).Value();
  // PUT is tried only after the series were compared, because its own label may add one.
  EXPECT_EQ(send_method(port_, "PUT", "/t/items"), 405u);
  EXPECT_EQ(
      metrics::counter("http_requests_total", {{"method", "PUT"}, {"path", "/t/items"}, {"status", "405"}}).Value() -
          put,
      1.0);
}

// Changes only the origins and keeps the rest of the base settings, above all the high rate limit,
// which a fresh configuration would lose.
class CorsListTest : public RouterTest {
  config::AppConfig settings() override {
    config::AppConfig c = RouterTest::settings();
    // The second entry holds a control byte. The server has to start with it and still serve the
    // first origin.
    c.cors.allowed_origins = {"http://good.example", "http://bad\x01.example"};
    return c;
  }
};

TEST_F(CorsListTest, EchoesAListedOriginByteForByteAndPassesOthersOn) {
  Reply good = get("/t/items", {{"Origin", "http://good.example"}});
  EXPECT_EQ(good.header("access-control-allow-origin"), "http://good.example");
  // The origin differs from the listed one only in case and that is enough to get no allow header,
  // though the request itself is answered. Vary stays, so a shared cache doesn't reuse this answer
  // for another origin.
  Reply other = get("/t/items", {{"Origin", "http://GOOD.example"}});
  EXPECT_EQ(other.status, 200u);
  EXPECT_EQ(other.header("access-control-allow-origin"), "<none>");
  EXPECT_EQ(other.header("vary"), "origin, access-control-request-method, access-control-request-headers");
  EXPECT_EQ(get("/t/items").header("access-control-allow-origin"), "<none>");
  EXPECT_EQ(get("/t/items").header("access-control-allow-credentials"), "<none>");
}

TEST(CorsPolicyTest, AnyOriginWhenEmptyOrAStarIsListedAndLogsTheDecision) {
  log::Capture capture;
  EXPECT_TRUE(CorsPolicy::from_settings({}).any_origin);
  // The star is recognised despite the spaces around it, and one star outweighs the origins listed
  // beside it.
  EXPECT_TRUE(CorsPolicy::from_settings({"http://a", " * "}).any_origin);
  const auto listed = CorsPolicy::from_settings({"http://a", "http://b"});
  EXPECT_FALSE(listed.any_origin);
  EXPECT_EQ(listed.origins, (std::vector<std::string>{"http://a", "http://b"}));
  EXPECT_FALSE(
      capture.find("⚠️  CORS: allowing ANY origin (dev mode). Set [cors].allowed_origins for production.").empty());
  EXPECT_FALSE(capture.find("🔒 CORS: allowed origins: [\"http://a\", \"http://b\"]").empty());
}

// The limits are so low that each request counts: one more or one fewer in a test shifts the
// remaining numbers and waiting times it expects.
class RateLimitTest : public RouterTest {
  config::AppConfig settings() override {
    config::AppConfig c;
    c.rate_limit.api_requests_per_minute = 3;    // burst 3, one more every 20 s
    c.rate_limit.login_attempts_per_minute = 2;  // burst 2, one more every 30 s
    return c;
  }
};

TEST_F(RateLimitTest, ApiLimiterAdmitsTheBurstThenAnswers429WithItsHeaders) {
  log::Capture capture;
  EXPECT_EQ(get("/t/items").header("x-ratelimit-remaining"), "2");
  EXPECT_EQ(get("/nothing").header("x-ratelimit-remaining"), "1");  // unknown paths count too
  Reply third = get("/t/items");
  EXPECT_EQ(third.status, 200u);
  EXPECT_EQ(third.header("x-ratelimit-limit"), "3");
  EXPECT_EQ(third.header("x-ratelimit-remaining"), "0");
  // Three requests used up the burst at time zero and a new one comes after 20 seconds, so 5
  // seconds later the wait is 15.
  advance(std::chrono::seconds(5));
  Reply refused = get("/t/items");
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.body, "Too Many Requests! Wait for 15s");
  EXPECT_EQ(refused.header("retry-after"), "15");
  EXPECT_EQ(refused.header("x-ratelimit-after"), "15");
  EXPECT_EQ(refused.header("x-ratelimit-limit"), "3");
  EXPECT_EQ(refused.header("x-ratelimit-remaining"), "0");
  EXPECT_EQ(refused.header("content-type"), "<none>");
  // The refusal still carries a request id and the CORS header, so the limiter has to run inside
  // the layers that add them. Outside them, a browser page could not read the 429.
  EXPECT_NE(refused.header("x-request-id"), "<none>");
  EXPECT_EQ(refused.header("access-control-allow-origin"), "*");
  EXPECT_FALSE(capture.find("Rate limit exceeded for peer IP [127.0.0.1], quota reset in 15s").empty());
  // Another address has its own bucket.
  EXPECT_EQ(send(verb::get, "/t/items", {}, {}, "127.0.0.2").status, 200u);
  advance(std::chrono::seconds(15));
  // 20 seconds have passed in all, which gives back exactly one request: this one is admitted and
  // the next refused.
  EXPECT_EQ(get("/t/items").status, 200u);
  EXPECT_EQ(get("/t/items").status, 429u);
}

TEST_F(RateLimitTest, LoginLimiterIsSharedByLoginAndRegistrationInsideTheApiLimiter) {
  auto login = [&](const std::string& path) { return send(verb::post, "/auth/" + path, "x"); };
  EXPECT_EQ(login("register").status, 200u);
  Reply second = login("login");
  EXPECT_EQ(second.status, 200u);
  // The outer API limiter's headers replace the login limiter's.
  EXPECT_EQ(second.header("x-ratelimit-limit"), "3");
  EXPECT_EQ(second.header("x-ratelimit-remaining"), "1");
  Reply third = login("login");
  EXPECT_EQ(third.status, 429u);
  // The wait comes from the login limiter, 60 / 2 = 30 seconds, while the limit and remaining
  // headers come from the API limiter. That one admitted this request as its third and last, hence
  // 0 remaining.
  EXPECT_EQ(third.header("retry-after"), "30");
  EXPECT_EQ(third.header("x-ratelimit-limit"), "3");
  EXPECT_EQ(third.header("x-ratelimit-remaining"), "0");
}

TEST(RateQuotaTest, PeriodAndBurstFromTheSetting) {
  struct Case {
    std::uint32_t setting, burst;
    std::uint64_t period;
  };
  // The period is 60 divided by the setting in whole seconds, but at least 1: 7 gives 8 and 61
  // gives 1 instead of 0. A setting of 0 counts as 1, which also avoids dividing by zero.
  for (const Case& c : std::vector<Case>{
           {0, 1, 60}, {1, 1, 60}, {7, 7, 8}, {10, 10, 6}, {60, 60, 1}, {61, 61, 1}, {100, 100, 1}, {1000, 1000, 1}}) {
    const RateQuota q = RateQuota::per_minute(c.setting);
    EXPECT_EQ(q.burst, c.burst) << c.setting;
    EXPECT_EQ(q.period_seconds, c.period) << c.setting;
  }
}

TEST(RateLimiterTest, AddressesWithAFullBucketAgainAreEvicted) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // A burst of 2 with one back every 10 seconds makes a full refill 20 seconds, the time between
  // sweeps.
  RateLimiter limiter(RateQuota{2, 10}, [&] { return now; });
  const auto a = asio::ip::make_address("10.0.0.1");
  const auto b = asio::ip::make_address("10.0.0.2");
  EXPECT_TRUE(limiter.check(a).admitted);
  EXPECT_TRUE(limiter.check(b).admitted);
  EXPECT_EQ(limiter.tracked(), 2u);
  now += std::chrono::seconds(15);  // a and b have their full burst back
  EXPECT_TRUE(limiter.check(b).admitted);
  now += std::chrono::seconds(6);  // a full refill time since the last sweep
  // At 21 seconds the sweep runs. `a` was last used 21 seconds ago and is full, so forgetting it
  // changes nothing; `b` spent one 6 seconds ago, less than a period, so dropping it would hand
  // that one back early.
  EXPECT_TRUE(limiter.check(b).admitted);
  EXPECT_EQ(limiter.tracked(), 1u);  // a was dropped, b is still active
  // A dropped address starts again with a full burst, as a new one does.
  EXPECT_EQ(limiter.check(a).remaining, 1u);
}

TEST(RateLimiterTest, ConcurrentRequestsNeverShareAnAdmission) {
  // The time is constant, so nothing is refilled during the run and the result doesn't depend on
  // how fast the threads are.
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RateLimiter limiter(RateQuota{1000, 1}, [&] { return now; });
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        if (limiter.check(asio::ip::make_address("10.0.0.1")).admitted) ++admitted;
    });
  }
  for (auto& t : threads) t.join();
  // Eight threads make 4000 checks against a burst of 1000. More admissions would mean two threads
  // took the same one, fewer that one was lost. The joins come first, so the count is final.
  EXPECT_EQ(admitted.load(), 1000);
}

}  // namespace
}  // namespace radu::http
