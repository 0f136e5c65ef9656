/*
 * Asks a v2.0.1 station to remove charging profiles, picked by profile id, by criteria or by both.
 * The version-neutral purpose is translated once, and that value goes into the request and, as its
 * 2.0.1 name, into the result. The caller so learns which purpose was sent, whatever status came
 * back.
 */
#include "application/charging/commands/v201/clear_charging_profile.hpp"

#include <optional>
#include <string>
#include <utility>

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

ocpp_v201::ChargingProfilePurposeEnumType purpose_of(ProfilePurpose purpose) noexcept {
  using P = ocpp_v201::ChargingProfilePurposeEnumType;
  switch (purpose) {
    case ProfilePurpose::ExternalConstraints: return P::ChargingStationExternalConstraints;
    case ProfilePurpose::StationMax: return P::ChargingStationMaxProfile;
    case ProfilePurpose::TxDefault: return P::TxDefaultProfile;
    case ProfilePurpose::Tx: return P::TxProfile;
  }
  // Reached only by a value outside the four cases. With no default label, a compiler can still
  // warn when a new ProfilePurpose lacks a case.
  return P::TxDefaultProfile;
}

boost::asio::awaitable<CommandResult<ClearProfileResult>> clear_charging_profile(CommandSender& sender,
                                                                                 std::string_view charge_point_id,
                                                                                 ClearProfileCriteria criteria) {
  std::optional<ocpp_v201::ChargingProfilePurposeEnumType> purpose;
  if (criteria.purpose) purpose = purpose_of(*criteria.purpose);
  ocpp_v201::ClearChargingProfileRequest payload{criteria.charging_profile_id, std::nullopt};
  // Presence is what counts: a stack level of 0 alone still creates the criteria object, while a
  // profile id alone leaves it out.
  if (criteria.evse_id || purpose || criteria.stack_level) {
    payload.charging_profile_criteria =
        ocpp_v201::ClearChargingProfileType{criteria.evse_id, purpose, criteria.stack_level};
  }
  // The finished payload is logged, so the log shows the translated purpose and not the caller's
  // own criteria.
  const std::string logged = json::to_text(payload, json::Order::Declaration);
  log::info(kV201LogTarget, "v2.0.1 ClearChargingProfile",
            {{"charge_point_id", charge_point_id}, {"criteria", logged}});
  auto reply = co_await call_station<ocpp_v201::ClearChargingProfileResponse>(sender, charge_point_id,
                                                                              "ClearChargingProfile", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  ClearProfileResult result{std::string(json::name_of(reply->status)), std::nullopt};
  // Stays empty when the caller named no purpose.
  if (purpose) result.purpose_sent = std::string(json::name_of(*purpose));
  co_return result;
}

}  // namespace radu::application::charging::commands::v201
