#pragma once
// A task spawned on the runtime whose end can be awaited, with a deadline.
//
// Thread safety: a JoinHandle may be joined from any coroutine; several joins may wait at
// once. The task keeps running when its handle is dropped (it is then detached).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace radu::server {

class JoinHandle {
 public:
  enum class Outcome {
    finished,   // the task returned
    failed,     // the task ended with an unhandled exception (`failure` holds its text)
    timed_out,  // the deadline passed first; the task goes on
  };
  struct Result {
    Outcome outcome;
    std::string failure;
  };

  // Starts `task` on `executor` at once.
  static JoinHandle spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task);

  // Waits until the task has ended or `deadline` has passed.
  boost::asio::awaitable<Result> join(std::chrono::steady_clock::time_point deadline) const;

  // True once the task has ended.
  [[nodiscard]] bool finished() const;

  [[nodiscard]] bool valid() const noexcept { return state_ != nullptr; }

 private:
  struct State;
  explicit JoinHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace radu::server
