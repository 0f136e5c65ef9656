// POST composite-schedule, POST charging-profiles/request, POST charging-profile/clear and
// GET charging-profiles.
//
// Connector and EVSE numbers are read wider than 32 bits, so that one above 2147483647
// (or below -2147483648) is refused with 400 instead of wrapping to a number that names
// another connector or the whole station. An empty `profile_ids` is refused too: a report
// request must name at least one id when it names ids.
//
// After an accepted clear the stored copies are deactivated by the profile id, or by the
// criteria with the purpose the station was actually sent. When that update fails the
// answer is 500 saying that the station cleared and the stored copies did not follow.
#include "interfaces/http/modules/commands/profiles.hpp"

#include <limits>
#include <string>
#include <utility>

#include "application/charging/commands/dispatcher.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/commands/flow.hpp"
#include "shared/log/log.hpp"
#include "shared/time/format.hpp"

namespace radu::http::modules::commands {

namespace {
namespace asio = boost::asio;
namespace cmd = application::charging::commands;

// Each `word` is a view of a string literal, so the table owns no text and its entries stay valid
// for the whole run.
struct PurposeWord {
  std::string_view word;
  cmd::ProfilePurpose purpose;
};
// Searched from the top by profile_purpose. The 400 answer lists the words from kPurposeWords in
// the header, a separate text, so a word added or removed here has to change there too.
constexpr PurposeWord kPurposes[] = {
    {"ChargingStationExternalConstraints", cmd::ProfilePurpose::ExternalConstraints},
    {"ChargingStationMaxProfile", cmd::ProfilePurpose::StationMax},
    {"ChargePointMaxProfile", cmd::ProfilePurpose::StationMax},
    {"TxDefaultProfile", cmd::ProfilePurpose::TxDefault},
    {"TxProfile", cmd::ProfilePurpose::Tx},
};

// A connector or EVSE number as the station reads it (a signed 32-bit integer), or 400.
std::expected<std::optional<std::int32_t>, Response> station_number(std::optional<std::int64_t> n,
                                                                    std::string_view member) {
  // An absent number is a success holding an empty optional, not a refusal. Callers test the outer
  // expected for the 400 and pass the inner optional on.
  if (!n) return std::optional<std::int32_t>();
  // The comparison is made in 64 bits, before the cast. Without it 4294967297 would narrow to 1
  // and 4294967296 to 0.
  if (*n > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(api_failure(ApiErrorKind::Validation, std::string(member) + " " + std::to_string(*n) +
                                                                     " is out of range (at most 2147483647)"));
  }
  // The same wrap exists at the lower end: -4294967295 would narrow to 1.
  if (*n < std::numeric_limits<std::int32_t>::min()) {
    return std::unexpected(api_failure(ApiErrorKind::Validation, std::string(member) + " " + std::to_string(*n) +
                                                                     " is out of range (at least -2147483648)"));
  }
  // Both bounds are checked by now, so the cast keeps the value. Negative numbers within 32 bits,
  // such as -1, pass here unchanged.
  return std::optional<std::int32_t>(static_cast<std::int32_t>(*n));
}

// The purpose of an optional word, or 400 naming the words.
std::expected<std::optional<cmd::ProfilePurpose>, Response> purpose_word(const std::optional<std::string>& word) {
  // No word means no purpose criterion; only a word that is present and unknown is refused.
  if (!word) return std::optional<cmd::ProfilePurpose>();
  auto purpose = profile_purpose(*word);
  if (!purpose) return std::unexpected(unknown_word("charging profile purpose", *word, kPurposeWords));
  return purpose;
}

}  // namespace

// The whole word must match with its letter case, so "txprofile" or an empty word gives nullopt,
// which purpose_word turns into the 400.
std::optional<cmd::ProfilePurpose> profile_purpose(std::string_view word) noexcept {
  for (const auto& p : kPurposes) {
    if (p.word == word) return p.purpose;
  }
  return std::nullopt;
}

std::optional<cmd::RateUnit> rate_unit(std::string_view word) noexcept {
  // Only "a" and "w" upper-case to the two units' letters.
  if (word == "A" || word == "a") return cmd::RateUnit::A;
  if (word == "W" || word == "w") return cmd::RateUnit::W;
  return std::nullopt;
}

// Takes the entity by value and moves its strings out, so a caller that passes its row with
// std::move avoids copying the schedule text.
ChargingProfileDto to_dto(db::ChargingProfileEntity p) {
  ChargingProfileDto out;
  out.id = p.id;
  out.charge_point_id = std::move(p.charge_point_id);
  out.evse_id = p.evse_id;
  out.profile_id = p.profile_id;
  out.stack_level = p.stack_level;
  out.purpose = std::move(p.purpose);
  out.kind = std::move(p.kind);
  out.recurrency_kind = std::move(p.recurrency_kind);
  // A missing validity bound stays unset in the answer, whereas the created and updated times are
  // always written.
  if (p.valid_from) out.valid_from = time::format_db(*p.valid_from);
  if (p.valid_to) out.valid_to = time::format_db(*p.valid_to);
  out.schedule_json = std::move(p.schedule_json);
  out.is_active = p.is_active;
  out.created_at = time::format_db(p.created_at);
  out.updated_at = time::format_db(p.updated_at);
  return out;
}

GetCompositeScheduleResponse to_response(cmd::CompositeSchedule s) {
  GetCompositeScheduleResponse out;
  out.status = std::move(s.status);
  out.schedule = std::move(s.schedule);
  out.connector_id = s.connector_id;
  if (s.schedule_start) out.schedule_start = time::format_db(*s.schedule_start);
  return out;
}

asio::awaitable<Response> get_composite_schedule(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<GetCompositeScheduleRequest>(state, request);
  if (!in) co_return std::move(in).error();
  auto& body = in->body;
  auto connector = station_number(body.connector_id, "connector_id");
  if (!connector) co_return std::move(connector).error();
  std::optional<cmd::RateUnit> unit;
  // Without a unit the optional stays empty and goes to the dispatcher that way; no default is
  // chosen here.
  if (body.charging_rate_unit) {
    unit = rate_unit(*body.charging_rate_unit);
    if (!unit) co_return unknown_word("charging rate unit", *body.charging_rate_unit, kRateUnitWords);
  }
  // The first star opens the expected, the second the optional inside it. station_number returns
  // an empty optional for an absent number, so this line relies on `connector_id` being present.
  auto schedule = co_await state.dispatcher->get_composite_schedule(in->id, **connector, body.duration, unit);
  if (!schedule) co_return command_failure(schedule.error());
  co_return api_success(to_response(std::move(*schedule)));
}

asio::awaitable<Response> request_charging_profiles(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<GetChargingProfilesHttpRequest>(state, request);
  if (!in) co_return std::move(in).error();
  auto& body = in->body;
  auto evse = station_number(body.evse_id, "evse_id");
  if (!evse) co_return std::move(evse).error();
  auto purpose = purpose_word(body.purpose);
  if (!purpose) co_return std::move(purpose).error();
  // Leaving `profile_ids` out is allowed; only a list that is present with no entries is refused.
  // The test has to come before the list is moved into the criteria.
  if (body.profile_ids && body.profile_ids->empty())
    co_return api_failure(ApiErrorKind::Validation, kEmptyProfileIdsText);
  // The members are filled by position, so this order must follow the declaration of
  // ProfileReportCriteria. One star on `evse` and `purpose` opens only the expected, so an absent
  // criterion stays absent.
  cmd::ProfileReportCriteria criteria{body.request_id, *evse, *purpose, body.stack_level, std::move(body.profile_ids)};
  auto status = co_await state.dispatcher->get_charging_profiles(in->id, std::move(criteria));
  if (!status) co_return command_failure(status.error());
  // Whatever status the station gave is passed on as a success; only a failed command takes the
  // error path above.
  co_return api_success(GetChargingProfilesHttpResponse{std::move(*status)});
}

asio::awaitable<Response> clear_charging_profile(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<ClearChargingProfileRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  auto evse = station_number(body.evse_id, "evse_id");
  if (!evse) co_return std::move(evse).error();
  auto purpose = purpose_word(body.charging_profile_purpose);
  if (!purpose) co_return std::move(purpose).error();
  // Kept whole and const because the same criteria select the stored copies after the station has
  // answered.
  const cmd::ClearProfileCriteria criteria{body.charging_profile_id, *evse, *purpose, body.stack_level};
  auto result = co_await state.dispatcher->clear_charging_profile(id, criteria);
  if (!result) co_return command_failure(result.error());
  // Returning here leaves the stored copies untouched, since the station did not accept the clear.
  if (!cmd::is_accepted(result->status)) {
    co_return api_success(CommandResponse{std::move(result->status), std::string(kNoMatchingProfilesText)});
  }
  // The stored copies follow what the station now holds.
  const auto profiles = state.repositories->charging_profiles();
  // Holds the error of whichever update ran, so that both branches log their own text but share
  // one error answer.
  std::optional<domain::ApiError> failure;
  // A profile id alone decides which copies are deactivated. With id 7 and stack level 2 in the
  // request, the station is sent both, but the stored update looks only at 7.
  if (criteria.charging_profile_id) {
    auto done = co_await profiles->deactivate_profile(id, *criteria.charging_profile_id);
    if (!done) {
      failure = done.error();
      log::warn(kHandlersLogTarget, std::string(kDeactivateProfileFailedPrefix) +
                                        std::to_string(*criteria.charging_profile_id) +
                                        " in DB: " + failure->to_string());
    }
  } else {
    auto done =
        co_await profiles->deactivate_by_criteria(id, criteria.evse_id, result->purpose_sent, criteria.stack_level);
    if (!done) {
      failure = done.error();
      log::warn(kHandlersLogTarget, std::string(kDeactivateByCriteriaFailedPrefix) + failure->to_string());
    }
  }
  // The station has already cleared by this point and nothing here takes that back, so the answer
  // must not read as if the command had failed.
  if (failure) co_return api_error(kClearedButNotStoredPrefix, *failure);
  co_return api_success(CommandResponse{std::move(result->status), std::string(kProfilesClearedText)});
}

asio::awaitable<Response> list_charging_profiles(const CommandsState& state, RestRequest& request) {
  // This route reads only the repository and sends the station nothing, so it takes the id from
  // the path instead of going through command_inputs.
  auto id = path_charge_point(request);
  if (!id) co_return std::move(id).error();
  auto query = read_query<ChargingProfileListQuery>(request);
  if (!query) co_return std::move(query).error();
  const auto profiles = state.repositories->charging_profiles();
  db::RepoResult<std::vector<db::ChargingProfileEntity>> rows;
  // Leaving `active_only` out means true; only an explicit false also brings the deactivated
  // copies.
  if (query->active_only.value_or(true)) {
    rows = co_await profiles->find_active_by_charge_point(*id);
  } else {
    rows = co_await profiles->find_by_charge_point(*id);
  }
  if (!rows) {
    co_return api_error(kLoadProfilesFailedPrefix, rows.error());
  }
  ChargingProfileListResponse out;
  out.profiles.reserve(rows->size());
  // Each row is moved from and must not be read afterwards. With no rows the answer is a success
  // with an empty list, not a 404.
  for (auto& row : *rows) out.profiles.push_back(to_dto(std::move(row)));
  co_return api_success(out);
}

}  // namespace radu::http::modules::commands
