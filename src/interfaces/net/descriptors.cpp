/*
 * Raises the process's soft descriptor limit to its hard limit, and divides a given limit between
 * REST connections, station connections and a reserve. The raise asks the kernel through getrlimit
 * and setrlimit and hands a failure back as text in its result. The division is arithmetic alone:
 * it takes the limit as an argument, with nullopt standing for no limit.
 */
#include "interfaces/net/descriptors.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace radu::net {

namespace {

constexpr std::uint64_t kFixedReserve = 64;
constexpr std::uint64_t kPerLoop = 3;          // epoll, its wake-up eventfd, its timerfd
constexpr std::uint64_t kPerDatabaseFile = 3;  // the file, its write-ahead log, its shared memory

std::optional<std::uint64_t> finite_limit(rlim_t value) {
  if (value == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

DescriptorLimit raise_descriptor_limit() {
  DescriptorLimit out;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    out.error = std::strerror(errno);
    return out;
  }
  out.soft_before = finite_limit(limit.rlim_cur);
  out.soft = out.soft_before;
  out.hard = finite_limit(limit.rlim_max);
  // Also the way out when both are RLIM_INFINITY.
  if (limit.rlim_cur == limit.rlim_max) return out;
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    out.error = std::strerror(errno);
    return out;
  }
  // Read back: the system may cap what it was given.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    out.soft = finite_limit(limit.rlim_cur);
  } else {
    // The raise went through but could not be read back, so the figure from before it is reported.
    out.soft = finite_limit(before);
  }
  return out;
}

std::optional<std::uint64_t> descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  return finite_limit(limit.rlim_cur);
}

DescriptorBudget share_descriptors(std::optional<std::uint64_t> limit, const DescriptorNeeds& needs) {
  DescriptorBudget budget;
  const std::uint64_t configured_rest = std::max<std::uint64_t>(needs.configured_rest_cap, 1);
  if (!limit) {
    budget.rest_cap = static_cast<std::size_t>(configured_rest);
    budget.ocpp_cap = std::numeric_limits<std::size_t>::max();
    return budget;
  }
  // With a limit of 1024, 16 loops and 10 database connections: 64 + 48 + 30 = 142, more than 1024
  // / 16 = 64, so 882 are available. A REST setting of 10000 is then cut to 882 / 4 = 220, and
  // stations get 662.
  const std::uint64_t needed = kFixedReserve + kPerLoop * needs.connection_loops +
                               kPerDatabaseFile * static_cast<std::uint64_t>(needs.database_connections);
  budget.reserve = std::max(needed, *limit / 16);
  // The values are unsigned: without the comparison, a limit below the reserve would wrap to a
  // huge number.
  const std::uint64_t available = *limit > budget.reserve ? *limit - budget.reserve : 0;
  const std::uint64_t rest = std::max<std::uint64_t>(std::min(configured_rest, available / 4), 1);
  const std::uint64_t ocpp = std::max<std::uint64_t>(available > rest ? available - rest : 0, 1);
  constexpr std::uint64_t kMost = std::numeric_limits<std::size_t>::max();
  budget.rest_cap = static_cast<std::size_t>(std::min(rest, kMost));
  budget.ocpp_cap = static_cast<std::size_t>(std::min(ocpp, kMost));
  return budget;
}

}  // namespace radu::net
