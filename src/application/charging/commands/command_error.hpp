#pragma once
// The one error type of central-system calls, and the two metrics of a dispatched command.
//
//   CommandError::timeout().to_string()        -> "Response timeout"
//   CommandError::call_error("NotSupported", "x").to_string() -> "CallError NotSupported: x"
//   CommandError::call_error("", "x").to_string() -> "CallError without a code: x"
//   CommandError::invalid_request("x").to_string() -> "x"
//   CommandError::busy(busy_text("CP1", 32)).to_string() -> "Charge point CP1 is busy: 32 commands waiting"
//   CommandError::not_taken(not_taken_text("CP1", 3)).to_string()
//       -> "Charge point CP1 did not take the command: 3 commands before it"
//   record_command_metrics("clear_cache", start);
//
// A plain value: it owns its texts and may be moved between tasks. Display and debug
// forms cannot fail. `record_command_metrics` may be called from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace radu::application::charging::commands {

class CommandError {
 public:
  enum class Kind : std::uint8_t {
    NotConnected,
    SendFailed,
    Timeout,
    InvalidResponse,
    CallError,
    UnsupportedVersion,
    // The caller's request cannot be carried out as given (nothing was sent): a profile
    // that does not read as the version's record, a command the station's version lacks
    // where the caller is told so. The display text is the text alone.
    InvalidRequest,
    // No room to wait (nothing was sent): the charge point already has the most calls
    // waiting for their turn (busy_text()), or the waiting calls of all charge points
    // hold the whole byte budget (budget_full_text()). The display text is the text alone.
    Busy,
    // The call's wait bound passed before its turn came: it was never sent, so the charge
    // point did not get it. The display text is the text alone: not_taken_text().
    NotTaken,
  };

  [[nodiscard]] static CommandError not_connected(std::string text) { return {Kind::NotConnected, std::move(text)}; }
  [[nodiscard]] static CommandError send_failed(std::string text) { return {Kind::SendFailed, std::move(text)}; }
  [[nodiscard]] static CommandError timeout() { return {Kind::Timeout, {}}; }
  [[nodiscard]] static CommandError invalid_response(std::string text) {
    return {Kind::InvalidResponse, std::move(text)};
  }
  [[nodiscard]] static CommandError call_error(std::string code, std::string description) {
    return {Kind::CallError, std::move(description), std::move(code)};
  }
  [[nodiscard]] static CommandError unsupported_version(std::string text) {
    return {Kind::UnsupportedVersion, std::move(text)};
  }
  [[nodiscard]] static CommandError invalid_request(std::string text) {
    return {Kind::InvalidRequest, std::move(text)};
  }

  [[nodiscard]] static CommandError busy(std::string text) { return {Kind::Busy, std::move(text)}; }
  [[nodiscard]] static CommandError not_taken(std::string text) { return {Kind::NotTaken, std::move(text)}; }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The carried text; for CallError the description.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] const std::string& code() const noexcept { return code_; }
  [[nodiscard]] const std::string& description() const noexcept { return text_; }

  // The display text, e.g. "Charge point not connected: " + text.
  [[nodiscard]] std::string to_string() const;
  // The debug form: Timeout, NotConnected("…"), CallError { code: "…", description: "…" }.
  [[nodiscard]] std::string debug_string() const;

  bool operator==(const CommandError&) const = default;

 private:
  CommandError(Kind kind, std::string text, std::string code = {})
      : kind_(kind), text_(std::move(text)), code_(std::move(code)) {}
  Kind kind_;
  std::string text_;
  std::string code_;
};

inline constexpr std::string_view kNotConnectedPrefix = "Charge point not connected: ";
inline constexpr std::string_view kSendFailedPrefix = "Failed to send: ";
inline constexpr std::string_view kTimeoutText = "Response timeout";
inline constexpr std::string_view kInvalidResponsePrefix = "Invalid response: ";
inline constexpr std::string_view kCallErrorPrefix = "CallError ";
// The display of a CALLERROR without a code: this text, then ": " and the description
// when there is one.
inline constexpr std::string_view kCallErrorWithoutCodeText = "CallError without a code";
inline constexpr std::string_view kUnsupportedVersionPrefix = "Unsupported version: ";
inline constexpr std::string_view kChannelClosedText = "Channel closed";

// "Charge point <id> is busy: <waiting> commands waiting".
[[nodiscard]] std::string busy_text(std::string_view charge_point_id, std::size_t waiting);
// "Charge point <id> did not take the command: <before> commands before it", where
// `before` counts the calls ahead of it in its line at its request (the one in flight
// included).
[[nodiscard]] std::string not_taken_text(std::string_view charge_point_id, std::size_t before);
// "Commands waiting to be sent already hold <budget> bytes, the most allowed: try again later".
[[nodiscard]] std::string budget_full_text(std::size_t budget_bytes);

inline constexpr std::string_view kCommandLatencyMetric = "ocpp_command_latency_seconds";
inline constexpr std::string_view kCommandsTotalMetric = "ocpp_commands_total";

// Records `ocpp_command_latency_seconds{action}` (seconds since `start`, histogram) and
// then `ocpp_commands_total{action}` (+1).
void record_command_metrics(std::string_view action, std::chrono::steady_clock::time_point start);

}  // namespace radu::application::charging::commands
