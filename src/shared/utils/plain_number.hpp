#pragma once
// A number as a person reads it in a log line or a message: a plain decimal with the
// fewest digits that give the number back, never in exponent form ("0", "12.5", "0.07",
// "100000", "2147483648"; a double's integer part has at most 309 digits).
//
// Pure function; any thread.

#include <string>

namespace radu::utils {

[[nodiscard]] std::string plain_number(double value);

}  // namespace radu::utils
