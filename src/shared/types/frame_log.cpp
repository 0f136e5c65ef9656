/*
 * Turns frame and URL texts into the form that may be logged. A frame is parsed, a copy of its
 * JSON value goes through redact, and the copy is written out only if something was masked;
 * otherwise the original text is used. Text that does not parse gets URL masking alone. Every
 * frame result ends in cut, while loggable_url masks without shortening.
 */
#include "shared/types/frame_log.hpp"

#include <algorithm>
#include <cctype>

#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"
#include "shared/encoding/text_cap.hpp"

namespace radu::types {

namespace {

bool contains_ci(std::string_view hay, std::string_view needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
    // The casts are needed because std::tolower is undefined for negative char values.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != hay.end();
}

// Masks the user-information part of every "scheme://user:pass@" in `s`; true when it did.
bool mask_urls(std::string& s) {
  bool changed = false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t scheme_end = s.find("://", from);
    if (scheme_end == std::string::npos) break;
    const std::size_t start = scheme_end + 3;
    std::size_t end = start;
    while (end < s.size() && s[end] != '/' && s[end] != '@' && s[end] != '"' && s[end] != ' ' && s[end] != '?' &&
           s[end] != '#')
      ++end;
    if (end < s.size() && s[end] == '@' && end > start) {
      s.replace(start, end - start, kMaskedText);
      changed = true;
      // Resumes after the inserted mask and its '@'; the other branch resumes after "://", so each
      // round moves forward.
      from = start + kMaskedText.size() + 1;
    } else {
      from = start;
    }
  }
  return changed;
}

bool mask_value(json::Value* v) {
  // An absent member or a JSON null has nothing to hide and does not count as a change. A value of
  // another type, such as a number, becomes the mask string.
  if (!v || v->is_null()) return false;
  *v = json::Value(std::string(kMaskedText));
  return true;
}

// Works depth first and in place. The |= operator does not short-circuit, so later members are
// still visited after a first change.
bool redact(json::Value& value) {
  bool changed = false;
  if (auto* array = value.if_array()) {
    for (auto& item : *array) changed |= redact(item);
    return changed;
  }
  if (auto* s = value.if_string()) return mask_urls(*s);
  auto* object = value.if_object();
  if (!object) return false;
  std::vector<std::string> names;
  for (const auto& member : object->members()) names.push_back(member.key);
  for (const auto& name : names) changed |= redact(*object->find(name));
  if (const auto* key = object->find("key"); key && key->is_string() && is_secret_name(key->as_string())) {
    changed |= mask_value(object->find("value"));
  }
  if (const auto* variable = object->find("variable"); variable && variable->is_object()) {
    const auto* name = variable->if_object()->find("name");
    if (name && name->is_string() && is_secret_name(name->as_string())) {
      changed |= mask_value(object->find("attributeValue"));
      if (auto* attributes = object->find("variableAttribute"); attributes && attributes->is_array()) {
        for (auto& attribute : *attributes->if_array()) {
          if (auto* a = attribute.if_object()) changed |= mask_value(a->find("value"));
        }
      }
    }
  }
  return changed;
}

// Runs after masking: a frame shortened first would no longer parse, and masking by key name would
// be lost.
std::string cut(std::string text) {
  encoding::cap_text(text);
  return text;
}

}  // namespace

bool is_secret_name(std::string_view name) noexcept {
  return contains_ci(name, "password") || contains_ci(name, "authorizationkey");
}

std::string loggable_url(std::string_view text) {
  std::string out(text);
  mask_urls(out);
  return out;
}

std::string loggable_frame(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) {
    std::string out(text);
    mask_urls(out);
    return cut(std::move(out));
  }
  return loggable_frame(text, *parsed);
}

std::string loggable_frame(std::string_view text, const json::Value& parsed) {
  // The caller's value is const, so masking works on a copy.
  json::Value masked = parsed;
  if (redact(masked)) {
    std::string out;
    json::write(masked, out);
    return cut(std::move(out));
  }
  return cut(std::string(text));
}

}  // namespace radu::types
