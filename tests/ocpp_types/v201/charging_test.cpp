/*
 * Reads JSON texts into the 2.0.1 charging records and checks either the record or the exact error
 * text, then writes some records back. The tests climb from the small tariff parts through
 * schedules to whole profiles. Tables of cases go through run_cases, while must_read and wire
 * serve the checks on single members and on written text. Records are accepted both as objects and
 * as arrays whose elements stand for members by position.
 */
#include "ocpp_types/v201/charging.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ocpp_types/v201/support.hpp"

namespace radu::ocpp_v201 {
namespace {

using testing::Case;
using testing::error_of;
using testing::must_read;
using testing::run_cases;
using testing::wire;

TEST(ChargingV201, TariffPartsWithTheirDeviationsFromTheSchemas) {
  // Each case pairs an input with its outcome, where "<read>" means that the text was accepted. In
  // the array form the error gives the length found and the number of elements wanted.
  const Case interval[] = {
      {R"({"start": 0})", "missing field `duration`"},
      {R"({"start": 0, "duration": 3600})", "<read>"},
      {R"([0])", "invalid length 1, expected struct RelativeTimeIntervalType with 2 elements"},
  };
  run_cases<RelativeTimeIntervalType>(interval);
  // The id is optional, but when present it must fit an unsigned 32-bit number: -1 fails and
  // 4294967295 still reads. An empty entry list is accepted, a missing one is not.
  const Case tariff[] = {
      {R"({"salesTariffEntry": []})", "<read>"},
      {R"({"id": -1, "salesTariffEntry": []})", "invalid number"},
      {R"({"id": 4294967295, "salesTariffEntry": []})", "<read>"},
      {R"({"id": 1})", "missing field `salesTariffEntry`"},
  };
  run_cases<SalesTariffType>(tariff);
  // Unlike a period's limit, startValue takes whole numbers only, so 1.5 fails where a limit of
  // 16.5 reads.
  const Case consumption[] = {
      {R"({"startValue": 10.5, "cost": []})", "invalid number"},
      {R"({"startValue": 1.5, "cost": []})", "invalid number"},
      {R"({"startValue": 10, "cost": []})", "<read>"},
  };
  run_cases<ConsumptionCostType>(consumption);
  // The multiplier is held to the signed 8-bit range: -128 reads, while -129 and 128 fail. The
  // value 200 would fit an unsigned byte, so its failure shows that the sign counts.
  const Case cost[] = {
      {R"({"costKind": "CarbonDioxideEmission", "amount": 100})", "<read>"},
      {R"({"costKind": "CarbonDioxideEmission", "amount": 100, "amountMultiplier": 300})", "invalid number"},
      {R"({"costKind": "CarbonDioxideEmission", "amount": 100, "amountMultiplier": 200})", "invalid number"},
      {R"({"costKind": "CarbonDioxideEmission", "amount": 100, "amountMultiplier": 128})", "invalid number"},
      {R"({"costKind": "RelativePricePercentage", "amount": 1, "amountMultiplier": -128})", "<read>"},
      {R"({"costKind": "RelativePricePercentage", "amount": 1, "amountMultiplier": -129})", "invalid number"},
  };
  run_cases<CostType>(cost);

  auto t = must_read<SalesTariffType>(R"({"salesTariffEntry": []})");
  // These test presence and not value: an id of 0 would count as set.
  EXPECT_FALSE(t.id || t.sales_tariff_description || t.num_e_price_levels);
  EXPECT_TRUE(t.sales_tariff_entry.empty());
  EXPECT_EQ(must_read<SalesTariffType>(R"({"id": 4294967295, "salesTariffEntry": []})").id, 4294967295u);

  auto c = must_read<CostType>(R"({"costKind": "CarbonDioxideEmission", "amount": 5,
                                    "amountMultiplier": -3})");
  EXPECT_EQ(c.amount_multiplier, -3);
  EXPECT_EQ(wire(c), R"({"amount":5,"amountMultiplier":-3,"costKind":"CarbonDioxideEmission"})");
  // Clearing the optional must remove the key altogether and not write null or 0.
  c.amount_multiplier.reset();
  EXPECT_EQ(wire(c), R"({"amount":5,"costKind":"CarbonDioxideEmission"})");
}

TEST(ChargingV201, SchedulePeriodsAndSchedules) {
  auto p16 = must_read<ChargingSchedulePeriodType>(R"({"startPeriod": 0, "limit": 16})");
  auto p165 = must_read<ChargingSchedulePeriodType>(R"({"startPeriod": 0, "limit": 16.5})");
  auto s165 = must_read<ChargingSchedulePeriodType>(R"({"startPeriod": 0, "limit": "16.5"})");
  EXPECT_EQ(p16.limit.to_string(), "16");
  // A limit may arrive as a JSON number or as a string holding one, and both give the same
  // decimal.
  EXPECT_EQ(p165.limit, s165.limit);
  // The positions are startPeriod, limit, numberPhases and phaseToUse. The null in third place
  // means no phase count, so that key is left out, and -1.50 keeps its last zero.
  EXPECT_EQ(wire(must_read<ChargingSchedulePeriodType>(R"([0, -1.50, null, 3])")),
            R"({"limit":-1.50,"phaseToUse":3,"startPeriod":0})");

  // A null salesTariff counts as absent, but a null period list is a type error because that
  // member is required. The length in an array error is the index of the first element that could
  // not be done without: [1] lacks startSchedule at 1, which is skipped, and then fails on
  // duration at 2. With four elements, minChargingRate at 4 is skipped and the period list at 5
  // fails.
  const Case schedule[] = {
      {R"({"id": 1, "chargingRateUnit": "A", "chargingSchedulePeriod": [],
           "salesTariff": null})",
       "<read>"},
      {R"({"id": 1, "chargingRateUnit": "A", "chargingSchedulePeriod": null})",
       "invalid type: null, expected a sequence"},
      {R"({"id": 1, "chargingRateUnit": "A"})", "missing field `chargingSchedulePeriod`"},
      // The array form skips startSchedule and minChargingRate past its end, but the
      // members after them still need their elements.
      {R"([1])", "invalid length 2, expected struct ChargingScheduleType with 7 elements"},
      {R"([1, null, null, "W"])", "invalid length 5, expected struct ChargingScheduleType with 7 elements"},
      {R"([1, null, null, "W", null, [], null])", "<read>"},
      {R"([1, "2024-05-01T10:00:00Z", 60, "W", 6.0, [[0, 16, null, null]], {"salesTariffEntry": []}])", "<read>"},
  };
  run_cases<ChargingScheduleType>(schedule);
}

TEST(ChargingV201, ProfilesDescendTheWholeTree) {
  const char* profile = R"({
      "id": 7, "stackLevel": 0, "chargingProfilePurpose": "TxDefaultProfile",
      "chargingProfileKind": "Absolute", "validFrom": "2024-05-01T10:00:00+02:00",
      "chargingSchedule": [
        {"id": 1, "chargingRateUnit": "W", "chargingSchedulePeriod": [{"startPeriod": 0, "limit": 11000}]},
        {"id": 2, "chargingRateUnit": "A", "chargingSchedulePeriod": []},
        {"id": 3, "chargingRateUnit": "A", "chargingSchedulePeriod": []},
        {"id": 4, "chargingRateUnit": "A", "chargingSchedulePeriod": [],
         "salesTariff": {"salesTariffEntry": [{"relativeTimeInterval": {"start": 0, "duration": 60},
           "consumptionCost": [{"startValue": 0, "cost": [{"costKind": "CarbonDioxideEmission",
                                                           "amount": 1}]}]}]}}
      ],
      "customData": {"vendorId": "x"}})";
  auto p = must_read<ChargingProfileType>(profile);
  EXPECT_EQ(p.charging_schedule.size(), 4u);
  // The offset is applied on reading: 10:00 at +02:00 is 08:00 in UTC.
  EXPECT_EQ(p.valid_from, testing::at(2024, 5, 1, 8, 0, 0));
  // Eighty characters cover the first two members and the start of the third key. Kind comes
  // before Purpose although the input has them the other way round, so the order is the writer's
  // own.
  EXPECT_EQ(wire(p).substr(0, 80),
            R"({"chargingProfileKind":"Absolute","chargingProfilePurpose":"TxDefaultProfile","c)");
  // Reading the written text and writing it again must change nothing, however the first input was
  // laid out.
  EXPECT_EQ(wire(must_read<ChargingProfileType>(wire(p))), wire(p));

  // The first case lacks both id and chargingProfilePurpose, yet only id is reported, so reading
  // stops at the first gap. Bad dates give the date parser's own message without naming the
  // member. In the short array, elements 5 and 6 may be missing, so the error counts 7, the index
  // of the next required one. The multiplier of 999 in the last case shows that an error deep in
  // the tree comes up unchanged, with no path added.
  const Case cases[] = {
      {R"({"stackLevel": 0, "chargingProfileKind": "Absolute", "chargingSchedule": []})", "missing field `id`"},
      {R"({"id": 1, "stackLevel": 0, "chargingProfilePurpose": "TxProfile",
           "chargingProfileKind": "Relative", "validFrom": "yesterday", "chargingSchedule": []})",
       "premature end of input"},
      {R"({"id": 1, "stackLevel": 0, "chargingProfilePurpose": "TxProfile",
           "chargingProfileKind": "Relative", "validTo": "2024-05-01T10:00:00 UTC",
           "chargingSchedule": []})",
       "input contains invalid characters"},
      {R"({"id": 1, "stackLevel": 0, "chargingProfilePurpose": "ChargePointMaxProfile",
           "chargingProfileKind": "Relative", "chargingSchedule": []})",
       "unknown variant `ChargePointMaxProfile`, expected one of "
       "`ChargingStationExternalConstraints`, `ChargingStationMaxProfile`, `TxDefaultProfile`, "
       "`TxProfile`"},
      // validFrom and validTo (elements 5 and 6) are absent past the end of the array.
      {R"([1, 0, "TxProfile", "Absolute", null])",
       "invalid length 7, expected struct ChargingProfileType with 9 elements"},
      {R"([1, 0, "TxProfile", "Absolute", null, null, null, "tx", []])", "<read>"},
      // A bad value deep in the tree fails the whole profile.
      {R"({"id": 1, "stackLevel": 0, "chargingProfilePurpose": "TxProfile",
           "chargingProfileKind": "Relative", "chargingSchedule": [{"id": 1,
           "chargingRateUnit": "A", "chargingSchedulePeriod": [], "salesTariff":
           {"salesTariffEntry": [{"relativeTimeInterval": [0, 1], "consumptionCost":
           [{"startValue": 0, "cost": [{"costKind": "CarbonDioxideEmission", "amount": 1,
             "amountMultiplier": 999}]}]}]}}]})",
       "invalid number"},
  };
  run_cases<ChargingProfileType>(cases);
}

TEST(ChargingV201, CompositeSchedule) {
  const Case cases[] = {
      {R"("schedule")", R"(invalid type: string "schedule", expected struct CompositeScheduleType)"},
      {R"([1, 60, "2024-05-01T10:00:00Z", "A", [[0, 6, null, 1]]])", "<read>"},
      {R"({"evseId": 1, "duration": 60, "chargingRateUnit": "A", "chargingSchedulePeriod": []})",
       "missing field `scheduleStart`"},
      {"{}", "missing field `evseId`"},
  };
  run_cases<CompositeScheduleType>(cases);
  auto s = must_read<CompositeScheduleType>(R"([1, 60, "2024-05-01T10:00:00.123456Z", "A", []])");
  // The microseconds .123456 are cut to .123 here, while the 1.6 writer keeps them. A 2.0.1 time
  // finer than a millisecond therefore does not survive being read and written.
  EXPECT_EQ(wire(s), R"({"chargingRateUnit":"A","chargingSchedulePeriod":[],"duration":60,"evseId":1,)"
                     R"("scheduleStart":"2024-05-01T10:00:00.123Z"})");
}

TEST(ChargingV201, CriteriaWriteOnlyPresentMembers) {
  EXPECT_EQ(wire(ChargingProfileCriterionType{}), "{}");
  EXPECT_EQ(wire(ClearChargingProfileType{}), "{}");
  // The empty id list is present and must be written as [], unlike the members left unset in the
  // two records above. The sources keep the order given, SO before CSO, because only keys are
  // sorted and not list elements.
  ChargingProfileCriterionType c{
      .charging_profile_purpose = ChargingProfilePurposeEnumType::TxProfile,
      .stack_level = 2,
      .charging_profile_id = std::vector<std::int32_t>{},
      .charging_limit_source =
          std::vector<ChargingLimitSourceEnumType>{ChargingLimitSourceEnumType::SO, ChargingLimitSourceEnumType::CSO},
  };
  EXPECT_EQ(wire(c), R"({"chargingLimitSource":["SO","CSO"],"chargingProfileId":[],)"
                     R"("chargingProfilePurpose":"TxProfile","stackLevel":2})");
}

}  // namespace
}  // namespace radu::ocpp_v201
