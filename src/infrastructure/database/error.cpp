/*
 * Supplies the fault an error gets when its creator names none, and turns an error into display
 * text. The text depends on the kind and the cause; the fault plays no part in it.
 */
#include "infrastructure/database/error.hpp"

namespace radu::db {

// Without a default label, a compiler can warn when a new kind is missing here. The return after
// the switch covers a value outside the enumerators.
DbFault DbError::default_fault(DbErrorKind kind) noexcept {
  switch (kind) {
    case DbErrorKind::Connection: return DbFault::Storage;
    case DbErrorKind::RecordNotFound:
    case DbErrorKind::RecordNotInserted:
    case DbErrorKind::RecordNotUpdated: return DbFault::NotFound;
    case DbErrorKind::Execution:
    case DbErrorKind::Query:
    case DbErrorKind::Type:
    case DbErrorKind::Migration: return DbFault::Other;
  }
  return DbFault::Other;
}

std::string DbError::to_string() const {
  std::string_view prefix;
  switch (kind_) {
    case DbErrorKind::Connection: prefix = kConnectionErrorPrefix; break;
    case DbErrorKind::Execution: prefix = kExecutionErrorPrefix; break;
    case DbErrorKind::Query: prefix = kQueryErrorPrefix; break;
    case DbErrorKind::Type: prefix = kTypeErrorPrefix; break;
    case DbErrorKind::RecordNotFound: prefix = kRecordNotFoundPrefix; break;
    // The two fixed sentences ignore message_, so a cause passed to the constructor with these
    // kinds shows up in message() alone.
    case DbErrorKind::RecordNotInserted: return std::string(kRecordNotInsertedText);
    case DbErrorKind::RecordNotUpdated: return std::string(kRecordNotUpdatedText);
    case DbErrorKind::Migration: prefix = kMigrationErrorPrefix; break;
  }
  std::string out(prefix);
  out += message_;
  return out;
}

}  // namespace radu::db
