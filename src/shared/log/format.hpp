// Rendering of one log event as a text or JSON line (without the line end).
//
// Text:  <timestamp> <LEVEL padded to 5> <spans>: <target>: <message> <name=value>…
//        spans: name{field=value …}, outermost first, joined by ':'; text values are
//        written bare, or double-quoted with escapes when empty or holding a space,
//        '"', '=', '\' or a control character.
// JSON:  {"timestamp":…,"level":…,"fields":{"message":…,…},"target":…,
//         "span":{"name":…,…innermost…},"spans":[{…outermost…},…]}
//        "span" and "spans" are left out when the event is in no span. Names, texts and
//        numbers are written by the JSON writer (shared/json/write.hpp): its escapes, its
//        number forms (3.0, 1.5e-7), null for a number that is not finite.
// Both forms are valid UTF-8 whatever bytes the event holds: a byte that begins no
// well-formed sequence is written as U+FFFD.
//
// Pure functions; thread-safe.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "shared/log/log.hpp"

namespace radu::log {

struct EventView {
  Level level = Level::info;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
  const SpanData* span = nullptr;  // innermost span, or null
  std::chrono::system_clock::time_point time{};
};

struct TextOptions {
  // Without a timestamp the level is not padded either: "INFO target: message".
  bool timestamp = true;
};

std::string format_text(const EventView& event, const TextOptions& options = {});
std::string format_json(const EventView& event);

// RFC 3339 UTC with microseconds: 2024-05-01T10:00:00.123456Z.
std::string format_timestamp(std::chrono::system_clock::time_point time);

}  // namespace radu::log
