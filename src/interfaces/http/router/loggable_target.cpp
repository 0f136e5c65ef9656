/*
 * Copies a target pair by pair, putting the mask in place of a value when a word of the decoded
 * name marks it as secret. Decoding serves the test only; names are written back as received.
 */
#include "interfaces/http/router/loggable_target.hpp"

#include "interfaces/http/router/route_table.hpp"

namespace radu::http {

namespace {

bool word_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool secret_word(std::string_view word) {
  for (const auto ending : kSecretNameEndings) {
    if (word.ends_with(ending)) return true;
  }
  return false;
}

}  // namespace

// "X-Api-Key" is lower-cased and cut into "x", "api" and "key"; the last one matches, so the name
// is secret.
bool secret_query_name(std::string_view raw_name) {
  std::string name = percent_decode(raw_name);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = name;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && word_byte(rest[end])) ++end;
    if (end > 0 && secret_word(rest.substr(0, end))) return true;
    // Drops the word and the one separator behind it. An empty word still moves on by one byte, so
    // the loop ends; at the end of the name there is no separator left to drop.
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  return false;
}

std::string loggable_target(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, q + 1));
  std::string_view rest = target.substr(q + 1);
  for (;;) {
    const std::size_t amp = rest.find('&');
    // Without a further "&" the pair is all that remains, and without "=" the name is the whole
    // pair, so a bare "token" comes out as "token=***".
    const std::string_view pair = rest.substr(0, amp);
    const std::string_view name = pair.substr(0, pair.find('='));
    if (secret_query_name(name)) {
      out.append(name).append("=").append(kMaskedValue);
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    out.push_back('&');
    rest.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace radu::http
