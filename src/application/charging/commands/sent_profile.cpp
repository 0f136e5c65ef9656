/*
 * Builds the version-neutral copy of a charging profile from the typed record of either OCPP
 * version. `common` fills what both records name alike, then each `sent_profile` overload adds the
 * id and the stack level.
 */
#include "application/charging/commands/sent_profile.hpp"

#include "ocpp_types/v16/charging_profile.hpp"
#include "ocpp_types/v201/charging.hpp"
#include "shared/json/record.hpp"

namespace radu::application::charging::commands {

namespace {

// Compiles only for records with these member names, so renaming one in either version breaks the
// build here.
template <class Profile>
SentProfile common(const Profile& p) {
  SentProfile out;
  out.purpose = std::string(json::name_of(p.charging_profile_purpose));
  out.kind = std::string(json::name_of(p.charging_profile_kind));
  if (p.recurrency_kind) out.recurrency_kind = std::string(json::name_of(*p.recurrency_kind));
  out.valid_from = p.valid_from;
  out.valid_to = p.valid_to;
  out.schedule_json = json::to_text(p.charging_schedule, json::Order::Declaration);
  return out;
}

}  // namespace

SentProfile sent_profile(const ocpp_v16::ChargingProfile& profile) {
  SentProfile out = common(profile);
  out.profile_id = profile.charging_profile_id;
  out.stack_level = static_cast<std::int32_t>(profile.stack_level);
  return out;
}

SentProfile sent_profile(const ocpp_v201::ChargingProfileType& profile) {
  SentProfile out = common(profile);
  out.profile_id = profile.id;
  out.stack_level = profile.stack_level;
  return out;
}

}  // namespace radu::application::charging::commands
