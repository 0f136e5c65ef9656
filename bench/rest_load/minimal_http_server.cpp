// rest_minimal_server: the baseline of the REST load benchmark.
//
//   rest_minimal_server --port P [--threads T] [--health-bytes N] [--metrics-bytes N]
//
// A minimal Beast HTTP/1.1 server on 127.0.0.1:P: one io_context on T threads (the
// central system's I/O pool size by default), one coroutine per keep-alive connection,
// no routing beyond the path. GET /health answers a JSON body of N bytes and GET /metrics
// a text body of N bytes, so that each answer is as long as the central system's answer
// to the same request; any other path is 404. Prints "listening" once it accepts.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "../common/baseline_server.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kUsage =
    "usage: rest_minimal_server --port P [--threads T] [--health-bytes N] [--metrics-bytes N]\n";

struct Options {
  unsigned short port = 0;
  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::size_t health_bytes = 2;
  std::size_t metrics_bytes = 1;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  const bool read = radu::bench::read_number_options(argc, argv, [&](std::string_view key, unsigned long value) {
    if (key == "--port" && value <= 65535)
      o.port = static_cast<unsigned short>(value);
    else if (key == "--threads")
      o.threads = static_cast<unsigned>(std::max(1ul, value));
    else if (key == "--health-bytes")
      o.health_bytes = std::max(2ul, value);
    else if (key == "--metrics-bytes")
      o.metrics_bytes = std::max(1ul, value);
    else
      return false;
    return true;
  });
  if (!read || o.port == 0) return std::nullopt;
  return o;
}

struct Bodies {
  std::string health;   // {"p":"xxx…"} of the asked size
  std::string metrics;  // "x…\n"
};

asio::awaitable<void> serve(tcp::socket socket, const Bodies& bodies) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> req;
    auto [rec, rn] = co_await http::async_read(stream, buffer, req, kTuple);
    (void)rn;
    if (rec) co_return;
    http::response<http::string_body> res;
    res.version(req.version());
    res.keep_alive(req.keep_alive());
    if (req.target() == "/health") {
      res.result(http::status::ok);
      res.set(http::field::content_type, "application/json");
      res.body() = bodies.health;
    } else if (req.target() == "/metrics") {
      res.result(http::status::ok);
      res.set(http::field::content_type, "text/plain; version=0.0.4");
      res.body() = bodies.metrics;
    } else {
      res.result(http::status::not_found);
    }
    res.prepare_payload();
    auto [wec, n] = co_await http::async_write(stream, res, kTuple);
    (void)n;
    if (wec || !req.keep_alive()) co_return;
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, const Bodies& bodies) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kTuple);
    if (ec) co_return;
    socket.set_option(tcp::no_delay(true));
    const auto executor = socket.get_executor();
    asio::co_spawn(executor, serve(std::move(socket), bodies), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  Bodies bodies;
  bodies.health = "{\"p\":\"" + std::string(options->health_bytes >= 8 ? options->health_bytes - 8 : 0, 'x') + "\"}";
  if (bodies.health.size() < options->health_bytes)
    bodies.health.append(options->health_bytes - bodies.health.size(), ' ');
  bodies.metrics = std::string(options->metrics_bytes - 1, 'x') + "\n";

  return radu::bench::run_baseline(options->port, options->threads,
                                   [&](tcp::acceptor& acceptor) { return accept_loop(acceptor, bodies); });
}
