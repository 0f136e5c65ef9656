// Level filter of the log output: which (level, target) pairs are admitted.
//
// Grammar (the RADU_LOG variable): comma-separated directives, each one of
//   level            the default for every target no other directive matches
//   target=level     this target and every "target::…" below it
//   target           the same as target=trace
// Levels: off, error, warn, info, debug, trace (case-insensitive). The directive with the
// longest matching target wins; without a default directive unmatched targets are off.
// What cannot be read falls back to the default: when a directive is skipped (or the text
// holds none) and no directive sets the default level, the default is info, as with no
// filter text at all; the directives that were read still apply. Given a `known` test of
// targets (the output's: targets.hpp), a directive whose target it refuses (a typo, or a
// bare word that is no level, such as "verbose") is skipped in the same way.
//
// Thread safety: a `Filter` is immutable after `parse`; `enabled` may be called from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/log/log.hpp"

namespace radu::log {

class Filter {
 public:
  // Parses `spec`; directives that cannot be read are skipped and, when `invalid` is
  // given, appended to it as written.
  using KnownTarget = bool (*)(std::string_view target);
  static Filter parse(std::string_view spec, std::vector<std::string>* invalid = nullptr, KnownTarget known = nullptr);

  bool enabled(Level level, std::string_view target) const noexcept;

  // The most verbose level admitted for any target; none when everything is off.
  std::optional<Level> max_level() const noexcept;

  // Whether the default level is the fallback for text that could not be read.
  bool default_is_fallback() const noexcept { return default_is_fallback_; }

 private:
  struct Directive {
    std::string target;          // empty: the default directive
    std::optional<Level> level;  // none: off
  };
  std::vector<Directive> directives_;  // with a target, longest target first
  std::optional<Level> default_level_;
  bool default_is_fallback_ = false;
};

}  // namespace radu::log
