// The reservation routes over the real server, with test stations of both versions on
// the session registry: the test reads the CALL the route queued and answers it as the
// station's connection would (the sender's time-out runs on a manual timer).
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>

#include "../resource_fixture.hpp"
#include "interfaces/http/modules/reservations/handlers.hpp"
#include "shared/json/parse.hpp"
#include "shared/types/ocpp_frame.hpp"
#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::http::testing {
namespace {

using http_verb::verb;
namespace res = modules::reservations;
namespace cmd = application::charging::commands;
namespace session = application::charging::session;

// The command side of the routes under test, built with the router.
struct Commands {
  // Time stands still until a test advances it, so a call cannot time out while the test is still
  // preparing its answer.
  radu::test::ManualTimerSource timers{radu::test::ManualTimerSource::Mode::manual};
  // Declared after the timers it points to, so it is destroyed before them.
  std::shared_ptr<cmd::CommandSender> sender;
};
// One instance for the whole test program: the route builder fills in the sender, and the
// fixture's answer() later finds the same one here. Each start of the routes replaces the sender,
// but the timers stay.
Commands& commands() {
  static Commands c;
  return c;
}

// The sender given to the dispatcher must be the one kept in commands(), because an answer
// completes a call only on the sender that made it. The state also holds a plain pointer to the
// clock, which is a function static and so outlives the server.
void reservation_routes(RouteTable& table, const ModuleContext& context) {
  auto& c = commands();
  c.sender = cmd::CommandSender::create(context.inputs.session_registry,
                                        cmd::CommandSenderOptions{std::chrono::seconds(30), &c.timers});
  auto dispatcher = cmd::CommandDispatcher::create(c.sender, context.inputs.session_registry, resource_clock());
  res::add_routes(table, context,
                  std::make_shared<const res::ReservationsState>(res::ReservationsState{
                      context.inputs.repositories, context.inputs.session_registry, dispatcher, &resource_clock()}));
}

class ReservationRoutes : public ResourceFixture {
 protected:
  // Both stations get a row but no session, so they count as not connected until a test calls
  // connect().
  void SetUp() override {
    start_resources({&reservation_routes});
    for (const char* id : {"CP16", "CP201"}) {
      sql("INSERT INTO charge_points (id, vendor, model, status, registered_at) "
          "VALUES (?, 'V', 'M', 'Online', '2025-01-01T00:00:00+00:00')",
          {db::Value(id)});
    }
  }

  // The version given here decides the form of the CALL the routes send. The returned reference
  // stays valid when further stations connect, because adding at the end of a deque does not move
  // its elements; a vector could leave the first reference dangling.
  session::OutboundReceiver& connect(const std::string& id, domain::OcppVersion version) {
    auto [sender, receiver] = session::make_outbound_queue(1 << 20);
    registry()->register_session(id, std::move(sender), version);
    return receivers_.emplace_back(std::move(receiver));
  }
  // The request, sent while the test plays the station.
  std::future<Reply> request(verb method, std::string target, std::string body = {}) {
    // The route replies only after the station has answered or the call has timed out, so the
    // request needs a thread of its own; sent on the test's thread it would wait for an answer
    // that the same thread has yet to give. The strings are moved into the lambda because they
    // must outlive this function.
    return std::async(std::launch::async, [this, method, target = std::move(target), body = std::move(body)] {
      return call(method, target, body);
    });
  }
  // The next CALL the station receives (waits for the route to send it).
  types::Call next_call(session::OutboundReceiver& rx, std::string* payload_text = nullptr) {
    // The receive runs on a private io_context driven by the test's thread, apart from the
    // server's.
    boost::asio::io_context io;
    auto next = radu::test::park(io, rx.recv());
    if (!radu::test::run_until(io, [&] { return radu::test::ready(next); })) {
      // Recorded as a failure without ending the test: the caller gets an empty Call and goes on.
      ADD_FAILURE() << "no CALL reached the station";
      return {};
    }
    auto item = next.get();
    const auto& text = std::get<std::string>(item.value);
    auto frame = types::OcppFrame::parse(text);
    EXPECT_TRUE(frame && frame->if_call()) << text;
    if (payload_text) {
      // [2,"<id>","<action>",<payload>]
      std::size_t at = 0;
      // Steps past the third comma, which is enough because the id and the action contain none.
      // For [2,"7","X",{}] at becomes 3, 7 and 11; with 14 characters in all the length is 14 - 11
      // - 1 = 2, which leaves {} without the closing bracket. The text is kept raw so that tests
      // can compare the key order and number formats as sent.
      for (int commas = 0; commas < 3; ++commas) at = text.find(',', at) + 1;
      *payload_text = text.substr(at, text.size() - at - 1);
    }
    return *frame->if_call();
  }
  // Gives the answer straight to the sender, with no socket in between. The unique id must come
  // from the CALL just read, since it pairs the answer with the waiting request, and the payload
  // must be valid JSON because the parse result is used unchecked.
  void answer(const std::string& id, const types::Call& call, std::string_view payload) {
    commands().sender->handle_response(id, call.unique_id, *json::parse(payload));
  }
  std::optional<db::Value> stored_status(int id) {
    return scalar("SELECT status FROM reservations WHERE id = ?", {db::Value(id)});
  }

  std::deque<session::OutboundReceiver> receivers_;
};

// Leaves out connector_id, which then defaults to 0, the whole station. The expiry carries an
// offset: 10:00 at +05:00 is 05:00 UTC, the form expected in the CALL and in the stored row.
constexpr std::string_view kBody16 =
    R"({"charge_point_id":"CP16","id_tag":"TAG","parent_id_tag":"PARENT","expiry_date":"2030-01-01T10:00:00+05:00"})";

TEST_F(ReservationRoutes, RefusalsBeforeAnyCall) {
  // The date is unreadable too, yet the answer is 404: the session is checked before the date is
  // parsed.
  auto offline =
      call(verb::post, "/api/v1/reservations", R"({"charge_point_id":"CP16","id_tag":"T","expiry_date":"garbage"})");
  EXPECT_EQ(offline.status, 404u);
  EXPECT_EQ(offline.body, R"({"success":false,"data":null,"error":"Charge point 'CP16' is not connected"})");
  auto& rx = connect("CP16", domain::OcppVersion::V16);
  // A date and time without an offset is refused, since it names no definite instant.
  auto unreadable = call(verb::post, "/api/v1/reservations",
                         R"({"charge_point_id":"CP16","id_tag":"T","expiry_date":"2030-01-01T10:00:00"})");
  EXPECT_EQ(unreadable.status, 400u);
  EXPECT_TRUE(unreadable.body.starts_with(R"({"success":false,"data":null,"error":"Invalid expiry_date: )"))
      << unreadable.body;
  // Exactly the test clock's time: an expiry equal to now is already too late.
  auto now = call(verb::post, "/api/v1/reservations",
                  R"({"charge_point_id":"CP16","id_tag":"T","expiry_date":"2025-03-07T12:00:00Z"})");
  EXPECT_EQ(now.status, 400u);
  EXPECT_EQ(now.body, R"({"success":false,"data":null,"error":"expiry_date must be in the future"})");
  // A body without a required member is refused with 422, unlike the 400 for a member whose value
  // is unusable.
  auto missing = call(verb::post, "/api/v1/reservations", R"({"charge_point_id":"CP16","id_tag":"T"})");
  EXPECT_EQ(missing.status, 422u);
  EXPECT_NE(missing.body.find("missing field"), std::string::npos) << missing.body;
  // None of the refusals queued a CALL for the connected station, and none left a row.
  EXPECT_FALSE(rx.try_recv());
  EXPECT_EQ(get_as_admin("/api/v1/reservations").body, R"({"success":true,"data":[]})");
}

TEST_F(ReservationRoutes, ReserveOnBothVersions) {
  auto& rx16 = connect("CP16", domain::OcppVersion::V16);
  auto& rx201 = connect("CP201", domain::OcppVersion::V201);

  auto pending = request(verb::post, "/api/v1/reservations", std::string(kBody16));
  std::string payload;
  // Waits for the CALL, which also shows that the request thread has reached the route's send;
  // answering needs the id found in it.
  auto reserve = next_call(rx16, &payload);
  EXPECT_EQ(reserve.action, "ReserveNow");
  // The id is chosen before the station is asked, as the CALL must carry it; on the empty table it
  // is 1.
  EXPECT_EQ(payload, R"({"connectorId":0,"expiryDate":"2030-01-01T05:00:00Z","idTag":"TAG",)"
                     R"("parentIdTag":"PARENT","reservationId":1})");
  // This releases the route, which stores the reservation and replies, so pending.get() has to
  // come after it.
  answer("CP16", reserve, R"({"status":"Accepted"})");
  auto accepted = pending.get();
  EXPECT_EQ(accepted.status, 200u);
  EXPECT_EQ(accepted.body, R"({"success":true,"data":{"reservation_id":1,"status":"Accepted",)"
                           R"("message":"Reservation created successfully"}})");

  // 2.0.1: evseId for a connector above 0, a Central token, no group token; refused: nothing stored.
  pending = request(verb::post, "/api/v1/reservations",
                    R"({"charge_point_id":"CP201","connector_id":2,"id_tag":"T2","parent_id_tag":"P",)"
                    R"("expiry_date":"2030-01-01T05:00:00.25Z"})");
  auto reserve201 = next_call(rx201, &payload);
  // The expiry keeps its fraction, written with three digits: .25 becomes .250. The parent tag
  // from the request does not appear.
  EXPECT_EQ(payload, R"({"id":2,"expiryDateTime":"2030-01-01T05:00:00.250Z","evseId":2,)"
                     R"("idToken":{"idToken":"T2","type":"Central"}})");
  // A refusal by the station is still a completed exchange: the reply has success true and carries
  // the station's status, and only the missing row shows that nothing was reserved.
  answer("CP201", reserve201, R"({"status":"Occupied","statusInfo":{"reasonCode":"InUse"}})");
  EXPECT_EQ(pending.get().body, R"({"success":true,"data":{"reservation_id":2,"status":"Occupied",)"
                                R"("message":"Charge point responded: Occupied"}})");
  EXPECT_EQ(stored_status(2), std::nullopt);

  // A negative connector travels to a 1.6 station as given.
  pending =
      request(verb::post, "/api/v1/reservations",
              R"({"charge_point_id":"CP16","connector_id":-1,"id_tag":"T3","expiry_date":"2030-01-01T00:00:00Z"})");
  // The returned Call is dropped on purpose, as it is never answered.
  next_call(rx16, &payload);
  EXPECT_TRUE(payload.starts_with(R"({"connectorId":-1,)")) << payload;
  // The station never answers: the sender's time-out ends the call.
  for (int i = 0; i < 5000 && pending.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++i) {
    // Each step of 31 s exceeds the sender's 30 s limit. It is repeated because the CALL can be
    // read before the route has armed its timer, and an advance made too early would not count
    // towards it. The loop gives up after 5,000 rounds of about 1 ms.
    commands().timers.advance(std::chrono::seconds(31));
  }
  auto timed_out = pending.get();
  EXPECT_EQ(timed_out.status, 500u);
  EXPECT_EQ(timed_out.body, R"({"success":false,"data":null,"error":"Response timeout"})");

  pending = request(verb::post, "/api/v1/reservations", std::string(kBody16));
  // Valid JSON with a status that the protocol does not define: the answer reaches the route, but
  // cannot be converted into a result.
  answer("CP16", next_call(rx16), R"({"status":"Maybe"})");
  auto invalid = pending.get();
  EXPECT_EQ(invalid.status, 500u);
  EXPECT_TRUE(
      invalid.body.starts_with(R"({"success":false,"data":null,"error":"Invalid response: Failed to parse response: )"))
      << invalid.body;

  // Only the accepted reservation is listed; the refused, the timed-out and the unreadable answers
  // stored nothing. created_at is the test clock's time.
  EXPECT_EQ(get_as_admin("/api/v1/reservations").body,
            R"({"success":true,"data":[{"id":1,"charge_point_id":"CP16","connector_id":0,"id_tag":"TAG",)"
            R"("parent_id_tag":"PARENT","expiry_date":"2030-01-01T05:00:00+00:00","status":"Accepted",)"
            R"("created_at":"2025-03-07T12:00:00+00:00"}]})");
}

TEST_F(ReservationRoutes, AcceptedReservationWhoseSaveFailsIsAFailure) {
  auto& rx = connect("CP16", domain::OcppVersion::V16);
  // The trigger makes inserts fail but leaves the table readable, so the route gets as far as the
  // station's acceptance before the save breaks.
  sql("CREATE TRIGGER no_reservations BEFORE INSERT ON reservations BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto pending = request(verb::post, "/api/v1/reservations", std::string(kBody16));
  answer("CP16", next_call(rx), R"({"status":"Accepted"})");
  auto r = pending.get();
  EXPECT_EQ(r.status, 503u);
  // The second literal uses the delimiter x because the text itself contains a closing parenthesis
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":"Failed to save reservation: )"
                    R"x(Validation: Database error: Execution Error: disk full (SQLite error 1811)"})x");
}

TEST_F(ReservationRoutes, ReadsAndCancellation) {
  const std::string row_head =
      "INSERT INTO reservations (id, charge_point_id, connector_id, id_tag, expiry_date, "
      "status, created_at) VALUES ";
  // Row 1 is live and has a fraction in created_at, row 2 is past its expiry but still Accepted,
  // row 3 has a status that cannot be cancelled, and row 4 has a status unknown to the code.
  sql(row_head + "(1, 'CP16', 1, 'A', '2030-01-01T00:00:00+00:00', 'Accepted', '2025-03-01T10:00:00.250+00:00')");
  sql(row_head + "(2, 'CP201', 0, 'B', '2020-01-01T00:00:00+00:00', 'Accepted', '2025-03-01T10:00:00+00:00')");
  sql(row_head + "(3, 'CP16', 2, 'C', '2030-01-01T00:00:00+00:00', 'Expired', '2025-03-01T10:00:00+00:00')");
  sql(row_head + "(4, 'CP16', 2, 'D', '2030-01-01T00:00:00+00:00', 'Weird', '2025-03-01T10:00:00+00:00')");

  const auto list = get_as_admin("/api/v1/reservations").body;
  // Row 4 leads although row 1 was created 250 ms later, so the list does not put the latest
  // creation first. The unknown status Weird reads as Cancelled, not as an error, so one odd row
  // does not spoil the list.
  EXPECT_TRUE(list.starts_with(R"({"success":true,"data":[{"id":4,)")) << list;
  EXPECT_NE(list.find(R"("id":4,"charge_point_id":"CP16","connector_id":2,"id_tag":"D","parent_id_tag":null,)"
                      R"("expiry_date":"2030-01-01T00:00:00+00:00","status":"Cancelled")"),
            std::string::npos)
      << list;
  EXPECT_EQ(get_as_admin("/api/v1/reservations/1").body,
            R"({"success":true,"data":{"id":1,"charge_point_id":"CP16","connector_id":1,"id_tag":"A",)"
            R"("parent_id_tag":null,"expiry_date":"2030-01-01T00:00:00+00:00","status":"Accepted",)"
            R"("created_at":"2025-03-01T10:00:00.250+00:00"}})");
  // A negative number is a readable id that matches no row, so it gets the not-found answer.
  EXPECT_EQ(get_as_admin("/api/v1/reservations/-1").body,
            R"({"success":false,"data":null,"error":"Reservation -1 not found"})");
  // One more than the largest 32-bit signed integer: the id does not fit and is refused as
  // unreadable, as are letters.
  EXPECT_EQ(get_as_admin("/api/v1/reservations/2147483648").status, 400u);
  EXPECT_EQ(call(verb::delete_, "/api/v1/reservations/abc").status, 400u);
  EXPECT_EQ(call(verb::delete_, "/api/v1/reservations/99").body,
            R"({"success":false,"data":null,"error":"Reservation 99 not found"})");
  // Only an Accepted reservation can be cancelled, and the message names the status that prevented
  // it.
  EXPECT_EQ(call(verb::delete_, "/api/v1/reservations/3").body,
            R"x({"success":false,"data":null,"error":"Reservation 3 is not active (status: Expired)"})x");

  // No session: cancelled here without a call, an expired time notwithstanding.
  auto local = call(verb::delete_, "/api/v1/reservations/2");
  EXPECT_EQ(local.body,
            R"({"success":true,"data":{"status":"Accepted","message":"Reservation cancelled successfully"}})");
  EXPECT_EQ(stored_status(2), db::Value("Cancelled"));
  // The first cancellation is stored, so repeating it is refused instead of succeeding twice.
  EXPECT_EQ(call(verb::delete_, "/api/v1/reservations/2").body,
            R"x({"success":false,"data":null,"error":"Reservation 2 is not active (status: Cancelled)"})x");

  // From here CP16 has a session, so cancelling its reservation goes through the station.
  auto& rx = connect("CP16", domain::OcppVersion::V16);
  auto pending = request(verb::delete_, "/api/v1/reservations/1");
  std::string payload;
  auto cancel = next_call(rx, &payload);
  EXPECT_EQ(cancel.action, "CancelReservation");
  EXPECT_EQ(payload, R"({"reservationId":1})");
  // The station's refusal comes back with success true and its own status, and the row must stay
  // Accepted because the station still holds the reservation.
  answer("CP16", cancel, R"({"status":"Rejected"})");
  EXPECT_EQ(pending.get().body,
            R"({"success":true,"data":{"status":"Rejected","message":"Charge point responded: Rejected"}})");
  EXPECT_EQ(stored_status(1), db::Value("Accepted"));

  // Accepted by the station, but the update fails: a failure, and the row stays Accepted.
  sql("CREATE TRIGGER no_cancel BEFORE UPDATE ON reservations BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  // The same reservation again, possible because the rejected attempt left it Accepted.
  pending = request(verb::delete_, "/api/v1/reservations/1");
  answer("CP16", next_call(rx), R"({"status":"Accepted"})");
  auto failed = pending.get();
  EXPECT_EQ(failed.status, 503u);
  EXPECT_EQ(failed.body, R"({"success":false,"data":null,"error":"Failed to cancel reservation in DB: )"
                         R"x(Validation: Database error: Execution Error: disk full (SQLite error 1811)"})x");
  // With updates working again a retry succeeds, which also shows that the failed attempt left the
  // row Accepted: any other status would have been refused before a CALL was sent.
  sql("DROP TRIGGER no_cancel");
  pending = request(verb::delete_, "/api/v1/reservations/1");
  answer("CP16", next_call(rx), R"({"status":"Accepted"})");
  EXPECT_EQ(pending.get().body,
            R"({"success":true,"data":{"status":"Accepted","message":"Reservation cancelled successfully"}})");
  EXPECT_EQ(stored_status(1), db::Value("Cancelled"));
}

// Every member with a value other than its default, stored through the repository, reads
// back through the routes: a member the conversions leave out answers its default.
TEST_F(ReservationRoutes, EveryMemberReadsBackThroughTheRoutes) {
  // Saved through the repository and not by SQL, so the writing conversion is tested together with
  // the reading one and the route's output.
  db::ReservationRecord r;
  r.id = 4711;
  r.charge_point_id = "CP201";
  r.connector_id = 3;
  r.id_tag = "TAG-R";
  r.parent_id_tag = "PARENT-R";
  // One hour after the test clock's noon, 13:00 UTC, while created_at is one hour before it,
  // 11:00. The two differ, so swapping them would show in the output.
  r.expiry_date = time::UtcDateTime::from_unix(1'741'352'400, 0);
  r.status = db::ReservationRecordStatus::Used;
  r.created_at = time::UtcDateTime::from_unix(1'741'345'200, 0);
  // Runs the save on the server's io_context and waits, so the row exists before the first
  // request.
  auto saved = run_on_server(repositories_->reservations()->save(r));
  ASSERT_TRUE(saved) << saved.error().to_string();

  const std::string dto = R"({"id":4711,"charge_point_id":"CP201","connector_id":3,"id_tag":"TAG-R",)"
                          R"("parent_id_tag":"PARENT-R","expiry_date":"2025-03-07T13:00:00+00:00","status":"Used",)"
                          R"("created_at":"2025-03-07T11:00:00+00:00"})";
  // The same text is expected from the single read and inside the list, so both routes must write
  // a reservation in the same form.
  EXPECT_EQ(get_as_admin("/api/v1/reservations/4711").body, R"({"success":true,"data":)" + dto + "}");
  EXPECT_EQ(get_as_admin("/api/v1/reservations").body, R"({"success":true,"data":[)" + dto + "]}");
}

}  // namespace
}  // namespace radu::http::testing
