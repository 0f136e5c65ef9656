/*
 * Decides from its head whether a request body may be read as JSON, and words the refusals for a
 * bad head, a failed reading or broken rules. The head check runs before the body is parsed. It
 * and body_refusal give only a status and a text, which each reader wraps in its own kind of
 * answer, while validation_refusal builds the whole answer.
 */
#include "interfaces/http/common/json_body.hpp"

#include <boost/beast/http/field.hpp>

#include "shared/encoding/trim.hpp"

namespace radu::http {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  for (unsigned char c : value) {
    // Covers the whole value, parameters included, before the part from ";" on is cut off.
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  }
  std::string_view essence = value.substr(0, value.find(';'));
  essence = encoding::trim(essence);
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = essence.substr(0, slash);
  const std::string_view subtype = essence.substr(slash + 1);
  if (!is_token(type) || !is_token(subtype)) return false;
  if (!iequals(type, "application")) return false;
  if (iequals(subtype, "json")) return true;
  // The length must exceed 5 so that something stands before the suffix: "a+json" passes, "+json"
  // alone does not.
  return subtype.size() > 5 && iequals(subtype.substr(subtype.size() - 5), "+json");
}

std::optional<BodyRefusal> check_body_head(const RestRequest& request) {
  const auto it = request.raw().find(boost::beast::http::field::content_type);
  // Comes before the size check, so a body both mistyped and too large gets 415. A missing header
  // counts as mistyped.
  if (it == request.raw().end() || !is_json_content_type(std::string_view(it->value().data(), it->value().size()))) {
    return BodyRefusal{Status::unsupported_media_type, std::string(kContentTypeText)};
  }
  if (request.body_too_large()) {
    return BodyRefusal{Status::payload_too_large, std::string(kBufferPrefix) + ": " + std::string(kLengthLimitText)};
  }
  return std::nullopt;
}

BodyRefusal body_refusal(const json::BodyError& error) {
  if (error.kind == json::BodyError::Kind::Syntax) {
    return BodyRefusal{Status::bad_request, std::string(kSyntaxPrefix) + ": " + error.text};
  }
  return BodyRefusal{Status::unprocessable_entity, std::string(kContentPrefix) + ": " + error.text};
}

Response validation_refusal(const std::vector<RuleFailure>& failures) {
  std::string text;
  for (const auto& f : failures) {
    if (f.message.empty()) continue;
    if (!text.empty()) text += "; ";
    text += f.member;
    text += ": ";
    text += f.message;
  }
  // Failures without a message add nothing above; when none has one, the answer still gets a text.
  if (text.empty()) text = kValidationFailedText;
  return api_failure(Status::unprocessable_entity, text);
}

}  // namespace radu::http
