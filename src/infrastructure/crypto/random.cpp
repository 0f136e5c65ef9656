#include "infrastructure/crypto/random.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/encoding/encoding.hpp"

namespace radu::crypto {

std::expected<std::vector<std::uint8_t>, CryptoError> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    std::array<char, 256> text{};
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    return std::unexpected(CryptoError::entropy_unavailable(std::string("no randomness available: ") + text.data()));
  }
  return out;
}

std::string new_uuid_v4() {
  // The generator's bytes are drawn a few kilobytes at a time per thread: one draw takes
  // the library's lock (shared by every thread) and reads the process id, which cost more
  // than the rest of a request id when each id drew its own 16 bytes.
  constexpr std::size_t kDraw = 4096;
  thread_local std::array<std::uint8_t, kDraw> pool{};
  thread_local std::size_t used = kDraw;
  if (used == kDraw) {
    if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1) {
      // Without a working CSPRNG no identifier of the system is safe to hand out.
      std::fputs("fatal: the CSPRNG is not available\n", stderr);
      std::abort();
    }
    used = 0;
  }
  std::array<std::uint8_t, 16> b{};
  std::memcpy(b.data(), pool.data() + used, b.size());
  // Each byte is handed out once.
  std::memset(pool.data() + used, 0, b.size());
  used += b.size();
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    encoding::append_hex(out, b[i]);
  }
  return out;
}

}  // namespace radu::crypto
