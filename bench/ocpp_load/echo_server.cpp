// ocpp_echo_server: the network and framing baseline of the OCPP load benchmark.
//
//   ocpp_echo_server --port P [--threads T] [--reply16 BYTES] [--reply201 BYTES]
//
// A minimal WebSocket server on 127.0.0.1:P: one io_context on T threads (the central
// system's I/O pool size by default), one strand per connection, one message handled at a
// time per connection as the central system does. Each CALL is answered with a padded
// CALLRESULT as long as the central system's reply (echo_session.hpp); any other text is
// sent back unchanged. Prints "listening" once it accepts.
#include <cstdio>
#include <string_view>

#include "echo_session.hpp"

namespace {
constexpr std::string_view kUsage =
    "usage: ocpp_echo_server --port P [--threads T] [--reply16 BYTES] [--reply201 BYTES]\n";
}  // namespace

int main(int argc, char** argv) {
  const auto options =
      radu::bench::parse_echo_options(argc, argv, [](std::string_view, std::string_view) { return false; });
  if (!options) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  return radu::bench::run_baseline(options->port, options->threads, [&](boost::asio::ip::tcp::acceptor& acceptor) {
    return radu::bench::serve_echo(acceptor, *options, &radu::bench::reply_to);
  });
}
