// The REST router's HTTP metrics (contract: http_metrics.hpp).
#include "interfaces/http/router/http_metrics.hpp"

#include <charconv>
#include <mutex>
#include <string>
#include <unordered_map>

#include "shared/metrics/metrics.hpp"

namespace radu::http {

namespace bhttp = boost::beast::http;

namespace {

// The metrics' method label of every method but the standard ones below.
constexpr std::string_view kOtherMethodLabel = "_OTHER";

// The metrics' method label: the standard methods by their names, every other text one
// fixed label, so that invented methods cannot add series.
std::string_view method_label(bhttp::verb verb) {
  switch (verb) {
    case bhttp::verb::get:
    case bhttp::verb::head:
    case bhttp::verb::post:
    case bhttp::verb::put:
    case bhttp::verb::delete_:
    case bhttp::verb::patch:
    case bhttp::verb::options:
    case bhttp::verb::connect:
    case bhttp::verb::trace: {
      const auto name = bhttp::to_string(verb);
      return {name.data(), name.size()};
    }
    default: return kOtherMethodLabel;
  }
}

// The HTTP metrics of each (method, path, status): found once in the process-wide table,
// then kept by each thread that records them, so a request's two updates take no lock
// and allocate nothing.
class HttpMetrics {
 public:
  void record(std::string_view method, std::string_view path, unsigned status, double seconds) {
    thread_local std::string key;
    thread_local std::unordered_map<std::string, Entry> mine;
    key.clear();
    key.append(method).push_back('\n');
    key.append(path).push_back('\n');
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
    key.append(digits, end);
    auto it = mine.find(key);
    if (it == mine.end()) it = mine.emplace(key, shared(key, method, path, status)).first;
    it->second.requests->Increment();
    it->second.duration->Observe(seconds);
  }

 private:
  struct Entry {
    prometheus::Counter* requests = nullptr;
    prometheus::Histogram* duration = nullptr;
  };

  Entry shared(const std::string& key, std::string_view method, std::string_view path, unsigned status) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      Entry e;
      e.requests = &metrics::counter(
          "http_requests_total",
          {{"method", std::string(method)}, {"path", std::string(path)}, {"status", std::to_string(status)}});
      e.duration = &metrics::histogram("http_request_duration_seconds",
                                       {{"method", std::string(method)}, {"path", std::string(path)}});
      it = entries_.emplace(key, e).first;
    }
    return it->second;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

HttpMetrics& http_metrics() {
  static HttpMetrics instance;
  return instance;
}

}  // namespace

void record_http_request(bhttp::verb method, std::string_view path_label, unsigned status, double seconds) {
  http_metrics().record(method_label(method), path_label, status, seconds);
}

}  // namespace radu::http
