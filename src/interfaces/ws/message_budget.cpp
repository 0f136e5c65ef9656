#include "interfaces/ws/message_budget.hpp"

#include <vector>

namespace radu::ws {

MessageBudget::Place& MessageBudget::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    leave();
    budget_ = std::move(other.budget_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

bool MessageBudget::Place::hold(std::size_t bytes) { return budget_ == nullptr || budget_->hold(id_, bytes); }

void MessageBudget::Place::leave() {
  if (budget_ == nullptr) return;
  budget_->leave(id_);
  budget_.reset();
  id_ = 0;
}

MessageBudget::Place MessageBudget::join(std::function<void()> close) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  entries_.emplace(id, Entry{0, false, std::move(close)});
  return Place(shared_from_this(), id);
}

std::size_t MessageBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void MessageBudget::uncount_locked(std::uint64_t id, Entry& e) {
  if (e.bytes == 0) return;
  by_size_.erase({e.bytes, id});
  held_ -= e.bytes;
  e.bytes = 0;
}

bool MessageBudget::hold(std::uint64_t id, std::size_t bytes) {
  std::vector<std::function<void()>> closes;
  bool keep = true;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return true;
    if (it->second.out) return false;
    Entry& self = it->second;
    uncount_locked(id, self);
    if (bytes > 0) {
      self.bytes = bytes;
      held_ += bytes;
      by_size_.emplace(bytes, id);
    }
    while (held_ > limit_ && !by_size_.empty()) {
      const auto largest = std::prev(by_size_.end())->second;
      Entry& victim = entries_.at(largest);
      uncount_locked(largest, victim);
      victim.out = true;
      if (largest == id) {
        keep = false;
      } else if (victim.close) {
        closes.push_back(std::move(victim.close));
      }
    }
  }
  for (auto& close : closes) close();
  return keep;
}

void MessageBudget::leave(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  uncount_locked(id, it->second);
  entries_.erase(it);
}

}  // namespace radu::ws
