#pragma once
// Gives the heap's free pages back to the system every `period` until `stop` fires.
//
//   co_spawn(executor, trim_heap_until(timers, std::chrono::seconds(10), signal.subscribe()), detached);
//
// After a burst of connections the C library's allocator keeps what they freed in its
// arenas, so a server that has run for months would hold the memory of its worst burst;
// trimming returns the free pages (the live heap is not touched). A trim of an idle heap
// costs microseconds.
//
// Thread safety: runs as one task; trimming itself is safe beside allocations on other
// threads. Ownership: the timer source must outlive the task.
#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "shared/async/shutdown.hpp"
#include "shared/async/timer.hpp"

namespace radu::ws {

boost::asio::awaitable<void> trim_heap_until(async::TimerSource& timers, std::chrono::nanoseconds period,
                                             async::ShutdownListener stop);

}  // namespace radu::ws
