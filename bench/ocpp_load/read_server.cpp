// ocpp_read_server: the read baseline of the OCPP load benchmark, the echo server's twin
// that reads one row before each answer.
//
//   ocpp_read_server --port P --db FILE [--threads T] [--reply16 BYTES] [--reply201 BYTES]
//
// The same WebSocket server as ocpp_echo_server (echo_session.hpp). Before it answers a
// text it takes the ID tag out of it ("idTag" of OCPP 1.6, the inner "idToken" of 2.0.1)
// and reads that tag's row of "id_tags" by primary key, every column, from FILE: on the
// thread that handles the message, through a connection of that thread opened by the
// server's own connection code (rollback journal, foreign keys, 5 s busy wait) and a
// statement prepared once. The answer does not depend on the row. Prints "listening"
// once it accepts; exits 1 when FILE cannot be opened or holds no "id_tags".
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "echo_session.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/id_tag.hpp"
#include "infrastructure/database/query.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: ocpp_read_server --port P --db FILE [--threads T] [--reply16 BYTES] [--reply201 BYTES]\n";

// One thread's connection and its prepared point read.
class PointReader {
 public:
  static std::expected<std::unique_ptr<PointReader>, std::string> open(const std::string& file) {
    auto conn = radu::db::Connection::open(file, radu::db::OpenMode::ReadWrite);
    if (!conn) return std::unexpected(conn.error().message());
    std::unique_ptr<PointReader> reader(new PointReader(std::move(*conn)));
    static const std::string sql =
        radu::db::Select<radu::db::IdTagEntity>().sql() + " WHERE \"id_tags\".\"id_tag\" = ?";
    const int rc = sqlite3_prepare_v3(reader->conn_.raw(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &reader->stmt_, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(radu::db::sqlite_error_text(reader->conn_.raw()));
    return reader;
  }
  ~PointReader() { sqlite3_finalize(stmt_); }
  PointReader(const PointReader&) = delete;
  PointReader& operator=(const PointReader&) = delete;

  // Reads the row of `tag`, every column; gives the bytes and numbers read, so that
  // nothing of the read can be left out.
  std::uint64_t read(std::string_view tag) {
    std::uint64_t seen = 0;
    sqlite3_bind_text64(stmt_, 1, tag.data(), tag.size(), SQLITE_STATIC, SQLITE_UTF8);
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
      const int n = sqlite3_column_count(stmt_);
      for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(stmt_, i)) {
          case SQLITE_INTEGER: seen += static_cast<std::uint64_t>(sqlite3_column_int64(stmt_, i)); break;
          case SQLITE_NULL: break;
          default:
            if (sqlite3_column_text(stmt_, i) != nullptr)
              seen += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt_, i));
        }
      }
    }
    if (rc != SQLITE_DONE && failures_++ == 0) {
      std::cerr << "ocpp_read_server: read failed: " << radu::db::sqlite_error_text(conn_.raw()) << std::endl;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return seen;
  }

 private:
  explicit PointReader(radu::db::Connection conn) : conn_(std::move(conn)) {}
  radu::db::Connection conn_;
  sqlite3_stmt* stmt_ = nullptr;
  std::uint64_t failures_ = 0;
};

// The ID tag of an Authorize text: the string after "idTag":" or, in 2.0.1, after the
// inner "idToken":" (the outer member is an object).
std::string_view tag_of(std::string_view text) {
  for (std::string_view key : {std::string_view("\"idTag\":\""), std::string_view("\"idToken\":\"")}) {
    const auto at = text.find(key);
    if (at == std::string_view::npos) continue;
    const auto from = at + key.size();
    const auto end = text.find('"', from);
    if (end != std::string_view::npos) return text.substr(from, end - from);
  }
  return {};
}

std::string g_file;
thread_local std::unique_ptr<PointReader> t_reader;
thread_local std::uint64_t t_seen = 0;

std::string answer(std::string_view text, std::size_t payload_bytes) {
  if (!t_reader) {
    auto opened = PointReader::open(g_file);
    if (!opened) {
      std::cerr << "ocpp_read_server: " << opened.error() << std::endl;
      std::exit(1);
    }
    t_reader = std::move(*opened);
  }
  t_seen += t_reader->read(tag_of(text));
  return radu::bench::reply_to(text, payload_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = radu::bench::parse_echo_options(argc, argv, [](std::string_view key, std::string_view text) {
    if (key != "--db" || text.empty()) return false;
    g_file = std::string(text);
    return true;
  });
  if (!options || g_file.empty()) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  if (auto probe = PointReader::open(g_file); !probe) {
    std::cerr << "ocpp_read_server: " << probe.error() << std::endl;
    return 1;
  }
  return radu::bench::run_baseline(options->port, options->threads, [&](boost::asio::ip::tcp::acceptor& acceptor) {
    return radu::bench::serve_echo(acceptor, *options, &answer);
  });
}
