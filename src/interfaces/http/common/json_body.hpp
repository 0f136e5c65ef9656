#pragma once
// The request-body readers of the REST handlers.
//
//   auto body = read_json_body<RemoteStartRequest>(req);      // plain reader
//   if (!body) co_return std::move(body).error();              // the refusal answer
//   auto created = read_validated_json<CreateChargePointRequest>(req);  // with rules
//
// Plain reader: Content-Type must be application/json (or a "+json" subtype) else 415;
// a body over the 1 MiB limit 413; the record is read from the JSON text (object or
// array form); a syntax failure 400 "Failed to parse the request body as JSON: ...", a
// content failure 422 "Failed to deserialize the JSON body into the target type: ...";
// both answers are plain text.
// Validated reader: the same reading, every refusal as 400 with the failure envelope
// "Invalid JSON: " + that text; then the record's rules (`validate()` returning the
// failed rules as (member, message) pairs): 422 with the envelope of the joined texts.
// The body is always the last input a handler takes.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/rules.hpp"
#include "interfaces/http/router/request.hpp"
#include "shared/json/body_reader.hpp"

namespace radu::http {

inline constexpr std::string_view kContentTypeText = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBufferPrefix = "Failed to buffer the request body";
inline constexpr std::string_view kLengthLimitText = "length limit exceeded";
inline constexpr std::string_view kSyntaxPrefix = "Failed to parse the request body as JSON";
inline constexpr std::string_view kContentPrefix = "Failed to deserialize the JSON body into the target type";
inline constexpr std::string_view kInvalidJsonPrefix = "Invalid JSON: ";
inline constexpr std::string_view kValidationFailedText = "Validation failed";

// Why the plain reader refused a body: its status and its whole text.
struct BodyRefusal {
  Status status;
  std::string text;
};

// True for a Content-Type of application/json or application/<x>+json (parameters
// allowed), printable ASCII and tabs only.
bool is_json_content_type(std::string_view value);

// Content type and size checks of both readers (nullopt when they pass).
std::optional<BodyRefusal> check_body_head(const RestRequest& request);
// The refusal of a failed record reading.
BodyRefusal body_refusal(const json::BodyError& error);

template <class T>
std::expected<T, BodyRefusal> read_body_record(RestRequest& request) {
  if (auto refused = check_body_head(request)) return std::unexpected(std::move(*refused));
  auto record = json::read_body<T>(request.body());
  if (!record) return std::unexpected(body_refusal(record.error()));
  return std::move(*record);
}

template <class T>
std::expected<T, Response> read_json_body(RestRequest& request) {
  auto record = read_body_record<T>(request);
  if (!record) return std::unexpected(text_response(record.error().status, std::move(record.error().text)));
  return std::move(*record);
}

// The 422 envelope of failed rules ("member: message" joined by "; ").
Response validation_refusal(const std::vector<RuleFailure>& failures);

template <class T>
std::expected<T, Response> read_validated_json(RestRequest& request) {
  auto record = read_body_record<T>(request);
  if (!record) {
    return std::unexpected(api_failure(Status::bad_request, std::string(kInvalidJsonPrefix) + record.error().text));
  }
  std::vector<RuleFailure> failures = record->validate();
  if (!failures.empty()) return std::unexpected(validation_refusal(failures));
  return std::move(*record);
}

}  // namespace radu::http
