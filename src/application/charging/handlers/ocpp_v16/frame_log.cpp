/*
 * Prepares a received frame for logging in two steps, masking and then cutting. A frame that
 * parses as JSON is masked value by value in its tree and written out again; any other text goes
 * through the URL masking alone. Masking has to come first: a cut between a password and its "@"
 * would leave the credentials without the mark they are recognised by.
 */
#include "application/charging/handlers/ocpp_v16/frame_log.hpp"

#include <algorithm>
#include <cctype>

#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
bool contains_ci(std::string_view text, std::string_view needle) {
  // The casts keep bytes above 0x7F from reaching tolower as negative values, which is undefined
  // behaviour.
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

bool is_secret_name(std::string_view name) {
  return contains_ci(name, "password") || contains_ci(name, "authorizationkey");
}

// "scheme://user:pw@rest" → "scheme://****@rest"; every occurrence.
std::string mask_url_credentials(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto scheme = text.find("://", pos);
    if (scheme == std::string_view::npos) break;
    const std::size_t start = scheme + 3;
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != '@' && text[end] != '"' &&
           text[end] != ' ' && text[end] != '?' && text[end] != '#') {
      ++end;
    }
    out.append(text.substr(pos, start - pos));
    if (end < text.size() && text[end] == '@' && end > start) {
      out.append(kMasked);
    } else {
      out.append(text.substr(start, end - start));
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

void mask(json::Value& v) {
  if (auto* s = v.if_string()) {
    if (s->find("://") != std::string::npos) *s = mask_url_credentials(*s);
  } else if (auto* a = v.if_array()) {
    for (auto& e : *a) mask(e);
  } else if (auto* o = v.if_object()) {
    const json::Value* key = o->find("key");
    // Decided before any member is changed, and valid for this object only; nested objects are
    // judged by their own "key".
    const bool secret = key && key->is_string() && is_secret_name(key->as_string());
    std::vector<std::string> names;
    // The names are copied so that members are rewritten outside the iteration over the object.
    for (const auto& m : *o) names.push_back(m.key);
    for (const auto& name : names) {
      json::Value* member = o->find(name);
      // The whole value is replaced whatever its type, so a number or nested object is hidden too;
      // a null stays null.
      if (secret && name == "value" && !member->is_null()) {
        *member = json::Value(std::string(kMasked));
      } else {
        mask(*member);
      }
    }
  }
}

std::string cut_utf8(std::string text) {
  if (text.size() <= kMaxLoggedFrameBytes) return text;
  // Steps back over continuation bytes (10xxxxxx) to the start of a character. If a three-byte
  // character begins at 4095, byte 4096 is a continuation, n drops to 4095 and the character is
  // left out whole.
  std::size_t n = kMaxLoggedFrameBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}
}  // namespace

std::string loggable_frame(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return cut_utf8(mask_url_credentials(text));
  mask(*parsed);
  return cut_utf8(json::to_string(*parsed));
}

}  // namespace radu::application::charging::handlers::ocpp_v16
