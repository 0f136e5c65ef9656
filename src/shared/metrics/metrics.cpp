#include "shared/metrics/metrics.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <prometheus/text_serializer.h>

namespace radu::metrics {
namespace {

using FamilyRef = std::variant<prometheus::Family<prometheus::Counter>*,
                               prometheus::Family<prometheus::Gauge>*,
                               prometheus::Family<prometheus::Histogram>*>;

struct Process {
  std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
  std::atomic<bool> installed{false};
  std::mutex mutex;  // guards `families`
  std::map<std::string, FamilyRef, std::less<>> families;
};

// Never destroyed, so metrics may be touched from static destructors and late threads.
Process& process() {
  static Process* instance = new Process();
  return *instance;
}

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

template <typename T>
prometheus::Family<T>& family(std::string_view name, std::string_view help) {
  auto& p = process();
  std::lock_guard lock(p.mutex);
  auto it = p.families.find(name);
  if (it == p.families.end()) {
    auto& f = builder<T>()
                  .Name(std::string(name))
                  .Help(std::string(help))
                  .Register(*p.registry);
    it = p.families.emplace(std::string(name), FamilyRef(&f)).first;
  }
  auto* f = std::get_if<prometheus::Family<T>*>(&it->second);
  if (f == nullptr) {
    throw std::logic_error("metric '" + std::string(name) + "' already exists with another type");
  }
  return **f;
}

}  // namespace

std::string Handle::render_text() const {
  return prometheus::TextSerializer().Serialize(registry_->Collect());
}

Installation install() {
  auto& p = process();
  bool first = !p.installed.exchange(true);
  return Installation{Handle(p.registry), first};
}

bool installed() noexcept { return process().installed.load(); }

Handle handle() { return Handle(process().registry); }

std::string render_text() { return handle().render_text(); }

prometheus::Counter& counter(std::string_view name, const Labels& labels, std::string_view help) {
  return family<prometheus::Counter>(name, help).Add(labels);
}

prometheus::Gauge& gauge(std::string_view name, const Labels& labels, std::string_view help) {
  return family<prometheus::Gauge>(name, help).Add(labels);
}

prometheus::Histogram& histogram(std::string_view name, const Labels& labels,
                                 const std::vector<double>& buckets, std::string_view help) {
  return family<prometheus::Histogram>(name, help)
      .Add(labels, buckets.empty() ? default_buckets() : buckets);
}

const std::vector<double>& default_buckets() {
  static const std::vector<double> buckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                           0.5,   1,    2.5,   5,    10};
  return buckets;
}

}  // namespace radu::metrics
