#pragma once
// Repair of the known defects of short CALLRESULT / CALLERROR arrays that some charge
// points send, shared by the 1.6 and 2.0.1 handlers: a JSON array whose first element is
// an unsigned message type; type 3 gets an empty payload object when it is missing (and,
// when the rules say so, in place of a null payload); type 4 gets an empty error code for a
// missing one (WARN `missing_code_prefix` + the message id + ", passed on without a
// code"), then an empty description and empty details. The result is parsed
// as a frame; nullopt when it still is none. Pure apart from the WARN line; any thread.
//
// read_frame: the frame of an inbound text, by the strict parser or, when that fails, by
// the repair, with the handler's lines (WARN `standard_failed` with the parser's error,
// then ERROR `still_failed` with the error and the masked raw text, or INFO `fallback_ok`).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared/types/ocpp_frame.hpp"

namespace radu::application::charging::handlers::core {

struct FrameRepairRules {
  std::string_view log_target;
  std::string_view missing_code_prefix;
  bool null_result_payload_is_empty_object = false;
};

struct FrameReadTexts {
  std::string_view standard_failed;
  std::string_view still_failed;
  std::string_view fallback_ok;
};

[[nodiscard]] std::optional<types::OcppFrame> repair_frame(std::string_view text, const FrameRepairRules& rules);

[[nodiscard]] std::optional<types::OcppFrame> read_frame(std::string_view text, std::string_view charge_point_id,
                                                         const FrameRepairRules& rules, const FrameReadTexts& texts);
// The same when the strict parser has already run on `text` and given `parsed`.
[[nodiscard]] std::optional<types::OcppFrame> read_frame(std::string_view text,
                                                         std::expected<types::OcppFrame, types::OcppFrameError> parsed,
                                                         std::string_view charge_point_id,
                                                         const FrameRepairRules& rules, const FrameReadTexts& texts);

}  // namespace radu::application::charging::handlers::core
