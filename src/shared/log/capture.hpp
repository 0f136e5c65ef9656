// Test capture of log events: while a `Capture` is alive it records every event of at
// most its level (and, when given, of targets beginning with its prefix) emitted by any
// thread, whether or not the process-wide output is installed, in emission order.
//
//   radu::log::Capture capture;
//   run_something();
//   EXPECT_EQ(capture.lines(), (std::vector<std::string>{
//       "INFO kovalta_radu::shared::shutdown: 🛑 Shutdown signal triggered"}));
//
// Thread safety: all members may be called from any thread. Several captures may be alive
// at once; each sees every matching event. A capture must not outlive the process's
// static destruction phase (create it in a test, not as a global).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/log/log.hpp"

namespace radu::log {

struct CapturedSpan {
  std::string name;
  std::vector<OwnedField> fields;
};

struct CapturedEvent {
  Level level = Level::info;
  std::string target;
  std::string message;
  std::vector<OwnedField> fields;
  std::vector<CapturedSpan> spans;  // outermost first

  // The event as a text line without timestamp, e.g.
  // "WARN ws_connection{charge_point_id=CP1}: kovalta_radu::x: Lagged missed=6".
  std::string line() const;
  // The text form of a field of the event itself (not of its spans), if present.
  std::optional<std::string> field(std::string_view name) const;
  // The text form of a field of the event's innermost span that has it, if any.
  std::optional<std::string> span_field(std::string_view name) const;
};

class Capture {
 public:
  explicit Capture(Level max_level = Level::trace, std::string target_prefix = {});
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<CapturedEvent> events() const;
  // `CapturedEvent::line()` of every event.
  std::vector<std::string> lines() const;
  // The messages of every event.
  std::vector<std::string> messages() const;
  // Events whose message equals `message`.
  std::vector<CapturedEvent> find(std::string_view message) const;
  std::size_t size() const;
  void clear();

  // Waits until at least `count` events are recorded; false on time-out.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace radu::log
