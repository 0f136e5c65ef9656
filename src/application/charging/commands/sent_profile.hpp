#pragma once
// SentProfile: what a SetChargingProfile sent to the station, in the version-neutral form
// the stored copy of an accepted profile takes. Built from the profile record the request
// carried (never from the caller's JSON), so the stored copy names the profile the
// station holds: its id, stack level, purpose and kind names as sent, the validity times
// as read and the schedule member as written into the request.
//
// A plain value; the builders are pure.

#include <cstdint>
#include <optional>
#include <string>

#include "shared/time/utc_datetime.hpp"

namespace radu::ocpp_v16 {
struct ChargingProfile;
}
namespace radu::ocpp_v201 {
struct ChargingProfileType;
}

namespace radu::application::charging::commands {

struct SentProfile {
  std::int32_t profile_id = 0;
  std::int32_t stack_level = 0;
  std::string purpose;
  std::string kind;
  std::optional<std::string> recurrency_kind;
  std::optional<time::UtcDateTime> valid_from;
  std::optional<time::UtcDateTime> valid_to;
  std::string schedule_json;  // "chargingSchedule" as sent (1.6: an object, 2.0.1: an array)
  friend bool operator==(const SentProfile&, const SentProfile&) = default;
};

// The station's answer to a SetChargingProfile and the profile it was sent.
struct ProfileSetResult {
  std::string status;
  SentProfile profile;
};

// The 1.6 stack level must fit the stored signed 32 bits (the caller refuses a larger one
// before sending).
SentProfile sent_profile(const ocpp_v16::ChargingProfile& profile);
SentProfile sent_profile(const ocpp_v201::ChargingProfileType& profile);

}  // namespace radu::application::charging::commands
