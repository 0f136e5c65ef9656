/*
 * Checks the decoding of the reports a station sends about its variables, events, monitors and
 * charging profiles, and the empty replies to them. Error tables go through run_cases, while
 * must_read gives records whose optional members, list sizes and values are then looked at one by
 * one. Longer inputs are put together from shared text pieces, so that a test varies just the
 * member it is about. Much of the care goes into the array form, where a value is known by its
 * position alone.
 */
#include "ocpp_types/v201/reports.hpp"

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

// A piece of an object without its braces; callers add "{" and "}" and can append more members
// after a comma.
constexpr const char* kCV = R"("component": {"name": "C"}, "variable": {"name": "V"})";

TEST(ReportsV201, NotifyReport) {
  // An error deep in reportData comes out unchanged as the error of the request. The last array
  // stops after generatedAt, and its missing fifth element is an error even though tbc may be
  // absent or null in an object.
  const Case cases[] = {
      {R"({"seqNo": 0})", "missing field `requestId`"},
      {R"({"requestId": 1, "seqNo": 0, "generatedAt": "2024-05-01T10:00:00Z", "tbc": "false"})",
       R"(invalid type: string "false", expected a boolean)"},
      {R"({"requestId": 1, "seqNo": 0, "generatedAt": "2024-05-01T10:00:00Z",
           "reportData": [{"component": {"name": "C"}, "variable": {"name": "V"},
                           "variableAttribute": [{"value": 5}]}]})",
       "invalid type: number, expected a string"},
      {R"([1, null, 0, "2024-05-01T10:00:00Z"])",
       "invalid length 4, expected struct NotifyReportRequest with 5 elements"},
  };
  run_cases<NotifyReportRequest>(cases);
  auto r = must_read<NotifyReportRequest>(
      R"({"requestId": 1, "seqNo": 0, "generatedAt": "2024-05-01T10:00:00Z", "tbc": null})");
  EXPECT_FALSE(r.tbc || r.report_data);
  // An empty reportData is kept as a present list, unlike the absent one above.
  auto e = must_read<NotifyReportRequest>(
      R"({"requestId": 1, "seqNo": 0, "generatedAt": "2024-05-01T10:00:00Z", "reportData": []})");
  ASSERT_TRUE(e.report_data.has_value());
  EXPECT_TRUE(e.report_data->empty());

  EXPECT_EQ(error_of<ReportDataType>(std::string("{") + kCV + "}"), "missing field `variableAttribute`");
  // The first four attributes are empty objects, which are valid because their members may all be
  // absent; the fifth sets them.
  auto five = must_read<ReportDataType>(std::string("{") + kCV +
                                        R"(, "variableAttribute": [{}, {}, {}, {}, {"type": "MaxSet",
                                        "value": "9", "mutability": "ReadOnly", "persistent": true,
                                        "constant": false}]})");
  // The size has to be asserted first, since the checks below index elements 0 and 4.
  ASSERT_EQ(five.variable_attribute.size(), 5u);
  EXPECT_FALSE(five.variable_attribute[0].type || five.variable_attribute[0].value ||
               five.variable_attribute[0].mutability);
  EXPECT_EQ(five.variable_attribute[4].mutability, MutabilityEnumType::ReadOnly);
}

TEST(ReportsV201, VariableCharacteristics) {
  // The reported length of 4 is not the length of the input. [null, "decimal"] has two elements,
  // but places three and four, minLimit and maxLimit, count as absent past the end, so reading
  // goes on and stops at the fifth, valuesList.
  const Case cases[] = {
      {R"({"dataType": "integer"})", "missing field `supportsMonitoring`"},
      {R"({"dataType": "Integer", "supportsMonitoring": true})",
       "unknown variant `Integer`, expected one of `string`, `decimal`, `integer`, `dateTime`, "
       "`boolean`, `OptionList`, `SequenceList`, `MemberList`"},
      // minLimit and maxLimit are absent past the end of the array; valuesList is not.
      {R"([null, "decimal"])", "invalid length 4, expected struct VariableCharacteristicsType with 6 elements"},
      {R"([null, "decimal", null, null, null, false])", "<read>"},
  };
  run_cases<VariableCharacteristicsType>(cases);
  // A limit may come as the string "1.5" or the number 1.5, and both must give the same decimal.
  // This is an exception: other numeric members refuse strings.
  auto a = must_read<VariableCharacteristicsType>(
      R"({"dataType": "OptionList", "supportsMonitoring": false, "minLimit": "1.5",
          "valuesList": "A,B,C"})");
  auto b = must_read<VariableCharacteristicsType>(
      R"({"dataType": "OptionList", "supportsMonitoring": false, "minLimit": 1.5})");
  EXPECT_EQ(a.min_limit, b.min_limit);
  EXPECT_EQ(a.values_list, "A,B,C");
}

TEST(ReportsV201, NotifyEvent) {
  // In the last case the component is an empty object, so the field reported is its name and not
  // one of the event's own members.
  const Case cases[] = {
      {R"({"generatedAt": "2024-05-01T10:00:00Z", "seqNo": 3})", "missing field `eventData`"},
      {R"({"generatedAt": "2024-05-01T10:00:00Z", "seqNo": 3, "eventData": null})",
       "invalid type: null, expected a sequence"},
      {R"({"generatedAt": "2024-05-01T10:00:00Z", "seqNo": 3, "eventData": [{"eventId": 1,
           "timestamp": "2024-05-01T10:00:00Z", "trigger": "Alerting", "actualValue": "x",
           "eventNotificationType": "CustomMonitor", "component": {}, "variable": {"name": "V"}}]})",
       "missing field `name`"},
  };
  run_cases<NotifyEventRequest>(cases);

  // Holds the required members of an event except actualValue, which is left out so that its
  // absence can be tested first and later texts can add it.
  const std::string required = std::string(R"("eventId": 1, "timestamp": "2024-05-01T10:00:00Z",
      "trigger": "Delta", "eventNotificationType": "HardWiredMonitor", )") +
                               kCV;
  EXPECT_EQ(error_of<EventDataType>("{" + required + "}"), "missing field `actualValue`");
  // A number is not turned into text, so transactionId 7 is refused.
  EXPECT_EQ(error_of<EventDataType>("{" + required + R"(, "actualValue": "1", "transactionId": 7})"),
            "invalid type: number, expected a string");
  auto ev = must_read<EventDataType>("{" + required + R"(, "actualValue": "1", "cleared": null})");
  EXPECT_FALSE(ev.cleared.has_value());
  // The array has 13 places. One null after the trigger and five after "v" stand for the six
  // optional members, which the next check expects to be empty.
  auto arr = must_read<EventDataType>(
      R"([1, "2024-05-01T10:00:00Z", "Periodic", null, "v", null, null, null, null, null,
          "PreconfiguredMonitor", ["C", null, null], ["V", null]])");
  EXPECT_FALSE(arr.cause || arr.tech_code || arr.tech_info || arr.cleared || arr.transaction_id ||
               arr.variable_monitoring_id);
  EXPECT_EQ(arr.variable.name, "V");
  // The fourth place is optional, yet stopping after three elements fails; a null has to be given
  // there.
  EXPECT_EQ(error_of<EventDataType>(R"([1, "2024-05-01T10:00:00Z", "Periodic"])"),
            "invalid length 3, expected struct EventDataType with 13 elements");
}

TEST(ReportsV201, MonitoringReportsAndChargingProfileReports) {
  // The type's range is checked and nothing narrower: 9 and 200 are both read, while 256 and -1
  // are out of range for an unsigned 8-bit value.
  const Case monitors[] = {
      {R"({"id": 1, "transaction": false, "value": 1, "type": "Delta", "severity": 9})", "<read>"},
      {R"({"id": 1, "transaction": false, "value": 1, "type": "Delta", "severity": 200})", "<read>"},
      {R"({"id": 1, "transaction": false, "value": 1, "type": "Delta", "severity": 256})", "invalid number"},
      {R"({"id": 1, "transaction": false, "value": 1, "type": "Delta", "severity": -1})", "invalid number"},
      {R"({"id": 1})", "missing field `transaction`"},
  };
  run_cases<VariableMonitoringType>(monitors);
  // The monitor list of the whole report may be absent, but variableMonitoring inside an entry may
  // not, as the check after it shows.
  auto m = must_read<NotifyMonitoringReportRequest>(
      R"({"requestId": 1, "seqNo": 0, "generatedAt": "2024-05-01T10:00:00Z"})");
  EXPECT_FALSE(m.monitor.has_value());
  EXPECT_EQ(error_of<MonitoringDataType>(std::string("{") + kCV + "}"), "missing field `variableMonitoring`");

  EXPECT_EQ(error_of<ReportChargingProfilesRequest>(R"({"requestId": 1, "evseId": 1, "chargingLimitSource": "EMS"})"),
            "missing field `chargingProfile`");
  // A required list may be empty; what counts is that the member is there.
  auto p = must_read<ReportChargingProfilesRequest>(
      R"({"requestId": 1, "evseId": 1, "chargingLimitSource": "EMS", "chargingProfile": []})");
  EXPECT_TRUE(p.charging_profile.empty());
  EXPECT_EQ(p.charging_limit_source, ChargingLimitSourceEnumType::EMS);
  // Array form: tbc sits between chargingLimitSource and evseId.
  auto q = must_read<ReportChargingProfilesRequest>(R"([2, "CSO", true, 3, []])");
  // In [2, "CSO", true, 3, []] the fourth element is evseId and the third is tbc, so swapping
  // those two places in the reader would break both checks.
  EXPECT_EQ(q.evse_id, 3);
  EXPECT_EQ(q.tbc, true);

  // A record with no members must still be written as an object, not as null or an empty array.
  EXPECT_EQ(wire(NotifyReportResponse{}), "{}");
  EXPECT_EQ(wire(NotifyEventResponse{}), "{}");
  EXPECT_EQ(wire(NotifyMonitoringReportResponse{}), "{}");
  EXPECT_EQ(wire(ReportChargingProfilesResponse{}), "{}");
}

}  // namespace
}  // namespace radu::ocpp_v201
