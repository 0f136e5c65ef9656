/*
 * Runs a coroutine detached on an executor and lets several coroutines wait for its end, each up
 * to its own deadline. The task's completion handler and the joins meet in one shared State,
 * guarded by its mutex. A join either finds `done` set or leaves a timer in `waiters`, and the
 * handler takes that list in the same locked step that sets `done`, so a join cannot miss the end.
 */
#include "server/join_handle.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <mutex>
#include <vector>

namespace radu::server {

namespace asio = boost::asio;

struct JoinHandle::State {
  std::mutex mutex;
  bool done = false;
  std::string failure;
  bool failed = false;
  // Timers of the joins waiting now; each lives on its own strand.
  std::vector<std::shared_ptr<asio::steady_timer>> waiters;
};

namespace {

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

JoinHandle JoinHandle::spawn(asio::any_io_executor executor, asio::awaitable<void> task) {
  auto state = std::make_shared<State>();
  // The handler holds its own reference to the state, so the task can still record its end after
  // the last handle is gone.
  asio::co_spawn(executor, std::move(task), [state](std::exception_ptr error) {
    std::vector<std::shared_ptr<asio::steady_timer>> waiters;
    {
      std::lock_guard lock(state->mutex);
      state->done = true;
      if (error) {
        state->failed = true;
        state->failure = describe(error);
      }
      // Taking the list under the lock lets the posts below run without it.
      waiters.swap(state->waiters);
    }
    for (auto& timer : waiters) {
      // Expiring on the timer's strand wakes its join whether or not it waits yet.
      asio::post(timer->get_executor(), [timer] { timer->expires_at(asio::steady_timer::time_point::min()); });
    }
  });
  return JoinHandle(std::move(state));
}

asio::awaitable<JoinHandle::Result> JoinHandle::join(std::chrono::steady_clock::time_point deadline) const {
  auto state = state_;
  auto executor = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(executor);
  auto wait = [state, strand, deadline]() -> asio::awaitable<Result> {
    auto timer = std::make_shared<asio::steady_timer>(strand, deadline);
    bool wait = false;
    {
      std::lock_guard lock(state->mutex);
      if (!state->done) {
        state->waiters.push_back(timer);
        wait = true;
      }
    }
    // The wait's result is dropped because expiry and wake-up look alike here; `done`, read again
    // under the lock, decides. A task that ends between the expiry and that lock is therefore
    // reported as ended, not timed out.
    if (wait) co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    std::lock_guard lock(state->mutex);
    // After a timeout the timer is still listed and must go, or repeated joins on a long task
    // would pile up timers. After a normal end the handler has already emptied the list and this
    // removes nothing.
    std::erase(state->waiters, timer);
    if (!state->done) co_return Result{Outcome::timed_out, {}};
    if (state->failed) co_return Result{Outcome::failed, state->failure};
    co_return Result{Outcome::finished, {}};
  };
  // The callable itself is passed, not the result of calling it: co_spawn keeps the closure alive
  // while the coroutine reads its captures.
  co_return co_await asio::co_spawn(strand, std::move(wait), asio::use_awaitable);
}

bool JoinHandle::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

}  // namespace radu::server
