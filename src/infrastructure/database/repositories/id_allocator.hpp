#pragma once
// IdAllocator: hands out the ids of rows that the program numbers itself
// (transactions, reservations): the largest of the stored ids and of the ids
// already handed out, plus one. Two callers never receive the same id, even when
// neither has inserted its row yet; skipped or deleted ids are not reused.
// A failed read of the stored ids fails the allocation (no id is guessed). Where the
// engine numbers keys itself (PostgreSQL: the column's identity sequence), the id is the
// sequence's next number, so processes sharing the database never meet.
//
// Thread safety: `next` may be called from any thread at once; it runs on a
// pooled connection (a worker thread) and holds its mutex only for the
// comparison, never across a wait.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "infrastructure/database/repositories/common.hpp"

namespace radu::db {

inline constexpr std::string_view kIdsExhaustedText = "no 32-bit id is left in table ";

class IdAllocator {
 public:
  explicit IdAllocator(std::string_view table) : table_(table) {}

  RepoResult<std::int32_t> next(Connection& c);

 private:
  std::string table_;
  std::mutex mutex_;
  std::int64_t last_ = 0;
};

}  // namespace radu::db
