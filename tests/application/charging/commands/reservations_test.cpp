/*
 * Drives ReserveNow and CancelReservation through the dispatcher to a session whose queue the test
 * reads, then plays the station's reply and checks the result. The session must be connected
 * before the command starts, and the queued CALL must be read before it is answered, because the
 * reply is matched by that CALL's unique id.
 */
#include "application/charging/commands/test_station.hpp"
#include "shared/time/parse.hpp"

namespace radu::application::charging::commands::test {
namespace {

// Given at +05:00 so that the expected texts, at 05:00Z, prove the conversion to UTC.
const time::UtcDateTime kExpiry = *time::parse_rfc3339("2030-01-01T10:00:00+05:00");

using Reservations = CommandFixture;

TEST_F(Reservations, ReserveNowInEachVersionsForm) {
  struct Case {
    OcppVersion version;
    std::int32_t connector;
    std::optional<std::string> parent;
    std::string text;
  };
  // 1.6 sends the connector unchanged, even 0 or -1. 2.0.1 sends evseId for 2 but leaves it out
  // for 0 and -1, and does not carry the parent tag.
  const std::vector<Case> cases = {
      {OcppVersion::V16, 0, "PARENT",
       R"({"connectorId":0,"expiryDate":"2030-01-01T05:00:00Z","idTag":"TAG","parentIdTag":"PARENT","reservationId":7})"},
      {OcppVersion::V16, 2, std::nullopt,
       R"({"connectorId":2,"expiryDate":"2030-01-01T05:00:00Z","idTag":"TAG","reservationId":7})"},
      {OcppVersion::V16, -1, std::nullopt,
       R"({"connectorId":-1,"expiryDate":"2030-01-01T05:00:00Z","idTag":"TAG","reservationId":7})"},
      {OcppVersion::V201, -1, std::nullopt,
       R"({"id":7,"expiryDateTime":"2030-01-01T05:00:00.000Z","idToken":{"idToken":"TAG","type":"Central"}})"},
      {OcppVersion::V201, 0, "PARENT",
       R"({"id":7,"expiryDateTime":"2030-01-01T05:00:00.000Z","idToken":{"idToken":"TAG","type":"Central"}})"},
      {OcppVersion::V201, 2, std::nullopt,
       R"({"id":7,"expiryDateTime":"2030-01-01T05:00:00.000Z","evseId":2,"idToken":{"idToken":"TAG","type":"Central"}})"},
  };
  for (const auto& c : cases) {
    auto rx = connect("CP1", c.version);
    // The counter outlives a single case, so the increase is checked, not the total.
    const double before = commands_total("reserve_now");
    auto result = start(dispatcher->reserve_now("CP1", c.connector, kExpiry, "TAG", c.parent, 7));
    const std::string text = next_text(rx);
    // The match begins after the unique id and ends with the closing bracket, so it covers the
    // whole payload.
    EXPECT_NE(text.find(R"(,"ReserveNow",)" + c.text + "]"), std::string::npos) << text;
    const auto frame = types::OcppFrame::parse(text);
    ASSERT_TRUE(frame && frame->if_call());
    answer("CP1", *frame->if_call(), R"({"status":"Occupied"})");
    ASSERT_TRUE(*result && (*result)->has_value());
    EXPECT_EQ(***result, "Occupied");
    EXPECT_EQ(commands_total("reserve_now"), before + 1);
  }
}

TEST_F(Reservations, CancelAndTheFailuresOfTheFrame) {
  auto rx = connect("CP1", OcppVersion::V201);
  auto cancelled = start(dispatcher->cancel_reservation("CP1", 3));
  auto call = next_call(rx);
  EXPECT_EQ(call.action, "CancelReservation");
  answer("CP1", call, R"({"status":"Rejected","statusInfo":{"reasonCode":"Unknown"}})");
  EXPECT_EQ(***cancelled, "Rejected");

  // "Maybe" is no known status, so the reply fails to parse and the command ends in an error.
  auto bad = start(dispatcher->cancel_reservation("CP1", 3));
  answer("CP1", next_call(rx), R"({"status":"Maybe"})");
  ASSERT_FALSE(**bad);
  EXPECT_TRUE((*bad)->error().to_string().starts_with("Invalid response: Failed to parse response: "));

  // CP2 has no session, so the result is there at once, without any answer.
  auto offline = start(dispatcher->reserve_now("CP2", 1, kExpiry, "TAG", std::nullopt, 1));
  ASSERT_FALSE(**offline);
  EXPECT_EQ((*offline)->error().to_string(),
            "Charge point not connected: Charge point 'CP2' is not connected or version unknown");
}

}  // namespace
}  // namespace radu::application::charging::commands::test
