/*
 * Supplies the non-template steps that the `run` template strings together around a command:
 * `begin` yields the version and start instant, `refusal` tests that version against the method,
 * and `finish` reports the metrics. The steps share no mutable state; the `Started` value carries
 * everything from `begin` to `finish`. The free functions build error values and judge status
 * texts.
 */
#include "application/charging/commands/dispatcher.hpp"

#include "shared/log/log.hpp"

namespace radu::application::charging::commands {

namespace {
CommandError make_error(CommandError::Kind kind, std::string_view text) {
  switch (kind) {
    case CommandError::Kind::NotConnected: return CommandError::not_connected(std::string(text));
    case CommandError::Kind::SendFailed: return CommandError::send_failed(std::string(text));
    // This kind takes no text, so a method's `refusal_text` would be dropped here.
    case CommandError::Kind::Timeout: return CommandError::timeout();
    case CommandError::Kind::InvalidResponse: return CommandError::invalid_response(std::string(text));
    case CommandError::Kind::CallError: return CommandError::call_error({}, std::string(text));
    case CommandError::Kind::UnsupportedVersion: return CommandError::unsupported_version(std::string(text));
    case CommandError::Kind::InvalidRequest: return CommandError::invalid_request(std::string(text));
    case CommandError::Kind::Busy: return CommandError::busy(std::string(text));
    case CommandError::Kind::NotTaken: return CommandError::not_taken(std::string(text));
  }
  // Reached only by a value outside the enumerators; it also gives every path a return.
  return CommandError::unsupported_version(std::string(text));
}
}  // namespace

std::string version_unknown_text(std::string_view charge_point_id) {
  return "Charge point '" + std::string(charge_point_id) + "' is not connected or version unknown";
}

// A substring match, so "AcceptedCanceled" counts as accepted, while "accepted" and an empty
// status do not.
bool is_accepted(std::string_view status) noexcept { return status.find("Accepted") != std::string_view::npos; }

CommandError unreadable_reply(const json::Error& error) {
  return CommandError::invalid_response(std::string(kFailedToParseResponsePrefix) + error.message());
}

std::shared_ptr<CommandDispatcher> CommandDispatcher::create(std::shared_ptr<CommandSender> sender,
                                                             std::shared_ptr<session::SessionRegistry> registry,
                                                             const time::Clock& clock) {
  // `make_shared` needs a public constructor; the private tag type keeps that constructor meant
  // for `create`.
  return std::make_shared<CommandDispatcher>(Private{}, std::move(sender), std::move(registry), clock);
}

CommandDispatcher::CommandDispatcher(Private, std::shared_ptr<CommandSender> sender,
                                     std::shared_ptr<session::SessionRegistry> registry, const time::Clock& clock)
    : sender_(std::move(sender)), registry_(std::move(registry)), clock_(clock) {}

CommandResult<CommandDispatcher::Started> CommandDispatcher::begin(std::string_view charge_point_id,
                                                                   const CommandMethod& method) const {
  // Read once per command: `run` hands this same value to `refusal` and to the body, even if the
  // session changes meanwhile.
  const auto version = registry_->get_version(charge_point_id);
  if (!version) {
    return std::unexpected(CommandError::not_connected(version_unknown_text(charge_point_id)));
  }
  // A steady clock, so wall-clock adjustments cannot distort the measured duration.
  Started started{*version, std::chrono::steady_clock::now()};
  if (!method.dispatching.empty()) {
    log::info(kDispatcherLogTarget, method.dispatching, {{"version", display_name(*version)}});
  }
  return started;
}

std::optional<CommandError> CommandDispatcher::refusal(const CommandMethod& method, OcppVersion version) {
  // V201Only turns away just V16, so any other version passes, whereas V16Only lets V16 alone
  // through.
  const bool refused = (method.offered == Offered::V16Only && version != OcppVersion::V16) ||
                       (method.offered == Offered::V201Only && version == OcppVersion::V16);
  if (!refused) return std::nullopt;
  return make_error(method.refusal_kind, method.refusal_text);
}

// Does not look at `method.metrics`: `run` applies that rule first, and a method calling this
// directly must decide for itself.
void CommandDispatcher::finish(const CommandMethod& method, const Started& started) {
  record_command_metrics(method.label, started.start);
}

}  // namespace radu::application::charging::commands
