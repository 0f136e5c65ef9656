/*
 * Turns a `CommandError` into its display and debug texts, builds the sentences that busy and
 * not-taken errors carry, and records the metrics of a command. Both renderings switch on the kind
 * and read the same stored text and code. The sentence builders run earlier: their result is
 * passed to a factory such as `CommandError::busy` and later shown unchanged.
 */
#include "application/charging/commands/command_error.hpp"

#include "shared/json/write.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::application::charging::commands {

namespace {
// The surrounding quotes come from the JSON string writer, which is why the callers add only
// brackets and names around the result.
std::string quoted(std::string_view text) {
  std::string out;
  json::write_string(text, out);
  return out;
}
}  // namespace

// The switch has no default, so a compiler can warn when a new kind is left out; the empty return
// after it serves only a value outside the enumeration.
std::string CommandError::to_string() const {
  switch (kind_) {
    case Kind::NotConnected: return std::string(kNotConnectedPrefix) + text_;
    case Kind::SendFailed: return std::string(kSendFailedPrefix) + text_;
    case Kind::Timeout: return std::string(kTimeoutText);
    case Kind::InvalidResponse: return std::string(kInvalidResponsePrefix) + text_;
    case Kind::CallError:
      // A station that gave no code is not given one.
      if (code_.empty()) return std::string(kCallErrorWithoutCodeText) + (text_.empty() ? "" : ": " + text_);
      // With a code the colon is always written: code "NotSupported" and an empty description give
      // "CallError NotSupported: ".
      return std::string(kCallErrorPrefix) + code_ + ": " + text_;
    case Kind::UnsupportedVersion: return std::string(kUnsupportedVersionPrefix) + text_;
    case Kind::InvalidRequest: return text_;
    case Kind::Busy: return text_;
    case Kind::NotTaken: return text_;
  }
  return {};
}

std::string CommandError::debug_string() const {
  switch (kind_) {
    case Kind::NotConnected: return "NotConnected(" + quoted(text_) + ")";
    case Kind::SendFailed: return "SendFailed(" + quoted(text_) + ")";
    case Kind::Timeout: return "Timeout";
    case Kind::InvalidResponse: return "InvalidResponse(" + quoted(text_) + ")";
    // An empty code still shows here, as `code: ""`, unlike in the display text.
    case Kind::CallError: return "CallError { code: " + quoted(code_) + ", description: " + quoted(text_) + " }";
    case Kind::UnsupportedVersion: return "UnsupportedVersion(" + quoted(text_) + ")";
    case Kind::InvalidRequest: return "InvalidRequest(" + quoted(text_) + ")";
    case Kind::Busy: return "Busy(" + quoted(text_) + ")";
    case Kind::NotTaken: return "NotTaken(" + quoted(text_) + ")";
  }
  return {};
}

std::string busy_text(std::string_view charge_point_id, std::size_t waiting) {
  return "Charge point " + std::string(charge_point_id) + " is busy: " + std::to_string(waiting) + " commands waiting";
}

std::string not_taken_text(std::string_view charge_point_id, std::size_t before) {
  return "Charge point " + std::string(charge_point_id) + " did not take the command: " + std::to_string(before) +
         " commands before it";
}

std::string budget_full_text(std::size_t budget_bytes) {
  return "Commands waiting to be sent already hold " + std::to_string(budget_bytes) +
         " bytes, the most allowed: try again later";
}

// `start` has to come from the steady clock, which wall-clock changes don't affect.
void record_command_metrics(std::string_view action, std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Converts clock ticks to fractional seconds: 250 ms becomes 0.25.
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const metrics::Labels labels{{"action", std::string(action)}};
  metrics::histogram(kCommandLatencyMetric, labels).Observe(seconds);
  metrics::counter(kCommandsTotalMetric, labels).Increment();
}

}  // namespace radu::application::charging::commands
