/*
 * Turns a filter text into a table of target directives plus an optional default level, and
 * answers whether a level and target pass. Parsing splits the text at commas, checks each piece
 * and finally sorts the table longest target first. The lookup depends on that order, because it
 * stops at the first matching entry. An absent level stands for off throughout.
 */
#include "shared/log/filter.hpp"

#include <algorithm>
#include <cctype>

#include "shared/encoding/trim.hpp"

namespace radu::log {
namespace {

// Reads a level or "off" into `out` (none = off); false when the text is neither.
bool read_level(std::string_view text, std::optional<Level>& out) {
  if (auto level = parse_level(text)) {
    out = *level;
    return true;
  }
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower != "off") return false;
  out.reset();
  return true;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::all_of(target.begin(), target.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.'; });
}

// Matches whole path segments, not bare prefixes: directive a::b admits a::b and a::b::c but not
// a::bc, whose next two characters are not the separator.
bool target_matches(std::string_view target, std::string_view directive) {
  if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) {
    return false;
  }
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

}  // namespace

Filter Filter::parse(std::string_view spec, std::vector<std::string>* invalid, KnownTarget known) {
  const auto usable = [known](std::string_view target) { return valid_target(target) && (!known || known(target)); };
  Filter filter;
  bool default_set = false;
  bool skipped = false;
  while (!spec.empty()) {
    auto comma = spec.find(',');
    auto part = encoding::trim(spec.substr(0, comma));
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    // Empty pieces, as after a doubled comma, count neither as directives nor as faults.
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::optional<Level> level;
    if (eq == std::string_view::npos) {
      if (read_level(part, level)) {
        filter.default_level_ = level;
        default_set = true;
      } else if (usable(part)) {
        filter.directives_.push_back({std::string(part), Level::trace});
      } else {
        skipped = true;
        if (invalid) invalid->emplace_back(part);
      }
      continue;
    }
    auto target = encoding::trim(part.substr(0, eq));
    // Only the first '=' splits, so a=b=info has the unreadable level "b=info" and is skipped.
    if (!read_level(encoding::trim(part.substr(eq + 1)), level) || !usable(target)) {
      skipped = true;
      if (invalid) invalid->emplace_back(part);
      continue;
    }
    // A later directive for the same target replaces the earlier one.
    auto same = std::find_if(filter.directives_.begin(), filter.directives_.end(),
                             [&](const Directive& d) { return d.target == target; });
    if (same != filter.directives_.end()) {
      same->level = level;
    } else {
      filter.directives_.push_back({std::string(target), level});
    }
  }
  // An explicit off also sets default_set, so its empty level is not overridden here. With
  // hub=debug alone, other targets stay off; hub=debug,x=loud skips a piece, so other targets get
  // the fallback.
  if (!default_set && (skipped || filter.directives_.empty())) {
    filter.default_level_ = parse_level(kDefaultFilter);
    filter.default_is_fallback_ = true;
  }
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

// The first match decides, even when it says off; the default is consulted only when no directive
// matches.
bool Filter::enabled(Level level, std::string_view target) const noexcept {
  for (const auto& d : directives_) {
    if (target_matches(target, d.target)) return d.level && level <= *d.level;
  }
  return default_level_ && level <= *default_level_;
}

// For warn,hub=debug this gives debug; callers can use it to reject more verbose events before
// looking at targets.
std::optional<Level> Filter::max_level() const noexcept {
  std::optional<Level> most = default_level_;
  for (const auto& d : directives_) {
    if (d.level && (!most || *d.level > *most)) most = d.level;
  }
  return most;
}

}  // namespace radu::log
