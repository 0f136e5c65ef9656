/*
 * Checks how the replies to requests are decoded, from simple status replies to lists of
 * per-variable results. Tables of JSON text and expected message go through run_cases with the
 * reply type as template argument, and the marker <read> stands for accepted input; must_read then
 * serves where the decoded members matter. The same rules come back across the types: an optional
 * member may be null or left out of an object, an array needs a place for each member, and a fault
 * in a nested record becomes the error of the whole reply.
 */
#include "ocpp_types/v201/replies.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ocpp_types/v201/support.hpp"

namespace radu::ocpp_v201 {
namespace {

using testing::Case;
using testing::error_of;
using testing::must_read;
using testing::run_cases;

TEST(RepliesV201, StatusReplyObjectAndArrayForms) {
  // A null status is a type error, not a missing field, while a null statusInfo is fine because
  // that member is optional. Too few elements name the struct and its size; too many give the
  // other wording, as ["Accepted", null, 0] shows. Unknown members such as other are skipped
  // whatever they hold.
  const Case cases[] = {
      {R"({"status": "Accepted"})", "<read>"},
      {R"({"status": "Accepted", "statusInfo": null})", "<read>"},
      {R"({"statusInfo": {"reasonCode": "Busy"}})", "missing field `status`"},
      {R"({"status": "accepted"})", "unknown variant `accepted`, expected one of `Accepted`, `Rejected`, `Scheduled`"},
      {R"({"status": null})", "invalid type: null, expected string or map"},
      {R"("Accepted")", R"(invalid type: string "Accepted", expected struct ResetResponse)"},
      {"[]", "invalid length 0, expected struct ResetResponse with 2 elements"},
      {R"(["Accepted"])", "invalid length 1, expected struct ResetResponse with 2 elements"},
      {R"(["Accepted", null])", "<read>"},
      {R"(["Accepted", null, 0])", "invalid length 3, expected fewer elements in array"},
      {R"(["Rejected", ["R", null]])", "<read>"},
      {R"({"status": "Accepted", "statusInfo": {"reasonCode": "x"}, "other": [{"a": [1]}]})", "<read>"},
  };
  run_cases<ResetResponse>(cases);
  // The outer array gives status and statusInfo, the inner one reasonCode "R" and a null
  // additionalInfo.
  auto r = must_read<ResetResponse>(R"(["Rejected", ["R", null]])");
  EXPECT_EQ(r.status, ResetStatusEnumType::Rejected);
  EXPECT_EQ(r.status_info->reason_code, "R");
  EXPECT_FALSE(r.status_info->additional_info.has_value());

  // The short array here is the inner one, so the message names StatusInfoType and its length of
  // 1, although the outer array is complete.
  EXPECT_EQ(error_of<ClearChargingProfileResponse>(R"(["Accepted", ["R"]])"),
            "invalid length 1, expected struct StatusInfoType with 2 elements");
  EXPECT_EQ(error_of<CancelReservationResponse>(R"(["Accepted"])"),
            "invalid length 1, expected struct CancelReservationResponse with 2 elements");
  EXPECT_EQ(error_of<UnlockConnectorResponse>(R"({"status": "Unlocked", "statusInfo": {"additionalInfo": "x"}})"),
            "missing field `reasonCode`");
  // Each reply has its own set of variants: Scheduled is valid for ResetResponse but not here.
  // With just two variants the message says "or" instead of "one of".
  EXPECT_EQ(error_of<ClearCacheResponse>(R"({"status": "Scheduled"})"),
            "unknown variant `Scheduled`, expected `Accepted` or `Rejected`");
  for (const char* s : {R"({"status": "EmptyResultSet"})", R"({"status": "NotSupported"})"}) {
    EXPECT_EQ(error_of<GetBaseReportResponse>(s), "<read>");
    EXPECT_EQ(error_of<SetMonitoringBaseResponse>(s), "<read>");
  }
}

TEST(RepliesV201, RepliesWithAnExtraMember) {
  // An empty filename is a present value and must not be mistaken for an absent one.
  auto log = must_read<GetLogResponse>(R"({"status": "AcceptedCanceled", "filename": ""})");
  EXPECT_EQ(log.filename, "");
  auto arr = must_read<GetLogResponse>(R"(["Accepted", null, null])");
  EXPECT_FALSE(arr.filename || arr.status_info);
  EXPECT_EQ(
      must_read<RequestStartTransactionResponse>(R"({"status": "Accepted", "transactionId": "T"})").transaction_id,
      "T");

  // The schedule may be absent or null even in a reply, but once it is there it has to be
  // complete; the missing chargingRateUnit fails the whole reply.
  const Case composite[] = {
      {R"({"status": "Rejected"})", "<read>"},
      {R"({"status": "Rejected", "schedule": null})", "<read>"},
      {R"({"status": "Accepted", "schedule": {"evseId": 1, "duration": 1,
           "scheduleStart": "2024-05-01T10:00:00Z", "chargingSchedulePeriod": []}})",
       "missing field `chargingRateUnit`"},
  };
  run_cases<GetCompositeScheduleResponse>(composite);
}

TEST(RepliesV201, TransactionStatusAndLocalListVersion) {
  // Booleans are not converted from the string "false" or the number 0; just a JSON true or false
  // will do.
  const Case status[] = {
      {R"({"ongoingIndicator": true})", "missing field `messagesInQueue`"},
      {R"({"messagesInQueue": "false"})", R"(invalid type: string "false", expected a boolean)"},
      {R"({"messagesInQueue": 0})", "invalid type: number, expected a boolean"},
      {R"({"messagesInQueue": false})", "<read>"},
  };
  run_cases<GetTransactionStatusResponse>(status);
  // An absent indicator stays empty rather than turning into false, so a caller can tell the two
  // apart.
  EXPECT_FALSE(must_read<GetTransactionStatusResponse>(R"({"messagesInQueue": false})").ongoing_indicator.has_value());

  // Reading checks the 32-bit type, not the meaning, so -1 passes, while 3.0 and 2147483648 fail
  // as numbers.
  const Case version[] = {
      {R"({"versionNumber": 0})", "<read>"},
      {R"({"versionNumber": -1})", "<read>"},
      {R"({"versionNumber": 3.0})", "invalid number"},
      {R"({"versionNumber": 2147483648})", "invalid number"},
      {R"({"versionNumber": "3"})", R"(invalid type: string "3", expected i32)"},
      {"[]", "invalid length 0, expected struct GetLocalListVersionResponse with 1 element"},
  };
  run_cases<GetLocalListVersionResponse>(version);
}

TEST(RepliesV201, VariableAndMonitoringResults) {
  // The list is required, so null is refused but an empty list is read. In the last case the first
  // element is complete and the second lacks its component, which is enough to reject the reply.
  const Case get[] = {
      {R"({"getVariableResult": []})", "<read>"},
      {R"({"getVariableResult": null})", "invalid type: null, expected a sequence"},
      {"{}", "missing field `getVariableResult`"},
      {R"({"getVariableResult": [{"attributeStatus": "Accepted", "component": {"name": "C"},
           "variable": {"name": "V"}}, {"attributeStatus": "Accepted", "variable": {"name": "V"}}]})",
       "missing field `component`"},
  };
  run_cases<GetVariablesResponse>(get);
  auto g = must_read<GetVariableResultType>(
      R"({"attributeStatus": "UnknownVariable", "component": {"name": "C"}, "variable": {"name": "V"}})");
  EXPECT_FALSE(g.attribute_type || g.attribute_value || g.attribute_status_info);
  EXPECT_EQ(g.attribute_status, GetVariableStatusEnumType::UnknownVariable);

  // Three array levels are nested here: the result, its component ["C", null, [1, null]] and,
  // inside that, the EVSE with id 1. The nulls at both ends of the result fill optional places.
  auto s = must_read<SetVariablesResponse>(
      R"({"setVariableResult": [[null, "RebootRequired", ["C", null, [1, null]], ["V", "i"], null]]})");
  EXPECT_EQ(s.set_variable_result.at(0).attribute_status, SetVariableStatusEnumType::RebootRequired);
  EXPECT_EQ(s.set_variable_result.at(0).component.evse->id, 1);

  // The text is split around the severity, so base + number + cv + "}" gives a full record in
  // which nothing else varies.
  const std::string cv = R"(, "component": {"name": "C"}, "variable": {"name": "V"})";
  const std::string base = R"({"status": "Accepted", "type": "Delta", "severity": )";
  EXPECT_EQ(error_of<SetMonitoringResultType>(base + "9" + cv + "}"), "<read>");
  // Severity is held to 0 through 255: 256 and -1 fall just outside and fail as numbers.
  EXPECT_EQ(error_of<SetMonitoringResultType>(base + "256" + cv + "}"), "invalid number");
  EXPECT_EQ(error_of<SetMonitoringResultType>(base + "-1" + cv + "}"), "invalid number");
  EXPECT_FALSE(must_read<SetMonitoringResultType>(base + "0" + cv + "}").id.has_value());
  // Missing members are reported one at a time in a fixed order that is not the order of names:
  // status is named before component. Each case adds the member that the one before it lacked.
  const Case order[] = {
      {"{}", "missing field `status`"},
      {R"({"status": "Duplicate"})", "missing field `type`"},
      {R"({"status": "Duplicate", "type": "Periodic"})", "missing field `severity`"},
      {R"({"status": "Duplicate", "type": "Periodic", "severity": 1})", "missing field `component`"},
      {R"({"status": "Duplicate", "type": "Periodic", "severity": 1, "component": {"name": "C"}})",
       "missing field `variable`"},
  };
  run_cases<SetMonitoringResultType>(order);
  // Here id is required, unlike in SetMonitoringResultType, where it may be absent.
  EXPECT_EQ(error_of<ClearMonitoringResultType>(R"({"status": "NotFound"})"), "missing field `id`");
  EXPECT_EQ(must_read<ClearVariableMonitoringResponse>(R"({"clearMonitoringResult": [["NotFound", 4, null]]})")
                .clear_monitoring_result.at(0)
                .id,
            4);
  // The outer array is the reply and the inner one its single member, an empty list.
  EXPECT_EQ(must_read<SetVariableMonitoringResponse>(R"([[]])").set_monitoring_result.size(), 0u);
}

}  // namespace
}  // namespace radu::ocpp_v201
