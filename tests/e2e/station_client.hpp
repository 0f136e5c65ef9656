#pragma once
// A charge point for end-to-end tests: a blocking Beast WebSocket client on loopback that
// sends one CALL at a time and reads its answer, and a direct look into the server's
// SQLite file.

#include <expected>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/engine/postgres.hpp"

namespace radu::e2e {

class StationClient {
 public:
  // Connects to /ocpp/<id> offering `subprotocol` ("ocpp1.6" or "ocpp2.0.1").
  StationClient(unsigned short port, const std::string& id, const std::string& subprotocol) : ws_(io_) {
    namespace beast = boost::beast;
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.set_option(beast::websocket::stream_base::decorator([subprotocol](beast::websocket::request_type& req) {
      req.set(beast::http::field::sec_websocket_protocol, subprotocol);
    }));
    ws_.handshake("127.0.0.1", "/ocpp/" + id);
  }
  ~StationClient() {
    boost::beast::error_code ec;
    ws_.close(boost::beast::websocket::close_code::normal, ec);
  }
  StationClient(const StationClient&) = delete;
  StationClient& operator=(const StationClient&) = delete;

  // Sends one text frame as it is, without reading.
  void send_text(const std::string& frame) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(frame));
  }
  // Sends one frame as it is and reads the next text, whole.
  std::string call_frame(const std::string& frame) {
    send_text(frame);
    boost::beast::flat_buffer buffer;
    ws_.read(buffer);
    return boost::beast::buffers_to_string(buffer.data());
  }

  // Sends one CALL; the payload text of a CALLRESULT, or the whole frame of anything else.
  std::string call(const std::string& action, const std::string& payload) {
    const std::string id = "m" + std::to_string(++n_);
    ws_.text(true);
    ws_.write(boost::asio::buffer("[2,\"" + id + "\",\"" + action + "\"," + payload + "]"));
    boost::beast::flat_buffer buffer;
    ws_.read(buffer);
    std::string reply = boost::beast::buffers_to_string(buffer.data());
    const std::string head = "[3,\"" + id + "\",";
    if (!reply.starts_with(head)) return reply;
    return reply.substr(head.size(), reply.size() - head.size() - 1);
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  int n_ = 0;
};

// The first column of the last row of `sql` on the database file (or the PostgreSQL
// database of a "postgres://" URL) as text; also runs writing statements ("<no row>" when
// none, "<open failed>" when the database cannot be opened).
inline std::string sql_value(const std::string& db_path, const std::string& sql) {
  auto c = [&]() -> std::expected<db::Connection, db::DbError> {
    if (!db::is_postgres_url(db_path)) return db::Connection::open(db_path, db::OpenMode::ReadWrite);
    auto target = db::parse_postgres_url(db_path);
    if (!target) return std::unexpected(target.error());
    return db::Connection::open_postgres(*target);
  }();
  if (!c) return "<open failed>";
  std::string out = "<no row>";
  (void)c->query(sql, {}, [&](const db::Row& row) -> std::expected<void, db::DbError> {
    out = row.text(0);
    return {};
  });
  return out;
}

}  // namespace radu::e2e
