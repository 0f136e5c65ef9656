#pragma once
// KnownSignIns: the sign-in sources (an address, an IPv6 address by its /64) that signed
// in successfully in the last 24 hours, and the (source, login name) pairs that did. A
// known source gets a reserved place among the password checks (password_checks.hpp);
// a known pair has a sign-in limit of its own, apart from its address's (the REST login
// limit), as the stations' known (address, id) pairs have.
//
//   known.signed_in("192.0.2.7", "admin");
//   known.source_known("192.0.2.7");         // true for 24 h
//   known.pair_known("192.0.2.7", "admin");  // the same
//
// The memory is bounded: at most kMaxKnownSignIns sources and as many pairs; past that a
// new one is not remembered until older ones age out (swept at most once a minute). The
// login name is kept as sent, at most kMaxLoginNameBytes of it.
//
// Thread safety: any thread; one lock. It shares the clock.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shared/time/clock.hpp"

namespace radu::application::identity {

inline constexpr std::size_t kMaxKnownSignIns = 100'000;
inline constexpr std::chrono::hours kKnownSignInFor{24};
inline constexpr std::size_t kMaxLoginNameBytes = 255;

class KnownSignIns {
 public:
  explicit KnownSignIns(std::shared_ptr<const time::Clock> clock, std::size_t max_known = kMaxKnownSignIns)
      : clock_(std::move(clock)), max_known_(max_known) {}

  void signed_in(std::string_view source, std::string_view login);
  [[nodiscard]] bool source_known(std::string_view source) const;
  [[nodiscard]] bool pair_known(std::string_view source, std::string_view login) const;

 private:
  static std::string pair_key(std::string_view source, std::string_view login);
  bool fresh(const std::unordered_map<std::string, std::chrono::nanoseconds>& map, const std::string& key) const;
  void remember(std::unordered_map<std::string, std::chrono::nanoseconds>& map, std::string key,
                std::chrono::nanoseconds now);

  std::shared_ptr<const time::Clock> clock_;
  const std::size_t max_known_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::chrono::nanoseconds> sources_;
  std::unordered_map<std::string, std::chrono::nanoseconds> pairs_;
  std::optional<std::chrono::nanoseconds> last_sweep_;
};

}  // namespace radu::application::identity
