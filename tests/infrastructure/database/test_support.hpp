#pragma once
// Helpers for the database tests: a temporary folder per test and URLs into it.

#include "support/temp_dir.hpp"

namespace radu::db::testing {

using TempDir = radu::test::TempDir;

}  // namespace radu::db::testing
