#include "interfaces/http/modules/commands/flow.hpp"

#include "interfaces/http/answer_note.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"

namespace radu::http::modules::commands {

std::expected<std::string, Response> path_charge_point(const RestRequest& request) {
  return path_text(request, "charge_point_id");
}

Response not_connected(const std::string& charge_point_id) {
  return api_failure(ApiErrorKind::ChargePointOffline, not_connected_text(charge_point_id));
}

std::expected<std::string, Response> connected_charge_point(const CommandsState& state, const RestRequest& request) {
  auto id = path_charge_point(request);
  if (!id) return id;
  if (!state.registry->is_connected(*id)) return std::unexpected(not_connected(*id));
  return id;
}

std::optional<Response> check_connector_number(std::optional<std::uint32_t> connector_id, std::string_view member) {
  if (!connector_id || *connector_id <= kMaxConnectorNumber) return std::nullopt;
  return api_failure(ApiErrorKind::Validation, std::string(member) + " " + std::to_string(*connector_id) +
                                                   " is out of range (at most 2147483647)");
}

ApiErrorKind command_error_kind(application::charging::commands::CommandError::Kind kind) {
  using Kind = application::charging::commands::CommandError::Kind;
  switch (kind) {
    // The caller's mistake: a request the flow refused, a command of the station's other version
    case Kind::InvalidRequest:
    case Kind::UnsupportedVersion: return ApiErrorKind::Validation;
    // Asked again later, it may go: no room to wait, or its turn did not come in time
    case Kind::Busy:
    case Kind::NotTaken: return ApiErrorKind::Busy;
    case Kind::NotConnected:
    case Kind::SendFailed:
    case Kind::Timeout:
    case Kind::InvalidResponse:
    case Kind::CallError: return ApiErrorKind::CommandFailed;
  }
  return ApiErrorKind::CommandFailed;
}

Response command_failure(const application::charging::commands::CommandError& error) {
  using Kind = application::charging::commands::CommandError::Kind;
  Response res = api_failure(command_error_kind(error.kind()), error.to_string());
  // What the log says: the station's answer is no fault of the server, nor is a full queue.
  if (error.kind() == Kind::CallError) note_station_answer(res, error.code());
  if (error.kind() == Kind::Timeout) note_station_silence(res);
  if (error.kind() == Kind::Busy || error.kind() == Kind::NotTaken) note_refusal(res, error.to_string());
  return res;
}

Response empty_list(std::string_view member) {
  return api_failure(ApiErrorKind::Validation, std::string(member) + std::string(kEmptyListSuffix));
}

}  // namespace radu::http::modules::commands
