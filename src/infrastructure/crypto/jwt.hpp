#pragma once
// The token settings of a server run. Signing and verification build on this record.
// A plain value: copy freely; never log `secret`.

#include <cstdint>
#include <string>

namespace radu::crypto {

// Issuer written into and required of every token.
inline constexpr const char* kJwtIssuer = "kovalta-csms";

struct JwtService {
  std::string secret;
  std::string issuer = kJwtIssuer;
  std::int64_t expiration_hours = 24;
};

}  // namespace radu::crypto
