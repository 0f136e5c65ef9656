#include "infrastructure/database/error.hpp"

#include <sqlite3.h>

namespace radu::db {

DbFault fault_of_sqlite_code(int code) noexcept {
  switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return DbFault::Duplicate;
    case SQLITE_CONSTRAINT_TRIGGER: return DbFault::Storage;
    default: break;
  }
  switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS: return DbFault::Storage;
    case SQLITE_CONSTRAINT: return DbFault::Constraint;
    default: return DbFault::Other;
  }
}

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
    case DbErrorKind::RecordNotInserted: return std::string(kRecordNotInsertedText);
    case DbErrorKind::RecordNotUpdated: return std::string(kRecordNotUpdatedText);
    case DbErrorKind::Migration: prefix = kMigrationErrorPrefix; break;
  }
  std::string out(prefix);
  out += message_;
  return out;
}

}  // namespace radu::db
