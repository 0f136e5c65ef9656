#pragma once
// A TCP port on 127.0.0.1 that a test server can bind next.
//
// Binding port 0 and releasing it is racy under parallel CTest: the kernel hands the
// same ephemeral ports to the outgoing connections of every other test, so one of them
// can take the port between the probe and the server's bind ("Address already in use").
// The ports handed out here lie below the ephemeral range, where the kernel never
// assigns a port by itself; they are picked at random (other test processes pick from the
// same range), checked bindable, and never handed out twice by one process.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

namespace radu::test {

namespace detail {

inline bool port_bindable(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The lowest port of the kernel's ephemeral range (32768 when it cannot be read).
inline unsigned ephemeral_low() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  unsigned high = 0;
  if (in >> low >> high && low > 12000) return low;
  return 32768;
}

}  // namespace detail

inline std::uint16_t free_port() {
  static std::mutex mutex;
  static std::set<std::uint16_t> handed_out;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  const unsigned low = 10000;
  const unsigned high = detail::ephemeral_low();  // exclusive
  std::uniform_int_distribution<unsigned> pick(low, high - 1);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(random));
    if (handed_out.contains(port) || !detail::port_bindable(port)) continue;
    handed_out.insert(port);
    return port;
  }
  throw std::runtime_error("no free port below the ephemeral range");
}

}  // namespace radu::test
