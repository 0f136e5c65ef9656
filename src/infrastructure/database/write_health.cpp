#include "infrastructure/database/write_health.hpp"

#include <utility>

namespace radu::db {

WriteHealth::WriteHealth(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

void WriteHealth::record_failure(const DbError& cause) {
  const auto at = now();
  std::lock_guard lk(mutex_);
  last_failed_ = true;
  failed_at_ = at;
  reason_ = cause.to_string();
}

void WriteHealth::record_success() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lk(mutex_);
    if (!last_failed_) return;
    last_failed_ = false;
    reason_.clear();
    hooks = hooks_;
  }
  for (auto& hook : hooks) hook();
}

WriteHealth::State WriteHealth::state() const {
  const auto at = now();
  std::lock_guard lk(mutex_);
  if (!last_failed_ || at - failed_at_ >= kFailingWindow) return {};
  return State{true, reason_};
}

void WriteHealth::on_recovered(std::function<void()> hook) {
  std::lock_guard lk(mutex_);
  hooks_.push_back(std::move(hook));
}

}  // namespace radu::db
