#pragma once
// What the load benchmarks' baseline servers share: "--key N" options, and a listener on
// 127.0.0.1 served by one io_context on a thread pool until SIGINT or SIGTERM.

#include <charconv>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>

namespace radu::bench {

// A whole decimal number and nothing else.
inline std::optional<unsigned long> option_number(std::string_view text) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads the arguments as "--key N" pairs; `apply(key, N)` takes each and says whether the
// key is known and N fits it. False on an odd argument, a value that is no number or a
// pair `apply` refuses.
template <class Apply>
bool read_number_options(int argc, char** argv, Apply&& apply) {
  if (argc % 2 == 0) return false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const auto value = option_number(argv[i + 1]);
    if (!value || !apply(std::string_view(argv[i]), *value)) return false;
  }
  return true;
}

// Listens on 127.0.0.1:`port`, starts `accept(acceptor)` (a coroutine that accepts until
// the acceptor closes), prints "listening" and runs the context on `threads` threads until
// SIGINT or SIGTERM. Returns 1 when it cannot listen, else 0.
template <class Accept>
int run_baseline(unsigned short port, unsigned threads, Accept&& accept) {
  namespace asio = boost::asio;
  asio::io_context ioc(static_cast<int>(threads));
  asio::ip::tcp::acceptor acceptor(ioc);
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << ": " << ec.message() << std::endl;
    return 1;
  }
  asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { ioc.stop(); });
  asio::co_spawn(ioc, accept(acceptor), asio::detached);
  std::cout << "listening" << std::endl;
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& t : pool) t.join();
  return 0;
}

}  // namespace radu::bench
