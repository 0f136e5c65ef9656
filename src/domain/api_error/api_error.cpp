/*
 * Builds API errors and renders them in two forms. The factories put the main text into `text_`,
 * and a not-found error also fills `entity_` and `field_`. `to_string` then adds the wording that
 * belongs to the kind, while `debug_string` shows the kind's name with the raw fields in quotes.
 */
#include "domain/api_error/api_error.hpp"

#include <array>

namespace radu::domain {

namespace {

// Indexed by the numeric value of `ApiErrorKind`, so the order here has to follow the enum, and a
// new kind needs its name at the same place.
constexpr std::array<std::string_view, 10> kKindNames = {
    "NotFound",       "Validation", "Conflict", "Unauthorized",  "Forbidden", "ChargePointOffline",
    "CommandTimeout", "Storage",    "Busy",     "CommandFailed",
};

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    // Only quotes and backslashes are escaped; line breaks and other control characters pass
    // through as they are.
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '"';
}

}  // namespace

std::string_view kind_name(ApiErrorKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

ApiError ApiError::not_found(std::string entity, std::string field, std::string value) {
  // The value looked for travels as the error's text; both renderings read it back from `text_`.
  ApiError e(ApiErrorKind::NotFound, std::move(value));
  e.entity_ = std::move(entity);
  e.field_ = std::move(field);
  return e;
}

ApiError ApiError::database(std::string_view description) {
  // The prefix becomes part of the stored text, so `debug_string` shows it as well.
  std::string text(kDatabaseErrorPrefix);
  text += description;
  return ApiError(ApiErrorKind::Storage, std::move(text));
}

std::string ApiError::to_string() const {
  std::string out;
  switch (kind_) {
    case ApiErrorKind::NotFound:
      out.append(kNotFoundPrefix).append(entity_).append(kNotFoundWith).append(field_).append("=").append(text_);
      break;
    case ApiErrorKind::Validation:
    // A text made by `database` already starts with its own prefix, which here follows the
    // validation prefix.
    case ApiErrorKind::Storage: out.append(kValidationPrefix).append(text_); break;
    case ApiErrorKind::Conflict: out.append(kConflictPrefix).append(text_); break;
    case ApiErrorKind::Unauthorized: out.append(kUnauthorizedPrefix).append(text_); break;
    case ApiErrorKind::Forbidden: out.append(kForbiddenPrefix).append(text_); break;
    case ApiErrorKind::ChargePointOffline: out.append(kOfflinePrefix).append(text_).append(kOfflineSuffix); break;
    case ApiErrorKind::CommandTimeout: out.append(kCommandTimeoutPrefix).append(text_); break;
    // These two kinds have no wording of their own, so the text has to be a full message.
    case ApiErrorKind::Busy:
    case ApiErrorKind::CommandFailed: out.append(text_); break;
  }
  return out;
}

std::string ApiError::debug_string() const {
  std::string out(kind_name(kind_));
  if (kind_ == ApiErrorKind::NotFound) {
    out += " { entity: ";
    append_quoted(out, entity_);
    out += ", field: ";
    append_quoted(out, field_);
    out += ", value: ";
    append_quoted(out, text_);
    out += " }";
  } else {
    out += '(';
    append_quoted(out, text_);
    out += ')';
  }
  return out;
}

}  // namespace radu::domain
