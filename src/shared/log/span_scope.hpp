#pragma once
// The ambient span of the running thread. While a `SpanScope` is alive on a thread, an
// event logged there carries the scope's span: as its span when it names none, and
// around its own span (outermost) when that is neither inside the scope's span nor one
// of the scope's outer spans (those it keeps as they are). Spans stay
// explicit values everywhere else; a scope is for code that runs a whole task under one
// span (the REST router sets one around every step of a request's coroutine, so the
// handlers', services' and command flows' lines carry the request's fields).
//
// `span` must outlive the scope; scopes nest and end in reverse order on their thread.
// Never hold one across a suspension point of a coroutine.

#include "shared/log/log.hpp"

namespace radu::log {

class SpanScope {
 public:
  explicit SpanScope(const Span& span) noexcept;
  ~SpanScope();
  SpanScope(const SpanScope&) = delete;
  SpanScope& operator=(const SpanScope&) = delete;

 private:
  const Span* previous_;
};

// The span of the innermost `SpanScope` alive on this thread, or null.
const Span* ambient_span() noexcept;

}  // namespace radu::log
