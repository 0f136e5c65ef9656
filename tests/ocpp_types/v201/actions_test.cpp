/*
 * Checks the two action-name tables of OCPP 2.0.1 and the lookups over them. Names from each table
 * must be found by their own lookup, while near misses and names from the other side must not. The
 * sizes are pinned as well, so adding or removing an action means changing the numbers here.
 */
#include "ocpp_types/v201/actions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace radu::ocpp_v201 {
namespace {

TEST(RaduInitiatedActionV201, EveryMemberIsTrue) {
  for (std::string_view name : kRaduInitiatedActions) {
    EXPECT_TRUE(is_radu_initiated_action_v201(name)) << name;
  }
  EXPECT_EQ(kRaduInitiatedActions.size(), 39u);
}

TEST(RaduInitiatedActionV201, NearMissesAndOtherActionsAreFalse) {
  // The first six are slips around real names: letter case, a trailing space, one letter too many
  // or too few.
  const char* const others[] = {
      "",
      "reset",
      "RESET",
      "Reset ",
      "ResetX",
      "ClearCach",
      "DataTransfer",
      "BootNotification",
      "Heartbeat",
      "TransactionEvent",
      "NotifyReport",
      "StatusNotification",
      "RemoteStartTransaction",
      "ChangeConfiguration",
      "GetDiagnostics",
      "GetConfiguration",
      "GetInstalledCertificateId",
      "GetInstalledCertificateIdsX",
  };
  for (const char* text : others) {
    EXPECT_FALSE(is_radu_initiated_action_v201(text)) << text;
  }
}

TEST(RaduInitiatedActionV201, NeverSentButCentralOnlyActionsAreTrue) {
  for (const char* text : {"CostUpdated", "SetMonitoringLevel", "CustomerInformation", "Reset",
                           "GetInstalledCertificateIds", "RequestStartTransaction", "GetVariables"}) {
    EXPECT_TRUE(is_radu_initiated_action_v201(text)) << text;
  }
}

// The explicit length 6 keeps the NUL in the string. Without it the constructor would stop at the
// NUL and produce plain "Reset", which is a member.
TEST(RaduInitiatedActionV201, ComparesBytesNotCStrings) {
  // An embedded NUL after a member's name is a different text.
  EXPECT_FALSE(is_radu_initiated_action_v201(std::string("Reset\0", 6)));
}

// The two sides' tables together are the standard's 64 actions: no name twice, none on
// both sides; the lookup is exact.
TEST(StationActionV201, TablesAreDisjointAndTheLookupIsExact) {
  for (const StationAction& entry : kStationActions) {
    EXPECT_FALSE(is_radu_initiated_action_v201(entry.name)) << entry.name;
    // Comparing addresses also catches duplicates: two entries with one name could not both be the
    // one returned.
    EXPECT_EQ(find_station_action_v201(entry.name), &entry) << entry.name;
  }
  // With 39 names on one side, this leaves 25 for the station table.
  EXPECT_EQ(kStationActions.size() + kRaduInitiatedActions.size(), 64u);
  for (const char* text : {"", "logStatusNotification", "LogStatusNotification ", "Reset", "GetLog"}) {
    EXPECT_EQ(find_station_action_v201(text), nullptr) << text;
  }
  EXPECT_FALSE(find_station_action_v201("LogStatusNotification")->reply_has_required_members);
  EXPECT_TRUE(find_station_action_v201("SignCertificate")->reply_has_required_members);
}

}  // namespace
}  // namespace radu::ocpp_v201
