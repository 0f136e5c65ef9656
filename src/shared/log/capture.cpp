/*
 * Keeps copies of log events in memory so that they can be queried, printed or waited for. The
 * constructor registers a shared state, capture_wants tests an event's level and target against
 * it, and capture_record appends an owned copy and wakes waiting threads. Queries such as find and
 * lines work on a copy taken under the same mutex, so filtering and formatting do not hold up
 * recording.
 */
#include "shared/log/capture.hpp"

#include <condition_variable>
#include <mutex>

#include "shared/log/detail/dispatch.hpp"

namespace radu::log {

struct Capture::State {
  // The level and prefix are read without the mutex, so they must not change once the state is
  // registered.
  Level max_level;
  std::string target_prefix;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<CapturedEvent> events;  // guarded by mutex
};

namespace detail {

bool capture_wants(const Capture::State& state, Level level, std::string_view target) noexcept {
  // The prefix is compared as plain text, so "net" also accepts "network".
  return level <= state.max_level && target.starts_with(state.target_prefix);
}

Level capture_level(const Capture::State& state) noexcept { return state.max_level; }

void capture_record(Capture::State& state, const EventView& event) {
  CapturedEvent captured;
  captured.level = event.level;
  captured.target = std::string(event.target);
  captured.message = std::string(event.message);
  for (const auto& f : event.fields) captured.fields.push_back(OwnedField::from(f));
  // The walk goes from the innermost span outwards, and inserting at the front leaves the
  // outermost first; line and span_field rely on that order.
  for (auto* s = event.span; s != nullptr; s = s->parent.get()) {
    captured.spans.insert(captured.spans.begin(), CapturedSpan{s->name, s->fields});
  }
  {
    std::lock_guard lock(state.mutex);
    state.events.push_back(std::move(captured));
  }
  state.changed.notify_all();
}

}  // namespace detail

std::string CapturedEvent::line() const {
  // Rebuild a span chain and borrowed fields so the line comes from the real formatter.
  std::shared_ptr<const SpanData> chain;
  for (const auto& s : spans) {
    auto data = std::make_shared<SpanData>();
    data->name = s.name;
    data->fields = s.fields;
    // Each span takes the one before it as parent, so the chain ends at the innermost span, which
    // is what an event points to.
    data->parent = chain;
    chain = std::move(data);
  }
  std::vector<Field> borrowed;
  borrowed.reserve(fields.size());
  for (const auto& f : fields) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            borrowed.emplace_back(f.name, std::string_view(v));
          } else {
            borrowed.emplace_back(f.name, v);
          }
        },
        f.value);
  }
  EventView view{level, target, message, borrowed, chain.get(), {}};
  return format_text(view, TextOptions{.timestamp = false});
}

std::optional<std::string> CapturedEvent::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return f.text();
  }
  return std::nullopt;
}

std::optional<std::string> CapturedEvent::span_field(std::string_view name) const {
  // Searches from the innermost span outwards, so an inner field hides an outer one of the same
  // name.
  for (auto s = spans.rbegin(); s != spans.rend(); ++s) {
    for (const auto& f : s->fields) {
      if (f.name == name) return f.text();
    }
  }
  return std::nullopt;
}

Capture::Capture(Level max_level, std::string target_prefix) : state_(std::make_shared<State>()) {
  state_->max_level = max_level;
  state_->target_prefix = std::move(target_prefix);
  // Registration comes last so that the filter is complete before an event can be tested against
  // it.
  detail::register_capture(state_);
}

Capture::~Capture() { detail::unregister_capture(state_.get()); }

std::vector<CapturedEvent> Capture::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

std::vector<std::string> Capture::lines() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(e.line());
  return out;
}

std::vector<std::string> Capture::messages() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(e.message);
  return out;
}

std::vector<CapturedEvent> Capture::find(std::string_view message) const {
  std::vector<CapturedEvent> out;
  for (auto& e : events()) {
    if (e.message == message) out.push_back(std::move(e));
  }
  return out;
}

std::size_t Capture::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->events.size();
}

void Capture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->events.clear();
}

bool Capture::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // Counts all events held, not just new ones: with 2 stored, a count of 3 waits for one more, and
  // a count of 2 returns at once. A timeout gives false.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->events.size() >= count; });
}

}  // namespace radu::log
