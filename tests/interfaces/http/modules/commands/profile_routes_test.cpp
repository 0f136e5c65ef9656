// The charging profile routes over real sockets: the composite schedule, the station's
// report of its profiles and the clearing of profiles (REST call -> the exact CALL on the
// station's socket -> its reply -> the REST answer, for each version), the stored copies a
// clear deactivates, the list of the stored copies, and the routes' own refusals.
#include <gtest/gtest.h>

#include "command_routes_fixture.hpp"
#include "shared/log/capture.hpp"

namespace radu::http::testing {
namespace {

using verb = beast::http::verb;

// The fixture supplies the server and the helpers, the parameter one row of the table below. The
// body stays empty because play() does the checking. GoogleTest builds a fresh fixture for each
// row, so no row sees state left by another.
class ProfileFlows : public CommandRoutesFixture, public ::testing::WithParamInterface<CommandFlow> {};

// One body serves all the rows, so a new case needs only a new CommandFlow. start_commands() comes
// first because play() needs the routes running.
TEST_P(ProfileFlows, SendTheExactFrameAndAnswerTheReply) {
  start_commands();
  play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ProfileFlows,
    ::testing::Values(
        // The composite schedule: the unit in any case, numbers as given; the 1.6 reply's
        // own connector and start (Z becomes +00:00) beside its schedule.
        CommandFlow{
            "Composite16", "ocpp1.6", "composite-schedule",
            R"({"connector_id":-1,"duration":-60,"charging_rate_unit":"a"})", "GetCompositeSchedule",
            R"({"connectorId":-1,"duration":-60,"chargingRateUnit":"A"})",
            R"({"status":"Accepted","connectorId":2,"scheduleStart":"2024-05-01T10:00:00.5Z",
                        "chargingSchedule":{"chargingRateUnit":"W","duration":3600,
                          "chargingSchedulePeriod":[{"startPeriod":0,"limit":11000.50,"numberPhases":3}]}})",
            R"({"success":true,"data":{"status":"Accepted","schedule":{"duration":3600,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000.50,"numberPhases":3}]},"connector_id":2,"schedule_start":"2024-05-01T10:00:00.500+00:00"}})"},
        CommandFlow{"CompositeRejected16", "ocpp1.6", "composite-schedule", R"({"connector_id":0,"duration":60})",
                    "GetCompositeSchedule", R"({"connectorId":0,"duration":60})", R"({"status":"Rejected"})",
                    R"({"success":true,"data":{"status":"Rejected"}})"},
        // 2.0.1: the EVSE is the body's connector; evseId and scheduleStart stay inside.
        CommandFlow{
            "Composite201", "ocpp2.0.1", "composite-schedule",
            R"({"connector_id":1,"duration":900,"charging_rate_unit":"w"})", "GetCompositeSchedule",
            R"({"duration":900,"chargingRateUnit":"W","evseId":1})",
            R"({"status":"Accepted","statusInfo":{"reasonCode":"x"},"schedule":{"evseId":1,"duration":900,
                        "scheduleStart":"2024-05-01T10:00:00Z","chargingRateUnit":"W",
                        "chargingSchedulePeriod":[{"startPeriod":0,"limit":7400}]}})",
            R"({"success":true,"data":{"status":"Accepted","schedule":{"evseId":1,"duration":900,"scheduleStart":"2024-05-01T10:00:00.000Z","chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":7400}]}}})"},
        // The report request: no filter is an empty criterion; ChargePointMaxProfile is
        // the 2.0.1 ChargingStationMaxProfile.
        CommandFlow{"ReportOnlyRequestId201", "ocpp2.0.1", "charging-profiles/request", R"({"request_id":7})",
                    "GetChargingProfiles", R"({"requestId":7,"chargingProfile":{}})", R"({"status":"NoProfiles"})",
                    R"({"success":true,"data":{"status":"NoProfiles"}})"},
        CommandFlow{
            "ReportEveryFilter201", "ocpp2.0.1", "charging-profiles/request",
            R"({"request_id":-1,"evse_id":0,"purpose":"ChargePointMaxProfile","stack_level":2,"profile_ids":[3,4]})",
            "GetChargingProfiles",
            R"({"requestId":-1,"evseId":0,"chargingProfile":{"chargingProfilePurpose":"ChargingStationMaxProfile","stackLevel":2,"chargingProfileId":[3,4]}})",
            R"({"status":"Accepted","statusInfo":{"reasonCode":"x"}})",
            R"({"success":true,"data":{"status":"Accepted"}})"},
        // Clearing: each version's names; the criteria object only when it has a member.
        CommandFlow{"ClearByIdAndConnector16", "ocpp1.6", "charging-profile/clear",
                    R"({"charging_profile_id":5,"evse_id":1})", "ClearChargingProfile", R"({"id":5,"connectorId":1})",
                    R"({"status":"Unknown"})",
                    R"({"success":true,"data":{"status":"Unknown","message":"No matching charging profiles found"}})"},
        CommandFlow{"ClearStationMax16", "ocpp1.6", "charging-profile/clear",
                    R"({"charging_profile_purpose":"ChargingStationMaxProfile","stack_level":0})",
                    "ClearChargingProfile", R"({"chargingProfilePurpose":"ChargePointMaxProfile","stackLevel":0})",
                    R"({"status":"Accepted"})",
                    R"({"success":true,"data":{"status":"Accepted","message":"Charging profile(s) cleared"}})"},
        CommandFlow{"ClearEverything201", "ocpp2.0.1", "charging-profile/clear", "{}", "ClearChargingProfile", "{}",
                    R"({"status":"Accepted"})",
                    R"({"success":true,"data":{"status":"Accepted","message":"Charging profile(s) cleared"}})"},
        CommandFlow{"ClearById201", "ocpp2.0.1", "charging-profile/clear", R"({"charging_profile_id":5})",
                    "ClearChargingProfile", R"({"chargingProfileId":5})", R"({"status":"Unknown"})",
                    R"({"success":true,"data":{"status":"Unknown","message":"No matching charging profiles found"}})"},
        CommandFlow{"ClearStationMax201", "ocpp2.0.1", "charging-profile/clear",
                    R"({"charging_profile_purpose":"ChargePointMaxProfile","evse_id":0})", "ClearChargingProfile",
                    R"({"chargingProfileCriteria":{"evseId":0,"chargingProfilePurpose":"ChargingStationMaxProfile"}})",
                    R"({"status":"Accepted","statusInfo":{"reasonCode":"x"}})",
                    R"({"success":true,"data":{"status":"Accepted","message":"Charging profile(s) cleared"}})"}),
    command_flow_name);

// Requests are written with their members in the version's order.
TEST_F(CommandRoutesFixture, CompositeScheduleRequestsKeepTheVersionsMemberOrder) {
  start_commands();
  Station v16(ws_port_, "CP16", "ocpp1.6");
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  // A request for a charge point without a session is answered 404 and sends nothing. Stopping
  // here keeps the reads below from waiting for a frame that would not come.
  ASSERT_TRUE(connected("CP16"));
  ASSERT_TRUE(connected("CP201"));
  // These members stand in an order that neither version uses, so the order seen on the socket
  // cannot have been copied from the request.
  const std::string body = R"({"charging_rate_unit":"A","duration":60,"connector_id":3})";
  for (auto* cp : {&v16, &v201}) {
    const std::string id = cp == &v16 ? "CP16" : "CP201";
    // The REST answer waits for the station's reply, which this same thread sends further down. A
    // blocking request here would never get as far as the read.
    auto reply = rest_async(verb::post, "/api/v1/charge-points/" + id + "/composite-schedule", body);
    const std::string text = cp->read_text();
    // The raw text is compared, since a comparison of parsed JSON would not notice the order of
    // members. The expected text begins at the action, which leaves out the generated call id in
    // front of it, and runs to the closing bracket, so an extra member would fail too.
    const std::string expected =
        cp == &v16 ? R"("GetCompositeSchedule",{"connectorId":3,"duration":60,"chargingRateUnit":"A"}])"
                   : R"("GetCompositeSchedule",{"duration":60,"chargingRateUnit":"A","evseId":3}])";
    EXPECT_TRUE(text.ends_with(expected)) << text;
    // The prefix [2," is four characters long, so the id starts at index 4 and ends before the
    // next quote. For [2,"CS-1", that quote is at index 8, which gives a length of 8 - 4 = 4 and
    // the id CS-1.
    const auto call_id = text.substr(4, text.find('"', 4) - 4);  // [2,"CS-n",...
    // Message type 3 is a CALLRESULT. It has to carry the id of the CALL it answers, or the
    // waiting request could not be matched to it.
    cp->send_text("[3,\"" + call_id + "\",{\"status\":\"Rejected\"}]");
    // A station that says Rejected has still answered the command, so the REST status is 200 and
    // the refusal shows only in the body.
    EXPECT_EQ(reply.get().status, 200u);
  }
}

// --- the stored copies --------------------------------------------------------------------

class StoredProfiles : public CommandRoutesFixture {
 protected:
  // One stored profile row, created at 10:00:0n so that the rows order by creation.
  void store(const std::string& cp, int profile_id, int evse, const std::string& purpose, int stack, int n) {
    // The profile row refers to its charge point by id, so that row is put in place first. Tests
    // can then call store() without any setup of their own.
    charge_point(cp);
    // An INSERT returns no rows, so "<no row>" is the normal result and anything else fails the
    // test during its setup. The digit n is appended to "10:00:0", so it must lie between 0 and 9:
    // 6 gives 10:00:06, while 10 would give 10:00:010, which is no time. The strings go into the
    // SQL unescaped and must not contain a single quote.
    EXPECT_EQ(sql("INSERT INTO charging_profiles (charge_point_id, evse_id, profile_id, stack_level, purpose, kind, "
                  "schedule_json, is_active, created_at, updated_at) VALUES ('" +
                  cp + "', " + std::to_string(evse) + ", " + std::to_string(profile_id) + ", " + std::to_string(stack) +
                  ", '" + purpose +
                  "', 'Absolute', '[]', 1, "
                  "'2024-01-01T10:00:0" +
                  std::to_string(n) + "+00:00', '2024-01-01T10:00:0" + std::to_string(n) + "+00:00')"),
              "<no row>");
  }
  // The stored charge point a stored profile belongs to.
  void charge_point(const std::string& cp) {
    // OR IGNORE lets store() run repeatedly for one station, as with the four rows of CP16 below.
    // The first call inserts the charge point and the later ones change nothing, with the same
    // result text.
    EXPECT_EQ(sql("INSERT OR IGNORE INTO charge_points (id, vendor, model, status, registered_at) VALUES ('" + cp +
                  "', 'V', 'M', 'Online', '2024-01-01T00:00:00+00:00')"),
              "<no row>");
  }
  // The active flags of `cp`'s rows by profile id, e.g. "1:0 2:1 3:1".
  std::string active(const std::string& cp) {
    // The inner query sorts the rows before group_concat joins them, which makes the text
    // independent of the order of storage or update. Inactive rows are included, so a row that was
    // deleted instead of deactivated would show up as a gap.
    return sql(
        "SELECT group_concat(profile_id || ':' || is_active, ' ') FROM (SELECT profile_id, is_active FROM "
        "charging_profiles WHERE charge_point_id = '" +
        cp + "' ORDER BY profile_id)");
  }
  // One clear through the REST route, answered `status`.
  Reply clear(Station& cp, const std::string& id, const std::string& body, const std::string& status) {
    // Sent asynchronously, because the route answers only after the station has replied, and that
    // reply comes from the next line.
    auto reply = rest_async(verb::post, "/api/v1/charge-points/" + id + "/charging-profile/clear", body);
    // The CALL must be taken and answered before the REST answer is collected; in the opposite
    // order get() would wait for a reply that nobody had sent yet.
    cp.reply(cp.next_call(), R"({"status":")" + status + R"("})");
    // Waiting for the answer also settles the stored copies: the route reports a failed update in
    // this same answer, so the update has been tried by the time callers look at the rows.
    return reply.get();
  }
};

// The rows are shared by all the steps, so each expected text includes what the earlier clears
// switched off. Moving or removing a step changes the expectations after it.
TEST_F(StoredProfiles, AnAcceptedClearDeactivatesTheCopiesOfWhatWasSent) {
  start_commands();
  Station v16(ws_port_, "CP16", "ocpp1.6");
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP16"));
  ASSERT_TRUE(connected("CP201"));
  // The four rows overlap on purpose: 1 and 2 share an EVSE, 2 and 4 a purpose, 3 and 4 both EVSE
  // and stack level. A clear that matched on too few fields would therefore switch off a neighbour
  // as well.
  store("CP16", 1, 1, "ChargePointMaxProfile", 0, 1);
  store("CP16", 2, 1, "TxDefaultProfile", 0, 2);
  store("CP16", 3, 2, "TxProfile", 1, 3);
  store("CP16", 4, 2, "TxDefaultProfile", 1, 4);
  // These rows reuse the profile ids 1 and 2 of CP16, so an update that forgot the charge point
  // would show in the other station's flags.
  store("CP201", 1, 1, "ChargingStationMaxProfile", 0, 5);
  store("CP201", 2, 1, "TxProfile", 0, 6);

  // The 2.0.1 name reaches a 1.6 station as its own name; the rows of that purpose go.
  EXPECT_EQ(clear(v16, "CP16", R"({"charging_profile_purpose":"ChargingStationMaxProfile"})", "Accepted").status, 200u);
  // Row 1 is stored under ChargePointMaxProfile while the request said ChargingStationMaxProfile.
  // Its flag can drop only if the update uses the name that was sent to the station, not the one
  // in the REST body.
  EXPECT_EQ(active("CP16"), "1:0 2:1 3:1 4:1");
  // Unknown: nothing changes.
  EXPECT_EQ(clear(v16, "CP16", R"({"charging_profile_id":2})", "Unknown").status, 200u);
  // Row 2 exists and is still active, so it would have been switched off if the route had looked
  // at the request alone and not at the station's status.
  EXPECT_EQ(active("CP16"), "1:0 2:1 3:1 4:1");
  // By id, whatever else the request names.
  EXPECT_EQ(clear(v16, "CP16", R"({"charging_profile_id":3,"evse_id":1,"stack_level":9})", "Accepted").status, 200u);
  // Row 3 is on EVSE 2 at stack level 1, but the request names EVSE 1 and level 9. All three
  // conditions together would match no row, so the flag 3:0 shows that the id alone decides.
  EXPECT_EQ(active("CP16"), "1:0 2:1 3:0 4:1");
  // By the criteria together.
  EXPECT_EQ(
      clear(v16, "CP16", R"({"evse_id":2,"stack_level":1,"charging_profile_purpose":"TxDefaultProfile"})", "Accepted")
          .status,
      200u);
  // EVSE 2 and level 1 fit rows 3 and 4, and the purpose fits rows 2 and 4. Row 4 alone meets all
  // three, and row 2 staying at 1 shows that one matching criterion is not enough.
  EXPECT_EQ(active("CP16"), "1:0 2:1 3:0 4:0");

  // The 1.6 name reaches a 2.0.1 station as its own; the other station's rows stay.
  EXPECT_EQ(clear(v201, "CP201", R"({"charging_profile_purpose":"ChargePointMaxProfile"})", "Accepted").status, 200u);
  // Here the translation runs the other way: the row holds ChargingStationMaxProfile and the
  // request used the 1.6 name.
  EXPECT_EQ(active("CP201"), "1:0 2:1");
  // An empty body sets no criterion, so it covers whatever the station still has active, here row
  // 2.
  EXPECT_EQ(clear(v201, "CP201", "{}", "Accepted").status, 200u);
  EXPECT_EQ(active("CP201"), "1:0 2:0");
  // Row 2 of CP16 is still active after the clear without criteria, which was bounded only by the
  // charge point.
  EXPECT_EQ(active("CP16"), "1:0 2:1 3:0 4:0");
  // A deactivation stamps the row's update time (from the repository's clock: now).
  EXPECT_NE(sql("SELECT updated_at FROM charging_profiles WHERE charge_point_id = 'CP201' AND profile_id = 2"),
            "2024-01-01T10:00:06+00:00");
}

TEST_F(StoredProfiles, AClearWhoseStoredCopiesCannotFollowSaysSo) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP1"));
  store("CP1", 1, 1, "TxProfile", 0, 1);
  // The trigger makes SQLite abort each UPDATE on this table, while reads and inserts go on
  // working. That is why active() can still be used at the end of the test.
  sql("CREATE TRIGGER no_update BEFORE UPDATE ON charging_profiles BEGIN SELECT RAISE(ABORT, 'read only'); END");
  // The capture is limited to warnings of the commands module and opened after the setup, so that
  // the exact count below covers just the two clears.
  log::Capture capture(log::Level::warn, "kovalta_radu::interfaces::http::modules::commands");
  // The two bodies take different paths to the storage: the first deactivates by profile id, the
  // second by criteria, and each path has its own log text.
  for (const std::string body : {R"({"charging_profile_id":1})", "{}"}) {
    Reply r = clear(cp, "CP1", body, "Accepted");
    // The station has accepted and its profiles are gone, yet the answer is an error. A plain
    // success would hide that the stored copies no longer agree with the station.
    EXPECT_EQ(r.status, 503u) << body;
    EXPECT_NE(
        r.body.find(
            R"("error":"Charging profile(s) cleared on the charge point, but the stored profiles were not updated: Validation: Database error: )"),
        std::string::npos)
        << r.body;
  }
  const auto messages = capture.messages();
  // An assertion that stops the test, because the two entries are indexed right after it.
  ASSERT_EQ(messages.size(), 2u);
  // The messages come in the order of the loop, so the one by id is first and names profile 1.
  // Just the beginning is compared, since the database's own words follow it.
  EXPECT_TRUE(messages[0].starts_with("Failed to deactivate profile 1 in DB: Validation: Database error: "))
      << messages[0];
  EXPECT_TRUE(messages[1].starts_with("Failed to deactivate profiles by criteria in DB: Validation: Database error: "))
      << messages[1];
  // The aborted update left the row as it was, so the copy still counts as active although the
  // station has dropped the profile.
  EXPECT_EQ(active("CP1"), "1:1");
}

TEST_F(StoredProfiles, TheListShowsTheActiveCopiesUnlessAskedForAllNewestFirst) {
  start_commands();
  charge_point("CP1");
  // Written by hand because store() leaves the recurrency and validity columns unset. The
  // fractions .250 and .123456 must come back as stored, neither cut nor padded.
  sql("INSERT INTO charging_profiles (charge_point_id, evse_id, profile_id, stack_level, purpose, kind, "
      "recurrency_kind, valid_from, valid_to, schedule_json, is_active, created_at, updated_at) VALUES ('CP1', 2, 9, "
      "3, "
      "'TxProfile', 'Recurring', 'Daily', '2024-05-01T08:00:00+00:00', '2024-06-01T08:00:00.250+00:00', "
      "'{\"chargingRateUnit\":\"A\"}', 1, '2024-01-01T10:00:00.123456+00:00', '2024-01-02T10:00:00+00:00')");
  // Created at 10:00:05, this row is newer than the one above, created at 10:00:00.123456, so
  // newest first puts it in front. The plain UPDATE that follows leaves updated_at alone, which is
  // why the expected text repeats 10:00:05 there.
  store("CP1", 10, 1, "TxDefaultProfile", 0, 5);
  sql("UPDATE charging_profiles SET is_active = 0 WHERE profile_id = 10");
  // The newest row of all and an active one, but it belongs to another charge point and must not
  // appear in any list of CP1.
  store("CP2", 11, 1, "TxDefaultProfile", 0, 6);

  // The schedule is answered as a JSON string with escaped quotes, not as a nested object, so a
  // client has to parse it a second time.
  const std::string first =
      R"({"id":1,"charge_point_id":"CP1","evse_id":2,"profile_id":9,"stack_level":3,"purpose":"TxProfile","kind":"Recurring","recurrency_kind":"Daily","valid_from":"2024-05-01T08:00:00+00:00","valid_to":"2024-06-01T08:00:00.250+00:00","schedule_json":"{\"chargingRateUnit\":\"A\"}","is_active":true,"created_at":"2024-01-01T10:00:00.123456+00:00","updated_at":"2024-01-02T10:00:00+00:00"})";
  // The three columns left NULL here are absent from the object instead of being written as null.
  const std::string second =
      R"({"id":2,"charge_point_id":"CP1","evse_id":1,"profile_id":10,"stack_level":0,"purpose":"TxDefaultProfile","kind":"Absolute","schedule_json":"[]","is_active":false,"created_at":"2024-01-01T10:00:05+00:00","updated_at":"2024-01-01T10:00:05+00:00"})";
  Reply active_only = op_get("/api/v1/charge-points/CP1/charging-profiles");
  EXPECT_EQ(active_only.status, 200u);
  EXPECT_EQ(active_only.body, R"({"success":true,"data":{"profiles":[)" + first + "]}}");
  // Naming the default explicitly must give the same text as leaving the parameter out.
  EXPECT_EQ(op_get("/api/v1/charge-points/CP1/charging-profiles?active_only=true").body, active_only.body);
  Reply all = op_get("/api/v1/charge-points/CP1/charging-profiles?active_only=false");
  EXPECT_EQ(all.body, R"({"success":true,"data":{"profiles":[)" + second + "," + first + "]}}");
  // No session needed; an unknown charge point has no profiles.
  EXPECT_EQ(op_get("/api/v1/charge-points/NOPE/charging-profiles").body, R"({"success":true,"data":{"profiles":[]}})");
  // The parameter accepts true and false as used above; "1", a common way to write a boolean
  // elsewhere, is refused and not taken as true.
  for (const char* bad : {"yes", "1"}) {
    Reply r = op_get(std::string("/api/v1/charge-points/CP1/charging-profiles?active_only=") + bad);
    EXPECT_EQ(r.status, 400u) << bad;
    EXPECT_EQ(r.body.find("success"), std::string::npos) << r.body;  // the query reader's plain text
  }
  // A failed read is a 503 (a storage failure) with the repository's text.
  sql("DROP TABLE charging_profiles");
  // With the table dropped the read itself fails, which must not be answered as an empty list.
  // This comes last because no later step could read a profile.
  Reply failed = op_get("/api/v1/charge-points/CP1/charging-profiles");
  EXPECT_EQ(failed.status, 503u);
  EXPECT_NE(failed.body.find(R"("error":"Failed to load charging profiles: Validation: Database error: )"),
            std::string::npos)
      << failed.body;
}

// --- refusals and the frame's failures -------------------------------------------------------

TEST_F(StoredProfiles, RefusalsSendNothingAndTimeOutsLeaveTheCopiesAlone) {
  start_commands();
  Station v16(ws_port_, "CP16", "ocpp1.6");
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP16"));
  ASSERT_TRUE(connected("CP201"));

  // Without a session: 404 before the flow's own checks.
  EXPECT_EQ(op_post("/api/v1/charge-points/NOPE/composite-schedule",
                    R"({"connector_id":1,"duration":1,"charging_rate_unit":"kW"})")
                .status,
            404u);

  // No status field is needed, as each row of the table is expected to give 400.
  struct Refusal {
    std::string cp, path, body, error;
  };
  // Both names of the station-wide maximum are listed, because the routes accept either one for
  // either version.
  const std::string purposes =
      "expected one of ChargingStationExternalConstraints, ChargingStationMaxProfile, ChargePointMaxProfile, "
      "TxDefaultProfile, TxProfile";
  // The numbers sit just outside the signed 32-bit range: 2147483648 is one above its maximum and
  // -2147483649 one below its minimum. 4294967296 is 2^32, whose low 32 bits are 0, so cutting it
  // down would silently address EVSE 0. Purposes are matched by exact case, so txprofile is
  // refused, although the rate unit is accepted in either case.
  const Refusal refusals[] = {
      {"CP16", "composite-schedule", R"({"connector_id":2147483648,"duration":1})",
       "connector_id 2147483648 is out of range (at most 2147483647)"},
      {"CP201", "composite-schedule", R"({"connector_id":-2147483649,"duration":1})",
       "connector_id -2147483649 is out of range (at least -2147483648)"},
      {"CP201", "composite-schedule", R"({"connector_id":1,"duration":1,"charging_rate_unit":"kW"})",
       "Unknown charging rate unit 'kW': expected one of A, W"},
      {"CP16", "composite-schedule", R"({"connector_id":1,"duration":1,"charging_rate_unit":""})",
       "Unknown charging rate unit '': expected one of A, W"},
      {"CP201", "charging-profiles/request", R"({"request_id":1,"evse_id":4294967296})",
       "evse_id 4294967296 is out of range (at most 2147483647)"},
      {"CP201", "charging-profiles/request", R"({"request_id":1,"purpose":"txprofile"})",
       "Unknown charging profile purpose 'txprofile': " + purposes},
      {"CP201", "charging-profiles/request", R"({"request_id":1,"profile_ids":[]})", "profile_ids must not be empty"},
      {"CP16", "charging-profile/clear", R"({"evse_id":2147483648})",
       "evse_id 2147483648 is out of range (at most 2147483647)"},
      {"CP201", "charging-profile/clear", R"({"charging_profile_purpose":"Other"})",
       "Unknown charging profile purpose 'Other': " + purposes},
  };
  // A blocking request is enough here, because a refusal needs no reply from the station.
  for (const auto& c : refusals) {
    Reply r = op_post("/api/v1/charge-points/" + c.cp + "/" + c.path, c.body);
    EXPECT_EQ(r.status, 400u) << c.body;
    // The error is pasted into the expected JSON unescaped, which works as long as no text in the
    // table has a double quote or a backslash.
    EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":")" + c.error + R"("})") << c.body;
  }

  // What 1.6 cannot do is refused without sending, and counted.
  const double reports = commands_total("get_charging_profiles");
  const double clears = commands_total("clear_charging_profile");
  // The body is a valid report request, which leaves the station's version as the only ground for
  // refusing it.
  Reply report = op_post("/api/v1/charge-points/CP16/charging-profiles/request", R"({"request_id":1})");
  EXPECT_EQ(report.status, 400u);
  EXPECT_EQ(
      report.body,
      R"({"success":false,"data":null,"error":"Unsupported version: GetChargingProfiles is not supported for OCPP 1.6"})");
  // Dropping the unsupported purpose and sending the rest would turn this into a clear without
  // criteria, which removes far more than was asked for. The whole request is refused instead.
  Reply external = op_post("/api/v1/charge-points/CP16/charging-profile/clear",
                           R"({"charging_profile_purpose":"ChargingStationExternalConstraints"})");
  EXPECT_EQ(external.status, 400u);
  EXPECT_EQ(
      external.body,
      R"({"success":false,"data":null,"error":"Unsupported version: ChargingStationExternalConstraints is not a charging profile purpose of OCPP 1.6"})");
  EXPECT_EQ(commands_total("get_charging_profiles"), reports + 1);
  EXPECT_EQ(commands_total("clear_charging_profile"), clears + 1);
  // A CALL that had been sent would be waiting here for its reply, since neither station has
  // answered anything so far.
  EXPECT_EQ(sender_->pending_count(), 0u);

  // A clear that times out leaves the stored copies alone.
  store("CP201", 1, 1, "TxProfile", 0, 1);
  auto timed = rest_async(verb::post, "/api/v1/charge-points/CP201/charging-profile/clear", "{}");
  // The CALL is taken but deliberately not answered. As the first one read on this socket, it also
  // shows that the refusals above sent CP201 nothing.
  EXPECT_EQ(v201.next_call().action, "ClearChargingProfile");
  // Expiring comes after the CALL has been seen, because only then is a command certain to be
  // waiting.
  expire_commands();
  Reply t = timed.get();
  EXPECT_EQ(t.status, 500u);
  EXPECT_EQ(t.body, R"({"success":false,"data":null,"error":"Response timeout"})");
  // Without a reply nobody knows whether the station cleared anything, so the copy keeps its
  // active flag.
  EXPECT_EQ(active("CP201"), "1:1");
  // One for the refused purpose and one for the timeout: the counter goes up for failed commands
  // too, not just for those that succeed.
  EXPECT_EQ(commands_total("clear_charging_profile"), clears + 2);

  // An unreadable reply.
  auto odd =
      rest_async(verb::post, "/api/v1/charge-points/CP16/composite-schedule", R"({"connector_id":1,"duration":1})");
  // The status alone would be readable, but the start is no date-time, and that one bad field
  // makes the whole reply invalid.
  v16.reply(v16.next_call(), R"({"status":"Accepted","scheduleStart":"yesterday"})");
  Reply o = odd.get();
  // The fault lies in the station's reply and not in the request, so this is a 500 and not a 400.
  EXPECT_EQ(o.status, 500u);
  EXPECT_NE(o.body.find(R"("error":"Invalid response: Failed to parse response: )"), std::string::npos) << o.body;
}

}  // namespace
}  // namespace radu::http::testing
