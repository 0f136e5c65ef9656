#include "interfaces/ws/auth_guard.hpp"

#include <algorithm>

namespace radu::ws {

namespace {
constexpr std::chrono::seconds kFailureWindow{60};
constexpr std::uint64_t kFailureSweepEvery = 256;
}  // namespace

bool AuthFailureLimiter::blocked(const std::string& ip) {
  if (max_per_minute_ == 0) return true;
  const auto now = clock_.monotonic();
  const auto blocked = failures_.with(ip, [&](const std::vector<std::chrono::nanoseconds>& list) {
    const auto fresh =
        std::count_if(list.begin(), list.end(), [&](std::chrono::nanoseconds at) { return now - at < kFailureWindow; });
    return static_cast<std::uint64_t>(fresh) >= max_per_minute_;
  });
  return blocked.value_or(false);
}

void AuthFailureLimiter::record_failure(const std::string& ip) {
  const auto now = clock_.monotonic();
  failures_.upsert(ip, [&](std::optional<std::vector<std::chrono::nanoseconds>>& slot) {
    auto& list = slot ? *slot : slot.emplace();
    std::erase_if(list, [&](std::chrono::nanoseconds at) { return now - at >= kFailureWindow; });
    list.push_back(now);
    return true;
  });
  // Addresses whose failures have all aged out are forgotten now and then.
  if (records_.fetch_add(1) % kFailureSweepEvery == kFailureSweepEvery - 1) {
    failures_.remove_all_if([now](const std::string&, const std::vector<std::chrono::nanoseconds>& list) {
      return list.empty() || now - list.back() >= kFailureWindow;
    });
  }
}

}  // namespace radu::ws
