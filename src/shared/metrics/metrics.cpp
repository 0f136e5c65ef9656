/*
 * Keeps one process-wide Prometheus registry and renders it in the text exposition format. Lookups
 * for counters, gauges and histograms go through a mutex-guarded map that ties each name to one
 * family of one type, creating the family on first use; the series for the given labels is then
 * added to it. Names may also be declared ahead of use, which supplies their help text and makes
 * them appear in the output before they have a series. Rendering collects the registry, appends
 * those declared names and formats everything into one string.
 */
#include "shared/metrics/metrics.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>

namespace radu::metrics {
namespace {

using FamilyRef = std::variant<prometheus::Family<prometheus::Counter>*, prometheus::Family<prometheus::Gauge>*,
                               prometheus::Family<prometheus::Histogram>*>;

// A name announced through `declare`. Entries stay after the family is created, so rendering tells
// by name whether one is still without a series.
struct Declared {
  std::string name;
  Type type;
  std::string help;
};

struct Process {
  std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
  // Records only that `install` has run. Creating, declaring and rendering metrics never consult
  // it, so they work before installation too.
  std::atomic<bool> installed{false};
  std::mutex mutex;  // guards `families` and `declared`
  // Points at families owned by the registry. `std::less<>` lets `find` take a string_view without
  // building a string.
  std::map<std::string, FamilyRef, std::less<>> families;
  std::vector<Declared> declared;
};

// Never destroyed, so metrics may be touched from static destructors and late threads.
Process& process() {
  static Process* instance = new Process();
  return *instance;
}

// Picks the library's builder at compile time. The three return different types, so `if constexpr`
// is needed for `auto` to deduce just one.
template <typename T>
auto builder() {
  if constexpr (std::is_same_v<T, prometheus::Counter>) {
    return prometheus::BuildCounter();
  } else if constexpr (std::is_same_v<T, prometheus::Gauge>) {
    return prometheus::BuildGauge();
  } else {
    return prometheus::BuildHistogram();
  }
}

// Finds or creates the family of type T for a name. The lookup and the registration share one
// lock, so two threads asking for a new name cannot both register it. The returned reference stays
// usable after the unlock because the registry owns the family and the process state is never
// destroyed.
template <typename T>
prometheus::Family<T>& family(std::string_view name, std::string_view help) {
  auto& p = process();
  std::lock_guard lock(p.mutex);
  auto it = p.families.find(name);
  if (it == p.families.end()) {
    std::string text(help);
    // Help given by the call wins over the declared help, and counts only when the family is
    // created; an existing family keeps its text.
    if (text.empty()) {
      for (const auto& d : p.declared) {
        if (d.name == name) text = d.help;
      }
    }
    auto& f = builder<T>().Name(std::string(name)).Help(std::move(text)).Register(*p.registry);
    it = p.families.emplace(std::string(name), FamilyRef(&f)).first;
  }
  // The map holds one entry per name whatever its type, so after `counter("x")` a call to
  // `gauge("x")` finds the counter family, gets null here and throws.
  auto* f = std::get_if<prometheus::Family<T>*>(&it->second);
  if (f == nullptr) {
    throw std::logic_error("metric '" + std::string(name) + "' already exists with another type");
  }
  return **f;
}

// The text exposition writer (see `to_text`), one family at a time.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  void family(const prometheus::MetricFamily& f) {
    if (!f.help.empty()) {
      out_.append("# HELP ").append(f.name).push_back(' ');
      out_.append(f.help).push_back('\n');
    }
    // The TYPE line is written even when the family has no metrics; this is how declared but
    // unused names show up.
    out_.append("# TYPE ").append(f.name).push_back(' ');
    out_.append(type_name(f.type)).push_back('\n');
    for (const auto& m : f.metric) {
      switch (f.type) {
        case prometheus::MetricType::Counter:
          head(f, m, {});
          number(m.counter.value);
          tail(m);
          break;
        case prometheus::MetricType::Gauge:
          head(f, m, {});
          number(m.gauge.value);
          tail(m);
          break;
        case prometheus::MetricType::Untyped:
          head(f, m, {});
          number(m.untyped.value);
          tail(m);
          break;
        case prometheus::MetricType::Summary: summary(f, m); break;
        case prometheus::MetricType::Histogram: histogram(f, m); break;
      }
    }
  }

 private:
  static std::string_view type_name(prometheus::MetricType type) {
    switch (type) {
      case prometheus::MetricType::Counter: return "counter";
      case prometheus::MetricType::Gauge: return "gauge";
      case prometheus::MetricType::Summary: return "summary";
      case prometheus::MetricType::Histogram: return "histogram";
      case prometheus::MetricType::Untyped: break;
    }
    return "untyped";
  }

  void summary(const prometheus::MetricFamily& f, const prometheus::ClientMetric& m) {
    head(f, m, "_count");
    integer(m.summary.sample_count);
    tail(m);
    head(f, m, "_sum");
    number(m.summary.sample_sum);
    tail(m);
    // Each quantile becomes a label on the bare name, such as `x{quantile="0.5"}`, followed by its
    // value.
    for (const auto& q : m.summary.quantile) {
      head(f, m, {}, "quantile", q.quantile);
      number(q.value);
      tail(m);
    }
  }

  void histogram(const prometheus::MetricFamily& f, const prometheus::ClientMetric& m) {
    const auto& h = m.histogram;
    head(f, m, "_count");
    integer(h.sample_count);
    tail(m);
    head(f, m, "_sum");
    number(h.sample_sum);
    tail(m);
    // Starts at minus infinity so that a histogram without any buckets still gets the closing
    // bucket below.
    double last = -std::numeric_limits<double>::infinity();
    for (const auto& b : h.bucket) {
      head(f, m, "_bucket", "le", b.upper_bound);
      last = b.upper_bound;
      integer(b.cumulative_count);
      tail(m);
    }
    // The format needs a final `+Inf` bucket. When the collected bounds don't end with one, it is
    // added with the total sample count, since every sample lies at or below infinity.
    if (last != std::numeric_limits<double>::infinity()) {
      head(f, m, "_bucket", "le", std::nullopt, "+Inf");
      integer(h.sample_count);
      tail(m);
    }
  }

  // The name with its suffix and the labels (and one extra label, a number or a text).
  void head(const prometheus::MetricFamily& f, const prometheus::ClientMetric& m, std::string_view suffix,
            std::string_view extra_name = {}, std::optional<double> extra_number = std::nullopt,
            std::string_view extra_text = {}) {
    out_.append(f.name).append(suffix);
    // Braces appear only when there is a label to put in them. For family `x`, suffix `_bucket`,
    // label `a` = `b` and extra `le` = 0.5 the result is `x_bucket{a="b",le="0.5"}` and a space,
    // ready for the value.
    if (!m.label.empty() || !extra_name.empty()) {
      out_.push_back('{');
      bool first = true;
      for (const auto& l : m.label) {
        if (!first) out_.push_back(',');
        first = false;
        out_.append(l.name).append("=\"");
        label_value(l.value);
        out_.push_back('"');
      }
      if (!extra_name.empty()) {
        if (!first) out_.push_back(',');
        out_.append(extra_name).append("=\"");
        if (extra_number) {
          number(*extra_number);
        } else {
          label_value(extra_text);
        }
        out_.push_back('"');
      }
      out_.push_back('}');
    }
    out_.push_back(' ');
  }

  void tail(const prometheus::ClientMetric& m) {
    // Zero stands for no timestamp, and the field is then left out.
    if (m.timestamp_ms != 0) {
      out_.push_back(' ');
      integer(m.timestamp_ms);
    }
    out_.push_back('\n');
  }

  // Escapes newline, backslash and double quote, which would otherwise end the line or the quoted
  // value early.
  void label_value(std::string_view v) {
    for (char c : v) {
      switch (c) {
        case '\n': out_.append("\\n"); break;
        case '\\': out_.append("\\\\"); break;
        case '"': out_.append("\\\""); break;
        default: out_.push_back(c);
      }
    }
  }

  // As the reference writer prints a double: "Nan", "+Inf", "-Inf", else 16 significant
  // digits in the shorter of fixed and exponent form ("%.16g").
  void number(double v) {
    if (std::isnan(v)) {
      out_.append("Nan");
      return;
    }
    if (std::isinf(v)) {
      out_.append(v < 0 ? "-Inf" : "+Inf");
      return;
    }
    // At 16 significant digits the longest result is about 23 characters, so the conversion fits
    // and its error code needs no check. The sum 0.1 + 0.2 prints as 0.3, because its difference
    // shows only in the 17th digit.
    char buf[40];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general,
                                   std::numeric_limits<double>::max_digits10 - 1)
                         .ptr;
    out_.append(buf, end);
  }

  template <class Int>
  void integer(Int v) {
    // A 64-bit integer takes at most 20 characters, sign included.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out_.append(buf, end);
  }

  std::string& out_;
};

}  // namespace

std::string to_text(const std::vector<prometheus::MetricFamily>& families) {
  std::string out;
  std::size_t lines = 0;
  // A size estimate to limit reallocation: two header lines per family, one line per series, or 16
  // per histogram series. One histogram with one series gives 18 lines, so 1152 bytes are
  // reserved.
  for (const auto& f : families) lines += 2 + f.metric.size() * (f.type == prometheus::MetricType::Histogram ? 16 : 1);
  out.reserve(lines * 64);
  TextWriter writer(out);
  for (const auto& f : families) writer.family(f);
  return out;
}

std::string Handle::render_text() const {
  // Collected before the mutex is taken, so metric lookups are not held up while the registry is
  // read.
  auto families = registry_->Collect();
  // Declared families without a series yet: their HELP and TYPE lines alone.
  std::vector<prometheus::MetricFamily> empty;
  {
    auto& p = process();
    std::lock_guard lock(p.mutex);
    for (const auto& d : p.declared) {
      const bool collected = std::any_of(families.begin(), families.end(),
                                         [&](const prometheus::MetricFamily& f) { return f.name == d.name; });
      if (collected) continue;
      prometheus::MetricFamily f;
      f.name = d.name;
      f.help = d.help;
      f.type = d.type == Type::counter ? prometheus::MetricType::Counter
               : d.type == Type::gauge ? prometheus::MetricType::Gauge
                                       : prometheus::MetricType::Histogram;
      empty.push_back(std::move(f));
    }
  }
  for (auto& f : empty) families.push_back(std::move(f));
  return to_text(families);
}

Installation install() {
  auto& p = process();
  // `exchange` returns the previous value, so exactly one caller sees `first` as true even when
  // several install at once. All of them get a handle to the same registry.
  bool first = !p.installed.exchange(true);
  return Installation{Handle(p.registry), first};
}

bool installed() noexcept { return process().installed.load(); }

Handle handle() { return Handle(process().registry); }

std::string render_text() { return handle().render_text(); }

prometheus::Counter& counter(std::string_view name, const Labels& labels, std::string_view help) {
  // `Add` returns the existing series when these labels were added before, so repeated calls reach
  // the same counter.
  return family<prometheus::Counter>(name, help).Add(labels);
}

prometheus::Gauge& gauge(std::string_view name, const Labels& labels, std::string_view help) {
  return family<prometheus::Gauge>(name, help).Add(labels);
}

prometheus::Histogram& histogram(std::string_view name, const Labels& labels, const std::vector<double>& buckets,
                                 std::string_view help) {
  // Bounds take effect only when the series is created; a later call with the same labels gets the
  // existing histogram, whatever buckets it passes.
  return family<prometheus::Histogram>(name, help).Add(labels, buckets.empty() ? default_buckets() : buckets);
}

// Repeating a declaration with the same type does nothing and keeps the first help text; another
// type throws. Names in `declared` therefore stay unique.
void declare(std::string_view name, Type type, std::string_view help) {
  auto& p = process();
  std::lock_guard lock(p.mutex);
  for (const auto& d : p.declared) {
    if (d.name != name) continue;
    if (d.type != type) throw std::logic_error("metric '" + std::string(name) + "' declared with another type");
    return;
  }
  // The name may already be in use without a declaration, so its type is checked against the live
  // family before it is recorded.
  if (auto it = p.families.find(name); it != p.families.end()) {
    const bool same =
        (type == Type::counter && std::holds_alternative<prometheus::Family<prometheus::Counter>*>(it->second)) ||
        (type == Type::gauge && std::holds_alternative<prometheus::Family<prometheus::Gauge>*>(it->second)) ||
        (type == Type::histogram && std::holds_alternative<prometheus::Family<prometheus::Histogram>*>(it->second));
    if (!same) throw std::logic_error("metric '" + std::string(name) + "' already exists with another type");
  }
  p.declared.push_back(Declared{std::string(name), type, std::string(help)});
}

const std::vector<double>& default_buckets() {
  // Upper bounds in ascending order, as histograms require. Counts are cumulative when rendered:
  // an observation of 0.03 is included from the 0.05 bucket upwards.
  static const std::vector<double> buckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
  return buckets;
}

}  // namespace radu::metrics
