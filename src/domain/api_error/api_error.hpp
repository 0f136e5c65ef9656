#pragma once
// ApiError: the error value of the REST layer, also returned by the repositories
// and the services they serve. Ten kinds with fixed display texts; the type carries
// no HTTP status (the REST layer answers each kind by one map, error_status.hpp).
//
//   NotFound            "Not found: " + entity + " with " + field + "=" + value
//   Validation          "Validation: " + text
//   Conflict            "Already exists: " + text
//   Unauthorized        "Unauthorized: " + text
//   Forbidden           "Forbidden: " + text
//   ChargePointOffline  "Charge point " + id + " is not connected"
//   CommandTimeout      "Command timeout for " + text
//   Storage             "Validation: " + text
//   Busy                text
//   CommandFailed       text
//
// Inserted texts are copied as they are (no quoting, escaping or trimming).
// Storage is a failure of the storage itself (the database full, read-only, locked,
// unreachable; a row that cannot be read back): what was asked may pass when asked
// again, and nothing about the request was wrong. Its text is "Database error: "
// followed by the database layer's description, and it displays as the Validation
// kind did before Storage had its own kind, so the texts that callers and log readers
// see stay as they were. Callers tell it by its kind (`is_database_error`), never by
// its text.
// Busy is work refused for want of room or time now (nothing was done): asked again
// later, it may pass. CommandFailed is a command to a charge point that got no answer
// it could use (not sent, not answered in time, an answer that does not read, a
// refusal by CALLERROR). Both display their text alone (the command's own display).
// A plain value; copies share nothing.

#include <string>
#include <string_view>

namespace radu::domain {

enum class ApiErrorKind {
  NotFound,
  Validation,
  Conflict,
  Unauthorized,
  Forbidden,
  ChargePointOffline,
  CommandTimeout,
  Storage,
  Busy,
  CommandFailed,
};

inline constexpr std::string_view kNotFoundPrefix = "Not found: ";
inline constexpr std::string_view kNotFoundWith = " with ";
inline constexpr std::string_view kValidationPrefix = "Validation: ";
inline constexpr std::string_view kConflictPrefix = "Already exists: ";
inline constexpr std::string_view kUnauthorizedPrefix = "Unauthorized: ";
inline constexpr std::string_view kForbiddenPrefix = "Forbidden: ";
inline constexpr std::string_view kOfflinePrefix = "Charge point ";
inline constexpr std::string_view kOfflineSuffix = " is not connected";
inline constexpr std::string_view kCommandTimeoutPrefix = "Command timeout for ";
// The start of the text of every Storage failure.
inline constexpr std::string_view kDatabaseErrorPrefix = "Database error: ";

class ApiError {
 public:
  static ApiError not_found(std::string entity, std::string field, std::string value);
  static ApiError validation(std::string text) { return {ApiErrorKind::Validation, std::move(text)}; }
  static ApiError conflict(std::string text) { return {ApiErrorKind::Conflict, std::move(text)}; }
  static ApiError unauthorized(std::string text) { return {ApiErrorKind::Unauthorized, std::move(text)}; }
  static ApiError forbidden(std::string text) { return {ApiErrorKind::Forbidden, std::move(text)}; }
  static ApiError charge_point_offline(std::string id) { return {ApiErrorKind::ChargePointOffline, std::move(id)}; }
  static ApiError command_timeout(std::string text) { return {ApiErrorKind::CommandTimeout, std::move(text)}; }
  static ApiError busy(std::string text) { return {ApiErrorKind::Busy, std::move(text)}; }
  static ApiError command_failed(std::string text) { return {ApiErrorKind::CommandFailed, std::move(text)}; }
  // Storage "Database error: " + the database layer's description.
  static ApiError database(std::string_view description);

  ApiErrorKind kind() const { return kind_; }
  // The one text of the kind (for NotFound: the value; for ChargePointOffline: the id).
  const std::string& text() const { return text_; }
  // NotFound only: the entity and field names (empty for the other kinds).
  const std::string& entity() const { return entity_; }
  const std::string& field() const { return field_; }
  const std::string& value() const { return text_; }

  // The display text (table above).
  std::string to_string() const;
  // The form for log lines: NotFound { entity: "ChargePoint", field: "id", value: "CP-7" },
  // Validation("text"), … (texts in double quotes, \" and \\ escaped).
  std::string debug_string() const;
  // The Storage kind.
  bool is_database_error() const { return kind_ == ApiErrorKind::Storage; }

  friend bool operator==(const ApiError&, const ApiError&) = default;

 private:
  ApiError(ApiErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ApiErrorKind kind_;
  std::string text_;
  std::string entity_;
  std::string field_;
};

// The variant name, e.g. "NotFound".
std::string_view kind_name(ApiErrorKind kind);

}  // namespace radu::domain
