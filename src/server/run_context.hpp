#pragma once
// What every part of one server run shares for storage: the blocking-work pool on which
// SQLite (and bcrypt) work runs, and the run's database pool. A plain value of two
// shared handles; copies refer to the same pools.

#include <memory>

#include "infrastructure/database/db_connection.hpp"
#include "shared/async/blocking_pool.hpp"

namespace radu::server {

struct RunContext {
  std::shared_ptr<async::BlockingPool> blocking;
  db::DbConnection db;
};

}  // namespace radu::server
