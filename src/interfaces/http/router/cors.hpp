#pragma once
// The CORS layer of the REST router: the policy read from `cors.allowed_origins` (any
// origin, or a list compared byte for byte with a request's Origin), the preflight answer
// it gives every OPTIONS request itself, and the headers it adds to every other answer.
// The notification stream checks a WebSocket's Origin with the same policy.
//
// Thread safety: a policy is a plain value; the functions are pure. The run's policy is a
// `LiveCorsPolicy`, replaced whole by a settings reload while requests read it.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/http/server.hpp"

namespace radu::http {

// CORS settings from `cors.allowed_origins`.
struct CorsPolicy {
  bool any_origin = true;
  std::vector<std::string> origins;  // used when !any_origin

  // Empty, or an entry "*" after trimming SP and HTAB: any origin. Otherwise the entries as
  // written, less those holding a control character. Logs its decision.
  static CorsPolicy from_settings(const std::vector<std::string>& allowed_origins);

  // Whether a request from `origin` is admitted: any origin, or one of the list exactly.
  [[nodiscard]] bool admits(std::string_view origin) const;
};

// The policy of a run: read by every answer and every notification stream, replaced whole
// by a settings reload (a request sees the old list or the new one, never a mix).
class LiveCorsPolicy {
 public:
  explicit LiveCorsPolicy(CorsPolicy policy) : current_(std::make_shared<const CorsPolicy>(std::move(policy))) {}

  [[nodiscard]] std::shared_ptr<const CorsPolicy> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  void replace(CorsPolicy policy) {
    auto next = std::make_shared<const CorsPolicy>(std::move(policy));
    std::lock_guard lock(mutex_);
    current_.swap(next);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const CorsPolicy> current_;
};

// The answer to every OPTIONS request (a preflight), whatever its path: 200, empty, any
// method and request header allowed. add_cors_headers completes it.
Response cors_preflight_response();

// The CORS headers of an answer to a request with `origin` (empty: none): the allowed
// origin ("*", or `origin` when the list admits it) and "vary", before any "vary" of the
// route's own.
void add_cors_headers(Response& response, const CorsPolicy& cors, std::string_view origin);

}  // namespace radu::http
