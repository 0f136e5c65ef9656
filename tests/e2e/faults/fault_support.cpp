/*
 * Starts a server in a temporary folder, talks to it as a blocking charge point and reads its
 * process data from /proc. A FaultServer writes its settings once, and each `start` launches a new
 * process on the same folder and ports. A SyncStation connects in its constructor, after which
 * `call` sends one request and reads until the matching answer. The first transport error marks
 * the station as broken for good, and later calls return NoAnswer at once.
 */
#include "e2e/faults/fault_support.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>

#include "infrastructure/database/connection.hpp"

namespace radu::e2e::faults {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// The ports are chosen once and kept, so a restarted server is reached at the same address. They
// are not written to the file; `start` passes them in the environment.
FaultServer::FaultServer(std::uint32_t ws_connections_per_minute) : api_port_(free_port()), ws_port_(free_port()) {
  // A settings file with one section: every other setting keeps its default.
  const auto settings = dir_.path() / "kovalta-csms" / "config.toml";
  // An ofstream does not create missing folders, so this must come first.
  std::filesystem::create_directories(settings.parent_path());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // `start` can run.
  std::ofstream(settings) << "[rate_limit]\nws_connections_per_minute = " << ws_connections_per_minute << "\n";
}

bool FaultServer::start() {
  // Destroys the old process object before the new one is built. The assignment alone would
  // construct the new server first, while the old one could still hold the same ports and
  // database.
  process_.reset();
  process_ =
      std::make_unique<ServerProcess>(RADU_SERVER_BINARY, std::vector<std::string>{},
                                      std::map<std::string, std::string>{{"XDG_CONFIG_HOME", dir_.path().string()},
                                                                         {"HOME", dir_.path().string()},
                                                                         {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                                                                         {"OCPP_API_PORT", std::to_string(api_port_)},
                                                                         {"OCPP_WS_PORT", std::to_string(ws_port_)},
                                                                         {"RADU_LOG", kQuietLogFilter}});
  return process_->wait_for(kStartedText, kE2ePatience);
}

std::filesystem::path FaultServer::database() const { return dir_.path() / "kovalta-csms" / "ocpp.db"; }

// Scans /proc for a live child of this process named "radu-server" and returns the first one
// found, so it expects one running server per test process.
pid_t FaultServer::pid() const {
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process folders have purely numeric names; the other entries in /proc are skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read, which just drops it from the search.
    if (!std::getline(in, line)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces, so read after the last ')'.
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    // For "4321 (radu-server) S 4300 ..." the rest is " S 4300 ...", which gives state 'S' and
    // parent 4300.
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    // A child that has exited but has not been waited for is still listed, with state 'Z', and
    // must not count as running.
    if (ppid == self && comm == "radu-server" && state != 'Z') return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

std::optional<long> rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The label is six characters long; stol skips the blanks after it and stops at the unit, so
    // "VmRSS:   20480 kB" gives 20480.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The whole text must be a number above zero: "12x", "0" and "-5" all give the fallback.
  return (end != nullptr && *end == '\0' && value > 0) ? value : fallback;
}

SyncStation::SyncStation(unsigned short port, const std::string& id, const std::string& subprotocol) : ws_(io_) {
  tcp::resolver resolver(io_);
  boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
  // Saved so that `abort` can reach the socket without touching `ws_`, which another thread may be
  // using.
  fd_ = ws_.next_layer().native_handle();
  // Must be set before the handshake, because the decorator runs while the upgrade request is
  // built. The subprotocol is captured by copy since the stream keeps the decorator.
  ws_.set_option(websocket::stream_base::decorator([subprotocol](websocket::request_type& req) {
    req.set(beast::http::field::sec_websocket_protocol, subprotocol);
  }));
  ws_.handshake("127.0.0.1", "/ocpp/" + id);
}

SyncStation::~SyncStation() {
  beast::error_code ec;
  // The overload with an error code keeps a failed close from throwing out of the destructor. A
  // broken connection has no closing handshake left to make.
  if (!broken_) ws_.close(websocket::close_code::normal, ec);
}

void SyncStation::abort() {
  // Shuts the connection down but does not close the descriptor, which `ws_` still owns. The
  // blocked read then fails in its own thread, and that thread sets `broken_`.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

CallOutcome SyncStation::call(const std::string& action, const std::string& payload) {
  CallOutcome out;
  if (broken_) return out;
  const std::string id = "c" + std::to_string(++next_id_);
  beast::error_code ec;
  ws_.text(true);
  // The payload is inserted as it is, so it must already be JSON text. If the write fails, `ec`
  // skips the loop below and the station is marked broken.
  ws_.write(boost::asio::buffer("[2,\"" + id + "\",\"" + action + "\"," + payload + "]"), ec);
  // Answers are matched by their leading text, so the server must write them without spaces. The
  // closing quote and comma keep "c1" from matching an answer to "c12".
  const std::string result_head = "[3,\"" + id + "\",";
  const std::string error_head = "[4,\"" + id + "\",";
  while (!ec) {
    beast::flat_buffer buffer;
    ws_.read(buffer, ec);
    if (ec) break;
    std::string frame = beast::buffers_to_string(buffer.data());
    if (frame.starts_with(result_head)) {
      out.kind = CallOutcome::Kind::Result;
      // Drops the head and the final ']': in [3,"c1",{"a":1}] the head takes 8 of 16 characters,
      // leaving the 7 of {"a":1}.
      out.payload = frame.substr(result_head.size(), frame.size() - result_head.size() - 1);
      return out;
    }
    if (frame.starts_with(error_head)) {
      out.kind = CallOutcome::Kind::Error;
      out.payload = std::move(frame);
      return out;
    }
  }
  broken_ = true;
  return out;
}

// Searches the text instead of parsing it: the first match at any depth counts, and no space may
// stand before the colon. {"transactionId":7} gives 7, while a quoted "7" gives none because
// strtoll consumes nothing.
std::optional<std::int64_t> json_integer_field(const std::string& payload, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const auto at = payload.find(key);
  if (at == std::string::npos) return std::nullopt;
  const char* begin = payload.c_str() + at + key.size();
  char* end = nullptr;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin) return std::nullopt;
  return value;
}

std::vector<std::vector<std::string>> sql_rows(const std::filesystem::path& db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  auto c = radu::db::Connection::open(db.string(), radu::db::OpenMode::ReadWrite);
  if (!c) return {{"<error> cannot open " + db.string()}};
  auto done = c->query(sql, {}, [&](const radu::db::Row& row) -> std::expected<void, radu::db::DbError> {
    std::vector<std::string> cells;
    for (int i = 0; i < row.column_count(); ++i) {
      cells.push_back(row.type(i) == radu::db::StoredType::Null ? std::string() : row.text(i));
    }
    rows.push_back(std::move(cells));
    return {};
  });
  // Rows gathered before the failure are dropped, so a partial result is not taken for a full one.
  if (!done) return {{"<error> " + done.error().message() + ": " + sql}};
  return rows;
}

}  // namespace radu::e2e::faults
