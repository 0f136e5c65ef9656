/*
 * Asks a 1.6 station to clear the charging profiles that match the given criteria. The purpose is
 * translated first, and one without a 1.6 name ends the command before anything is logged or sent.
 * After that the request is logged, sent and awaited, and the result pairs the reply's status with
 * the purpose used.
 */
#include "application/charging/commands/v16/clear_charging_profile.hpp"

#include <string>
#include <utility>

#include "ocpp_types/v16/smart_charging.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

std::optional<ocpp_v16::ChargingProfilePurposeType> purpose_of(ProfilePurpose purpose) noexcept {
  using P = ocpp_v16::ChargingProfilePurposeType;
  switch (purpose) {
    case ProfilePurpose::ExternalConstraints: return std::nullopt;
    case ProfilePurpose::StationMax: return P::ChargePointMaxProfile;
    case ProfilePurpose::TxDefault: return P::TxDefaultProfile;
    case ProfilePurpose::Tx: return P::TxProfile;
  }
  // Reached only by a value outside the listed purposes, which is then refused like
  // ExternalConstraints.
  return std::nullopt;
}

boost::asio::awaitable<CommandResult<ClearProfileResult>> clear_charging_profile(CommandSender& sender,
                                                                                 std::string_view charge_point_id,
                                                                                 ClearProfileCriteria criteria) {
  std::optional<ocpp_v16::ChargingProfilePurposeType> purpose;
  if (criteria.purpose) {
    purpose = purpose_of(*criteria.purpose);
    // Carrying on with an empty `purpose` would look the same as no purpose given and drop that
    // filter from the request.
    if (!purpose) co_return std::unexpected(CommandError::unsupported_version(std::string(kNoV16PurposeText)));
  }
  // The `evse_id` of the criteria fills the 1.6 connector field.
  const auto payload = ocpp_v16::ClearChargingProfileRequest{criteria.charging_profile_id, criteria.evse_id, purpose,
                                                             criteria.stack_level};
  const std::string logged = json::to_text(payload, json::Order::Declaration);
  log::info(kV16LogTarget, "v1.6 ClearChargingProfile", {{"charge_point_id", charge_point_id}, {"criteria", logged}});
  auto reply = co_await call_station<ocpp_v16::ClearChargingProfileResponse>(sender, charge_point_id,
                                                                             "ClearChargingProfile", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  ClearProfileResult result{std::string(json::name_of(reply->status)), std::nullopt};
  // Left absent when the caller named no purpose.
  if (purpose) result.purpose_sent = std::string(json::name_of(*purpose));
  co_return result;
}

}  // namespace radu::application::charging::commands::v16
