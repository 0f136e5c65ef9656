/*
 * Keeps one entry per joined connection and decides, under one mutex, who may grow, wait or must
 * close. held_ counts all bytes, releasing_ the part owed by connections taken out, and by_size_
 * orders the remaining holders so the largest is found at its end. A Place forwards hold and leave
 * with its id. Callbacks are gathered under the lock and called after it is released, so they may
 * enter the budget again without deadlock.
 */
#include "interfaces/ws/message_budget.hpp"

namespace radu::ws {

MessageBudget::Place& MessageBudget::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    leave();
    budget_ = std::move(other.budget_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

MessageBudget::Step MessageBudget::Place::hold(std::size_t bytes) {
  return budget_ == nullptr ? Step::go : budget_->hold(id_, bytes);
}

void MessageBudget::Place::leave() {
  if (budget_ == nullptr) return;
  budget_->leave(id_);
  // Dropped only after the entry is gone, since this may be the last reference to the budget. A
  // second leave then does nothing.
  budget_.reset();
  id_ = 0;
}

MessageBudget::Place MessageBudget::join(std::function<void()> close, std::function<void()> resume) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  entries_.emplace(id, Entry{0, false, false, std::move(close), std::move(resume)});
  // Needs a budget owned by a shared_ptr; otherwise shared_from_this throws std::bad_weak_ptr.
  return Place(shared_from_this(), id);
}

std::size_t MessageBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t MessageBudget::releasing() const {
  std::lock_guard lock(mutex_);
  return releasing_;
}

void MessageBudget::uncount_locked(std::uint64_t id, Entry& e) {
  if (e.bytes == 0) return;
  // The set's key contains the byte count, so the erase must come before e.bytes is cleared.
  by_size_.erase({e.bytes, id});
  held_ -= e.bytes;
  e.bytes = 0;
}

void MessageBudget::count_locked(std::uint64_t id, Entry& e, std::size_t bytes) {
  if (bytes == 0) return;
  e.bytes = bytes;
  held_ += bytes;
  by_size_.emplace(bytes, id);
}

// Leaves by_size_ alone because hold removed the entry from it when taking the connection out.
void MessageBudget::release_locked(Entry& e) {
  held_ -= e.bytes;
  releasing_ -= e.bytes;
  e.bytes = 0;
}

std::vector<std::function<void()>> MessageBudget::wake_locked() {
  std::vector<std::function<void()>> resumes;
  if (waiting_ == 0) return resumes;
  for (auto& [id, e] : entries_) {
    if (!e.waiting) continue;
    e.waiting = false;
    // Copied, not moved, since a connection may wait again: waking reserves nothing, and each one
    // has to ask anew through hold.
    if (e.resume) resumes.push_back(e.resume);
  }
  waiting_ = 0;
  return resumes;
}

// With a limit of 100, A holding 60 and B asking for 50, the total is 110 and A is taken out. The
// 60 bytes A still has keep the total over 100, so B waits with its earlier 0 counted. A's hold(0)
// brings the total to 0 and wakes B.
MessageBudget::Step MessageBudget::hold(std::uint64_t id, std::size_t bytes) {
  std::vector<std::function<void()>> calls;
  Step step = Step::go;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return Step::go;
    Entry& self = it->second;
    if (self.out) {
      // Taken out: a hold of nothing gives its memory back.
      if (bytes == 0 && self.bytes > 0) {
        release_locked(self);
        calls = wake_locked();
      }
      step = Step::close;
    } else {
      if (self.waiting) {
        self.waiting = false;
        --waiting_;
      }
      const std::size_t before = self.bytes;
      uncount_locked(id, self);
      count_locked(id, self, bytes);
      // Past the budget by what the connections not taken out hold: the largest goes.
      while (held_ - releasing_ > limit_ && !by_size_.empty()) {
        // Among equal holders the latest to join goes, as ids rise and are the second part of the
        // key.
        const auto largest = std::prev(by_size_.end())->second;
        Entry& victim = entries_.at(largest);
        by_size_.erase(std::prev(by_size_.end()));
        victim.out = true;
        if (victim.waiting) {
          victim.waiting = false;
          --waiting_;
        }
        if (largest == id) {
          // The caller drops its message at once: nothing of it stays counted.
          held_ -= victim.bytes;
          victim.bytes = 0;
          step = Step::close;
        } else {
          releasing_ += victim.bytes;
          if (victim.close) calls.push_back(std::move(victim.close));
        }
      }
      if (step == Step::go && held_ > limit_ && bytes > before) {
        // What the connections being closed still hold keeps the total over the budget: the
        // step waits for it, counting what the connection held before.
        uncount_locked(id, self);
        count_locked(id, self, before);
        self.waiting = true;
        ++waiting_;
        step = Step::wait;
      } else if (bytes < before && step == Step::go) {
        auto woken = wake_locked();
        calls.insert(calls.end(), woken.begin(), woken.end());
      }
    }
  }
  for (auto& call : calls) call();
  return step;
}

void MessageBudget::leave(std::uint64_t id) {
  std::vector<std::function<void()>> resumes;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    if (e.waiting) --waiting_;
    // Read before the branches below, which both set e.bytes to 0.
    const bool gave_back = e.bytes > 0;
    if (e.out) {
      release_locked(e);
    } else {
      uncount_locked(id, e);
    }
    entries_.erase(it);
    if (gave_back) resumes = wake_locked();
  }
  for (auto& r : resumes) r();
}

}  // namespace radu::ws
