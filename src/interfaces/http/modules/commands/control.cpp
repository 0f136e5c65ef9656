// POST reset and POST unlock-connector: the station control flows.
//
// Reset takes the words "hard" and "soft" in any letter case; any other word is refused
// with 400 naming them (it would otherwise reset the station softly without being asked
// to). Unlock refuses a connector number above 2147483647, which a 2.0.1 station would
// read as a negative EVSE id.
#include <utility>

#include "application/charging/commands/dispatcher.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/flow.hpp"

namespace radu::http::modules::commands {

namespace {
namespace asio = boost::asio;
}  // namespace

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Response unknown_word(std::string_view member, std::string_view value, std::string_view allowed) {
  return api_failure(ApiErrorKind::Validation, "Unknown " + std::string(member) + " '" + std::string(value) +
                                                   "': expected one of " + std::string(allowed));
}

asio::awaitable<Response> reset_charge_point(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<ResetRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  // The two words are ASCII; no other character lower-cases to one of their letters.
  const std::string word = lower_ascii(body.type);
  if (word != "hard" && word != "soft") co_return unknown_word("reset type", body.type, "hard, soft");
  auto status = co_await state.dispatcher->reset(id, word == "hard");
  if (!status) co_return command_failure(status.error());
  std::string_view message = kResetRejectedText;
  if (application::charging::commands::is_accepted(*status)) {
    message = kResetAcceptedText;
  } else if (*status == "Scheduled") {
    message = kResetScheduledText;
  }
  co_return api_success(CommandResponse{std::move(*status), std::string(message)});
}

asio::awaitable<Response> unlock(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<UnlockConnectorRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  if (auto refused = check_connector_number(body.connector_id)) co_return std::move(*refused);
  auto status = co_await state.dispatcher->unlock_connector(id, body.connector_id);
  if (!status) co_return command_failure(status.error());
  const bool unlocked = status->find("Unlocked") != std::string::npos;
  co_return api_success(CommandResponse{std::move(*status), std::string(unlocked ? kUnlockedText : kUnlockFailedText)});
}

}  // namespace radu::http::modules::commands
