/*
 * Admits, queues and wakes password checks by counting places and turns under one lock. admit()
 * finds a place, then gives it a turn at once or queues it with a one-shot wake. release() returns
 * the place and passes its turn to the next live waiter, using what the place recorded to undo the
 * counts admit() made.
 */
#include "application/identity/password_checks.hpp"

#include <algorithm>
#include <vector>

namespace radu::application::identity {

// At least one check may run, since a waiting one is woken only by the release of a running one.
// When reserved reaches max_checks, no place is open.
PasswordChecks::PasswordChecks(std::shared_ptr<async::BlockingPool> pool, std::size_t max_checks, std::size_t running,
                               std::size_t reserved)
    : pool_(std::move(pool)),
      max_checks_(max_checks),
      running_limit_(std::max<std::size_t>(running, 1)),
      open_places_(max_checks > reserved ? max_checks - reserved : 0) {}

std::size_t PasswordChecks::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

std::shared_ptr<PasswordChecks::Place> PasswordChecks::admit(std::string source, bool known) {
  auto place = std::make_shared<Place>();
  place->source = std::move(source);
  place->known = known;
  {
    std::lock_guard lock(mutex_);
    if (in_flight_ >= max_checks_) return nullptr;
    // An open place within the source's share, else (known only) a reserved one.
    bool open = false;
    if (open_used_ < open_places_) {
      const auto held = open_by_source_.find(place->source);
      const std::size_t holding = held == open_by_source_.end() ? 0 : held->second;
      const std::size_t sources = open_by_source_.size() + (holding == 0 ? 1 : 0);
      // With 6 open places and one source holding 4, a second source makes the share 6 / 2 = 3: it
      // gets in, while the first keeps its 4 but gets no further open place.
      const std::size_t share = std::max<std::size_t>(1, open_places_ / sources);
      open = holding < share;
    }
    const std::size_t reserved = max_checks_ - open_places_;
    if (!open && !(known && reserved_used_ < reserved)) return nullptr;
    place->open_place = open;
    if (open) {
      ++open_used_;
      ++open_by_source_[place->source];
    } else {
      ++reserved_used_;
    }
    ++in_flight_;
    if (running_ < running_limit_) {
      ++running_;
      place->running = true;
    } else {
      auto [tx, rx] = async::make_oneshot<bool>();
      place->turn.emplace(std::move(rx));
      (place->known ? first_ : queue_).push_back(Waiter{place, std::move(tx)});
    }
  }
  return place;
}

void PasswordChecks::release(Place& place) {
  std::optional<async::OneshotSender<bool>> next;
  {
    std::lock_guard lock(mutex_);
    --in_flight_;
    if (place.open_place) {
      --open_used_;
      auto held = open_by_source_.find(place.source);
      if (held != open_by_source_.end() && --held->second == 0) open_by_source_.erase(held);
    } else {
      --reserved_used_;
    }
    if (!place.running) {
      // Gone while waiting: out of its queue, nothing to hand on.
      for (auto* q : {&first_, &queue_}) {
        std::erase_if(*q, [&](const Waiter& w) {
          auto p = w.place.lock();
          return !p || p.get() == &place;
        });
      }
      return;
    }
    // Its turn goes to the first waiting check, a known one before the others.
    --running_;
    for (auto* q : {&first_, &queue_}) {
      while (!next && !q->empty()) {
        Waiter w = std::move(q->front());
        q->pop_front();
        if (auto p = w.place.lock()) {
          // Marked before the wake, so a check destroyed before it resumes still hands its turn on
          // in its own release.
          p->running = true;
          ++running_;
          next.emplace(std::move(w.wake));
        }
      }
    }
  }
  // Sent after the lock is dropped, so whatever it resumes can take mutex_ again.
  if (next) (void)std::move(*next).send(true);
}

}  // namespace radu::application::identity
