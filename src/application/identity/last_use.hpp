#pragma once
// LastUseStamps: the last-use stamps of API keys, written at most once per interval per
// key. The first admitted use of a key writes its stamp at once; the uses that follow
// within the interval are folded into one more write at its end, with the time of the
// latest of them, and so on while the key stays busy. A key used thousands of times a
// second thus costs one row write a second, and its stored stamp is never more than
// one interval behind its last use.
//
//   stamps->used(executor, key_id, clock.now());   // never waits
//
// A failed write is dropped without a log line, like the single stamp it replaces.
//
// Thread safety: `used` may be called from any thread at once. Ownership: create it
// with std::make_shared; a running write keeps it alive. The timer source must outlive it.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "infrastructure/database/repositories/api_key_repository.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::application::identity {

inline constexpr std::chrono::seconds kLastUseInterval{1};

class LastUseStamps : public std::enable_shared_from_this<LastUseStamps> {
 public:
  LastUseStamps(db::ApiKeyRepository keys, async::TimerSource& timers,
                std::chrono::steady_clock::duration interval = kLastUseInterval)
      : keys_(std::move(keys)), timers_(timers), interval_(interval) {}

  // Records a use of the key at `at`; starts the key's write task on `executor` when
  // none is running.
  void used(const boost::asio::any_io_executor& executor, const std::string& key_id, time::UtcDateTime at);

  // Keys whose write task is running (for tests).
  [[nodiscard]] std::size_t busy() const;

 private:
  static boost::asio::awaitable<void> write(std::shared_ptr<LastUseStamps> self, std::string key_id);

  db::ApiKeyRepository keys_;
  async::TimerSource& timers_;
  const std::chrono::steady_clock::duration interval_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, time::UtcDateTime> latest_;  // one entry per running task
};

}  // namespace radu::application::identity
