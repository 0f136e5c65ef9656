/*
 * Reads an inbound text as a frame, falling back on a repaired copy when the strict parser has
 * refused it. The repair works on the JSON tree: it appends the missing elements, writes the tree
 * out and gives that to the strict parser, so a repaired text meets the same checks as a sound
 * one. Both ways of calling read_frame end in the overload that takes the parser's result.
 */
#include "application/charging/handlers/core/frame_repair.hpp"

#include <string>
#include <utility>

#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"
#include "shared/log/log.hpp"
#include "shared/encoding/text_cap.hpp"
#include "shared/types/frame_log.hpp"

namespace radu::application::charging::handlers::core {

namespace {

// A missing code is not invented: the call it answers is told there was none.
constexpr std::string_view kDefaultingText = ", passed on without a code";

bool reads_as_u64(const json::Value& v) {
  const auto* n = v.if_number();
  if (!n || !n->is_integer_text() || n->text().starts_with('-')) return false;
  // The largest unsigned 64-bit number, 18446744073709551615, has 20 digits, so a longer text
  // cannot fit.
  return n->text().size() <= 20;  // the frame parser checks the range itself
}

}  // namespace

std::optional<types::OcppFrame> repair_frame(std::string_view text, const FrameRepairRules& rules) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  auto& items = parsed->as_array();
  if (items.empty() || !reads_as_u64(items[0])) return std::nullopt;
  const auto type = items[0].as_number().text();
  // Another type, such as 2, is not padded and meets the strict parser with its elements
  // unchanged.
  if (type == "3") {
    while (items.size() < 3) items.emplace_back(json::Object{});
    // The padding above guarantees that items[2] exists: [3,"a"] has become [3,"a",{}] by now.
    if (rules.null_result_payload_is_empty_object && items[2].is_null()) {
      items[2] = json::Value(json::Object{});
    }
  } else if (type == "4") {
    // The three size checks build on each other: [4,"a"] grows to three, four and then five
    // elements, while [4,"a","X"] enters at the second check. A lone [4] matches none of them and
    // is not padded.
    if (items.size() == 2) {
      log::warn(rules.log_target, std::string(rules.missing_code_prefix) +
                                      encoding::capped_text(json::to_string(items[1])) + std::string(kDefaultingText));
      items.emplace_back("");
    }
    if (items.size() == 3) items.emplace_back("");
    if (items.size() == 4) items.emplace_back(json::Object{});
  }
  auto frame = types::OcppFrame::parse(json::to_string(*parsed));
  if (!frame) return std::nullopt;
  return std::move(*frame);
}

std::optional<types::OcppFrame> read_frame(std::string_view text, std::string_view charge_point_id,
                                           const FrameRepairRules& rules, const FrameReadTexts& texts) {
  return read_frame(text, types::OcppFrame::parse(text), charge_point_id, rules, texts);
}

std::optional<types::OcppFrame> read_frame(std::string_view text,
                                           std::expected<types::OcppFrame, types::OcppFrameError> parsed,
                                           std::string_view charge_point_id, const FrameRepairRules& rules,
                                           const FrameReadTexts& texts) {
  // A text the strict parser accepted is returned without a log line and without trying the
  // repair.
  if (parsed) return std::move(*parsed);
  const std::string cp(charge_point_id);
  const std::string error = parsed.error().to_string();
  log::warn(rules.log_target, texts.standard_failed, {{"charge_point_id", cp}, {"error", error}});
  auto frame = repair_frame(text, rules);
  if (!frame) {
    log::error(rules.log_target, texts.still_failed,
               {{"charge_point_id", cp}, {"error", error}, {"raw", types::loggable_frame(text)}});
    return std::nullopt;
  }
  log::info(rules.log_target, texts.fallback_ok, {{"charge_point_id", cp}});
  return frame;
}

}  // namespace radu::application::charging::handlers::core
