#pragma once
// The form of a request target that may appear in a log line: the value of every query
// parameter whose name says it holds a secret is replaced by "***". That is the
// notification stream's `token` (browsers cannot set headers on a WebSocket), and any
// other credential a caller puts in a query: `api_key`, `password`, `client_secret`,
// `X-Api-Key`, `access_token`, `jwt`, `authorization`, `sid`, `sig` and the like.
//
// A name is read as the query readers read it (percent-decoded), lower-cased, and cut into
// words at every byte that is not a letter or a digit; it holds a secret when one of its
// words ends with one of `kSecretNameEndings` ("apikey", "accesstoken" and "pwd" do,
// "tokens" and "keys" do not). Every other byte of the target stays as received.
//
// Pure function; any thread.

#include <array>
#include <string>
#include <string_view>

namespace radu::http {

inline constexpr std::string_view kMaskedValue = "***";
inline constexpr std::array<std::string_view, 22> kSecretNameEndings = {
    "token",     "key",  "secret",  "password",  "passwd",        "passphrase",     "pwd",
    "pass",      "auth", "session", "sessionid", "sid",           "credential",     "credentials",
    "signature", "sig",  "jwt",     "bearer",    "authorization", "authentication", "cookie",
    "otp"};

// Whether a query parameter of this (raw, still percent-encoded) name is masked.
[[nodiscard]] bool secret_query_name(std::string_view raw_name);

[[nodiscard]] std::string loggable_target(std::string_view target);

}  // namespace radu::http
