// The transaction routes over the real server: lists paged in SQL, the history filter,
// the active list, the statistics and force stop.
#include <gtest/gtest.h>

#include "../resource_fixture.hpp"
#include "interfaces/http/modules/transactions/csv.hpp"
#include "interfaces/http/modules/transactions/handlers.hpp"

namespace radu::http::testing {
namespace {

using http_verb::verb;

// A plain function, so that its address can go into the list that SetUp hands to start_resources.
void transaction_routes(RouteTable& table, const ModuleContext& context) {
  modules::transactions::add_routes(table, context);
}

// Runs the transaction routes on a started server and puts rows under them with plain SQL. Seeding
// past the repository lets a test build a state directly, such as a Failed session or a bill that
// is already made. The static helpers turn a page answer into ids and build the text that must end
// it, so a case can list plain numbers.
class TransactionRoutes : public ResourceFixture {
 protected:
  void SetUp() override {
    start_resources({&transaction_routes});
    for (const char* id : {"CP1", "CP2"}) seed_charge_point(id);
  }

  // One transaction; `extra` holds further "column = value" pairs of the row.
  void seed(int id, const std::string& cp, const std::string& status, const std::string& started_at,
            const std::string& extra_columns = "", const std::string& extra_values = "") {
    // Both extras are pasted in as SQL text: each must begin with a comma, and they must name
    // columns and values in the same order, as in ", meter_stop" with ", 13500". The bound values
    // follow the question marks, so started_at comes before status here although the parameters
    // have them the other way round.
    sql("INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status" +
            extra_columns + ") VALUES (?, ?, 1, 'TAG', 1000, ?, ?" + extra_values + ")",
        {db::Value(id), db::Value(cp), db::Value(started_at), db::Value(status)});
  }
  // Fills the columns with fixed values; the tests tell charge points apart by id alone.
  void seed_charge_point(const std::string& id) {
    sql("INSERT INTO charge_points (id, vendor, model, status, registered_at) "
        "VALUES (?, 'V', 'M', 'Online', '2025-01-01T00:00:00+00:00')",
        {db::Value(id)});
  }
  // The ids of a page answer, in order.
  static std::vector<int> ids(const std::string& body) {
    std::vector<int> out;
    // The opening brace in the pattern keeps members such as charge_point_id from matching, so
    // this relies on id being the first member of an item. The pattern is 6 characters long, and
    // stoi stops at the comma after the number.
    for (std::size_t at = body.find(R"({"id":)"); at != std::string::npos; at = body.find(R"({"id":)", at + 1)) {
      out.push_back(std::stoi(body.substr(at + 6)));
    }
    return out;
  }
  // Both ends are included, and the direction follows from the arguments: range(120, 71) gives the
  // 50 ids from 120 down to 71, while a first argument below the second counts up.
  static std::vector<int> range(int from, int down_to) {
    std::vector<int> out;
    for (int i = from; from >= down_to ? i >= down_to : i <= down_to; from >= down_to ? --i : ++i) out.push_back(i);
    return out;
  }
  // Begins with the bracket that closes the items and ends with the braces of data and of the
  // envelope. A match at the end of a body therefore also fixes the order of the paging members
  // and that nothing follows them.
  static std::string page_tail(std::uint64_t total, std::uint32_t page, std::uint32_t limit, std::uint32_t pages) {
    return R"(],"total":)" + std::to_string(total) + R"(,"page":)" + std::to_string(page) + R"(,"limit":)" +
           std::to_string(limit) + R"(,"total_pages":)" + std::to_string(pages) + "}}";
  }
};

TEST_F(TransactionRoutes, EmptyListAndOneBareTransaction) {
  // With no rows there are 0 pages, yet page and limit still show their defaults of 1 and 50.
  EXPECT_EQ(get_as_admin("/api/v1/transactions").body,
            R"({"success":true,"data":{"items":[],"total":0,"page":1,"limit":50,"total_pages":0}})");
  // The seed leaves the optional columns unset, and the exact text below shows that such members
  // are left out instead of written as null. Currency and billing status appear although the seed
  // does not name them, and the stored +00:00 comes back as Z.
  seed(7, "CP1", "Active", "2025-03-01T10:00:00+00:00");
  EXPECT_EQ(get_as_admin("/api/v1/transactions/7").body,
            R"({"success":true,"data":{"id":7,"charge_point_id":"CP1","connector_id":1,"id_tag":"TAG",)"
            R"("meter_start":1000,"status":"Active","started_at":"2025-03-01T10:00:00Z","currency":"UZS",)"
            R"("billing_status":"Pending"}})");
  // -3 is a well-formed number, so it gets as far as the lookup and answers 404 in the JSON
  // envelope. Letters fail while the path is read and answer 400 with plain text.
  auto missing = get_as_admin("/api/v1/transactions/-3");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"success":false,"data":null,"error":"Transaction -3 not found"})");
  auto letters = get_as_admin("/api/v1/transactions/abc");
  EXPECT_EQ(letters.status, 400u);
  EXPECT_TRUE(letters.body.starts_with("Invalid URL: ")) << letters.body;
}

TEST_F(TransactionRoutes, PagesOfTheWholeList) {
  // All rows share one start time, so the descending ids expected below come from the order among
  // equal times.
  for (int i = 1; i <= 120; ++i) seed(i, "CP1", "Completed", "2025-03-01T10:00:00+00:00");
  struct Case {
    std::string query;
    std::vector<int> ids;
    std::uint32_t page, limit, pages;
  };
  // 120 rows at 50 a page make 3 pages, the last with 20. Page 0 and a page past the end answer
  // 200 with no items and the true totals; limit 0 reports the largest 32-bit number as its page
  // count. At 7 a page there are 18 pages: page 17 skips 16 * 7 = 112 rows and starts at id 8,
  // which leaves id 1 for page 18.
  const std::vector<Case> cases = {
      {"", range(120, 71), 1, 50, 3},
      {"?page=3", range(20, 1), 3, 50, 3},
      {"?page=2&limit=50", range(70, 21), 2, 50, 3},
      {"?page=4", {}, 4, 50, 3},
      {"?page=0", {}, 0, 50, 3},
      {"?limit=0", {}, 1, 0, 4294967295u},
      {"?limit=7&page=18", {1}, 18, 7, 18},
      {"?page=17&limit=7&id_tag=NONE&from_date=x", range(8, 2), 17, 7, 18},  // other keys do not filter
  };
  for (const auto& c : cases) {
    auto r = get_as_admin("/api/v1/transactions" + c.query);
    EXPECT_EQ(r.status, 200u) << c.query;
    EXPECT_EQ(ids(r.body), c.ids) << c.query;
    EXPECT_TRUE(r.body.ends_with(page_tail(120, c.page, c.limit, c.pages))) << c.query << ": " << r.body;
  }
  // A negative number, letters and a repeated key are refused while the query is read, unlike
  // page=0 and limit=0 above, which are answered.
  for (const char* bad : {"?page=-1", "?limit=abc", "?page=1&page=2"}) {
    auto r = get_as_admin(std::string("/api/v1/transactions") + bad);
    EXPECT_EQ(r.status, 400u) << bad;
    EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string")) << r.body;
  }
}

TEST_F(TransactionRoutes, TheWholeListFiltersByChargePointAndStatusInItsPages) {
  // ids 1..30: CP1 for odd ids, CP2 for even ones; every third one Active, every
  // fifth (not third) one Failed, the rest Completed.
  for (int i = 1; i <= 30; ++i) {
    // Divisibility by 3 is tested first, so 15 and 30 are Active and not Failed. That gives 10
    // Active rows, 4 Failed (5, 10, 20, 25) and 16 Completed.
    const char* status = i % 3 == 0 ? "Active" : i % 5 == 0 ? "Failed" : "Completed";
    seed(i, i % 2 ? "CP1" : "CP2", status, "2025-03-01T10:00:00+00:00");
  }
  struct Case {
    std::string query;
    std::vector<int> ids;
    std::uint64_t total;
    std::uint32_t page, limit, pages;
  };
  // Status names match in any case, and totals count the filtered rows. CP2 has 15 rows, so 4 a
  // page make 4 pages: page 2 skips 30, 28, 26 and 24, and page 4 holds the remaining three. The
  // last query carries quotes and an OR; it is compared as one long charge point id and matches no
  // row.
  const std::vector<Case> cases = {
      {"?status=active", {30, 27, 24, 21, 18, 15, 12, 9, 6, 3}, 10, 1, 50, 1},
      {"?status=FAILED", {25, 20, 10, 5}, 4, 1, 50, 1},
      {"?charge_point_id=CP2&limit=4&page=2", {22, 20, 18, 16}, 15, 2, 4, 4},
      {"?charge_point_id=CP2&limit=4&page=4", {6, 4, 2}, 15, 4, 4, 4},
      {"?charge_point_id=CP1&status=Active", {27, 21, 15, 9, 3}, 5, 1, 50, 1},
      {"?charge_point_id=CP1&status=Active&page=3&limit=2", {3}, 5, 3, 2, 3},
      {"?charge_point_id=NOPE", {}, 0, 1, 50, 0},
      {"?charge_point_id=CP1'%20OR%20'1'='1", {}, 0, 1, 50, 0},
  };
  for (const auto& c : cases) {
    auto r = get_as_admin("/api/v1/transactions" + c.query);
    EXPECT_EQ(r.status, 200u) << c.query;
    EXPECT_EQ(ids(r.body), c.ids) << c.query << ": " << r.body;
    EXPECT_TRUE(r.body.ends_with(page_tail(c.total, c.page, c.limit, c.pages))) << c.query << ": " << r.body;
  }
  // A status that names none is refused with its name, also with the characters of JSON.
  auto running = get_as_admin("/api/v1/transactions?status=Running&charge_point_id=CP1");
  EXPECT_EQ(running.status, 400u);
  EXPECT_EQ(running.body, R"({"success":false,"data":null,"error":"Unknown transaction status: Running"})");
  // The value decodes to a quote, Act, a backslash and ive. The error repeats it, so both special
  // characters must come back escaped for the answer to stay valid JSON.
  auto quoted = get_as_admin("/api/v1/transactions?status=%22Act%5Cive");
  EXPECT_EQ(quoted.status, 400u);
  EXPECT_EQ(quoted.body, R"({"success":false,"data":null,"error":"Unknown transaction status: \"Act\\ive"})");
  EXPECT_EQ(get_as_admin("/api/v1/transactions?status=Active&status=Failed").status, 400u);
}

TEST_F(TransactionRoutes, ALimitAbove1000AnswersPagesOf1000AndSaysSo) {
  // One recursive statement makes 1500 rows whose start times rise with the id: row 61 starts at
  // 10:01:01 and row 1500 at 10:25:00. Newest first is thus the same as highest id first.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
      "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
      "SELECT i, 'CP1', 1, 'TAG', 1000, printf('2025-03-01T10:%02d:%02d+00:00', i / 60 % 60, i % 60), "
      "'Completed' FROM n");
  struct Case {
    std::string target;
    std::size_t count;
    int first;
    std::uint32_t page, limit, pages;
  };
  // The tail must report the limit that was applied, not the one asked for. With limit=1001 cut to
  // 1000, page 2 skips 1000 rows and starts at id 500; 999 is kept, so its page 2 starts at 501
  // and holds 501 rows. The charge point's own list runs oldest first and so begins at id 1. The
  // last case skips more rows than a 32-bit number can count and still answers an empty page.
  const std::vector<Case> cases = {
      {"/api/v1/transactions?limit=4294967295", 1000, 1500, 1, 1000, 2},
      {"/api/v1/transactions?limit=1001&page=2", 500, 500, 2, 1000, 2},
      {"/api/v1/transactions?limit=1000", 1000, 1500, 1, 1000, 2},
      {"/api/v1/transactions?limit=999&page=2", 501, 501, 2, 999, 2},
      {"/api/v1/charge-points/CP1/transactions?limit=5000", 1000, 1, 1, 1000, 2},
      {"/api/v1/charge-points/CP1/transactions?limit=4294967295&page=4294967295", 0, 0, 4294967295u, 1000, 2},
  };
  for (const auto& c : cases) {
    auto r = get_as_admin(c.target);
    EXPECT_EQ(r.status, 200u) << c.target;
    const auto got = ids(r.body);
    EXPECT_EQ(got.size(), c.count) << c.target;
    // front() on an empty vector is undefined, so the case without rows leaves its `first` of 0
    // unused.
    if (!got.empty()) {
      EXPECT_EQ(got.front(), c.first) << c.target;
    }
    // A failure prints the last 100 characters, as a page of 1000 items would bury the message.
    EXPECT_TRUE(r.body.ends_with(page_tail(1500, c.page, c.limit, c.pages)))
        << c.target << ": " << r.body.substr(r.body.size() - 100);
  }
}

TEST_F(TransactionRoutes, HistoryFilterActiveListAndStatistics) {
  // Row 4 shares its start time with row 2 but belongs to CP2, so it shows up if the charge point
  // is not applied. Rows 2 and 5 have order ids that differ in case alone.
  seed(1, "CP1", "Completed", "2025-03-01T10:00:00+00:00", ", meter_stop", ", 13500");
  seed(2, "CP1", "Active", "2025-03-02T10:00:00+00:00", ", last_meter_value, external_order_id", ", 4000, 'ORD-1'");
  seed(3, "CP1", "Failed", "2025-03-03T10:00:00.500+00:00");
  seed(4, "CP2", "Active", "2025-03-02T10:00:00+00:00");
  seed(5, "CP1", "Active", "2025-03-04T10:00:00+00:00", ", external_order_id", ", 'ord-1'");
  const std::string base = "/api/v1/charge-points/CP1/transactions";
  struct Case {
    std::string query;
    std::vector<int> ids;
  };
  // This list runs oldest first, and an unknown status matches nothing here, where the whole list
  // answers 400. Both date bounds are inclusive: row 2 is found by a from_date equal to its start,
  // and row 3 by a window whose two ends are its own instant. The plus is sent as %2B because a
  // bare one can be read as a space. A reversed window is empty, not an error; order ids match
  // case, and a charge_point_id in the query does not override the path.
  const std::vector<Case> cases = {
      {"", {1, 2, 3, 5}},
      {"?status=active", {2, 5}},
      {"?status=ACTIVE", {2, 5}},
      {"?status=Running", {}},
      {"?status=Activ", {}},
      {"?status=failed", {3}},
      {"?from_date=2025-03-02T10:00:00Z", {2, 3, 5}},
      {"?to_date=2025-03-02T09:59:59Z", {1}},
      {"?from_date=2025-03-03T10:00:00.5%2B00:00&to_date=2025-03-03T10:00:00.5Z", {3}},
      {"?from_date=2025-03-04T00:00:00Z&to_date=2025-03-01T00:00:00Z", {}},
      {"?external_order_id=ORD-1", {2}},
      {"?external_order_id=ORD-1&status=completed", {}},
      {"?charge_point_id=CP2", {1, 2, 3, 5}},
  };
  for (const auto& c : cases) {
    auto r = get_as_admin(base + c.query);
    EXPECT_EQ(r.status, 200u) << c.query;
    EXPECT_EQ(ids(r.body), c.ids) << c.query << ": " << r.body;
  }
  // The total of 2 counts the active rows, not the four of this charge point, so one row a page
  // makes 2 pages and the second holds id 5.
  auto paged = get_as_admin(base + "?status=active&limit=1&page=2");
  EXPECT_EQ(ids(paged.body), std::vector<int>{5});
  EXPECT_TRUE(paged.body.ends_with(page_tail(2, 2, 1, 2))) << paged.body;
  // A date that cannot be read is refused, although a status that names none is tolerated.
  EXPECT_EQ(get_as_admin(base + "?from_date=yesterday").status, 400u);

  auto active = get_as_admin(base + "/active");
  EXPECT_EQ(ids(active.body), (std::vector<int>{2, 5}));
  // Row 2 has no stop reading, so its energy comes from the last meter value: 4000 - 1000 = 3000.
  EXPECT_NE(active.body.find(R"("last_meter_value":4000)"), std::string::npos);
  EXPECT_NE(active.body.find(R"("energy_consumed_wh":3000)"), std::string::npos);
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP1/transactions/1").status, 404u);  // no such route
  // A finished session counts up to its stop reading: 13500 - 1000 = 12500.
  EXPECT_NE(get_as_admin("/api/v1/transactions/1").body.find(R"("meter_stop":13500,"energy_consumed_wh":12500)"),
            std::string::npos);

  // A charge point without rows, here one that was not even seeded, gets zeros and not an error.
  // The energy is written 0.0, so it stays a decimal number in the text.
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/NOPE/transactions/stats").body,
            R"({"success":true,"data":{"total":0,"active":0,"completed":0,"total_energy_kwh":0.0}})");
}

TEST_F(TransactionRoutes, StatisticsRoundHalvesAwayFromZero) {
  seed(1, "CP1", "Completed", "2025-03-01T10:00:00+00:00", ", meter_stop", ", 13345");
  // This insert names meter_start twice, as seed already writes 1000 there; the UPDATE below
  // settles it at 500.
  seed(2, "CP1", "Completed", "2025-03-01T11:00:00+00:00", ", meter_start, meter_stop", ", 500, 1500");
  // Completed but without a stop reading: it is counted among the completed and adds no energy.
  seed(3, "CP1", "Completed", "2025-03-01T12:00:00+00:00");
  // The running session and the failed one both carry a reading of 9000 that must stay out of the
  // energy sum.
  seed(4, "CP1", "Active", "2025-03-01T13:00:00+00:00", ", last_meter_value", ", 9000");
  seed(5, "CP1", "Failed", "2025-03-01T14:00:00+00:00", ", meter_stop", ", 9000");
  // Row 1 starts at 1000: 12345 Wh; row 2 is inserted with meter_start 1000 and then set to 500.
  sql("UPDATE transactions SET meter_start = 0 WHERE id = 1");
  sql("UPDATE transactions SET meter_start = 500 WHERE id = 2");
  // After the updates row 1 runs from 0 to 12345 and row 2 from 500 to 1500. Together they make
  // 13345 Wh, or 13.345 kWh, a tie that must show as 13.35.
  sql("UPDATE transactions SET meter_stop = 12345 WHERE id = 1");
  // The total of 5 includes the failed session, which has no count of its own; active and
  // completed add up to 4.
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP1/transactions/stats").body,
            R"({"success":true,"data":{"total":5,"active":1,"completed":3,"total_energy_kwh":13.35}})");
}

TEST_F(TransactionRoutes, ForceStopClosesAtTheLastMeterValue) {
  // The stop needs this row for two later checks: its price of 150 makes the bill, and its status
  // must leave Charging.
  sql("INSERT INTO connectors (charge_point_id, connector_id, status, price_per_kwh, currency, updated_at) "
      "VALUES ('CP1', 1, 'Charging', 150, 'UZS', '2025-01-01T00:00:00+00:00')");
  // The request carries no reading, so 4000 must become the stop reading, giving 4000 - 1000 =
  // 3000 Wh.
  seed(1, "CP1", "Active", "2025-03-07T10:00:00+00:00", ", last_meter_value", ", 4000");
  seed(2, "CP1", "Failed", "2025-03-07T10:00:00+00:00");

  auto stopped = call(verb::post, "/api/v1/transactions/1/force-stop");
  EXPECT_EQ(stopped.status, 200u);
  // The stop time is the moment of the call and cannot be written down beforehand. The text is
  // compared up to that value, and the members after it are searched for separately.
  EXPECT_TRUE(stopped.body.starts_with(
      R"({"success":true,"data":{"id":1,"charge_point_id":"CP1","connector_id":1,"id_tag":"TAG",)"
      R"("meter_start":1000,"meter_stop":4000,"energy_consumed_wh":3000,"status":"Completed","started_at":)"
      R"("2025-03-07T10:00:00Z","stopped_at":")"))
      << stopped.body;
  EXPECT_NE(stopped.body.find(R"("stop_reason":"ForceStop","last_meter_value":4000)"), std::string::npos)
      << stopped.body;
  // Billed at the delivered energy: 3000 Wh at 150 per kWh.
  EXPECT_EQ(scalar("SELECT total_cost FROM transactions WHERE id = 1"), db::Value(std::int64_t{450}));
  // Stopping also frees the connector, so that it does not stay in Charging without a session.
  EXPECT_EQ(scalar("SELECT status FROM connectors WHERE charge_point_id = 'CP1'"), db::Value("Available"));

  // An ended session is a conflict whichever way it ended, and the message names its status. The
  // raw strings use the delimiter x because the text itself holds a closing parenthesis followed
  // by a quote, which would end a plain raw string.
  auto again = call(verb::post, "/api/v1/transactions/1/force-stop");
  EXPECT_EQ(again.status, 409u);
  EXPECT_EQ(again.body, R"x({"success":false,"data":null,"error":"Transaction 1 already stopped (Completed)"})x");
  auto failed = call(verb::post, "/api/v1/transactions/2/force-stop");
  EXPECT_EQ(failed.status, 409u);
  EXPECT_EQ(failed.body, R"x({"success":false,"data":null,"error":"Transaction 2 already stopped (Failed)"})x");
  auto unknown = call(verb::post, "/api/v1/transactions/99/force-stop");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"success":false,"data":null,"error":"Transaction 99 not found"})");
}

TEST_F(TransactionRoutes, ReadFailuresAnswer503WithTheDatabaseText) {
  // With the table gone, the reads below fail in the database itself. A failure must not pass for
  // an empty list, a missing transaction or statistics of zero.
  sql("DROP TABLE transactions");
  for (const char* path :
       {"/api/v1/transactions", "/api/v1/transactions/1", "/api/v1/charge-points/CP1/transactions",
        "/api/v1/charge-points/CP1/transactions/active", "/api/v1/charge-points/CP1/transactions/stats"}) {
    auto r = get_as_admin(path);
    EXPECT_EQ(r.status, 503u) << path;
    // The prefix alone is compared, as the rest is the database's own wording.
    EXPECT_TRUE(r.body.starts_with(R"({"success":false,"data":null,"error":"Validation: Database error: )")) << r.body;
  }
}

// Every member with a value other than its default, stored through the repository, reads
// back through the routes: a member the conversions leave out answers its default.
TEST_F(TransactionRoutes, EveryMemberReadsBackThroughTheRoutes) {
  domain::Transaction t;
  t.id = 321;
  t.charge_point_id = "CP2";
  t.connector_id = 2;
  t.id_tag = "TAG-T";
  t.meter_start = 1'000;
  // The stop reading differs from the last meter value of 7400, so the expected energy of 6500
  // shows which of the two was used.
  t.meter_stop = 7'500;
  // This is 2025-03-07T10:00:00Z. The stop lies 3600 seconds later and the last meter update 3500
  // seconds later, at 10:58:20, so swapped times would show.
  t.started_at = time::UtcDateTime::from_unix(1'741'341'600, 0);
  t.stopped_at = time::UtcDateTime::from_unix(1'741'345'200, 0);
  t.stop_reason = "EVDisconnected";
  t.status = domain::TransactionStatus::Completed;
  t.last_meter_value = 7'400;
  // Halves and quarters are exact in binary, so this value and the limit of 25'000.25 come back
  // without stray digits.
  t.current_power_w = 11'000.5;
  t.current_soc = 81;
  t.last_meter_update = time::UtcDateTime::from_unix(1'741'345'100, 0);
  t.limit_type = domain::ChargeLimitKind::Amount;
  t.limit_value = 25'000.25;
  t.external_order_id = "ORDER-9";
  t.currency = "USD";
  t.energy_cost = 100;
  t.time_cost = 20;
  t.session_fee = 5;
  t.total_cost = 125;
  // Shown to clients as "Billed", so the expected text differs from the name used here.
  t.billing_status = domain::BillingStatus::Calculated;
  // The save goes through the repository, unlike seed, so that the writing side is tested too.
  // ASSERT stops here on failure, as the comparison would then tell nothing.
  auto saved = run_on_server(repositories_->transactions()->save(t));
  ASSERT_TRUE(saved) << saved.error().to_string();

  // Comparing the whole text also fixes the order of the members and catches an extra one. The
  // energy is not set above; it is worked out as 7500 - 1000.
  const std::string dto =
      R"({"id":321,"charge_point_id":"CP2","connector_id":2,"id_tag":"TAG-T","meter_start":1000,"meter_stop":7500,)"
      R"("energy_consumed_wh":6500,"status":"Completed","started_at":"2025-03-07T10:00:00Z",)"
      R"("stopped_at":"2025-03-07T11:00:00Z","stop_reason":"EVDisconnected","last_meter_value":7400,)"
      R"("current_power_w":11000.5,"current_soc":81,"last_meter_update":"2025-03-07T10:58:20Z",)"
      R"("limit_type":"amount","limit_value":25000.25,"external_order_id":"ORDER-9","currency":"USD",)"
      R"("energy_cost":100,"time_cost":20,"session_fee":5,"total_cost":125,"billing_status":"Billed"})";
  EXPECT_EQ(get_as_admin("/api/v1/transactions/321").body, R"({"success":true,"data":)" + dto + "}");
}

// A bill's amounts show only once it is made; a failed one shows its status alone.
TEST_F(TransactionRoutes, TheBillShowsOnceBilled) {
  // A made bill: 1370 + 100 + 300 = 1770.
  seed(1, "CP1", "Completed", "2025-03-01T10:00:00+00:00",
       ", currency, energy_cost, time_cost, session_fee, total_cost, billing_status",
       ", 'UZS', 1370, 100, 300, 1770, 'Calculated'");
  // The stored total of 0 must not show, or a failed bill would look like a free session.
  seed(2, "CP1", "Completed", "2025-03-01T11:00:00+00:00", ", currency, total_cost, billing_status",
       ", 'UZS', 0, 'Failed'");
  seed(3, "CP1", "Active", "2025-03-01T12:00:00+00:00", ", currency, billing_status", ", 'USD', 'Pending'");
  const auto one = get_as_admin("/api/v1/transactions/1").body;
  EXPECT_NE(one.find(R"("currency":"UZS","energy_cost":1370,"time_cost":100,"session_fee":300,"total_cost":1770,)"
                     R"("billing_status":"Billed"})"),
            std::string::npos)
      << one;
  // Currency directly followed by the billing status proves that no amount stands between them.
  EXPECT_TRUE(get_as_admin("/api/v1/transactions/2").body.ends_with(R"("currency":"UZS","billing_status":"Failed"}})"));
  EXPECT_TRUE(
      get_as_admin("/api/v1/transactions/3").body.ends_with(R"("currency":"USD","billing_status":"Pending"}})"));
}

TEST_F(TransactionRoutes, ExportStreamsEveryRowOfTheWindowAsCsv) {
  // 1,203 sessions in the window (over two pages of 500 and a part), one before and one at its end.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1203) "
      "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, meter_stop, "
      "energy_consumed, started_at, stopped_at, status, currency, energy_cost, time_cost, session_fee, total_cost, "
      "billing_status) SELECT i + 1, 'CP1', 1, 'TAG' || i, 0, 1000, 1000, "
      "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2025-03-01T00:00:00', '+' || i || ' minutes'), "
      "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2025-03-01T00:00:30', '+' || i || ' minutes'), 'Completed', 'UZS', "
      "1370, 50, 0, 1420, 'Calculated' FROM n");
  // One second before the window. The generated rows take ids 2 to 1204, which leaves 1 and 5000
  // free for the two outsiders.
  seed(1, "CP1", "Completed", "2025-02-28T23:59:59+00:00");
  // Starts exactly at `to` and must be missing: the end of the window is exclusive, unlike to_date
  // in the history list.
  seed(5000, "CP1", "Completed", "2025-03-10T00:00:00+00:00");
  const auto r = get_as_admin("/api/v1/transactions/export?from=2025-03-01T00:00:00Z&to=2025-03-10T00:00:00Z");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
  // Chunked transfer lets the answer begin before its full length is known.
  EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r.header("Content-Disposition"), R"(attachment; filename="transactions-2025-03-01-2025-03-10.csv")");
  std::vector<std::string> lines;
  // Splits at CRLF and requires one after the last line too. Without the ASSERT a missing CRLF
  // would make `end` npos and the step past it would wrap around.
  for (std::size_t at = 0; at < r.body.size();) {
    const auto end = r.body.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without CRLF";
    lines.push_back(r.body.substr(at, end - at));
    at = end + 2;
  }
  // The header and 1203 rows; either outsider would make it more.
  ASSERT_EQ(lines.size(), 1204u);
  EXPECT_EQ(lines[0],
            "id,charge_point_id,connector_id,id_tag,status,started_at,stopped_at,energy_wh,currency,energy_cost,"
            "time_cost,session_fee,total_cost,billing_status,stop_reason,external_order_id");
  // The first generated row has i = 1 and so id 2; it starts one minute into the window and stops
  // 30 seconds later. The two commas at the end are the empty stop reason and order id.
  EXPECT_EQ(lines[1], "2,CP1,1,TAG1,Completed,2025-03-01T00:01:00Z,2025-03-01T00:01:30Z,1000,UZS,1370,50,0,1420,Billed,,");
  // Line i must hold id i + 1, so a row lost, repeated or out of order where two pages meet is
  // found.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].starts_with(std::to_string(i + 1) + ",")) << i << ": " << lines[i];
  }
  // An empty window answers the header alone.
  const auto empty = get_as_admin("/api/v1/transactions/export?from=2024-01-01T00:00:00Z&to=2024-01-02T00:00:00Z");
  EXPECT_EQ(empty.status, 200u);
  // The header constant includes its own line end: the next test appends a row straight to it.
  EXPECT_EQ(empty.body, std::string(modules::transactions::kExportCsvHeader));
}

// A text cell a spreadsheet would run as a formula is written as text; quotes, commas and
// line breaks are quoted; an unbilled or running session has no amounts.
TEST_F(TransactionRoutes, ExportCellsNeverBecomeFormulas) {
  // The stop reason begins with a minus and the order id with an at sign, two starts that a
  // spreadsheet can take for a formula.
  seed(1, "CP1", "Completed", "2025-03-01T10:00:00+00:00",
       ", meter_stop, stopped_at, stop_reason, external_order_id, currency, billing_status",
       ", 1500, '2025-03-01T10:30:00.250+00:00', '-2+3', '@SUM(A1)', 'UZS', 'Pending'");
  // seed writes a fixed id_tag, so the cell starting with an equals sign has to be set afterwards.
  sql("UPDATE transactions SET id_tag = '=HYPERLINK(\"http://x\",\"y\")' WHERE id = 1");
  seed(2, "CP1", "Active", "2025-03-01T11:00:00+00:00", ", stop_reason, external_order_id",
       ", 'a,b', 'line\nbreak'");
  const auto r = get_as_admin("/api/v1/transactions/export?from=2025-03-01T00:00:00Z&to=2025-03-02T00:00:00Z");
  ASSERT_EQ(r.status, 200u) << r.body;
  // The apostrophe is put before the cell and quoting comes after it: the first cell has quotes
  // and commas, so it is wrapped and its quotes doubled, while '-2+3 needs no wrapping. A quarter
  // second stays as .250, whole seconds show no fraction. Row 2 has no reading, so its energy is
  // empty, not 0.
  EXPECT_EQ(r.body, std::string(modules::transactions::kExportCsvHeader) +
                        "1,CP1,1,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",Completed,2025-03-01T10:00:00Z,"
                        "2025-03-01T10:30:00.250Z,500,UZS,,,,,Pending,'-2+3,'@SUM(A1)\r\n"
                        "2,CP1,1,TAG,Active,2025-03-01T11:00:00Z,,,UZS,,,,,Pending,\"a,b\",\"line\nbreak\"\r\n");
}

TEST_F(TransactionRoutes, ExportRefusesWindowsItCannotAnswer) {
  // Both ends are required and `to` must lie after `from`; equal ends are refused as well. 2024 is
  // a leap year, so from its first day to the next year's is exactly 366 days and accepted, and
  // one millisecond more is refused.
  const std::pair<const char*, unsigned> cases[] = {
      {"", 400u},
      {"?from=2025-03-01T00:00:00Z", 400u},
      {"?from=yesterday&to=2025-03-02T00:00:00Z", 400u},
      {"?from=2025-03-02T00:00:00Z&to=2025-03-01T00:00:00Z", 400u},
      {"?from=2025-03-01T00:00:00Z&to=2025-03-01T00:00:00Z", 400u},
      {"?from=2024-01-01T00:00:00Z&to=2025-01-01T00:00:00.001Z", 400u},
      {"?from=2024-01-01T00:00:00Z&to=2025-01-01T00:00:00Z", 200u},  // 366 days
  };
  for (const auto& [query, status] : cases) {
    EXPECT_EQ(get_as_admin(std::string("/api/v1/transactions/export") + query).status, status) << query;
  }
  const auto long_window = get_as_admin("/api/v1/transactions/export?from=2024-01-01T00:00:00Z&to=2026-01-01T00:00:00Z");
  EXPECT_EQ(long_window.body,
            R"({"success":false,"data":null,"error":"The export covers at most 366 days: narrow from and to"})");
}

// A page that cannot be read once the answer has begun cuts the answer: the client sees an
// incomplete transfer, never a file that looks whole.
TEST_F(TransactionRoutes, AnExportThatFailsMidwayIsCutNotShort) {
  // With 500 rows a page the first page reads well, so the answer has begun by the time row 600 is
  // reached.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
      "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
      "SELECT i, 'CP1', 1, 'TAG', 0, '2025-03-01T10:00:00+00:00', 'Active' FROM n");
  // Row 600 (on the second page) holds a start time that reads as no date-time.
  sql("UPDATE transactions SET started_at = '2025-03-01T10:00:00+00:00 broken' WHERE id = 600");
  // The status has already gone out, so the failure can no longer become an error answer. The
  // client sees the transfer end early, which reaches the test as an exception.
  EXPECT_THROW(get_as_admin("/api/v1/transactions/export?from=2025-03-01T00:00:00Z&to=2025-03-02T00:00:00Z"),
               boost::system::system_error);
  // The server goes on answering.
  EXPECT_EQ(get_as_admin("/api/v1/transactions?limit=1").status, 200u);
}

}  // namespace
}  // namespace radu::http::testing
