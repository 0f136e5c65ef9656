// Internal: the process-wide event dispatcher shared by log.cpp and capture.cpp.
#pragma once

#include <memory>

#include "shared/log/capture.hpp"
#include "shared/log/format.hpp"

namespace radu::log::detail {

// The receiving side of one capture (implemented in capture.cpp).
void capture_record(Capture::State& state, const EventView& event);
bool capture_wants(const Capture::State& state, Level level, std::string_view target) noexcept;
Level capture_level(const Capture::State& state) noexcept;

void register_capture(const std::shared_ptr<Capture::State>& state);
void unregister_capture(const Capture::State* state);

}  // namespace radu::log::detail
