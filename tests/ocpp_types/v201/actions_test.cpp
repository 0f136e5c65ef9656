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
  for (const char* text :
       {"CostUpdated", "SetMonitoringLevel", "CustomerInformation", "Reset",
        "GetInstalledCertificateIds", "RequestStartTransaction", "GetVariables"}) {
    EXPECT_TRUE(is_radu_initiated_action_v201(text)) << text;
  }
}

TEST(RaduInitiatedActionV201, ComparesBytesNotCStrings) {
  // An embedded NUL after a member's name is a different text.
  EXPECT_FALSE(is_radu_initiated_action_v201(std::string("Reset\0", 6)));
}

}  // namespace
}  // namespace radu::ocpp_v201
