/*
 * Answers two questions about an action name by scanning constant tables in order. The membership
 * test first rejects lengths that no table entry has; the other lookup returns a pointer into the
 * static table, which stays valid for the whole run.
 */
#include "ocpp_types/v201/actions.hpp"

#include <cstddef>

namespace radu::ocpp_v201 {
namespace {

constexpr std::size_t kShortest = [] {
  std::size_t n = kRaduInitiatedActions[0].size();
  for (std::string_view a : kRaduInitiatedActions) n = a.size() < n ? a.size() : n;
  return n;
}();
constexpr std::size_t kLongest = [] {
  std::size_t n = 0;
  for (std::string_view a : kRaduInitiatedActions) n = a.size() > n ? a.size() : n;
  return n;
}();
// Reset gives 5 and GetInstalledCertificateIds gives 26; a table edit that moves either bound
// stops the build here.
static_assert(kShortest == 5 && kLongest == 26);

}  // namespace

bool is_radu_initiated_action_v201(std::string_view action) noexcept {
  if (action.size() < kShortest || action.size() > kLongest) return false;
  for (std::string_view name : kRaduInitiatedActions) {
    if (name.size() == action.size() && name == action) return true;
  }
  return false;
}

const StationAction* find_station_action_v201(std::string_view action) noexcept {
  for (const StationAction& entry : kStationActions) {
    if (entry.name == action) return &entry;
  }
  return nullptr;
}

}  // namespace radu::ocpp_v201
