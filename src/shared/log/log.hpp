// Structured logging facade: every log line is an event with a level, a target (the
// emitting module, e.g. "kovalta_radu::infrastructure::database"), a message, named
// fields and the fields of the spans it happened inside.
//
//   radu::log::info(kTarget, "Database connected", {{"url", masked}, {"max", 10}});
//
//   radu::log::Span conn("ws_connection", {{"charge_point_id", id}, {"ocpp_version", v}});
//   radu::log::Logger log(kTarget, conn);          // carried by value into coroutines
//   log.info("Connected from 127.0.0.1:50000 via OCPP 1.6");
//
// Output: the process-wide output is installed once with `install()`; before that (and
// in tests that never install it) events go only to active `Capture`s (capture.hpp).
// Text lines look like
//   2024-05-01T10:00:00.123456Z  INFO ws_connection{charge_point_id=CP1}: kovalta_radu::x: Hello a=1
// and JSON lines like
//   {"timestamp":"…","level":"INFO","fields":{"message":"Hello","a":1},"target":"kovalta_radu::x",
//    "span":{"name":"ws_connection","charge_point_id":"CP1"},"spans":[…outermost first…]}
//
// Thread safety: every function here may be called from any thread at any time.
// `Span` and `Logger` are immutable values; copies are cheap (a shared pointer) and may be
// used from several threads at once.
//
// Spans are explicit values rather than thread-local state, so a coroutine that hops
// between threads keeps its span simply by holding the `Span` (or a `Logger`) in its frame.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace radu::log {

// Severity, most severe first; a filter admitting a level admits every level above it.
enum class Level : std::uint8_t { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level) noexcept;
// "error", "warn", "info", "debug", "trace" (case-insensitive; "warning" is taken too).
std::optional<Level> parse_level(std::string_view text) noexcept;

// A field value as handed to a log call. Text is borrowed: it must stay valid until the
// call returns (a temporary std::string in the call expression is fine).
using FieldValue = std::variant<std::string_view, std::int64_t, std::uint64_t, bool, double>;

// A named field of one log call. Names are borrowed like text values.
struct Field {
  std::string_view name;
  FieldValue value;

  Field(std::string_view n, std::string_view v) noexcept : name(n), value(v) {}
  Field(std::string_view n, const char* v) noexcept : name(n), value(std::string_view(v)) {}
  Field(std::string_view n, const std::string& v) noexcept : name(n), value(std::string_view(v)) {}
  template <typename T>
  requires std::same_as<T, bool> Field(std::string_view n, T v)
  noexcept : name(n), value(v) {}
  template <typename T>
  requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
      Field(std::string_view n, T v)
  noexcept : name(n), value(static_cast<std::int64_t>(v)) {}
  template <typename T>
  requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
      Field(std::string_view n, T v)
  noexcept : name(n), value(static_cast<std::uint64_t>(v)) {}
  template <typename T>
  requires std::is_floating_point_v<T> Field(std::string_view n, T v)
  noexcept : name(n), value(static_cast<double>(v)) {}
};

using Fields = std::initializer_list<Field>;

// An owned field value (kept by spans and captures).
using OwnedValue = std::variant<std::string, std::int64_t, std::uint64_t, bool, double>;

struct OwnedField {
  std::string name;
  OwnedValue value;

  static OwnedField from(const Field& field);
  // The value as plain text: text as is, integers in decimal, bools as true/false.
  std::string text() const;
  bool operator==(const OwnedField&) const = default;
};

// The immutable data of one span; `parent` is the enclosing span (or null).
struct SpanData {
  std::string name;
  Level level = Level::info;
  std::vector<OwnedField> fields;
  std::shared_ptr<const SpanData> parent;
};

// A span: a named set of fields that every event logged "inside" it carries. The empty
// span (default-constructed) carries nothing. Immutable; copies share the same data.
// A span's level is kept with it for the outputs; the filter looks at the event's own
// level and target only, and an admitted event always shows all of its spans.
class Span {
 public:
  Span() = default;
  Span(std::string_view name, Fields fields, Level level = Level::info);

  // A span nested inside this one (events inside it carry both spans' fields).
  Span child(std::string_view name, Fields fields, Level level = Level::info) const;

  bool empty() const noexcept { return data_ == nullptr; }
  const SpanData* data() const noexcept { return data_.get(); }

 private:
  explicit Span(std::shared_ptr<const SpanData> data) : data_(std::move(data)) {}
  std::shared_ptr<const SpanData> data_;
};

// Whether an event of `level` for `target` would reach any output (installed or capture).
bool enabled(Level level, std::string_view target) noexcept;

// Emits one event. `span` may be null. Never throws; a failing output is ignored.
void emit(Level level, const Span* span, std::string_view target, std::string_view message,
          std::span<const Field> fields) noexcept;

inline void event(Level level, std::string_view target, std::string_view message, Fields fields = {}) noexcept {
  emit(level, nullptr, target, message, std::span<const Field>(fields.begin(), fields.size()));
}
inline void event(Level level, const Span& span, std::string_view target, std::string_view message,
                  Fields fields = {}) noexcept {
  emit(level, &span, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

#define RADU_LOG_LEVEL_FUNCTIONS(name, lvl)                                                                            \
  inline void name(std::string_view target, std::string_view message, Fields fields = {}) noexcept {                   \
    event(lvl, target, message, fields);                                                                               \
  }                                                                                                                    \
  inline void name(const Span& span, std::string_view target, std::string_view message, Fields fields = {}) noexcept { \
    event(lvl, span, target, message, fields);                                                                         \
  }
RADU_LOG_LEVEL_FUNCTIONS(error, Level::error)
RADU_LOG_LEVEL_FUNCTIONS(warn, Level::warn)
RADU_LOG_LEVEL_FUNCTIONS(info, Level::info)
RADU_LOG_LEVEL_FUNCTIONS(debug, Level::debug)
RADU_LOG_LEVEL_FUNCTIONS(trace, Level::trace)
#undef RADU_LOG_LEVEL_FUNCTIONS

// A line that marks the server's start or stop (or a reload): written at INFO by the
// installed output whatever level its filter asks for, so that a log at `warn` or `error`
// still shows when each run began and ended; only a filter that turns every target off
// leaves it out. Captures see it as any INFO line.
void mark(std::string_view target, std::string_view message, Fields fields = {}) noexcept;

// A target and a span bundled together, for code that logs many lines from one place.
// `target` is borrowed: pass a string with static lifetime (a named constant).
class Logger {
 public:
  explicit Logger(std::string_view target, Span span = {}) noexcept : target_(target), span_(std::move(span)) {}

  std::string_view target() const noexcept { return target_; }
  const Span& span() const noexcept { return span_; }
  // The same target inside a span nested in this logger's span.
  Logger child(std::string_view name, Fields fields, Level level = Level::info) const {
    return Logger(target_, span_.child(name, fields, level));
  }
  Logger with_span(Span span) const { return Logger(target_, std::move(span)); }

  bool enabled(Level level) const noexcept { return log::enabled(level, target_); }
  void log(Level level, std::string_view message, Fields fields = {}) const noexcept {
    event(level, span_, target_, message, fields);
  }
  void error(std::string_view m, Fields f = {}) const noexcept { log(Level::error, m, f); }
  void warn(std::string_view m, Fields f = {}) const noexcept { log(Level::warn, m, f); }
  void info(std::string_view m, Fields f = {}) const noexcept { log(Level::info, m, f); }
  void debug(std::string_view m, Fields f = {}) const noexcept { log(Level::debug, m, f); }
  void trace(std::string_view m, Fields f = {}) const noexcept { log(Level::trace, m, f); }

 private:
  std::string_view target_;
  Span span_;
};

// --- the process-wide output ---------------------------------------------------------

enum class Format { text, json };
enum class Stream { stdout_stream, stderr_stream };

// The environment variable holding the log filter, and the filter used when it is unset
// or empty. Filter grammar: comma-separated directives, each `level`, `target=level` or
// `target` (= trace); a target matches itself and every "target::…" below it, the longest
// matching target wins, and `level` alone sets the default for unmatched targets (none
// given: unmatched targets are off, unless a directive could not be read: then they get
// "info", as with no filter). Levels: off, error, warn, info, debug, trace.
inline constexpr std::string_view kFilterEnvVar = "RADU_LOG";
inline constexpr std::string_view kDefaultFilter = "info";

struct OutputOptions {
  // The filter text; unset: the value of RADU_LOG, or "info" when that is unset or empty.
  std::optional<std::string> filter;
  Format format = Format::text;
  Stream stream = Stream::stdout_stream;
};

// Installs the process-wide output. Only the first call installs; it returns true. Every
// later call changes nothing and returns false. Invalid filter directives (a level or a
// target that cannot be read, a target that names none of the program's, targets.hpp) are
// skipped and reported once on stderr, each by name, and so is the fallback to the default
// level. Thread-safe.
bool install(const OutputOptions& options = {});

// A settings reload: the installed output takes the filter and format of `options` (its
// stream stays); directives are read and reported as `install` does. Installs when nothing
// is installed yet. Lines being written meanwhile use the old filter or the new one.
void reconfigure(const OutputOptions& options);

// Whether the process-wide output has been installed.
bool installed() noexcept;

// Writes out anything buffered by the installed output.
void flush() noexcept;

}  // namespace radu::log
