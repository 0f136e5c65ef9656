/*
 * Routes log events from the calling thread to one process-wide output and to the registered
 * captures. An event first meets an atomic level gate, then has its long texts cut and its span
 * chain settled, and is then offered to the output's filter and to each capture. The output is
 * read without a lock, so a replacement is published as a new object and the old one is retained.
 * The captures are guarded by a mutex. A change to either must be followed by recomputing the
 * gate, or events would be wrongly dropped early or needlessly processed.
 */
#include "shared/log/log.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "shared/log/detail/dispatch.hpp"
#include "shared/log/filter.hpp"
#include "shared/log/targets.hpp"
#include "shared/log/span_scope.hpp"
#include "shared/log/format.hpp"
#include "shared/encoding/text_cap.hpp"

namespace radu::log {
namespace {

struct Output {
  Filter filter;
  Format format = Format::text;
  std::shared_ptr<spdlog::logger> logger;
};

// Process-wide state. Allocated once and never freed, so that logging from static
// destructors and detached threads stays safe.
struct Dispatcher {
  std::atomic<int> max_level{0};  // most verbose level any output or capture admits
  // Null until the first install or reconfigure; the object behind it is complete before it is
  // stored, so readers need no lock.
  std::atomic<const Output*> output{nullptr};
  // Serialises install and reconfigure. It is taken before captures_mutex, and that order must be
  // kept to avoid a deadlock.
  std::mutex install_mutex;
  // Outputs a reconfiguration replaced: kept, since a line may still be writing with one.
  std::vector<const Output*> retired;

  std::mutex captures_mutex;  // guards `captures`; held only to record one event
  std::vector<std::shared_ptr<Capture::State>> captures;
  // Mirrors captures.size() so that emitting threads can skip the mutex while no capture is alive.
  std::atomic<std::size_t> capture_count{0};

  // Callers hold captures_mutex (or are the installer, which also takes it).
  void recompute_max_level() {
    // Takes the maximum over all receivers: an output at info and a capture at trace give trace,
    // and the per-receiver checks then sort out who gets the event.
    int most = 0;
    if (auto* out = output.load(std::memory_order_acquire)) {
      if (auto level = out->filter.max_level()) most = static_cast<int>(*level);
    }
    for (const auto& c : captures) {
      most = std::max(most, static_cast<int>(detail::capture_level(*c)));
    }
    max_level.store(most, std::memory_order_release);
  }
};

// Created on first use, so logging also works from static initialisers that run before this
// translation unit's own.
Dispatcher& dispatcher() {
  static Dispatcher* instance = new Dispatcher();
  return *instance;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::error: return spdlog::level::err;
    case Level::warn: return spdlog::level::warn;
    case Level::info: return spdlog::level::info;
    case Level::debug: return spdlog::level::debug;
    case Level::trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

// Only the text case changes type: the borrowed view becomes an owned string, so the field can
// outlive the caller's buffer.
struct OwnedFromView {
  OwnedValue operator()(std::string_view v) const { return std::string(v); }
  OwnedValue operator()(std::int64_t v) const { return v; }
  OwnedValue operator()(std::uint64_t v) const { return v; }
  OwnedValue operator()(bool v) const { return v; }
  OwnedValue operator()(double v) const { return v; }
};

// Copies the name and fields once, capping texts here because emit_line only checks the event's
// own fields. The parent is shared, not copied, and the result is const from here on, so threads
// can read one chain together.
std::shared_ptr<const SpanData> make_span(std::string_view name, Fields fields, Level level,
                                          std::shared_ptr<const SpanData> parent) {
  auto data = std::make_shared<SpanData>();
  data->name = std::string(name);
  data->level = level;
  data->fields.reserve(fields.size());
  for (const auto& f : fields) {
    data->fields.push_back(OwnedField::from(f));
    if (auto* text = std::get_if<std::string>(&data->fields.back().value)) encoding::cap_text(*text);
  }
  data->parent = std::move(parent);
  return data;
}

// The span of the innermost live SpanScope on this thread. It is a borrowed pointer and a new
// thread starts with null, so work handed to another thread needs its own scope.
thread_local const Span* t_ambient = nullptr;

// Compares by address, not by name, and a span counts as its own descendant.
bool descends_from(const SpanData* span, const SpanData* ancestor) {
  for (; span != nullptr; span = span->parent.get()) {
    if (span == ancestor) return true;
  }
  return false;
}

// A copy of `span`'s chain whose outermost span sits inside `outer` (borrowed, not owned:
// the copy lives only as long as the event being emitted).
std::shared_ptr<const SpanData> rebased(const SpanData* span, const SpanData* outer) {
  // The aliasing constructor with an empty owner yields a pointer that frees nothing. For a span
  // chain a, b and outer x, the result reads x, a, b; the copies are needed because the original
  // nodes are shared and const.
  if (span == nullptr) return std::shared_ptr<const SpanData>(std::shared_ptr<const SpanData>(), outer);
  auto copy = std::make_shared<SpanData>();
  copy->name = span->name;
  copy->level = span->level;
  copy->fields = span->fields;
  copy->parent = rebased(span->parent.get(), outer);
  return copy;
}

}  // namespace

// Scopes nest by remembering the previous pointer, so they must end in reverse order on the thread
// that opened them, and the span object must outlive its scope.
SpanScope::SpanScope(const Span& span) noexcept : previous_(t_ambient) { t_ambient = &span; }
SpanScope::~SpanScope() { t_ambient = previous_; }
const Span* ambient_span() noexcept { return t_ambient; }

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  return "INFO";
}

// Ignores case but does not trim. The word off is not a level here and gives none; the filter's
// read_level handles it.
std::optional<Level> parse_level(std::string_view text) noexcept {
  std::string lower;
  for (unsigned char c : text) lower += static_cast<char>(std::tolower(c));
  if (lower == "error") return Level::error;
  if (lower == "warn" || lower == "warning") return Level::warn;
  if (lower == "info") return Level::info;
  if (lower == "debug") return Level::debug;
  if (lower == "trace") return Level::trace;
  return std::nullopt;
}

OwnedField OwnedField::from(const Field& field) {
  return OwnedField{std::string(field.name), std::visit(OwnedFromView{}, field.value)};
}

// Gives the bare value without the quotes and escapes that format_text adds, so an empty text
// gives an empty string.
std::string OwnedField::text() const {
  struct Visitor {
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(std::int64_t v) const { return fmt::format("{}", v); }
    std::string operator()(std::uint64_t v) const { return fmt::format("{}", v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(double v) const { return fmt::format("{}", v); }
  };
  return std::visit(Visitor{}, value);
}

Span::Span(std::string_view name, Fields fields, Level level) : data_(make_span(name, fields, level, nullptr)) {}

// The child holds a share of its parent's data, so the chain stays whole even after the parent
// Span object is gone.
Span Span::child(std::string_view name, Fields fields, Level level) const {
  return Span(make_span(name, fields, level, data_));
}

// Checks run from cheapest to dearest: the atomic gate, the output's filter, and the mutex only
// when some capture exists. One interested receiver is enough for true.
bool enabled(Level level, std::string_view target) noexcept {
  auto& d = dispatcher();
  if (static_cast<int>(level) > d.max_level.load(std::memory_order_acquire)) return false;
  if (auto* out = d.output.load(std::memory_order_acquire)) {
    if (out->filter.enabled(level, target)) return true;
  }
  if (d.capture_count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard lock(d.captures_mutex);
  return std::any_of(d.captures.begin(), d.captures.end(),
                     [&](const auto& c) { return detail::capture_wants(*c, level, target); });
}

namespace {

// A text of exactly the limit is left alone; only the text alternative can be too long.
bool too_long(const Field& f) {
  const auto* text = std::get_if<std::string_view>(&f.value);
  return text != nullptr && text->size() > encoding::kMaxLoggedTextBytes;
}

}  // namespace

namespace {

// `always`: the installed output writes the line whatever its filter's level (a mark).
void emit_line(Level level, const Span* span, std::string_view target, std::string_view message,
               std::span<const Field> fields, bool always) noexcept {
  auto& d = dispatcher();
  // A mark passes this gate because its info level may lie above a maximum of, say, warn.
  if (!always && static_cast<int>(level) > d.max_level.load(std::memory_order_acquire)) return;
  try {
    // A text field over the cap (outside text: an id, a tag) is cut once, here, for every
    // output and capture.
    std::vector<std::string> cut_texts;
    std::vector<Field> cut_fields;
    if (std::any_of(fields.begin(), fields.end(), too_long)) {
      // The fields below hold views into these strings, so the vector must not reallocate while it
      // grows; one slot per field is enough.
      cut_texts.reserve(fields.size());
      cut_fields.assign(fields.begin(), fields.end());
      for (auto& f : cut_fields) {
        if (!too_long(f)) continue;
        cut_texts.push_back(encoding::capped_text(std::get<std::string_view>(f.value)));
        f.value = std::string_view(cut_texts.back());
      }
      // From here on the event borrows from cut_fields and cut_texts, which is why both are
      // declared outside this block.
      fields = cut_fields;
    }
    const SpanData* data = span ? span->data() : nullptr;
    std::shared_ptr<const SpanData> combined;
    if (const Span* ambient = t_ambient; ambient != nullptr && !ambient->empty()) {
      // An event in a span of its own keeps it when that span lies on the ambient chain
      // (inside it, or one of its outer spans: a connection's writer line written while
      // one of its messages is handled); only an unrelated span is put inside the ambient.
      if (data == nullptr) {
        data = ambient->data();
      } else if (!descends_from(data, ambient->data()) && !descends_from(ambient->data(), data)) {
        // For an event in span b while unrelated span a is ambient, the line shows a:b. The outer
        // variable owns the copied chain until the output and captures have used it.
        combined = rebased(data, ambient->data());
        data = combined.get();
      }
    }
    // The time is taken once, so the output and all captures see the same stamp.
    EventView event{level, target, message, fields, data, std::chrono::system_clock::now()};
    const auto writes = [&](const Output& out) {
      // With a filter of warn a mark is still written; with everything off max_level is none and
      // even a mark stays out.
      return out.filter.enabled(level, target) || (always && out.filter.max_level().has_value());
    };
    if (auto* out = d.output.load(std::memory_order_acquire); out != nullptr && writes(*out)) {
      auto line = out->format == Format::json ? format_json(event) : format_text(event);
      // Passed as a ready string, not a format string, so the braces around span fields are
      // printed as they are.
      out->logger->log(to_spdlog(level), spdlog::string_view_t(line.data(), line.size()));
    }
    if (d.capture_count.load(std::memory_order_acquire) > 0) {
      // Recording under the lock gives captures one common order across threads. A mark gets no
      // privilege here: each capture's own level and prefix still apply.
      std::lock_guard lock(d.captures_mutex);
      for (const auto& c : d.captures) {
        if (detail::capture_wants(*c, level, target)) detail::capture_record(*c, event);
      }
    }
  } catch (...) {
    // A log line that cannot be written is dropped; logging never fails its caller.
  }
}

}  // namespace

void emit(Level level, const Span* span, std::string_view target, std::string_view message,
          std::span<const Field> fields) noexcept {
  emit_line(level, span, target, message, fields, false);
}

// Passes no span of its own, but the thread's ambient span is still attached.
void mark(std::string_view target, std::string_view message, Fields fields) noexcept {
  emit_line(Level::info, nullptr, target, message, std::span<const Field>(fields.begin(), fields.size()), true);
}

namespace {

// A new output of `options` (the filter read and its faults reported on stderr); `logger`:
// the sink to keep, none for a new one.
Output* make_output(const OutputOptions& options, std::shared_ptr<spdlog::logger> logger) {
  std::string spec;
  // A filter given in the options wins over the environment, and an empty variable counts as
  // unset.
  if (options.filter) {
    spec = *options.filter;
  } else if (const char* env = std::getenv(std::string(kFilterEnvVar).c_str()); env != nullptr && *env != '\0') {
    spec = env;
  } else {
    spec = std::string(kDefaultFilter);
  }
  std::vector<std::string> invalid;
  auto* out = new Output();  // lives for the rest of the process
  out->filter = Filter::parse(spec, &invalid, [](std::string_view t) { return known_target(t); });
  out->format = options.format;
  // A logger handed in is kept together with its sink, so options.stream matters only when a new
  // one is built.
  if (!logger) {
    std::shared_ptr<spdlog::sinks::sink> sink;
    if (options.stream == Stream::stderr_stream) {
      sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    } else {
      sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    }
    logger = std::make_shared<spdlog::logger>("radu", std::move(sink));
    // The line already carries its own timestamp and level, so spdlog must add nothing but the
    // line end.
    logger->set_pattern("%v");
    // Filtering has been done by then; spdlog's default level of info would drop debug and trace
    // lines.
    logger->set_level(spdlog::level::trace);
    // Every line is flushed at once, so little is lost if the process dies abruptly.
    logger->flush_on(spdlog::level::trace);
  }
  out->logger = std::move(logger);
  // Written straight to stderr, since this output is not yet published and its filter might hide
  // the warning.
  for (const auto& directive : invalid) {
    std::fprintf(stderr, "%s: ignoring invalid directive '%s'\n", std::string(kFilterEnvVar).c_str(),
                 directive.c_str());
  }
  if (out->filter.default_is_fallback()) {
    std::fprintf(stderr, "%s: no valid default level given, using '%s' for every other target\n",
                 std::string(kFilterEnvVar).c_str(), std::string(kDefaultFilter).c_str());
  }
  return out;
}

}  // namespace

// The first call wins: a later one returns false and leaves its options unread. Use reconfigure to
// replace an output.
bool install(const OutputOptions& options) {
  auto& d = dispatcher();
  std::lock_guard install_lock(d.install_mutex);
  if (d.output.load(std::memory_order_acquire) != nullptr) return false;
  auto* out = make_output(options, nullptr);
  {
    // The store must come before the recompute, which reads d.output, and the lock keeps the
    // capture list still meanwhile.
    std::lock_guard lock(d.captures_mutex);
    d.output.store(out, std::memory_order_release);
    d.recompute_max_level();
  }
  return true;
}

// Also works when nothing is installed yet, in which case it builds a fresh logger. Otherwise the
// filter and format change while the stream stays.
void reconfigure(const OutputOptions& options) {
  auto& d = dispatcher();
  std::lock_guard install_lock(d.install_mutex);
  const Output* old = d.output.load(std::memory_order_acquire);
  auto* out = make_output(options, old ? old->logger : nullptr);
  std::lock_guard lock(d.captures_mutex);
  d.output.store(out, std::memory_order_release);
  // A thread in emit_line may have loaded the old pointer just before the swap and holds no lock
  // on it, so it must not be deleted here.
  if (old) d.retired.push_back(old);
  d.recompute_max_level();
}

bool installed() noexcept { return dispatcher().output.load(std::memory_order_acquire) != nullptr; }

// Does nothing before an output exists, and swallows sink errors because it must not throw.
void flush() noexcept {
  if (auto* out = dispatcher().output.load(std::memory_order_acquire)) {
    try {
      out->logger->flush();
    } catch (...) {
    }
  }
}

namespace detail {

// The dispatcher shares ownership of the state. Raising the gate through the recompute matters:
// without it a trace capture beside an info output would miss debug events.
void register_capture(const std::shared_ptr<Capture::State>& state) {
  auto& d = dispatcher();
  std::lock_guard lock(d.captures_mutex);
  d.captures.push_back(state);
  d.capture_count.store(d.captures.size(), std::memory_order_release);
  d.recompute_max_level();
}

// Finds the state by address and waits for the lock, so once this returns no thread is still
// recording into it. The recompute lets the gate drop again.
void unregister_capture(const Capture::State* state) {
  auto& d = dispatcher();
  std::lock_guard lock(d.captures_mutex);
  std::erase_if(d.captures, [&](const auto& c) { return c.get() == state; });
  d.capture_count.store(d.captures.size(), std::memory_order_release);
  d.recompute_max_level();
}

}  // namespace detail
}  // namespace radu::log
