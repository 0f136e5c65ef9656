#pragma once
// Random and mutated OCPP-J frames for the bad-input test: invalid JSON, wrong types,
// huge numbers, deep nesting, texts near and over the server's 4 MiB message limit,
// binary frames, random actions, frames of the answer types, truncated and mutated
// calls, and now and then a request to drop the connection.
//
// The sequence is a pure function of the seed, so a failing run can be repeated.
// Thread safety: one generator per client; the large shared texts are built once,
// thread-safely, on first use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace radu::e2e::faults {

// The server's limit on one WebSocket message.
inline constexpr std::size_t kMessageLimit = 4 * 1024 * 1024;

enum class FrameKind : std::uint8_t {
  Valid,         // a well-formed call the server can handle
  Mutated,       // a well-formed call with bytes flipped, inserted or removed
  Truncated,     // a well-formed call cut short
  Noise,         // printable bytes that are rarely JSON
  BadUtf8,       // a text frame that is not UTF-8 (the protocol closes the connection)
  WrongTypes,    // frames and payloads with members of the wrong JSON type
  HugeNumbers,   // numbers far beyond every integer and floating-point range
  DeepNesting,   // arrays and objects nested far beyond the parser's limit
  RandomAction,  // unknown or central-system-only actions with random payloads
  AnswerTypes,   // CALLRESULT, CALLERROR and unknown message type ids
  Binary,        // a binary frame of random bytes
  NearLimit,     // a valid call just under the message limit
  OverLimit,     // a text just over the message limit (the server closes the connection)
  WideArray,     // a call with about a megabyte of small array elements
  Drop,          // not a frame: the client drops the TCP connection
};

std::string_view kind_name(FrameKind kind);

struct Frame {
  FrameKind kind = FrameKind::Valid;
  bool binary = false;
  std::string bytes;
};

class FrameGenerator {
 public:
  // `valid_weight` replaces the weight of well-formed calls (3 of 291 by default).
  explicit FrameGenerator(std::uint64_t seed, std::optional<unsigned> valid_weight = std::nullopt)
      : rng_(seed), valid_weight_(valid_weight) {}
  Frame next();
  // A uniformly drawn integer in [lo, hi], for callers that share the generator's stream.
  std::uint64_t uniform(std::uint64_t lo, std::uint64_t hi);

 private:
  std::string valid_call();
  std::string mutate(std::string text);
  std::string random_value(int depth);
  std::string random_string(std::size_t max_length);
  std::string message_id();

  std::mt19937_64 rng_;
  std::optional<unsigned> valid_weight_;
  std::uint64_t counter_ = 0;
};

}  // namespace radu::e2e::faults
