// The JSON forms of the REST records, byte for byte: member order, null versus left
// out, "Z" versus "+00:00" times, floats, the envelope and the paged payload.

#include <gtest/gtest.h>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/health/dto.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"
#include "interfaces/http/modules/reservations/dto.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/modules/users/dto.hpp"
#include "shared/json/parse.hpp"
#include "shared/time/format.hpp"

namespace radu::http {
namespace {

namespace m = modules;
using time::UtcDateTime;

// One instant serves the whole file. Records with time fields take it directly and write a "Z"
// suffix, while those holding text get it through format_db and show "+00:00".
const UtcDateTime kT = UtcDateTime::from_unix(1'714'557'600);  // 2024-05-01T10:00:00Z

// Every record goes through this one call, so all the cases share the same ordering mode and their
// expected texts can be compared byte for byte.
template <class T>
std::string text(const T& v) {
  return json::to_text(v, json::Order::Declaration);
}

// The parse result is dereferenced without a check, so pass only literals that are valid JSON.
json::Value parsed(std::string_view s) { return *json::parse(s); }

TEST(RecordWritingTest, EveryResponseRecordByteForByte) {
  // The values are positional, so moving a field in the struct shifts them. The last two, 60 and
  // 700, are price_per_minute and session_fee, yet they are written right after the currency: the
  // output order is not that of this initializer. The three nullopt members are left out of the
  // text altogether.
  m::charge_points::ConnectorDto connector{1,    1,    "Available", std::nullopt, std::nullopt, 150, "UZS",
                                           1000, 1500, 2,           10,           15,           1,   std::nullopt,
                                           60,   700};
  m::charge_points::ChargePointDto cp;
  cp.id = cp.identity = "CP1";
  cp.ocpp_version = "1.6";
  cp.status = "Online";
  cp.is_online = true;
  // The expected text of the charge point embeds text(connector), so that case checks the nesting,
  // while the connector's own form is pinned by the case before it.
  cp.connectors = {connector};
  cp.registered_at = kT;

  m::transactions::TransactionDto tx;
  tx.id = 7;
  tx.charge_point_id = "CP1";
  tx.connector_id = 1;
  tx.id_tag = "TAG";
  tx.meter_start = 100;
  tx.status = "Active";
  // The second argument is in nanoseconds: 120'000'000 is 0.12 s and is written as ".120", with
  // the trailing zero kept to fill three digits.
  tx.started_at = UtcDateTime::from_unix(1'714'557'600, 120'000'000);
  // A whole number in a floating-point field must keep its fraction, giving 3.0 and not 3. The
  // "billing_status":"Pending" in the expected text is not set here and so comes from the record's
  // default.
  tx.current_power_w = 3.0;
  tx.limit_value = 2.5;

  m::id_tags::IdTagDto tag;
  tag.id_tag = "TAG";
  tag.status = "Accepted";
  tag.created_at = time::format_db(kT);
  // 1'000 nanoseconds are one microsecond, written as ".000001". The whole-second created_at above
  // has no fraction at all, so the two fields cover both forms of the stored time.
  tag.updated_at = time::format_db(UtcDateTime::from_unix(1'714'557'600, 1'000));

  // The two empty times at the end are written as null for this record, unlike the empty last
  // login of a user, which disappears. Clients can see the difference, so each record's choice is
  // pinned separately.
  m::api_keys::ApiKeyResponse key{"k1",         "ci",        "rk_abc...", {"admin"}, true, time::format_db(kT),
                                  std::nullopt, std::nullopt};

  m::users::UserDto user{"u1", "alice", "a@x", "admin", true, kT, kT, std::nullopt};
  // This copy differs from the first user only in the login time. Its expected text is the first
  // user's text without the closing brace, followed by the one extra member, which also proves
  // that the member comes last.
  m::users::UserDto logged = user;
  logged.last_login_at = kT;

  // A present schedule that holds JSON null is not the same as no schedule. The first record must
  // write "schedule":null, and the second must drop the member; collapsing the two would lose what
  // the station answered.
  m::commands::GetCompositeScheduleResponse schedule_null{"Accepted", json::Value(), std::nullopt, std::nullopt};
  m::commands::GetCompositeScheduleResponse schedule_absent{"Rejected", std::nullopt, std::nullopt, std::nullopt};

  // The two empty values here are left out, while the heartbeat record in the table below writes
  // its empty times as null.
  m::analytics::StationUptimeEntry uptime{"CP1", "V", "M", "Online", true, std::nullopt, std::nullopt, 3, 4500};

  // Both texts are plain strings built while the table is filled, so the loop at the end needs no
  // knowledge of the record types.
  struct Case {
    std::string name, written, expected;
  };
  // Each row pairs a record's text with its exact form, and adjacent raw literals join into one
  // string. The relayed schedule shows two rules for free JSON: its keys come out sorted even in
  // declaration order, so {"b":1.50,"a":{"d":1,"c":2}} starts with "a" and has "c" before "d", and
  // the number keeps its spelling 1.50. The health rows show a mixed record: a missing latency is
  // null, while a missing error is left out.
  const std::vector<Case> cases = {
      {"ConnectorDto", text(connector),
       R"({"id":1,"connector_id":1,"status":"Available","price_per_kwh":150,"currency":"UZS","price_per_minute":60,)"
       R"("session_fee":700,"total_energy_wh":1000,)"
       R"("total_amount":1500,"total_transaction_count":2,"shift_energy_wh":10,"shift_amount":15,)"
       R"("shift_transaction_count":1})"},
      {"ChargePointDto", text(cp),
       R"({"id":"CP1","identity":"CP1","ocpp_version":"1.6","status":"Online","is_online":true,"connectors":[)" +
           text(connector) + R"(],"registered_at":"2024-05-01T10:00:00Z"})"},
      {"TransactionDto", text(tx),
       R"({"id":7,"charge_point_id":"CP1","connector_id":1,"id_tag":"TAG","meter_start":100,"status":"Active",)"
       R"("started_at":"2024-05-01T10:00:00.120Z","current_power_w":3.0,"limit_value":2.5,"billing_status":"Pending"})"},
      {"IdTagDto", text(tag),
       R"({"id_tag":"TAG","parent_id_tag":null,"status":"Accepted","user_id":null,"name":null,"expiry_date":null,)"
       R"("max_active_transactions":null,"is_active":true,"created_at":"2024-05-01T10:00:00+00:00",)"
       R"("updated_at":"2024-05-01T10:00:00.000001+00:00","last_used_at":null})"},
      {"ApiKeyResponse", text(key),
       R"({"id":"k1","name":"ci","prefix":"rk_abc...","scopes":["admin"],"is_active":true,)"
       R"("created_at":"2024-05-01T10:00:00+00:00","expires_at":null,"last_used_at":null})"},
      {"CreatedApiKeyResponse", text(m::api_keys::CreatedApiKeyResponse{"rk_abcdef", key}),
       R"({"key":"rk_abcdef","api_key":)" + text(key) + "}"},
      {"UserDto never logged in", text(user),
       R"({"id":"u1","username":"alice","email":"a@x","role":"admin","is_active":true,)"
       R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z"})"},
      {"UserDto", text(logged),
       text(user).substr(0, text(user).size() - 1) + R"(,"last_login_at":"2024-05-01T10:00:00Z"})"},
      {"LoginResponse", text(m::auth::LoginResponse{"t.k.n", "Bearer", 86400, {"u1", "alice", "a@x", "admin"}}),
       R"({"token":"t.k.n","token_type":"Bearer","expires_in":86400,)"
       R"("user":{"id":"u1","username":"alice","email":"a@x","role":"admin"}})"},
      {"ReservationDto", text(m::reservations::ReservationDto{5, "CP1", 0, "TAG", std::nullopt, "e", "Accepted", "c"}),
       R"({"id":5,"charge_point_id":"CP1","connector_id":0,"id_tag":"TAG","parent_id_tag":null,"expiry_date":"e",)"
       R"("status":"Accepted","created_at":"c"})"},
      {"CreateReservationResponse", text(m::reservations::CreateReservationResponse{5, "Rejected", std::nullopt}),
       R"({"reservation_id":5,"status":"Rejected","message":null})"},
      {"CancelReservationResponse", text(m::reservations::CancelReservationResponse{"Accepted", "ok"}),
       R"({"status":"Accepted","message":"ok"})"},
      {"CommandResponse", text(m::commands::CommandResponse{"Accepted", std::nullopt}), R"({"status":"Accepted"})"},
      {"GetTransactionStatusResponse", text(m::commands::GetTransactionStatusResponse{std::nullopt, true}),
       R"({"messages_in_queue":true})"},
      {"GetCompositeScheduleResponse null schedule", text(schedule_null), R"({"status":"Accepted","schedule":null})"},
      {"GetCompositeScheduleResponse no schedule", text(schedule_absent), R"({"status":"Rejected"})"},
      {"GetCompositeScheduleResponse relayed",
       text(m::commands::GetCompositeScheduleResponse{"Accepted", parsed(R"({"b":1.50,"a":{"d":1,"c":2}})"), 1, "s"}),
       R"({"status":"Accepted","schedule":{"a":{"c":2,"d":1},"b":1.50},"connector_id":1,"schedule_start":"s"})"},
      {"MonitoringResultDto", text(m::commands::MonitoringResultDto{"C", "V", "Accepted", std::nullopt, "Delta"}),
       R"({"component":"C","variable":"V","status":"Accepted","monitor_type":"Delta"})"},
      {"GetVariableResultDto", text(m::commands::GetVariableResultDto{"C", "V", "Accepted", "5"}),
       R"({"component":"C","variable":"V","status":"Accepted","value":"5"})"},
      {"ChargingProfileDto",
       text(m::commands::ChargingProfileDto{1, "CP1", 0, 9, 2, "TxProfile", "Absolute", std::nullopt, std::nullopt,
                                            std::nullopt, "[]", true, "c", "u"}),
       R"({"id":1,"charge_point_id":"CP1","evse_id":0,"profile_id":9,"stack_level":2,"purpose":"TxProfile",)"
       R"("kind":"Absolute","schedule_json":"[]","is_active":true,"created_at":"c","updated_at":"u"})"},
      {"HeartbeatStatusDto",
       text(m::monitoring::HeartbeatStatusDto{"CP1", std::nullopt, std::nullopt, false, "Unknown", std::nullopt}),
       R"({"charge_point_id":"CP1","last_heartbeat":null,"last_seen":null,"is_connected":false,"status":"Unknown",)"
       R"("seconds_since_heartbeat":null})"},
      {"StationUptimeEntry", text(uptime),
       R"({"charge_point_id":"CP1","vendor":"V","model":"M","status":"Online","is_connected":true,)"
       R"("total_transactions":3,"total_energy_wh":4500})"},
      {"TransactionStats", text(m::transactions::TransactionStats{3, 1, 2, 12.0}),
       R"({"total":3,"active":1,"completed":2,"total_energy_kwh":12.0})"},
      {"PeakHoursResponse", text(m::analytics::PeakHoursResponse{{{0, 1, 10}}, 23}),
       R"({"hours":[{"hour":0,"transaction_count":1,"energy_wh":10}],"busiest_hour":23})"},
      {"HealthResponse failed probe",
       text(m::health::HealthResponse{"degraded", "0.1.0", 5, {"error", std::nullopt, std::nullopt}, 0}),
       R"({"status":"degraded","version":"0.1.0","uptime_seconds":5,"database":{"status":"error","latency_ms":null},)"
       R"("connected_charge_points":0})"},
      {"HealthResponse failing writes",
       text(m::health::HealthResponse{"degraded", "0.1.0", 5, {"error", 2, "Execution Error: database is locked"}, 0}),
       R"({"status":"degraded","version":"0.1.0","uptime_seconds":5,)"
       R"("database":{"status":"error","latency_ms":2,"error":"Execution Error: database is locked"},)"
       R"("connected_charge_points":0})"},
      {"SetPasswordResponse", text(m::charge_points::SetPasswordResponse{"Password set", true}),
       R"({"message":"Password set","has_password":true})"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every record that differs, each under its
  // name.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

// The envelope always carries "success" and "data" in these cases; "error" appears only on
// failure, where "data" is null. The bodies are checked first through the response helpers, then
// through the declared ApiResponse type, and both have to agree.
TEST(RecordWritingTest, EnvelopeAndPagedPayload) {
  EXPECT_EQ(api_success(m::commands::CommandResponse{"Accepted", "Reset accepted"}).body(),
            R"({"success":true,"data":{"status":"Accepted","message":"Reset accepted"}})");
  // A bare string is a valid payload and becomes a JSON string in "data", with no object around
  // it.
  EXPECT_EQ(api_success(std::string("All shift counters reset")).body(),
            R"({"success":true,"data":"All shift counters reset"})");
  EXPECT_EQ(api_success(std::vector<std::string>{"CP1", "CP2"}).body(), R"({"success":true,"data":["CP1","CP2"]})");
  // A success without a payload still writes "data":null. The helper and an explicit NoPayload
  // must give the same body.
  EXPECT_EQ(api_success_empty().body(), R"({"success":true,"data":null})");
  EXPECT_EQ(api_success(NoPayload{}).body(), R"({"success":true,"data":null})");
  // The HTTP status and the domain error are passed separately, so both are checked. The message
  // is put together from the three parts: entity, field and value give "ChargePoint with id=CP-7".
  const Response failure = api_error(Status::not_found, domain::ApiError::not_found("ChargePoint", "id", "CP-7"));
  EXPECT_EQ(failure.result(), Status::not_found);
  EXPECT_EQ(failure.body(), R"({"success":false,"data":null,"error":"Not found: ChargePoint with id=CP-7"})");
  // The header is compared in full, so even an added charset parameter would fail here.
  EXPECT_EQ(failure[boost::beast::http::field::content_type], "application/json");
  EXPECT_EQ(api_failure(Status::bad_request, "tab\there \x01 / \xD0\xB6 \"q\"").body(),
            "{\"success\":false,\"data\":null,\"error\":\"tab\\there \\u0001 / \xD0\xB6 \\\"q\\\"\"}");
  // The declared envelope writes the same forms.
  EXPECT_EQ(json::to_text(ApiResponse<m::commands::CommandResponse>::failure("x"), json::Order::Declaration),
            R"({"success":false,"data":null,"error":"x"})");
  EXPECT_EQ(json::to_text(ApiResponse<std::string>::ok("y"), json::Order::Declaration),
            R"({"success":true,"data":"y"})");

  using Page = domain::PaginatedResponse<m::id_tags::IdTagDto>;
  // With no items there are zero pages, and the requested page 2 is echoed back as it is, not
  // pulled into range.
  EXPECT_EQ(text(Page::make({}, 0, 2, 20)), R"({"items":[],"total":0,"page":2,"limit":20,"total_pages":0})");
  // The total has 64 bits but the page count only 32, so a quotient can be too large for the
  // result and needs a defined outcome.
  struct PageCase {
    std::uint64_t total;
    std::uint32_t limit, pages;
  };
  // The count rounds up: 101 items at 50 a page need 3 pages, exactly 100 need 2, and 20 at 7 need
  // 3. A limit of zero gives 0 pages for no items and the largest 32-bit value otherwise. The last
  // row divides the largest 64-bit total by 1 and must stop at that same maximum; plain truncation
  // would happen to give the same number there.
  for (const PageCase& c : std::vector<PageCase>{{101, 50, 3},
                                                 {100, 50, 2},
                                                 {0, 50, 0},
                                                 {1, 0, 4294967295u},
                                                 {0, 0, 0},
                                                 {1, 1, 1},
                                                 {120, 50, 3},
                                                 {20, 7, 3},
                                                 {5, 0, 4294967295u},
                                                 {~0ull, 1, 4294967295u}}) {
    EXPECT_EQ(Page::pages_for(c.total, c.limit), c.pages) << c.total << "/" << c.limit;
  }
}

// Numbers must read back to the same double and still look like floating point, so whole values
// carry ".0" and large or tiny ones switch to an exponent.
TEST(RecordWritingTest, Float64Form) {
  struct Case {
    double value;
    std::string text;
  };
  // The rows sit on both sides of each switch: 0.00001 is written out but 1e-6 is not, and
  // 9999999999999998.0 is written out but 1e16 is not. Negative zero keeps its sign, and 0.1 + 0.2
  // needs all 17 digits to stay distinct from 0.3. JSON has no NaN or infinity, so both become
  // null.
  for (const Case& c : std::vector<Case>{{2.5, "2.5"},
                                         {3.0, "3.0"},
                                         {0.0, "0.0"},
                                         {-0.0, "-0.0"},
                                         {12.34, "12.34"},
                                         {0.00001, "0.00001"},
                                         {1e-6, "1e-6"},
                                         {1.5e-7, "1.5e-7"},
                                         {1e16, "1e16"},
                                         {9999999999999998.0, "9999999999999998.0"},
                                         {1.7976931348623157e308, "1.7976931348623157e308"},
                                         {0.1 + 0.2, "0.30000000000000004"},
                                         {std::nan(""), "null"},
                                         {-std::numeric_limits<double>::infinity(), "null"}}) {
    // The string starts empty for every row, so the comparison sees the text of this one number
    // only.
    std::string out;
    json::write_double(c.value, out);
    // Comparing text and not values is essential: -0.0 equals 0.0 as a number, and 3 equals 3.0,
    // so a numeric check would miss both differences.
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
}  // namespace radu::http
