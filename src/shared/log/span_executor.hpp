#pragma once
// SpanExecutor: an executor that runs every function it is given inside a log span.
//
// It wraps another executor and forwards every property query, requirement and
// preference to it; `execute` sets a `log::SpanScope` of its span around the function on
// whatever thread the inner executor runs it. A coroutine spawned on it therefore logs
// every line of every step in that span, through however many threads its completions
// come back on, while the coroutine itself never names the span:
//
//   auto ex = SpanExecutor(co_await asio::this_coro::executor, span);
//   Response r = co_await asio::co_spawn(ex, handle(request), asio::use_awaitable);
//
// Where the span comes from is the executor's second parameter:
// - `Span` (the default): the span itself, fixed for the executor's life. The REST router
//   runs a request this way when its caller has no slot, and a station's connection runs
//   each of its messages this way.
// - `std::shared_ptr<const Span>` (SpanSlotExecutor): a slot, read each time a function
//   runs, so that its owner can change the span between tasks without a new executor. A
//   REST connection's coroutine runs on one and puts each request's span into the slot;
//   work spawned on it may outlive the connection, so each copy shares the slot.
// Both forms copy the same one pointer per function they run.
//
// Work handed to the blocking-work pool carries the span of the step that handed it over
// (blocking_pool.hpp); work handed to another executor (a station's connection loop) runs
// outside the span, like any task of its own.
//
// Thread safety: a value type like the executor it wraps; copies share the span (or the
// slot). A slot is read and written on the inner executor's thread only.

#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include "shared/log/span_scope.hpp"

namespace radu::log {

// A slot whose span a SpanSlotExecutor reads each time it runs a function.
using SpanSlot = std::shared_ptr<const Span>;

namespace span_source {
inline const Span& current(const Span& span) noexcept { return span; }
inline const Span& current(const SpanSlot& slot) noexcept { return *slot; }
// What makes two executors' sources the same: the span's data, or the slot.
inline const void* identity(const Span& span) noexcept { return span.data(); }
inline const void* identity(const SpanSlot& slot) noexcept { return slot.get(); }
}  // namespace span_source

template <class Inner, class Source = Span>
class SpanExecutor {
  static_assert(std::is_same_v<Source, Span> || std::is_same_v<Source, SpanSlot>,
                "a span executor takes its span from a Span or a SpanSlot");

 public:
  SpanExecutor(Inner inner, Source source) noexcept : inner_(std::move(inner)), source_(std::move(source)) {}

  const Inner& inner() const noexcept { return inner_; }
  // The span a function given now would run in.
  const Span& span() const noexcept { return span_source::current(source_); }

  template <class Property>
  auto query(const Property& p) const noexcept(noexcept(boost::asio::query(std::declval<const Inner&>(), p)))
      -> decltype(boost::asio::query(std::declval<const Inner&>(), p)) {
    return boost::asio::query(inner_, p);
  }

  template <class Property>
  auto require(const Property& p) const
      -> SpanExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), p))>, Source> {
    return {boost::asio::require(inner_, p), source_};
  }

  template <class Property>
  auto prefer(const Property& p) const
      -> SpanExecutor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), p))>, Source> {
    return {boost::asio::prefer(inner_, p), source_};
  }

  template <class F>
  void execute(F&& f) const {
    inner_.execute([source = source_, f = std::forward<F>(f)]() mutable {
      const SpanScope scope(span_source::current(source));
      std::move(f)();
    });
  }

  friend bool operator==(const SpanExecutor& a, const SpanExecutor& b) noexcept {
    return a.inner_ == b.inner_ && span_source::identity(a.source_) == span_source::identity(b.source_);
  }
  friend bool operator!=(const SpanExecutor& a, const SpanExecutor& b) noexcept { return !(a == b); }

 private:
  Inner inner_;
  Source source_;
};

// The executor that reads its span from a slot each time it runs a function.
template <class Inner>
using SpanSlotExecutor = SpanExecutor<Inner, SpanSlot>;

}  // namespace radu::log
