/*
 * Sizes a Boost.Asio thread pool once at construction and forwards its stop, join and thread
 * check.
 */
#include "shared/async/blocking_pool.hpp"

#include <algorithm>

namespace radu::async {
namespace {
std::size_t resolve_threads(std::size_t requested) {
  if (requested > 0) return requested;
  // hardware_concurrency() may return 0 when unknown; that still gives 2 threads.
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

// threads_ must stay declared before pool_, which reads it here.
BlockingPool::BlockingPool(std::size_t threads) : threads_(resolve_threads(threads)), pool_(threads_) {}

BlockingPool::~BlockingPool() { join(); }

bool BlockingPool::running_in_pool() const noexcept { return pool_.get_executor().running_in_this_thread(); }

void BlockingPool::stop() { pool_.stop(); }

void BlockingPool::join() { pool_.join(); }

}  // namespace radu::async
