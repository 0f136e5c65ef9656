/*
 * Checks the 1.6 action predicate from both sides: eighteen names that must be accepted, then near
 * misses and other actions that must be refused. The list is spelled out here, so a change to the
 * accepted set needs a matching change in these names.
 */
#include "ocpp_types/v16/action_set.hpp"

#include <gtest/gtest.h>

#include <string>

namespace radu::ocpp_v16 {
namespace {

TEST(ActionSetV16, MembersAreTheCentralSystemCalls) {
  for (const char* a : {"CancelReservation", "ChangeAvailability", "ChangeConfiguration", "ClearCache",
                        "ClearChargingProfile", "GetCompositeSchedule", "GetConfiguration", "GetDiagnostics",
                        "GetLocalListVersion", "RemoteStartTransaction", "RemoteStopTransaction", "ReserveNow", "Reset",
                        "SendLocalList", "SetChargingProfile", "TriggerMessage", "UnlockConnector", "UpdateFirmware"}) {
    EXPECT_TRUE(is_radu_initiated_action_v16(a)) << a;
  }
}

TEST(ActionSetV16, EverythingElseIsNoMember) {
  // Matching is exact in case, spacing and length: "ClearCach" is one letter short, "ResetX" one
  // too long. DataTransfer is refused although OCPP 1.6 lets either side send it.
  for (const char* a : {"", "reset", "RESET", "Reset ", " Reset", "ResetX", "ClearCach", "DataTransfer",
                        "BootNotification", "Heartbeat", "StatusNotification", "RequestStartTransaction",
                        "GetVariables", "GetInstalledCertificateIds", "RemoteStartTransactionX"}) {
    EXPECT_FALSE(is_radu_initiated_action_v16(a)) << '"' << a << '"';
  }
  // A text with an embedded NUL is compared over its whole length.
  EXPECT_FALSE(is_radu_initiated_action_v16(std::string("Reset\0", 6)));
}

}  // namespace
}  // namespace radu::ocpp_v16
