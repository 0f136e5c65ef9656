// The charge point, connector, pricing and password routes over the real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "../resource_fixture.hpp"
#include "infrastructure/crypto/station_secret.hpp"
#include "interfaces/http/modules/charge_points/handlers.hpp"

namespace radu::http::testing {
namespace {

using http_verb::verb;
namespace cps = modules::charge_points;

// Registers the routes with their clock replaced, so registered_at in the expected bodies is a
// fixed 2025-03-07T12:00:00Z. The clock has to be set before the state is moved into the shared
// const object, which cannot be changed afterwards. The state holds only a pointer to the clock,
// so the clock must outlive the routes.
void charge_point_routes(RouteTable& table, const ModuleContext& context) {
  auto state = cps::charge_points_state(context);
  state.clock = &resource_clock();
  cps::add_routes(table, context, std::make_shared<const cps::ChargePointsState>(std::move(state)));
}

// The exact text of connector 1 as it looks right after creation. Replies are compared as whole
// strings, so the order of the members matters as much as their values. A connector whose shift
// was never reset has no last_shift_reset member.
constexpr std::string_view kNewConnector =
    R"({"id":1,"connector_id":1,"status":"Available","price_per_kwh":0,"currency":"UZS","price_per_minute":0,)"
    R"("session_fee":0,"total_energy_wh":0,)"
    R"("total_amount":0,"total_transaction_count":0,"shift_energy_wh":0,"shift_amount":0,"shift_transaction_count":0})";

// Makes the text for connector n by replacing both numbers in the template: 6 characters for
// "id":1 and 16 for "connector_id":1. The search for "id":1 starts with its quote, so it cannot
// match inside "connector_id":1, where an underscore stands before id.
std::string connector_text(int n) {
  std::string s(kNewConnector);
  const std::string one = std::to_string(n);
  s.replace(s.find("\"id\":1"), 6, "\"id\":" + one);
  s.replace(s.find("\"connector_id\":1"), 16, "\"connector_id\":" + one);
  return s;
}

class ChargePointRoutes : public ResourceFixture {
 protected:
  void SetUp() override { start_resources({&charge_point_routes}); }

  Reply create(const std::string& body) { return call(verb::post, "/api/v1/charge-points", body); }
  // Puts a session straight into the registry, without a socket or a station. It writes nothing to
  // the database, so a test can have a connected id that is not stored, or a stored one that is
  // not connected.
  void connect(const std::string& id) {
    auto [tx, rx] = application::charging::session::make_outbound_queue(1 << 20);
    registry()->register_session(id, std::move(tx), domain::OcppVersion::V16);
    receivers_.push_back(std::move(rx));
  }
  // Writes the status directly to the table, past the routes. The connector must already exist: an
  // UPDATE that matches no row changes nothing and reports no error.
  void set_connector(const std::string& cp, int n, const std::string& status) {
    sql("UPDATE connectors SET status = ? WHERE charge_point_id = ? AND connector_id = ?",
        {db::Value(status), db::Value(cp), db::Value(n)});
  }
  // Reads the hash from the table, because the tests need the stored value itself. A stored charge
  // point whose password was removed gives nullopt.
  std::optional<std::string> stored_hash(const std::string& cp) {
    auto v = scalar("SELECT password_hash FROM charge_points WHERE id = ?", {db::Value(cp)});
    if (!v) return std::nullopt;
    return std::get<std::string>(v->variant());
  }

  // Keeps the receiving ends of the registered queues alive until the fixture goes. Nothing reads
  // from them, and force_unregister does not take them out.
  std::vector<application::charging::session::OutboundReceiver> receivers_;
};

// With nothing stored, the lists are empty arrays rather than null, and resetting all shifts still
// succeeds.
TEST_F(ChargePointRoutes, EmptyFleet) {
  EXPECT_EQ(get_as_admin("/api/v1/charge-points").body, R"({"success":true,"data":[]})");
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/stats").body,
            R"({"success":true,"data":{"total":0,"online":0,"offline":0,"charging":0}})");
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/online").body, R"({"success":true,"data":[]})");
  auto reset = call(verb::post, "/api/v1/charge-points/reset-all-shifts");
  EXPECT_EQ(reset.status, 200u);
  EXPECT_EQ(reset.body, R"({"success":true,"data":"All shift counters reset"})");
}

TEST_F(ChargePointRoutes, CreateReadDelete) {
  auto created = create(R"({"id":"CP1"})");
  EXPECT_EQ(created.status, 201u);
  // The creation reply leaves out vendor and model when the request did not give them, unlike the
  // later read, which shows them as empty texts.
  const std::string cp1 = R"({"id":"CP1","identity":"CP1","status":"Unknown","is_online":false,"connectors":[],)"
                          R"("registered_at":"2025-03-07T12:00:00Z"})";
  EXPECT_EQ(created.body, R"({"success":true,"data":)" + cp1 + "}");
  // The table keeps vendor and model as texts: read back, absent ones are empty texts.
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP1").body,
            R"({"success":true,"data":{"id":"CP1","identity":"CP1","vendor":"","model":"","status":"Unknown",)"
            R"("is_online":false,"connectors":[],"registered_at":"2025-03-07T12:00:00Z"}})");

  // The second creation differs in vendor, yet only the id decides: it is refused rather than
  // taken as an update.
  auto again = create(R"({"id":"CP1","vendor":"V"})");
  EXPECT_EQ(again.status, 409u);
  EXPECT_EQ(again.body, R"({"success":false,"data":null,"error":"Charge point 'CP1' already exists"})");

  // The session is registered before the row exists, so the creation reply already has to say
  // is_online true. That value comes from the registry, not from anything stored.
  connect("CP2");
  // A null model counts as absent and is left out of the reply. A num_connectors of 3 creates
  // connectors 1, 2 and 3, numbered from 1.
  auto online = create(R"({"id":"CP2","vendor":"ACME","model":null,"num_connectors":3})");
  EXPECT_EQ(online.status, 201u);
  EXPECT_EQ(online.body, R"({"success":true,"data":{"id":"CP2","identity":"CP2","vendor":"ACME","status":"Unknown",)"
                         R"("is_online":true,"connectors":[)" +
                             connector_text(1) + "," + connector_text(2) + "," + connector_text(3) +
                             R"(],"registered_at":"2025-03-07T12:00:00Z"}})");

  auto unknown = get_as_admin("/api/v1/charge-points/NOPE");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"success":false,"data":null,"error":"Charge point 'NOPE' not found"})");
  // Deleting an unknown id has a different error text from reading one, so the two bodies are
  // compared separately.
  auto gone = call(verb::delete_, "/api/v1/charge-points/NOPE");
  EXPECT_EQ(gone.status, 404u);
  EXPECT_EQ(gone.body, R"({"success":false,"data":null,"error":"Not found: ChargePoint with id=NOPE"})");

  // A charge point that is connected, or has an Active transaction, keeps its rows: the
  // cascade would take the transaction away while the station may still be charging.
  sql("INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
      "VALUES (1, 'CP2', 1, 'T', 0, '2025-03-01T00:00:00+00:00', 'Active')");
  // At this point CP2 is both connected and charging. The reply names the connection, so that
  // reason takes precedence over the transaction.
  auto connected = call(verb::delete_, "/api/v1/charge-points/CP2");
  EXPECT_EQ(connected.status, 409u);
  EXPECT_EQ(connected.body,
            R"({"success":false,"data":null,"error":"Cannot delete charge point 'CP2' — it is connected"})");
  // Drops the session so that the active transaction is the only remaining reason to refuse.
  registry()->force_unregister("CP2");
  auto charging = call(verb::delete_, "/api/v1/charge-points/CP2");
  EXPECT_EQ(charging.status, 409u);
  EXPECT_EQ(
      charging.body,
      R"({"success":false,"data":null,"error":"Cannot delete charge point 'CP2' — a transaction is active on it"})");
  // Three connectors and one transaction make 4: neither refused deletion removed a row.
  EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM connectors) + (SELECT COUNT(*) FROM transactions)"),
            db::Value(std::int64_t{4}));
  // A connected station that was never stored is not found, as any unknown id.
  connect("GHOST");
  auto ghost = call(verb::delete_, "/api/v1/charge-points/GHOST");
  EXPECT_EQ(ghost.status, 404u);
  EXPECT_EQ(ghost.body, R"({"success":false,"data":null,"error":"Not found: ChargePoint with id=GHOST"})");

  // With the session gone and the transaction no longer Active, nothing holds the charge point
  // back.
  sql("UPDATE transactions SET status = 'Completed', stopped_at = '2025-03-01T01:00:00+00:00' WHERE id = 1");
  auto deleted = call(verb::delete_, "/api/v1/charge-points/CP2");
  EXPECT_EQ(deleted.status, 200u);
  EXPECT_EQ(deleted.body, R"({"success":true,"data":null})");
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP2").status, 404u);
  // The sum falls from 4 to 0, so the deletion took the connectors and the finished transaction
  // along with the charge point.
  const auto left = scalar("SELECT (SELECT COUNT(*) FROM connectors) + (SELECT COUNT(*) FROM transactions)");
  EXPECT_EQ(left, db::Value(std::int64_t{0}));
}

TEST_F(ChargePointRoutes, CreationBodies) {
  const std::string id64(64, 'a');
  // Each letter takes two bytes in UTF-8, so this id is 64 characters but 128 bytes. Its
  // acceptance shows that the limit counts characters, not bytes.
  const std::string cyrillic64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xD0\x96";
    return s;
  }();
  struct Case {
    std::string body, content_type;
    unsigned status;
    std::string error;  // the whole error text, or its beginning when it ends in "…"
  };
  // Two kinds of refusal: 422 when the body has the right types but breaks a limit, such as 33
  // connectors, and 400 when it cannot be read into the expected types at all. A num_connectors of
  // -1 or 3.0 belongs to the second kind, so it never reaches the 0–32 rule. A content type ending
  // in +json is accepted like application/json.
  const std::vector<Case> cases = {
      {R"({"id":")" + id64 + R"("})", "application/json", 201, ""},
      {R"({"id":")" + cyrillic64 + R"("})", "application/json", 201, ""},
      {R"({"id":")" + id64 + R"(b"})", "application/json", 422, "id: id must be 1–64 characters"},
      {R"({"id":""})", "application/json", 422, "id: id must be 1–64 characters"},
      {R"({"id":"X1","num_connectors":33})", "application/json", 422, "num_connectors: num_connectors must be 0–32"},
      {R"({"id":"X2","num_connectors":-1})", "application/json", 400,
       "Invalid JSON: Failed to deserialize the JSON body into the target type…"},
      {R"({"id":"X3","num_connectors":3.0})", "application/json", 400,
       "Invalid JSON: Failed to deserialize the JSON body into the target type…"},
      {R"({})", "application/json", 400, "Invalid JSON: Failed to deserialize the JSON body into the target type…"},
      {R"({"id":"X4"}{"id":"X5"})", "application/json", 400, "Invalid JSON: Failed to parse the request body as JSON…"},
      {R"({"id":"X6"})", "text/plain", 400, "Invalid JSON: Expected request with `Content-Type: application/json`"},
      {R"({"id":"X7"})", "application/problem+json", 201, ""},
  };
  for (const auto& c : cases) {
    // Sent with explicit headers instead of through create, because the content type varies from
    // row to row.
    auto r = send(verb::post, "/api/v1/charge-points", c.body,
                  {{"Authorization", token_}, {"Content-Type", c.content_type}});
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.error.empty()) continue;
    const bool prefix = c.error.ends_with("…");
    // The ellipsis is one character but three bytes in UTF-8, hence the 3 taken off the end.
    const std::string expected = prefix ? c.error.substr(0, c.error.size() - 3) : c.error;
    const std::string head = R"({"success":false,"data":null,"error":")";
    ASSERT_TRUE(r.body.starts_with(head)) << r.body;
    // Cuts out the error text alone: the fixed head goes from the front, and the closing quote and
    // brace are the 2 characters dropped at the end.
    const std::string error = r.body.substr(head.size(), r.body.size() - head.size() - 2);
    if (prefix) {
      EXPECT_TRUE(error.starts_with(expected)) << c.body << " -> " << error;
    } else {
      EXPECT_EQ(error, expected) << c.body;
    }
  }
  // Both rules broken: both texts, in either order.
  auto both = create(R"({"id":"","num_connectors":40})");
  EXPECT_EQ(both.status, 422u);
  EXPECT_NE(both.body.find("id: id must be 1–64 characters"), std::string::npos);
  EXPECT_NE(both.body.find("; "), std::string::npos);
  EXPECT_NE(both.body.find("num_connectors: num_connectors must be 0–32"), std::string::npos);
}

// The figures combine stored rows with live sessions. Three charge points are stored and only CP1
// of them has a session, giving online 1 and offline 2. Of the connectors, only CP1's first counts
// as charging: its second is SuspendedEV, and CP2 has no session.
TEST_F(ChargePointRoutes, StatisticsCountLiveSessionsAndCharging) {
  ASSERT_EQ(create(R"({"id":"CP1","num_connectors":2})").status, 201u);
  ASSERT_EQ(create(R"({"id":"CP2","num_connectors":1})").status, 201u);
  // Stored without connectors or a session, it still adds one to total and one to offline.
  ASSERT_EQ(create(R"({"id":"stats-not"})").status, 201u);
  set_connector("CP1", 1, "Charging");
  set_connector("CP1", 2, "SuspendedEV");
  set_connector("CP2", 1, "Charging");  // stored as Charging, but no session
  connect("CP1");
  connect("GHOST");  // connected, never stored
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/stats").body,
            R"({"success":true,"data":{"total":3,"online":1,"offline":2,"charging":1}})");
  // This list comes from the sessions, so it includes GHOST, which the statistics leave out
  // because it is not stored. Either order of the ids is accepted.
  const auto online = get_as_admin("/api/v1/charge-points/online").body;
  EXPECT_TRUE(online == R"({"success":true,"data":["CP1","GHOST"]})" ||
              online == R"({"success":true,"data":["GHOST","CP1"]})")
      << online;
  // Only the start of each entry is searched for, so the order of the charge points in the list
  // does not matter here.
  auto list = get_as_admin("/api/v1/charge-points").body;
  EXPECT_NE(list.find(R"("id":"CP1","identity":"CP1","vendor":"","model":"","status":"Unknown","is_online":true)"),
            std::string::npos);
  EXPECT_NE(list.find(R"("id":"CP2","identity":"CP2","vendor":"","model":"","status":"Unknown","is_online":false)"),
            std::string::npos);
}

TEST_F(ChargePointRoutes, Connectors) {
  ASSERT_EQ(create(R"({"id":"CP1"})").status, 201u);
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP1/connectors").body, R"({"success":true,"data":[]})");
  auto unknown = get_as_admin("/api/v1/charge-points/NOPE/connectors");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"success":false,"data":null,"error":"Charge point 'NOPE' not found"})");

  // The charge point is unknown as well, yet the answer is 400: the number is checked before the
  // charge point is looked up.
  auto zero = call(verb::post, "/api/v1/charge-points/NOPE/connectors", R"({"connector_id":0})");
  EXPECT_EQ(zero.status, 400u);
  EXPECT_EQ(zero.body, R"({"success":false,"data":null,"error":"Connector ID must be >= 1"})");
  // A body of the wrong shape gets 422 here with a plain text, not the JSON error envelope,
  // whereas the charge point creation route answers 400 inside the envelope.
  for (const char* bad : {R"({"connector_id":-1})", R"({"connector_id":"1"})", R"({})", R"({"connector_id":null})"}) {
    auto r = call(verb::post, "/api/v1/charge-points/CP1/connectors", bad);
    EXPECT_EQ(r.status, 422u) << bad;
    EXPECT_TRUE(r.body.starts_with("Failed to deserialize the JSON body into the target type")) << r.body;
  }
  // Above the stored 32-bit range: refused, not wrapped to a negative number.
  auto huge = call(verb::post, "/api/v1/charge-points/CP1/connectors", R"({"connector_id":3000000000})");
  // 3000000000 still fits an unsigned 32-bit number, so it is not refused as a wrong type with 422
  // like -1. The upper limit then refuses it with 400.
  EXPECT_EQ(huge.status, 400u);
  EXPECT_EQ(huge.body, R"({"success":false,"data":null,"error":"Connector ID must be <= 2147483647"})");

  // An unknown member is ignored. Number 3 is also accepted with no connectors 1 and 2 present, so
  // numbers may have gaps.
  auto three = call(verb::post, "/api/v1/charge-points/CP1/connectors", R"({"connector_id":3,"extra":true})");
  EXPECT_EQ(three.status, 201u);
  EXPECT_EQ(three.body, R"({"success":true,"data":)" + connector_text(3) + "}");
  // The body may be an array, its first element taken as connector_id. Connector 1 is added after
  // 3 on purpose for the list below.
  ASSERT_EQ(call(verb::post, "/api/v1/charge-points/CP1/connectors", R"([1])").status, 201u);
  auto dup = call(verb::post, "/api/v1/charge-points/CP1/connectors", R"({"connector_id":3})");
  EXPECT_EQ(dup.status, 409u);
  EXPECT_EQ(dup.body, R"({"success":false,"data":null,"error":"Connector 3 already exists on 'CP1'"})");
  // The list is ordered by connector number, not by creation: 1 comes before 3 although 3 was
  // added first.
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP1/connectors").body,
            R"({"success":true,"data":[)" + connector_text(1) + "," + connector_text(3) + "]}");

  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP1/connectors/3").body,
            R"({"success":true,"data":)" + connector_text(3) + "}");
  // Reading connector 0 is an ordinary miss with 404, while creating it was a bad request with
  // 400.
  auto none = get_as_admin("/api/v1/charge-points/CP1/connectors/0");
  EXPECT_EQ(none.status, 404u);
  EXPECT_EQ(none.body, R"({"success":false,"data":null,"error":"Connector 0 not found on charge point 'CP1'"})");
  auto letters = get_as_admin("/api/v1/charge-points/CP1/connectors/abc");
  EXPECT_EQ(letters.status, 400u);
  EXPECT_TRUE(letters.body.starts_with("Invalid URL: ")) << letters.body;

  // CP1 has no session here, so the refusal that follows rests on the stored status alone.
  set_connector("CP1", 3, "Charging");
  auto charging = call(verb::delete_, "/api/v1/charge-points/CP1/connectors/3");
  EXPECT_EQ(charging.status, 409u);
  EXPECT_EQ(charging.body, R"({"success":false,"data":null,"error":"Cannot delete connector 3 — currently charging"})");
  // SuspendedEV does not block the deletion; of the two statuses tried, only Charging does.
  set_connector("CP1", 3, "SuspendedEV");
  auto removed = call(verb::delete_, "/api/v1/charge-points/CP1/connectors/3");
  EXPECT_EQ(removed.status, 200u);
  EXPECT_EQ(removed.body, R"({"success":true,"data":null})");
  // Deleting the same connector twice is not a silent success: the second attempt finds no row and
  // gives 404.
  auto missing = call(verb::delete_, "/api/v1/charge-points/CP1/connectors/3");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"success":false,"data":null,"error":"Connector 3 not found on 'CP1'"})");
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP1/connectors").body,
            R"({"success":true,"data":[)" + connector_text(1) + "]}");
}

// Adding a connector inserts that one row: the password, the other connectors' status and
// price written before or at the same time stay, and of two creations of one number sent
// at once exactly one is created.
TEST_F(ChargePointRoutes, AddingAConnectorKeepsWhatOthersWrite) {
  ASSERT_EQ(create(R"({"id":"CP1","num_connectors":1})").status, 201u);
  // The value is only a marker to compare at the end; no password is checked against it.
  sql("UPDATE charge_points SET password_hash = '$2b$12$kept' WHERE id = 'CP1'");
  set_connector("CP1", 1, "Charging");
  auto unknown = call(verb::post, "/api/v1/charge-points/NOPE/connectors", R"({"connector_id":2})");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"success":false,"data":null,"error":"Charge point 'NOPE' not found"})");

  // Five rounds, for connectors 2 to 6. Each round waits for its three requests before the next
  // begins, which also keeps the body and n alive for the lambdas that capture them by reference.
  for (int n = 2; n <= 6; ++n) {
    const std::string body = R"({"connector_id":)" + std::to_string(n) + "}";
    // The async launch policy forces a separate thread. A deferred call would run only inside get,
    // and the requests would no longer overlap.
    auto a =
        std::async(std::launch::async, [&] { return call(verb::post, "/api/v1/charge-points/CP1/connectors", body); });
    auto b =
        std::async(std::launch::async, [&] { return call(verb::post, "/api/v1/charge-points/CP1/connectors", body); });
    // Changes connector 1 while the others are being inserted. An insertion that wrote back the
    // whole charge point could put an older price over this one.
    auto price = std::async(std::launch::async, [&] {
      return call(verb::put, "/api/v1/charge-points/CP1/connectors/1/pricing",
                  R"({"price_per_kwh":)" + std::to_string(100 + n) + R"(,"currency":"UZS"})");
    });
    // Which of the two requests wins is not fixed, so the statuses are compared as a pair: the
    // smaller must be 201 and the larger 409.
    const unsigned sa = a.get().status, sb = b.get().status;
    EXPECT_EQ(std::min(sa, sb), 201u) << n;
    EXPECT_EQ(std::max(sa, sb), 409u) << n;
    EXPECT_EQ(price.get().status, 200u);
  }
  EXPECT_EQ(stored_hash("CP1"), "$2b$12$kept");
  // The last round has n = 6 and so sets the price to 106. Joined to the status written before the
  // loop, that gives Charging106.
  EXPECT_EQ(scalar("SELECT status || price_per_kwh FROM connectors WHERE charge_point_id = 'CP1' AND connector_id = 1"),
            db::Value(std::string("Charging106")));
  // One connector from the creation and one from each of the five rounds; a duplicate row would
  // make it more than 6.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM connectors WHERE charge_point_id = 'CP1'"), db::Value(std::int64_t{6}));
}

TEST_F(ChargePointRoutes, PricingTotalsAndShifts) {
  ASSERT_EQ(create(R"({"id":"CP1","num_connectors":2})").status, 201u);
  const std::string fresh =
      R"({"success":true,"data":{"connector_id":1,"price_per_kwh":0,"currency":"UZS","price_per_minute":0,)"
      R"("session_fee":0,"total_energy_wh":0,)"
      R"("total_amount":0,"total_transaction_count":0,"shift_energy_wh":0,"shift_amount":0,)"
      R"("shift_transaction_count":0}})";
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP1/connectors/1/totals").body, fresh);

  auto priced =
      call(verb::put, "/api/v1/charge-points/CP1/connectors/1/pricing", R"({"price_per_kwh":150,"currency":"UZS"})");
  EXPECT_EQ(priced.status, 200u);
  EXPECT_EQ(priced.body, R"({"success":true,"data":"Connector 1 pricing updated"})");
  // The array form fills price_per_kwh and currency by position. The values -5 and an empty
  // currency are stored as given, as the totals then show.
  auto odd = call(verb::put, "/api/v1/charge-points/CP1/connectors/2/pricing", R"([-5,""])");
  EXPECT_EQ(odd.status, 200u);
  EXPECT_NE(
      get_as_admin("/api/v1/charge-points/CP1/connectors/2/totals").body.find(R"("price_per_kwh":-5,"currency":"")"),
      std::string::npos);
  // A fractional price, a missing currency and a price sent as text are each refused: the price
  // has to be a JSON integer and the currency is required.
  for (const char* bad : {R"({"price_per_kwh":1.5,"currency":"UZS"})", R"({"price_per_kwh":150})",
                          R"({"price_per_kwh":"150","currency":"UZS"})"}) {
    auto r = call(verb::put, "/api/v1/charge-points/CP1/connectors/1/pricing", bad);
    EXPECT_EQ(r.status, 422u) << bad;
  }
  // The error names the connector by its combined key NOPE:1 and does not say that the charge
  // point is missing, unlike the totals route for the same id.
  auto no_cp =
      call(verb::put, "/api/v1/charge-points/NOPE/connectors/1/pricing", R"({"price_per_kwh":1,"currency":"X"})");
  EXPECT_EQ(no_cp.status, 404u);
  EXPECT_EQ(no_cp.body,
            R"({"success":false,"data":null,"error":"Failed to update pricing: Not found: Connector with id=NOPE:1"})");
  // The time-based prices: set when given, kept when absent, never negative.
  auto timed = call(verb::put, "/api/v1/charge-points/CP1/connectors/1/pricing",
                    R"({"price_per_kwh":150,"currency":"UZS","price_per_minute":50,"session_fee":300})");
  EXPECT_EQ(timed.status, 200u);
  // Leaves out both time-based prices after they were set to 50 and 300. The stored values are
  // checked further down.
  EXPECT_EQ(call(verb::put, "/api/v1/charge-points/CP1/connectors/1/pricing", R"({"price_per_kwh":150,"currency":"UZS"})")
                .status,
            200u);
  for (const char* bad : {R"({"price_per_kwh":150,"currency":"UZS","price_per_minute":-1})",
                          R"({"price_per_kwh":150,"currency":"UZS","session_fee":-300})"}) {
    auto r = call(verb::put, "/api/v1/charge-points/CP1/connectors/1/pricing", bad);
    EXPECT_EQ(r.status, 422u) << bad;
    EXPECT_NE(r.body.find("must not be negative"), std::string::npos) << r.body;
  }
  // Still 50 and 300: the request without these members kept them, and the two refused requests
  // changed nothing.
  EXPECT_EQ(scalar("SELECT price_per_minute || '/' || session_fee FROM connectors WHERE charge_point_id = 'CP1' "
                   "AND connector_id = 1"),
            db::Value(std::string("50/300")));
  // 4294967295 is the largest unsigned 32-bit number, which would become -1 if wrapped to a signed
  // one. It has to come back unchanged in a 404 instead.
  auto huge = call(verb::put, "/api/v1/charge-points/CP1/connectors/4294967295/pricing",
                   R"({"price_per_kwh":1,"currency":"X"})");
  EXPECT_EQ(huge.status, 404u);
  EXPECT_EQ(huge.body, R"({"success":false,"data":null,)"
                       R"("error":"Failed to update pricing: Not found: Connector with id=CP1:4294967295"})");

  // Two billed transactions' worth of totals, then a shift reset.
  sql("UPDATE connectors SET total_energy_wh = 3000, total_amount = 450, total_transaction_count = 2, "
      "shift_energy_wh = 3000, shift_amount = 450, shift_transaction_count = 2 "
      "WHERE charge_point_id = 'CP1' AND connector_id = 1");
  // Only the shift counters go to zero. The totals 3000, 450 and 2 and all the prices must
  // survive, as the next read checks.
  auto reset = call(verb::post, "/api/v1/charge-points/CP1/connectors/1/reset-shift");
  EXPECT_EQ(reset.status, 200u);
  EXPECT_EQ(reset.body, R"({"success":true,"data":"Shift counters reset for connector 1"})");
  const auto totals = get_as_admin("/api/v1/charge-points/CP1/connectors/1/totals").body;
  // The time of the reset is not compared. The body is checked up to the opening quote of
  // last_shift_reset and then from its closing Z, the mark of UTC.
  EXPECT_TRUE(totals.starts_with(
      R"({"success":true,"data":{"connector_id":1,"price_per_kwh":150,"currency":"UZS","price_per_minute":50,)"
      R"("session_fee":300,"total_energy_wh":3000,)"
      R"("total_amount":450,"total_transaction_count":2,"shift_energy_wh":0,"shift_amount":0,)"
      R"("shift_transaction_count":0,"last_shift_reset":")"))
      << totals;
  EXPECT_TRUE(totals.ends_with(R"(Z"}})")) << totals;

  auto no_shift = call(verb::post, "/api/v1/charge-points/NOPE/connectors/1/reset-shift");
  EXPECT_EQ(no_shift.status, 404u);
  EXPECT_EQ(no_shift.body,
            R"({"success":false,"data":null,"error":"Failed to reset shift: Not found: Connector with id=NOPE:1"})");
  auto no_totals = get_as_admin("/api/v1/charge-points/NOPE/connectors/1/totals");
  EXPECT_EQ(no_totals.body, R"({"success":false,"data":null,"error":"Charge point 'NOPE' not found"})");
  auto zero = get_as_admin("/api/v1/charge-points/CP1/connectors/0/totals");
  EXPECT_EQ(zero.body, R"({"success":false,"data":null,"error":"Connector 0 not found on charge point 'CP1'"})");
}

TEST_F(ChargePointRoutes, Passwords) {
  ASSERT_EQ(create(R"({"id":"CP1"})").status, 201u);
  struct Case {
    std::string body;
    unsigned status;
  };
  // Eight letters of two bytes each, 16 bytes in all: the shortest password allowed when counting
  // characters.
  const std::string cyrillic8 = "\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96";
  // 7 and 129 characters lie one outside the limits of 8 and 128 and give 422. A missing or null
  // password cannot be read as a text, so it gives 400.
  for (const auto& c : std::vector<Case>{{R"({"password":"1234567"})", 422},
                                         {R"({"password":")" + std::string(129, 'p') + R"("})", 422},
                                         {R"({})", 400},
                                         {R"({"password":null})", 400},
                                         {R"({"password":")" + cyrillic8 + R"("})", 200}}) {
    EXPECT_EQ(call(verb::put, "/api/v1/charge-points/CP1/password", c.body).status, c.status) << c.body;
  }
  auto short_one = call(verb::put, "/api/v1/charge-points/CP1/password", R"({"password":"1234567"})");
  EXPECT_EQ(short_one.body, R"({"success":false,"data":null,"error":"password: password must be 8–128 characters"})");
  // A bad body for an unknown charge point is the body's failure, not 404.
  EXPECT_EQ(call(verb::put, "/api/v1/charge-points/NOPE/password", R"({})").status, 400u);
  // Exactly 8 characters, so the body passes its checks and the lookup of the charge point decides
  // the answer.
  auto unknown = call(verb::put, "/api/v1/charge-points/NOPE/password", R"({"password":"12345678"})");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"success":false,"data":null,"error":"Charge point 'NOPE' not found"})");

  // Longer than 72 bytes, so that a hash which ignored the rest could be told apart from one of
  // the whole password.
  const std::string long_password(100, 'x');
  auto set =
      call(verb::put, "/api/v1/charge-points/CP1/password", R"({"password":")" + long_password + R"(","extra":1})");
  EXPECT_EQ(set.status, 200u);
  EXPECT_EQ(set.body, R"({"success":true,"data":{"message":"Password set for charge point 'CP1'. )"
                      R"(Use Basic Auth for WS connections.","has_password":true}})");
  const auto first = stored_hash("CP1");
  ASSERT_TRUE(first);
  // The station form of the whole password (not bcrypt's first 72 bytes), salted anew on
  // every set.
  EXPECT_TRUE(crypto::is_station_secret_hash(*first));
  EXPECT_TRUE(crypto::verify_station_secret(long_password, *first));
  // The first 72 characters of the same password. They would match if the hash had been cut at
  // that length.
  EXPECT_FALSE(crypto::verify_station_secret(std::string(72, 'x'), *first));
  // The stored text must not contain the password, and the reply must not contain the stored text.
  EXPECT_EQ(first->find(long_password), std::string::npos);
  EXPECT_EQ(set.body.find(*first), std::string::npos);
  // Sets the same password again. Any difference between the two stored texts then comes from the
  // salt, and both must still verify.
  ASSERT_EQ(call(verb::put, "/api/v1/charge-points/CP1/password", R"({"password":")" + long_password + R"("})").status,
            200u);
  const auto second = stored_hash("CP1");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(crypto::verify_station_secret(long_password, *second));

  auto removed = call(verb::delete_, "/api/v1/charge-points/CP1/password");
  EXPECT_EQ(removed.status, 200u);
  EXPECT_EQ(removed.body, R"({"success":true,"data":{"message":"Password removed for charge point 'CP1'. )"
                          R"(Basic Auth will be rejected.","has_password":false}})");
  // The charge point itself stays; only its hash is cleared, which reads as nullopt.
  EXPECT_EQ(stored_hash("CP1"), std::nullopt);
  EXPECT_EQ(call(verb::delete_, "/api/v1/charge-points/CP1/password").status, 200u);  // none set: still 200
  EXPECT_EQ(call(verb::delete_, "/api/v1/charge-points/NOPE/password").status, 404u);
}

}  // namespace
}  // namespace radu::http::testing
