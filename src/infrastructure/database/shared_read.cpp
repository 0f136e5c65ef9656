/*
 * Keeps one shared read state per thread and ends its transaction on request or at thread exit.
 */
#include "infrastructure/database/shared_read.hpp"

namespace radu::db {

void SharedReadState::end_locked() {
  if (conn) {
    static const StatementKey commit("COMMIT");
    // An error may already have ended the transaction, and COMMIT outside one fails.
    if (!(*conn)->autocommit()) (void)(*conn)->execute(commit);
    conn.reset();
  }
  pool = nullptr;
}

namespace {
struct SharedReadHolder {
  std::shared_ptr<SharedReadState> state = std::make_shared<SharedReadState>();
  ~SharedReadHolder() { state->end(); }
};
}  // namespace

const std::shared_ptr<SharedReadState>& this_thread_shared_read() {
  thread_local SharedReadHolder holder;
  return holder.state;
}

void end_this_thread_shared_read(const Pool& pool) {
  SharedReadState& state = *this_thread_shared_read();
  // While a read runs, its thread already holds the state's mutex, so locking it again here would
  // deadlock.
  if (!state.running) state.end_if_on(pool);
}

}  // namespace radu::db
