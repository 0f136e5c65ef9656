/*
 * Answers whether a text is one of a fixed list of action names, first by its length and then by
 * whole-name comparison, with the longest length and the table of used lengths derived from the
 * list at compile time.
 */
#include "ocpp_types/v16/action_set.hpp"

#include <array>
#include <cstddef>

namespace radu::ocpp_v16 {

namespace {

constexpr std::array<std::string_view, 18> kCentralSystemActions = {
    "CancelReservation",
    "ChangeAvailability",
    "ChangeConfiguration",
    "ClearCache",
    "ClearChargingProfile",
    "GetCompositeSchedule",
    "GetConfiguration",
    "GetDiagnostics",
    "GetLocalListVersion",
    "RemoteStartTransaction",
    "RemoteStopTransaction",
    "ReserveNow",
    "Reset",
    "SendLocalList",
    "SetChargingProfile",
    "TriggerMessage",
    "UnlockConnector",
    "UpdateFirmware",
};

constexpr std::size_t kLongest = [] {
  std::size_t n = 0;
  for (auto a : kCentralSystemActions) n = a.size() > n ? a.size() : n;
  return n;
}();

// Which lengths have a member at all; a text of any other length answers at once.
constexpr std::array<bool, kLongest + 1> kLengthUsed = [] {
  std::array<bool, kLongest + 1> used{};
  for (auto a : kCentralSystemActions) used[a.size()] = true;
  return used;
}();

}  // namespace

bool is_radu_initiated_action_v16(std::string_view action) noexcept {
  // The size test must come first, as it keeps the index inside the table. "DataTransfer" has 12
  // letters, a length no name has, so it ends here.
  if (action.size() > kLongest || !kLengthUsed[action.size()]) return false;
  for (auto a : kCentralSystemActions) {
    if (a == action) return true;
  }
  return false;
}

}  // namespace radu::ocpp_v16
