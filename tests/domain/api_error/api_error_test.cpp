/*
 * Pins the two texts an ApiError gives, the display form and the debug form, and how a storage
 * failure is told from a validation error. Errors are built through the factory functions and
 * compared as whole strings, so a changed prefix or quote fails a test. The storage test also
 * looks at kind and equality, because the display text alone does not separate the two.
 */
#include "domain/api_error/api_error.hpp"

#include <gtest/gtest.h>

namespace radu::domain {
namespace {

TEST(ApiError, DisplayTextOfEveryKind) {
  struct Case {
    ApiError error;
    std::string text;
  };
  // A database error is shown with "Validation: " in front of its own "Database error: ". The busy
  // and command_failed rows have no prefix at all: the message is shown as given.
  const Case cases[] = {
      {ApiError::not_found("ChargePoint", "id", "CP-7"), "Not found: ChargePoint with id=CP-7"},
      {ApiError::validation(""), "Validation: "},
      {ApiError::validation("a \"quoted\"\nline"), "Validation: a \"quoted\"\nline"},
      {ApiError::conflict("Charge point 'CP1' already exists"), "Already exists: Charge point 'CP1' already exists"},
      {ApiError::unauthorized("bad token"), "Unauthorized: bad token"},
      {ApiError::forbidden("admin only"), "Forbidden: admin only"},
      {ApiError::charge_point_offline("CP-7"), "Charge point CP-7 is not connected"},
      {ApiError::command_timeout("Reset"), "Command timeout for Reset"},
      {ApiError::database("disk I/O error"), "Validation: Database error: disk I/O error"},
      {ApiError::busy("Charge point CP1 is busy: 3 commands waiting"), "Charge point CP1 is busy: 3 commands waiting"},
      {ApiError::command_failed("Response timeout"), "Response timeout"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(ApiError, DebugForm) {
  EXPECT_EQ(ApiError::not_found("Transaction", "id", "99").debug_string(),
            "NotFound { entity: \"Transaction\", field: \"id\", value: \"99\" }");
  // Quotes inside the message are escaped in the debug form, while the display form leaves quotes
  // and line breaks as they are.
  EXPECT_EQ(ApiError::validation("say \"hi\"").debug_string(), "Validation(\"say \\\"hi\\\"\")");
  EXPECT_EQ(ApiError::charge_point_offline("CP1").debug_string(), "ChargePointOffline(\"CP1\")");
}

// A storage failure is its own kind, told by that kind alone: a text that reads like one
// is not one, and its display text stays the one callers have always read.
TEST(ApiError, StorageFailureIsItsOwnKindNotAText) {
  const ApiError storage = ApiError::database("database or disk is full");
  EXPECT_EQ(storage.kind(), ApiErrorKind::Storage);
  EXPECT_TRUE(storage.is_database_error());
  EXPECT_EQ(storage.text(), "Database error: database or disk is full");
  EXPECT_EQ(storage.debug_string(), "Storage(\"Database error: database or disk is full\")");
  // Both sides hold the same text, so only the kind can make them unequal.
  EXPECT_NE(storage, ApiError::validation("Database error: database or disk is full"));
  EXPECT_FALSE(ApiError::validation("Database error: locked").is_database_error());
  EXPECT_FALSE(ApiError::conflict("Database error: locked").is_database_error());
  EXPECT_FALSE(ApiError::validation("Cannot calculate billing for active transaction").is_database_error());
}

}  // namespace
}  // namespace radu::domain
