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
// The REST router runs every request this way, and a station's connection runs each of
// its messages this way. Work handed to the blocking-work pool carries the span of the
// step that handed it over (blocking_pool.hpp); work handed to another executor (a
// station's connection loop) runs outside the span, like any task of its own.
//
// Thread safety: a value type like the executor it wraps; copies share the span.

#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include "shared/log/span_scope.hpp"

namespace radu::log {

template <class Inner>
class SpanExecutor {
 public:
  SpanExecutor(Inner inner, Span span) noexcept : inner_(std::move(inner)), span_(std::move(span)) {}

  const Inner& inner() const noexcept { return inner_; }
  const Span& span() const noexcept { return span_; }

  template <class Property>
  auto query(const Property& p) const noexcept(noexcept(boost::asio::query(std::declval<const Inner&>(), p)))
      -> decltype(boost::asio::query(std::declval<const Inner&>(), p)) {
    return boost::asio::query(inner_, p);
  }

  template <class Property>
  auto require(const Property& p) const
      -> SpanExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), p))>> {
    return {boost::asio::require(inner_, p), span_};
  }

  template <class Property>
  auto prefer(const Property& p) const
      -> SpanExecutor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), p))>> {
    return {boost::asio::prefer(inner_, p), span_};
  }

  template <class F>
  void execute(F&& f) const {
    inner_.execute([span = span_, f = std::forward<F>(f)]() mutable {
      const SpanScope scope(span);
      std::move(f)();
    });
  }

  friend bool operator==(const SpanExecutor& a, const SpanExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.span_.data() == b.span_.data();
  }
  friend bool operator!=(const SpanExecutor& a, const SpanExecutor& b) noexcept { return !(a == b); }

 private:
  Inner inner_;
  Span span_;
};

}  // namespace radu::log
