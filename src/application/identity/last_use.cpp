/*
 * Folds the uses of a key into few writes. An entry in latest_ means a write task runs for that
 * key, so used() either starts the task or moves the entry's time forward. The task writes,
 * sleeps, and ends if no newer time came in.
 */
#include "application/identity/last_use.hpp"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace radu::application::identity {

void LastUseStamps::used(const boost::asio::any_io_executor& executor, const std::string& key_id,
                         time::UtcDateTime at) {
  {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = latest_.try_emplace(key_id, at);
    if (!fresh) {
      if (it->second < at) it->second = at;
      return;  // the running task writes it
    }
  }
  boost::asio::co_spawn(executor, write(shared_from_this(), key_id), boost::asio::detached);
}

std::size_t LastUseStamps::busy() const {
  std::lock_guard lock(mutex_);
  return latest_.size();
}

boost::asio::awaitable<void> LastUseStamps::write(std::shared_ptr<LastUseStamps> self, std::string key_id) {
  for (;;) {
    time::UtcDateTime at;
    {
      std::lock_guard lock(self->mutex_);
      at = self->latest_.at(key_id);
    }
    (void)co_await self->keys_.touch_last_used(key_id, at);
    co_await self->timers_.sleep_for(self->interval_);
    bool done = false;
    {
      // Compare and erase share one lock, or a use arriving between them would be erased
      // unwritten.
      std::lock_guard lock(self->mutex_);
      auto it = self->latest_.find(key_id);
      done = it->second == at;  // no use since this write
      if (done) self->latest_.erase(it);
    }
    if (done) co_return;
  }
}

}  // namespace radu::application::identity
