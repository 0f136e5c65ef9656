/*
 * Records a WebSocket stream in the background so that a test can wait for messages by type and
 * check them afterwards. The constructor connects and takes the welcome on the caller's thread,
 * then hands all later reads to read_loop on its own thread. That thread and the test share the
 * messages, the ended flag and the close code under one mutex, and each change wakes the waiting
 * calls.
 */
#include "e2e/stream_recorder.hpp"

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>

#include "shared/json/json.hpp"

namespace radu::e2e {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

std::string message_type(const std::string& message) {
  auto parsed = json::parse(message);
  if (!parsed || !parsed->is_object()) return {};
  const json::Value* type = parsed->as_object().find("type");
  return type && type->is_string() ? type->as_string() : std::string();
}

// One greedy pass, where `at` counts the expected entries matched so far. With types a, b, a, c
// and expected a, c it goes 1, 1, 1, 2, so the result is true. An empty `expected` gives true for
// any input.
bool holds_in_order(const std::vector<std::string>& types, const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const auto& t : types) {
    if (at < expected.size() && t == expected[at]) ++at;
  }
  return at == expected.size();
}

StreamRecorder::StreamRecorder(unsigned short api_port, const std::string& token, const std::string& query) : ws_(io_) {
  boost::asio::ip::tcp::resolver resolver(io_);
  boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(api_port)));
  ws_.set_option(websocket::stream_base::decorator(
      [token](websocket::request_type& req) { req.set(beast::http::field::authorization, "Bearer " + token); }));
  ws_.handshake("127.0.0.1", "/api/v1/notifications/ws" + (query.empty() ? std::string() : "?" + query));
  beast::flat_buffer buffer;
  ws_.read(buffer);
  welcome_ = beast::buffers_to_string(buffer.data());
  // Started last: until here no other thread touches the stream, so welcome_ needs no lock and the
  // first message stays out of messages_.
  reader_ = std::thread([this] { read_loop(); });
}

StreamRecorder::~StreamRecorder() {
  // Ends the blocking read from outside its thread.
  ::shutdown(ws_.next_layer().native_handle(), SHUT_RDWR);
  reader_.join();
}

void StreamRecorder::read_loop() {
  for (;;) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_.read(buffer, ec);
    // Taken only once the blocking read has returned, so callers can look at the record while the
    // stream is quiet.
    std::lock_guard lock(mutex_);
    if (ec) {
      // Only a WebSocket close carries a code; after any other error, such as a dropped
      // connection, it stays 0.
      if (ec == websocket::error::closed) close_code_ = ws_.reason().code;
      ended_ = true;
      changed_.notify_all();
      return;
    }
    messages_.push_back(beast::buffers_to_string(buffer.data()));
    changed_.notify_all();
  }
}

bool StreamRecorder::wait_for(const std::string& type, std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    std::size_t seen = 0;
    for (const auto& m : messages_) seen += message_type(m) == type;
    return seen >= count;
  });
}

std::vector<std::string> StreamRecorder::types() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& m : messages_) out.push_back(message_type(m));
  return out;
}

std::vector<std::string> StreamRecorder::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool StreamRecorder::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return ended_; });
}

unsigned StreamRecorder::close_code() const {
  std::lock_guard lock(mutex_);
  return close_code_;
}

}  // namespace radu::e2e
