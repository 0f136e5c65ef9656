// The request id rule (contract: request_id.hpp).
#include "interfaces/http/router/request_id.hpp"

#include "infrastructure/crypto/random.hpp"

namespace radu::http {

namespace {

constexpr std::size_t kMaxRequestIdLength = 128;

// Explicit ASCII ranges keep the test independent of the locale and of whether char is signed.
bool is_request_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

// An unfit id is replaced whole, not trimmed: 129 characters, or one space among valid ones, gives
// a new UUID.
std::string choose_request_id(std::string_view incoming, bool present) {
  if (present && !incoming.empty() && incoming.size() <= kMaxRequestIdLength) {
    bool ok = true;
    for (char c : incoming) {
      if (!is_request_id_char(c)) {
        ok = false;
        break;
      }
    }
    if (ok) return std::string(incoming);
  }
  return crypto::new_uuid_v4();
}

}  // namespace radu::http
