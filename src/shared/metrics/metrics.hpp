// The process-wide metrics registry (prometheus-cpp) and helpers to reach its metrics.
//
//   auto [handle, newly] = radu::metrics::install();   // once per server start
//   if (newly) log::info(target, "Metrics recorder installed");
//   radu::metrics::counter("ocpp_events_total", {{"type", "heartbeat_received"}}).Increment();
//   std::string text = handle.render_text();           // Prometheus text exposition
//
// The registry exists once per process and is never reset: metric values keep
// accumulating across server restarts. `install` only reports whether this is the
// process's first installation (the start-up logs its line once); metrics touched before
// it are kept and rendered like any other.
//
// Metric families are found or created by name; the first use of a name fixes its type
// (and its help text and, for histograms, the bucket bounds). Asking for a name with
// another type is a programming error and throws std::logic_error.
//
// Thread safety: every function may be called from any thread at once; the returned
// metric references stay valid for the rest of the process and are themselves
// thread-safe (hot paths may keep them).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/labels.h>
#include <prometheus/metric_family.h>
#include <prometheus/registry.h>

namespace radu::metrics {

using Labels = prometheus::Labels;  // std::map<std::string, std::string>

// A handle on the process registry; copies are cheap and refer to the same registry.
class Handle {
 public:
  explicit Handle(std::shared_ptr<prometheus::Registry> registry) : registry_(std::move(registry)) {}

  prometheus::Registry& registry() const noexcept { return *registry_; }
  // The Prometheus text exposition (format 0.0.4) of every metric, rendered now.
  std::string render_text() const;

 private:
  std::shared_ptr<prometheus::Registry> registry_;
};

struct Installation {
  Handle handle;
  bool newly_installed;  // true only for the first call in the process
};

// Marks the process registry installed; see the file comment.
Installation install();
bool installed() noexcept;
// The process registry (whether or not `install` ran yet).
Handle handle();
// `handle().render_text()`.
std::string render_text();

// The text exposition (format 0.0.4) of collected families, byte for byte as the
// library's own text serializer writes it (see `Handle::render_text`), with less work
// per line.
std::string to_text(const std::vector<prometheus::MetricFamily>& families);

// The Prometheus content type of `render_text`.
inline constexpr std::string_view kTextContentType = "text/plain; version=0.0.4";

prometheus::Counter& counter(std::string_view name, const Labels& labels = {}, std::string_view help = {});
prometheus::Gauge& gauge(std::string_view name, const Labels& labels = {}, std::string_view help = {});
// `buckets`: upper bounds, ascending; empty uses `default_buckets()`.
prometheus::Histogram& histogram(std::string_view name, const Labels& labels = {},
                                 const std::vector<double>& buckets = {}, std::string_view help = {});

// Declares a family before its first use: its type and help text (the first use of the
// name takes them), and a place in the exposition from now on: a declared family with no
// series yet is written as its `# HELP` and `# TYPE` lines alone. Declaring a name again
// with the same type changes nothing; with another type it throws std::logic_error.
enum class Type { counter, gauge, histogram };
void declare(std::string_view name, Type type, std::string_view help);

// 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10 (seconds).
const std::vector<double>& default_buckets();

}  // namespace radu::metrics
