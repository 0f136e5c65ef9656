// The conversions of the charging profile routes, as tables of cases: the words they take,
// the stored profile as the list shows it, and the composite schedule replies of each
// version as the route answers them.
#include <gtest/gtest.h>

#include <string>

#include "application/charging/commands/v16/clear_charging_profile.hpp"
#include "application/charging/commands/v16/get_composite_schedule.hpp"
#include "application/charging/commands/v201/clear_charging_profile.hpp"
#include "application/charging/commands/v201/get_composite_schedule.hpp"
#include "interfaces/http/modules/commands/profiles.hpp"
#include "shared/json/parse.hpp"
#include "shared/time/parse.hpp"

namespace radu::http::modules::commands {
namespace {

namespace cmd = application::charging::commands;
using cmd::ProfilePurpose;

// Each word goes through two steps: profile_purpose turns it into one shared purpose, then each
// version's purpose_of turns that purpose into the name sent to the station. The trip need not
// return the word it began with: ChargePointMaxProfile and ChargingStationMaxProfile both become
// StationMax, which goes out under the first name for 1.6 and the second for 2.0.1.
TEST(ProfileWords, PurposesAreTheExactNamesOfEitherVersionAndEachStationGetsItsOwn) {
  struct Case {
    std::string word;
    std::optional<ProfilePurpose> purpose;
    std::string v16;   // the 1.6 name sent; empty: none
    std::string v201;  // the 2.0.1 name sent
  };
  // The refused words pin an exact match: a change of case, a trailing space, a missing last
  // letter or an empty word gives no purpose.
  const Case cases[] = {
      {"ChargingStationExternalConstraints", ProfilePurpose::ExternalConstraints, "",
       "ChargingStationExternalConstraints"},
      {"ChargingStationMaxProfile", ProfilePurpose::StationMax, "ChargePointMaxProfile", "ChargingStationMaxProfile"},
      {"ChargePointMaxProfile", ProfilePurpose::StationMax, "ChargePointMaxProfile", "ChargingStationMaxProfile"},
      {"TxDefaultProfile", ProfilePurpose::TxDefault, "TxDefaultProfile", "TxDefaultProfile"},
      {"TxProfile", ProfilePurpose::Tx, "TxProfile", "TxProfile"},
      {"txprofile", std::nullopt, "", ""},
      {"TxProfile ", std::nullopt, "", ""},
      {"", std::nullopt, "", ""},
      {"ChargingStationExternalConstraint", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const auto purpose = profile_purpose(c.word);
    EXPECT_EQ(purpose, c.purpose) << c.word;
    // A refused word has no purpose to convert, so the name columns of those rows are never
    // compared.
    if (!purpose) continue;
    const auto v16 = cmd::v16::purpose_of(*purpose);
    // The 1.6 conversion may yield nothing, as for ExternalConstraints, and that is folded into an
    // empty string to match the table. The 2.0.1 conversion has a name for every purpose listed
    // here, so it is used directly.
    EXPECT_EQ(v16 ? std::string(json::name_of(*v16)) : std::string(), c.v16) << c.word;
    EXPECT_EQ(json::name_of(cmd::v201::purpose_of(*purpose)), c.v201) << c.word;
  }
}

TEST(ProfileWords, RateUnitsAreAOrWInAnyCase) {
  // Case is ignored here, unlike for purposes, but the whole word must still match: "kW" and " A"
  // are refused although they contain a unit letter.
  const std::pair<std::string, std::optional<cmd::RateUnit>> cases[] = {
      {"A", cmd::RateUnit::A}, {"a", cmd::RateUnit::A}, {"W", cmd::RateUnit::W}, {"w", cmd::RateUnit::W},
      {"kW", std::nullopt},    {"AMP", std::nullopt},   {"", std::nullopt},      {" A", std::nullopt},
  };
  for (const auto& [word, unit] : cases) EXPECT_EQ(rate_unit(word), unit) << word;
}

// Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. Text that
// doesn't parse marks the test failed and yields a default time, so the caller carries on.
time::UtcDateTime at(std::string_view text) {
  auto t = time::parse_rfc3339(text);
  EXPECT_TRUE(t) << text;
  return t ? *t : time::UtcDateTime{};
}

TEST(ProfileConversions, AStoredProfileShowsItsTimesInThePlusZeroFormAndLeavesOutWhatIsAbsent) {
  struct Case {
    std::string name;
    std::optional<std::string> recurrency_kind;
    std::optional<std::string> valid_from;
    std::optional<std::string> valid_to;
    std::string created_at;
    std::string dto;
  };
  // The expected text is head, then the optional members, then tail and the two timestamps. The
  // comparison is on exact text, so this order is part of what is tested.
  const std::string head =
      R"({"id":4,"charge_point_id":"CP1","evse_id":0,"profile_id":-2,"stack_level":7,"purpose":"TxProfile","kind":"Relative",)";
  // The stored schedule is shown as a string, not as nested JSON, hence the escaped quotes around
  // a.
  const std::string tail = R"("schedule_json":"{\"a\":[1]}","is_active":false,)";
  // Offsets are converted to UTC, so 12:00+02:00 shows as 10:00+00:00. Fractions are padded to
  // three, six or nine digits: .1 becomes .100, .000001 stays at six, and a whole second shows
  // none.
  const Case cases[] = {
      {"bare", std::nullopt, std::nullopt, std::nullopt, "2024-03-01T10:00:00Z",
       head + tail + R"("created_at":"2024-03-01T10:00:00+00:00","updated_at":"2024-03-02T00:00:00+00:00"})"},
      {"every member, fractions by the fewest digits", "Weekly", "2024-03-01T12:00:00+02:00",
       "2024-04-01T10:00:00.000001Z", "2024-03-01T10:00:00.1Z",
       head +
           R"("recurrency_kind":"Weekly","valid_from":"2024-03-01T10:00:00+00:00","valid_to":"2024-04-01T10:00:00.000001+00:00",)" +
           tail + R"("created_at":"2024-03-01T10:00:00.100+00:00","updated_at":"2024-03-02T00:00:00+00:00"})"},
      {"validity end only", std::nullopt, std::nullopt, "2024-04-01T10:00:00.123456789Z", "2024-03-01T10:00:00Z",
       head + R"("valid_to":"2024-04-01T10:00:00.123456789+00:00",)" + tail +
           R"("created_at":"2024-03-01T10:00:00+00:00","updated_at":"2024-03-02T00:00:00+00:00"})"},
  };
  for (const auto& c : cases) {
    // Built afresh for each case, because to_dto takes the entity by move.
    db::ChargingProfileEntity e;
    e.id = 4;
    e.charge_point_id = "CP1";
    e.evse_id = 0;
    e.profile_id = -2;
    e.stack_level = 7;
    e.purpose = "TxProfile";
    e.kind = "Relative";
    e.recurrency_kind = c.recurrency_kind;
    // An absent bound stays unset, so the case can check that its member is left out rather than
    // shown as null.
    if (c.valid_from) e.valid_from = at(*c.valid_from);
    if (c.valid_to) e.valid_to = at(*c.valid_to);
    e.schedule_json = R"({"a":[1]})";
    e.is_active = false;
    e.created_at = at(c.created_at);
    e.updated_at = at("2024-03-02T00:00:00Z");
    EXPECT_EQ(json::to_text(to_dto(std::move(e)), json::Order::Declaration), c.dto) << c.name;
  }
}

TEST(ProfileConversions, CompositeScheduleRepliesBecomeTheRoutesAnswer) {
  struct Case {
    std::string name;
    // Selects the reply type to parse and the converter to run.
    bool v16;
    std::string reply;
    std::string answer;
  };
  // The two levels write times differently: schedule_start takes the +00:00 form, while times
  // inside the schedule end in Z with milliseconds, so .25Z becomes .250Z and 10:00+05:00 becomes
  // 05:00:00.000Z. The quoted rate "6.0" comes out as a number, statusInfo is dropped, and a
  // schedule is passed on even when the status is Rejected.
  const Case cases[] = {
      {"1.6 status only", true, R"({"status":"Rejected"})", R"({"status":"Rejected"})"},
      {"1.6 start without a schedule, another connector", true,
       R"({"status":"Accepted","connectorId":7,"scheduleStart":"2024-05-01T12:00:00+02:00"})",
       R"({"status":"Accepted","connector_id":7,"schedule_start":"2024-05-01T10:00:00+00:00"})"},
      {"1.6 every schedule member in the writer's order", true,
       R"({"status":"Accepted","chargingSchedule":{"minChargingRate":"6.0","chargingSchedulePeriod":[{"limit":16,"startPeriod":0}],"chargingRateUnit":"A","startSchedule":"2024-05-01T10:00:00.25Z","duration":60}})",
       R"({"status":"Accepted","schedule":{"duration":60,"startSchedule":"2024-05-01T10:00:00.250Z","chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16}],"minChargingRate":6.0}})"},
      {"2.0.1 schedule with its own EVSE and start", false,
       R"({"status":"Rejected","schedule":{"chargingSchedulePeriod":[],"chargingRateUnit":"A","scheduleStart":"2024-05-01T10:00:00+05:00","duration":0,"evseId":2},"statusInfo":{"reasonCode":"r"}})",
       R"({"status":"Rejected","schedule":{"evseId":2,"duration":0,"scheduleStart":"2024-05-01T05:00:00.000Z","chargingRateUnit":"A","chargingSchedulePeriod":[]}})"},
      {"2.0.1 status only", false, R"({"status":"Accepted"})", R"({"status":"Accepted"})"},
  };
  for (const auto& c : cases) {
    auto value = json::parse(c.reply);
    // Fatal, since the value is dereferenced next; a failure here ends the test and skips the
    // remaining cases.
    ASSERT_TRUE(value) << c.name;
    // Both branches fill this one type, so a single to_response serves both versions.
    cmd::CompositeSchedule schedule;
    if (c.v16) {
      auto reply = json::from_json<ocpp_v16::GetCompositeScheduleResponse>(std::move(*value));
      ASSERT_TRUE(reply) << c.name << ": " << reply.error().message();
      schedule = cmd::v16::composite_schedule(*reply);
    } else {
      auto reply = json::from_json<ocpp_v201::GetCompositeScheduleResponse>(std::move(*value));
      ASSERT_TRUE(reply) << c.name << ": " << reply.error().message();
      schedule = cmd::v201::composite_schedule(*reply);
    }
    // Declaration order makes the output independent of the member order in the reply, which some
    // cases shuffle on purpose.
    EXPECT_EQ(json::to_text(to_response(std::move(schedule)), json::Order::Declaration), c.answer) << c.name;
  }
}

}  // namespace
}  // namespace radu::http::modules::commands
