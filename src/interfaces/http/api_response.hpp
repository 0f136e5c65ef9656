#pragma once
// ApiResponse: the envelope of most REST answers, and the helpers that turn a payload,
// a failure text or an ApiError into an HTTP answer.
//
//   {"success":true,"data":<payload>}                      success (no "error")
//   {"success":true,"data":null}                           success without payload
//   {"success":false,"data":null,"error":"<message>"}      failure
//
// The payload is written by its own record writer (members in declaration order).
// Every JSON answer carries Content-Type "application/json"; plain-text answers
// "text/plain; charset=utf-8". A failure's status comes from its kind (error_status.hpp,
// the one map of kinds to statuses); a storage failure is always 503.
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "domain/api_error/api_error.hpp"
#include "domain/api_error/paginated_response.hpp"
#include "interfaces/http/error_status.hpp"
#include "interfaces/http/server.hpp"
#include "shared/json/record.hpp"
#include "shared/encoding/utf8.hpp"

namespace radu::http {

// The kinds a route's failure is answered by (api_error_status).
using ApiErrorKind = domain::ApiErrorKind;

inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";

// The payload of an answer that has none: always written as null.
struct NoPayload {
  friend bool operator==(NoPayload, NoPayload) = default;
};

template <class T>
struct ApiResponse {
  bool success = false;
  std::optional<T> data;
  std::optional<std::string> error;

  static ApiResponse ok(T payload) { return ApiResponse{true, std::move(payload), std::nullopt}; }
  static ApiResponse failure(std::string_view message) {
    return ApiResponse{false, std::nullopt, std::string(message)};
  }
};

// The body of an answer with status, content type and text.
Response make_response(Status status, std::string_view content_type, std::string body);
// A JSON body.
inline Response json_response(Status status, std::string body) {
  return make_response(status, kJsonContentType, std::move(body));
}
// A plain-text body. It is declared UTF-8, and texts that quote the request (a path
// segment that is no number) may hold any byte: a byte that begins no well-formed UTF-8
// sequence is sent as U+FFFD.
inline Response text_response(Status status, std::string body) {
  if (!encoding::is_valid_utf8(body)) body = encoding::to_valid_utf8(body);
  return make_response(status, kTextContentType, std::move(body));
}
// No body and no content type.
Response empty_response(Status status);

// {"success":false,"data":null,"error":message}
Response api_failure(Status status, std::string_view message);

// The failure envelope with a route's own text, at the status of `kind`, with the
// kind's Retry-After (api_error_status and api_retry_after, the one map).
Response api_failure(ApiErrorKind kind, std::string_view message);
// The failure envelope with the error's display text, answered by its kind as above;
// `prefix` is a route's own words before the text ("Failed to …: " + text).
inline Response api_error(const domain::ApiError& error) { return api_failure(error.kind(), error.to_string()); }
inline Response api_error(std::string_view prefix, const domain::ApiError& error) {
  std::string message(prefix);
  message += error.to_string();
  return api_failure(error.kind(), message);
}
// A failure the route answers as the server's own whatever its kind (a write refused for
// a reason the route does not tell apart, a hash that could not be made): 500 with the
// text, kStorageFailureStatus for a storage failure and 409 for a Conflict as on every
// route.
inline Response api_internal_error(const domain::ApiError& error) {
  return api_failure(error_status(Status::internal_server_error, error), error.to_string());
}
inline Response api_internal_error(std::string_view prefix, const domain::ApiError& error) {
  std::string message(prefix);
  message += error.to_string();
  return api_failure(error_status(Status::internal_server_error, error), message);
}
inline Response api_internal_failure(std::string_view message) {
  return api_failure(Status::internal_server_error, message);
}

// The failure envelope with the error's display text: `status`, or kStorageFailureStatus
// for a storage failure, whatever status the route gives its other failures. Routes answer
// through the kind (above); this form is for answers outside the routes' errors.
inline Response api_error(Status status, const domain::ApiError& error) {
  return api_failure(error_status(status, error), error.to_string());
}
// The same with a route's own words before the display text ("Failed to …: " + text).
inline Response api_error(Status status, std::string_view prefix, const domain::ApiError& error) {
  std::string message(prefix);
  message += error.to_string();
  return api_failure(error_status(status, error), message);
}
// {"success":true,"data":null}
Response api_success_empty(Status status = Status::ok);

// {"success":true,"data":<payload>}
template <class T>
Response api_success(const T& payload, Status status = Status::ok) {
  std::string body = R"({"success":true,"data":)";
  json::write_text(payload, body, json::Order::Declaration);
  body.push_back('}');
  return json_response(status, std::move(body));
}

// A record (or list) written bare, without the envelope (the paged lists, the health
// answer).
template <class T>
Response json_record(const T& record, Status status = Status::ok) {
  return json_response(status, json::to_text(record, json::Order::Declaration));
}

}  // namespace radu::http

namespace radu::json {
// NoPayload is written as null and never read.
template <>
struct Codec<http::NoPayload> {
  using value_type = http::NoPayload;
  static Status read(Value&&, http::NoPayload&) { return {}; }
  static Value to_value(http::NoPayload, Order) { return Value(); }
  static void write(http::NoPayload, std::string& out, Order) { out.append("null", 4); }
};
}  // namespace radu::json

namespace radu::http {
template <class T>
constexpr auto json_describe(json::tag<ApiResponse<T>>) {
  using R = ApiResponse<T>;
  return json::record("ApiResponse", json::member("success", &R::success),
                      json::member("data", &R::data, json::null_if_absent), json::member("error", &R::error));
}
}  // namespace radu::http
