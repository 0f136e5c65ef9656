/*
 * Merges repeated refusals into one log line per address and window. Each call to refused() finds
 * the address's entry, decides under the lock whether to emit a line or only count, and lets
 * sweep() flush the other expired entries on the way. Nothing runs on a timer, so a leftover count
 * waits for some later refusal.
 */
#include "interfaces/http/router/refusal_log.hpp"

#include "interfaces/http/router/log_target.hpp"

namespace radu::http {

RefusalLog::RefusalLog(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::vector<RefusalLog::Line> RefusalLog::sweep(std::chrono::steady_clock::time_point now) {
  std::vector<Line> lines;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.since < kWindow) {
      ++it;
      continue;
    }
    if (it->second.unwritten > 0) lines.push_back({it->first, std::move(it->second.text), it->second.unwritten});
    it = entries_.erase(it);
  }
  last_sweep_ = now;
  return lines;
}

void RefusalLog::write(const Line& line, const log::Span& span) {
  log::info(span, kHttpLogTarget, line.text,
            {{"address", std::string_view(line.address)},
             {"refused", line.count},
             {"window_seconds", std::int64_t{kWindow.count()}}});
}

void RefusalLog::refused(std::string_view address, std::string_view text, const log::Span& span) {
  const auto now = clock_();
  std::vector<Line> lines;
  {
    std::lock_guard lock(mutex_);
    std::string key(address);
    auto it = entries_.find(key);
    if (it == entries_.end() && entries_.size() >= kMaxAddresses) {
      // The shared entry may come on top of the limit, so the map holds at most 1025 entries.
      key = std::string(kOtherAddresses);
      it = entries_.find(key);
    }
    if (it == entries_.end()) {
      entries_.emplace(key, Entry{now, 0, {}});
      lines.push_back({std::move(key), std::string(text), 1});
    } else if (now - it->second.since >= kWindow) {
      // Refusals at 0, 10, 20 and 65 s with no sweep between: a line with 1, two counted, then a
      // line with 3.
      lines.push_back({std::move(key), std::string(text), it->second.unwritten + 1});
      it->second = Entry{now, 0, {}};
    } else {
      ++it->second.unwritten;
      it->second.text.assign(text);
    }
    // The others' windows (this address's is current now).
    if (now - last_sweep_ >= kWindow) {
      auto swept = sweep(now);
      lines.insert(lines.end(), std::make_move_iterator(swept.begin()), std::make_move_iterator(swept.end()));
    }
  }
  // Written after the lock is released, so log output does not hold up refusals on other threads.
  for (const Line& line : lines) write(line, span);
}

}  // namespace radu::http
