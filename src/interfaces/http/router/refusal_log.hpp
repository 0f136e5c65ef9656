#pragma once
// RefusalLog: the log of refused requests summarised per source address, so that a
// spray of refusals (the rate limiters' 429, too many sign-ins at once) cannot fill the
// disk: at most one INFO line per address per minute. The first refusal of an address
// writes its line at once; the refusals of the next minute are counted, and the first one
// after it writes one line with that count (its own included), and so on.
//
//   RefusalLog log(clock);
//   log.refused(address, "Rate limit exceeded …", span);
//
// At most kMaxAddresses addresses are followed at once; when that many have refused
// within the minute, the others share one entry ("other addresses"), so the memory and
// the lines stay bounded for a spray from any number of addresses. Once a minute (at a
// refusal) the entries whose minute has passed are dropped, each one's uncounted
// refusals written first in its line.
//
// Thread safety: any thread; one lock around the map.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/log/log.hpp"

namespace radu::http {

class RefusalLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::size_t kMaxAddresses = 1024;
  static constexpr std::string_view kOtherAddresses = "other addresses";

  // `clock` empty: std::chrono::steady_clock.
  explicit RefusalLog(Clock clock = {});

  // One refusal of a request from `address`, described by `text` (no secret, bounded).
  void refused(std::string_view address, std::string_view text, const log::Span& span = {});

 private:
  struct Entry {
    std::chrono::steady_clock::time_point since;
    std::uint64_t unwritten = 0;  // refusals of this window not yet in a line
    std::string text;             // the latest refusal's text
  };
  struct Line {
    std::string address;
    std::string text;
    std::uint64_t count = 0;
  };
  // Drops the entries whose window has passed; gives the lines of their unwritten counts.
  std::vector<Line> sweep(std::chrono::steady_clock::time_point now);
  static void write(const Line& line, const log::Span& span);

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::chrono::steady_clock::time_point last_sweep_{};
};

}  // namespace radu::http
