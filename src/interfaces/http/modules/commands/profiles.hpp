#pragma once
// The charging profile routes: the composite schedule, the station's report of its
// profiles, clearing profiles on the station, and the list of the stored copies. This
// header holds the words these routes take and the conversions of their records; the
// handlers are declared in handlers.hpp.
//
// Words. A charging profile purpose is one of kPurposeWords, compared exactly; the 1.6
// ChargePointMaxProfile and the 2.0.1 ChargingStationMaxProfile name the same purpose, so
// each station gets its own version's name for it. A charging rate unit is A or W in any
// letter case. Any other word is refused with 400 instead of silently becoming another
// purpose or unit.
//
// The conversions are pure functions of their input.
#include <cstdint>
#include <optional>
#include <string_view>

#include "application/charging/commands/command_records.hpp"
#include "infrastructure/database/entities/charging_profile.hpp"
#include "interfaces/http/modules/commands/dto.hpp"

namespace radu::http::modules::commands {

inline constexpr std::string_view kPurposeWords =
    "ChargingStationExternalConstraints, ChargingStationMaxProfile, ChargePointMaxProfile, TxDefaultProfile, "
    "TxProfile";
inline constexpr std::string_view kRateUnitWords = "A, W";

inline constexpr std::string_view kProfilesClearedText = "Charging profile(s) cleared";
inline constexpr std::string_view kNoMatchingProfilesText = "No matching charging profiles found";
inline constexpr std::string_view kDeactivateProfileFailedPrefix = "Failed to deactivate profile ";
inline constexpr std::string_view kDeactivateByCriteriaFailedPrefix =
    "Failed to deactivate profiles by criteria in DB: ";
// 500 when the station cleared but the stored copies could not follow.
inline constexpr std::string_view kClearedButNotStoredPrefix =
    "Charging profile(s) cleared on the charge point, but the stored profiles were not updated: ";
inline constexpr std::string_view kLoadProfilesFailedPrefix = "Failed to load charging profiles: ";
inline constexpr std::string_view kEmptyProfileIdsText = "profile_ids must not be empty";

[[nodiscard]] std::optional<application::charging::commands::ProfilePurpose> profile_purpose(
    std::string_view word) noexcept;
[[nodiscard]] std::optional<application::charging::commands::RateUnit> rate_unit(std::string_view word) noexcept;

// A stored profile as the list shows it: its four times in the "+00:00" form.
[[nodiscard]] ChargingProfileDto to_dto(db::ChargingProfileEntity profile);
// The composite schedule answer: `schedule_start` in the "+00:00" form.
[[nodiscard]] GetCompositeScheduleResponse to_response(application::charging::commands::CompositeSchedule schedule);

}  // namespace radu::http::modules::commands
