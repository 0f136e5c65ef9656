/*
 * Lets std::to_chars write the shortest round-trip digits into a stack buffer, with std::to_string
 * if it reports an error.
 */
#include "shared/utils/plain_number.hpp"

#include <charconv>
#include <system_error>

namespace radu::utils {

std::string plain_number(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(value);
}

}  // namespace radu::utils
