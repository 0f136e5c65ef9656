// radu-desktop under Xvfb: a virtual X display and a session bus of its own, and this test
// as the tray host (it answers for the status-notifier watcher and drives the tray menu over
// the bus). The program auto-starts the embedded server (reachable on its ports), shows the
// main window with the embedded page from the tray, where the test signs in with the
// keyboard (XTEST) and reaches the dashboard, and ends cleanly on the tray's quit, on
// SIGTERM and SIGINT; SIGHUP restarts the embedded server. The probe build (a page of the
// tests in place of the front end) tries what a hostile page would and restarts the program.
// A first launch from an empty home shows the generated administrator password once; a
// start on a taken port says so on the page; a second SIGTERM ends a slow stop at once.
// The tray's menu, picture, status and title follow the server whoever changed it (running,
// stopped, a failed start), and where no tray host runs the window is shown.
// Screenshots of the window (sign-in, dashboard, the first launch's notice, the failed
// start) are kept beside the test's log as artefacts.
//
// Every wait is bounded; children are ended by their process ids at the end.

#include <gtest/gtest.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <functional>
#include <future>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "config/app_config.hpp"

#include "support/free_port.hpp"
#include "x_input.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a check waits for an event that should come (a log line, a window, the X server's
// display): only an event that never comes meets it, so it is set for a machine several
// times slower than a quiet one, never to how fast the program usually is.
constexpr std::chrono::milliseconds kDesktopPatience = 5min;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::optional<std::string> find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

using radu::test::free_port;

// Sends `request` to 127.0.0.1:port and returns what the answer holds before `end` (all
// that came when it never does: nothing when the port does not answer).
std::string answer_until(std::uint16_t port, const std::string& request, std::string_view end) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[1024];
    while (answer.find(end) == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer.substr(0, answer.find(end));
}

// Sends `request` to 127.0.0.1:port and returns the first line of the answer.
std::string first_answer_line(std::uint16_t port, const std::string& request) {
  return answer_until(port, request, "\r\n");
}

// Sends `request` to 127.0.0.1:port and returns the answer's head (status line and
// headers), lower-cased.
std::string answer_head(std::uint16_t port, const std::string& request) {
  std::string answer = answer_until(port, request, "\r\n\r\n");
  for (auto& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer;
}

// A listening socket on 127.0.0.1:port, held by the test (-1 when the port is taken). The
// connections of a server that ran there before (waiting out their close) do not count.
int hold_port(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool can_connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

// Logs in over the REST API; the token of the answer ("" when there is none).
std::string login_token(std::uint16_t port, const std::string& username, const std::string& password) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  beast::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return {};
  http::request<http::string_body> req{http::verb::post, "/api/v1/auth/login", 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = R"({"username":")" + username + R"(","password":")" + password + R"("})";
  req.prepare_payload();
  http::write(socket, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res, ec);
  std::smatch match;
  const std::string body = res.body();
  if (ec || !std::regex_search(body, match, std::regex(R"re("token":"([^"]+)")re"))) return {};
  return match[1].str();
}

// A blocking WebSocket client on loopback (a charge point, a notification listener); every
// read is bounded by a socket time-out.
class WsClient {
 public:
  WsClient(std::uint16_t port, std::string path, std::string subprotocol)
      : port_(port), path_(std::move(path)), subprotocol_(std::move(subprotocol)), ws_(io_) {}

  bool open() {
    namespace beast = boost::beast;
    beast::error_code ec;
    boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), port_);
    ws_.next_layer().connect(at, ec);
    if (ec) return false;
    timeval tv{30, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (!subprotocol_.empty()) {
      ws_.set_option(beast::websocket::stream_base::decorator([p = subprotocol_](beast::websocket::request_type& req) {
        req.set(beast::http::field::sec_websocket_protocol, p);
      }));
    }
    ws_.handshake("127.0.0.1", path_, ec);
    return !ec;
  }

  // The next text message ("" on an error or a close).
  std::string read() {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) return {};
    return boost::beast::buffers_to_string(buffer.data());
  }

  // Sends one CALL and returns the whole answer frame.
  std::string call(const std::string& action, const std::string& payload) {
    const std::string id = "m" + std::to_string(++n_);
    boost::beast::error_code ec;
    ws_.text(true);
    ws_.write(boost::asio::buffer("[2,\"" + id + "\",\"" + action + "\"," + payload + "]"), ec);
    return ec ? std::string() : read();
  }

  // Reads until the peer's Close; its code (-1 when the connection ends otherwise).
  int read_close() {
    for (int i = 0; i < 100; ++i) {
      boost::beast::flat_buffer buffer;
      boost::beast::error_code ec;
      ws_.read(buffer, ec);
      if (ec == boost::beast::websocket::error::closed) return ws_.reason().code;
      if (ec) return -1;
    }
    return -1;
  }

 private:
  std::uint16_t port_;
  std::string path_;
  std::string subprotocol_;
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  int n_ = 0;
};

// A child process with its output in a file.
struct Child {
  pid_t pid = -1;
  int status = -1;

  static Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& output,
                     int keep_fd = -1, const std::vector<std::string>& more_env = {}) {
    // Emptied before the fork: a check of the output right after the spawn (a launch's
    // line, say) must never still read what the previous child wrote there.
    ::close(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd) ::close(fd);
      }
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      for (const auto& e : more_env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    return child;
  }
  bool exited() {
    if (pid <= 0) return true;
    if (status != -1) return true;
    int s = 0;
    if (::waitpid(pid, &s, WNOHANG) == pid) {
      status = s;
      return true;
    }
    return false;
  }
  void end() {
    if (!exited()) {
      ::kill(pid, SIGTERM);
      if (!eventually([&] { return exited(); }, 5s)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
  }
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads what a child wrote to `fd` (its display number, its bus address) up to a newline.
std::optional<std::string> read_line_from(int fd, std::chrono::milliseconds limit) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 100000};
    if (::select(fd + 1, &set, nullptr, nullptr, &tv) > 0) {
      char c;
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return text;
      text.push_back(c);
    }
  }
  return std::nullopt;
}

// The status-notifier watcher, served by this test on the session bus: it records the
// items that register.
class Watcher {
 public:
  explicit Watcher(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    run_sync([&] {
      GError* error = nullptr;
      bus_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (!bus_) return;
      static const char kXml[] =
          "<node><interface name='org.kde.StatusNotifierWatcher'>"
          "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
          "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
          "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
          "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
          "<property name='ProtocolVersion' type='i' access='read'/>"
          "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
          "<signal name='StatusNotifierHostRegistered'/>"
          "</interface></node>";
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {&Watcher::on_call, &Watcher::on_get, nullptr, {}};
      g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr,
                                        nullptr);
      g_dbus_node_info_unref(info);
      GVariant* owned =
          g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (owned) g_variant_unref(owned);
    });
  }
  ~Watcher() {
    if (bus_) run_sync([&] { g_object_unref(bus_); });
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool connected() const { return bus_ != nullptr; }

  // (bus name, object path) of the first item that registered.
  std::optional<std::pair<std::string, std::string>> item() const {
    std::lock_guard lock(mutex_);
    return item_;
  }
  GDBusConnection* bus() const { return bus_; }

 private:
  template <typename F>
  void run_sync(F&& f) {
    std::promise<void> done;
    auto call = [&] {
      f();
      done.set_value();
    };
    std::function<void()> job = call;
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        &job);
    done.get_future().wait();
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      std::string name = sender, path = "/StatusNotifierItem";
      if (service && service[0] == '/') {
        path = service;
      } else if (service) {
        name = service;
      }
      std::lock_guard lock(self->mutex_);
      if (!self->item_) self->item_ = std::make_pair(name, path);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer) {
    const std::string_view p = property;
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* bus_ = nullptr;
  mutable std::mutex mutex_;
  std::optional<std::pair<std::string, std::string>> item_;
};

struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  bool separator = false;
};

// The tray menu as the item exports it (com.canonical.dbusmenu).
std::optional<std::vector<MenuEntry>> read_menu(GDBusConnection* bus, const std::string& name,
                                                const std::string& menu_path) {
  GError* error = nullptr;
  const char* props[] = {"label", "enabled", "type", nullptr};
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii^as)", 0, -1, props), G_VARIANT_TYPE("(u(ia{sv}av))"),
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::vector<MenuEntry> entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* properties = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
    const gchar* label = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
    const gchar* type = nullptr;
    if (g_variant_lookup(properties, "type", "&s", &type)) entry.separator = std::string_view(type) == "separator";
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

bool click(GDBusConnection* bus, const std::string& name, const std::string& menu_path, int id) {
  GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

// A string property of the status-notifier item (its menu's object path, its icon's name,
// its status, its title).
std::optional<std::string> item_property(GDBusConnection* bus, const std::string& name, const std::string& path,
                                         const char* property) {
  GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", property),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

std::optional<std::string> menu_path_of(GDBusConnection* bus, const std::string& name, const std::string& path) {
  return item_property(bus, name, path, "Menu");
}

// What the tray host is shown of one server state: the status entry's label, the icon
// (the file's name without its folder and the status that picks the icon or the
// attention icon) and the title.
struct TrayShown {
  std::string status_label;
  std::string icon;
  std::string attention_icon;
  std::string item_status;
  std::string title;
  fs::path icon_file;  // the file the icon names

  bool operator==(const TrayShown& o) const {
    return std::tie(status_label, icon, attention_icon, item_status, title) ==
           std::tie(o.status_label, o.icon, o.attention_icon, o.item_status, o.title);
  }
  friend std::ostream& operator<<(std::ostream& out, const TrayShown& t) {
    return out << "{" << t.status_label << " | " << t.icon << " | attention " << t.attention_icon << " | "
               << t.item_status << " | " << t.title << "}";
  }
};

constexpr std::string_view kRunningStatus = "Kovalta RADU — Работает";
constexpr std::string_view kStoppedStatus = "Kovalta RADU — Остановлен";
constexpr std::string_view kStartFailedStatus = "Kovalta RADU — Сервер не запустился";

TrayShown expected_tray(std::string_view status) {
  const std::string icon = status == kRunningStatus   ? "radu-desktop-running.png"
                           : status == kStoppedStatus ? "radu-desktop-stopped.png"
                                                      : "radu-desktop-start-failed.png";
  return {std::string(status),
          icon,
          "radu-desktop-start-failed.png",
          status == kStartFailedStatus ? "NeedsAttention" : "Active",
          std::string(status),
          {}};
}

// The bolt's colour in a tray picture (the pixel of its lower stroke), as "#rrggbb".
std::string bolt_colour(const fs::path& png) {
  GdkPixbuf* pixels = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!pixels) return "unreadable";
  const int x = gdk_pixbuf_get_width(pixels) * 9 / 20, y = gdk_pixbuf_get_height(pixels) * 3 / 4;
  const guchar* p =
      gdk_pixbuf_get_pixels(pixels) + y * gdk_pixbuf_get_rowstride(pixels) + x * gdk_pixbuf_get_n_channels(pixels);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
  g_object_unref(pixels);
  return text;
}

// The tray pictures the host was shown, side by side at 4 times their size on a light
// ground, saved to `path` for the eye.
void save_tray_pictures(const std::vector<fs::path>& files, const fs::path& path) {
  const int cell = 64 * 4 + 32;
  GdkPixbuf* sheet = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8,
                                    cell * static_cast<int>(std::max<std::size_t>(files.size(), 1)), cell);
  gdk_pixbuf_fill(sheet, 0xF3F4F6FF);
  for (std::size_t i = 0; i < files.size(); ++i) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(files[i].c_str(), nullptr);
    if (!icon) continue;
    gdk_pixbuf_composite(icon, sheet, static_cast<int>(i) * cell + 16, 16, 256, 256, static_cast<int>(i) * cell + 16,
                         16, 4.0, 4.0, GDK_INTERP_NEAREST, 255);
    g_object_unref(icon);
  }
  gdk_pixbuf_save(sheet, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(sheet);
}

// The screen's pixels, sampled inside the window (1280 × 800, centred on 1600 × 1000), and
// saved to `path`: how many are light, how many in the product's red, how many green, and
// how many green in the page area below the server bar and left of the toasts.
struct Screen {
  int sampled = 0, light = 0, red = 0, green = 0, page_green = 0;
  int toast_red = 0;  // the dark red text of an error toast, in the toast column
  // The darker red of a failed start's reason in the page's middle column (below the
  // server bar, right of the toasts); the product's red and its buttons are brighter.
  int notice_red = 0;
};
// The screen is read over its own X connection for each picture (the toolkit of this
// process never opens a display, so a display that ends with its test takes nothing of
// the next test's with it).
Screen screen(const std::string& display, const fs::path& path) {
  Screen s;
  std::vector<std::uint8_t> rgb;
  if (!radu::test::x_screenshot(display, 1600, 1000, rgb)) return s;
  GdkPixbuf* pixels =
      gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, 1600, 1000, 1600 * 3, nullptr, nullptr);
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  for (int y = 100; y < 900; y += 2) {
    for (int x = 160; x < 1440; x += 2) {
      const guchar* p = data + y * stride + x * channels;
      const int r = p[0], g = p[1], b = p[2];
      ++s.sampled;
      if (r > 200 && g > 200 && b > 200) ++s.light;
      if (r > 200 && g < 90 && b < 100) ++s.red;
      // The toasts sit over the navigation column's foot: x 8…216, above the last 80 px.
      if (x >= 168 && x < 376 && y >= 400 && y < 820 && r > 90 && r < 180 && g < 60 && b < 60) {
        ++s.toast_red;
      }
      if (x >= 480 && x < 1120 && y >= 150 && r >= 150 && r <= 205 && g < 70 && b < 70) ++s.notice_red;
      if (g > 90 && g > r + 50 && g > b + 30) {
        ++s.green;
        if (x >= 400 && x < 1000 && y >= 250 && y < 600) ++s.page_green;
      }
    }
  }
  gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixels);
  return s;
}

// One desktop session for a test: the display, the bus with this test as the tray host,
// a home folder with settings on free loopback ports, and the program's log file.
class DesktopUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto xvfb = find_program("Xvfb");
    const auto dbus = find_program("dbus-daemon");
    if (!xvfb || !dbus) GTEST_SKIP() << "Xvfb or dbus-daemon is not installed";

    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Runs side by side keep their logs apart when each names its own folder.
    const char* folder = std::getenv("RADU_TEST_ARTEFACTS");
    artefacts_ = fs::path(folder && *folder ? folder : RADU_TEST_ARTEFACTS);
    fs::create_directories(artefacts_);
    std::random_device rd;
    home_ = fs::temp_directory_path() / ("radu-desktop-xvfb-" + std::to_string(rd()));
    fs::create_directories(home_ / "config" / "kovalta-csms");
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);

    api_port_ = free_port();
    ws_port_ = free_port();
    while (ws_port_ == api_port_) ws_port_ = free_port();
    settings_.server.api_host = "127.0.0.1";
    settings_.server.ws_host = "127.0.0.1";
    settings_.server.api_port = api_port_;
    settings_.server.ws_port = ws_port_;
    settings_.admin.password = "xvfb-admin-password";
    // Restricted, as the server's start-up line advises: the window's origin is not listed.
    settings_.cors.allowed_origins = {"https://ops.example"};
    ASSERT_TRUE(settings_.save(config_file()));

    int display_pipe[2];
    ASSERT_EQ(::pipe(display_pipe), 0);
    x_ = Child::spawn(
        {*xvfb, "-displayfd", std::to_string(display_pipe[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {},
        artefacts_ / (name + "-xvfb.log"), display_pipe[1]);
    ::close(display_pipe[1]);
    const auto display = read_line_from(display_pipe[0], kDesktopPatience);
    ::close(display_pipe[0]);
    ASSERT_TRUE(display.has_value()) << read_text(artefacts_ / (name + "-xvfb.log"));
    display_ = *display;

    int bus_pipe[2];
    ASSERT_EQ(::pipe(bus_pipe), 0);
    bus_ = Child::spawn({*dbus, "--session", "--nofork", "--print-address=" + std::to_string(bus_pipe[1])}, {},
                        artefacts_ / (name + "-dbus.log"), bus_pipe[1]);
    ::close(bus_pipe[1]);
    const auto address = read_line_from(bus_pipe[0], kDesktopPatience);
    ::close(bus_pipe[0]);
    ASSERT_TRUE(address.has_value()) << read_text(artefacts_ / (name + "-dbus.log"));
    address_ = *address;

    watcher_ = std::make_unique<Watcher>(address_);
    ASSERT_TRUE(watcher_->connected());
    log_file_ = artefacts_ / ("radu-desktop-" + name + ".log");
  }

  void TearDown() override {
    app_.end();
    watcher_.reset();
    bus_.end();
    x_.end();
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

  fs::path config_file() const { return home_ / "config" / "kovalta-csms" / "config.toml"; }

  void launch(const std::string& binary) {
    app_ = Child::spawn(
        {binary},
        {"DISPLAY=:" + display_, "DBUS_SESSION_BUS_ADDRESS=" + (bus_override_.empty() ? address_ : bus_override_),
         "HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
         "XDG_RUNTIME_DIR=" + (home_ / "run").string(), "XDG_CACHE_HOME=" + (home_ / "cache").string(),
         "XDG_DATA_HOME=" + (home_ / "data").string(), "RADU_LOG=info,radu_desktop::bridge=debug", "GDK_BACKEND=x11",
         "NO_AT_BRIDGE=1", "LIBGL_ALWAYS_SOFTWARE=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WAYLAND_DISPLAY=",
         // The toolkit keeps its allocations to the end; the leak check is for our code.
         "ASAN_OPTIONS=detect_leaks=0"},
        log_file_, -1, extra_env_);
  }

  std::string log() const { return read_text(log_file_); }
  bool logged(std::string_view text) const { return log().find(text) != std::string::npos; }
  std::size_t count(std::string_view text) const {
    const std::string all = log();
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
  }
  // Waits for the `n`th line holding `text` (or the program's end).
  bool wait_for(std::string_view text, std::chrono::milliseconds limit = kDesktopPatience, std::size_t n = 1) {
    return eventually([&] { return count(text) >= n || app_.exited(); }, limit) && count(text) >= n;
  }
  std::string started_line() const {
    return "[desktop] Server started (API :" + std::to_string(api_port_) + ", WS :" + std::to_string(ws_port_) + ")";
  }

  // The tray's menu once it is built (and, when `status` is given, once its status entry
  // reads it: the menu is built anew on each change, with new entry ids); clicks an entry
  // by label.
  std::map<std::string, MenuEntry> tray_menu(std::optional<std::string_view> status = std::nullopt) {
    std::map<std::string, MenuEntry> by_label;
    if (!eventually([&] { return watcher_->item().has_value(); }, kDesktopPatience)) return by_label;
    std::tie(item_name_, item_path_) = *watcher_->item();
    const auto menu_path = menu_path_of(watcher_->bus(), item_name_, item_path_);
    if (!menu_path) return by_label;
    menu_path_ = *menu_path;
    eventually(
        [&] {
          menu_ = read_menu(watcher_->bus(), item_name_, menu_path_);
          return menu_ && menu_->size() == 12 && (!status || (*menu_)[0].label == *status);
        },
        kDesktopPatience);
    if (menu_) {
      for (const auto& e : *menu_) by_label[e.label] = e;
    }
    return by_label;
  }
  // What the host is shown once the tray shows `status` (its menu, then its icon and title,
  // which follow within the same refresh).
  TrayShown tray_shown(std::string_view status) {
    TrayShown shown;
    tray_menu(status);
    if (menu_ && !menu_->empty()) shown.status_label = (*menu_)[0].label;
    const auto read = [&](const char* property) {
      return item_property(watcher_->bus(), item_name_, item_path_, property).value_or("");
    };
    const TrayShown expected = expected_tray(status);
    eventually(
        [&] {
          shown.icon_file = read("IconName");
          shown.icon = shown.icon_file.filename().string();
          shown.attention_icon = fs::path(read("AttentionIconName")).filename().string();
          shown.item_status = read("Status");
          shown.title = read("Title");
          return shown == expected;
        },
        kDesktopPatience);
    return shown;
  }
  bool click_entry(const std::map<std::string, MenuEntry>& by_label, const std::string& label) {
    auto it = by_label.find(label);
    return it != by_label.end() && click(watcher_->bus(), item_name_, menu_path_, it->second.id);
  }

  // The first launch's notice over the sign-in page (dark around its light card), never the
  // password in the log; Return confirms it (its button has the focus), the sign-in page
  // follows and the generated password opens the dashboard. Screenshots are `<shots>*.png`.
  void confirm_first_launch_notice_and_sign_in(const std::string& password, const std::string& shots) {
    EXPECT_TRUE(wait_for("[desktop] Page call command=first_launch_notice admitted=true")) << log();
    const fs::path notice_shot = artefacts_ / (shots + ".png");
    EXPECT_TRUE(eventually(
        [&] {
          const Screen s = screen(":" + display_, notice_shot);
          return s.light * 3 < s.sampled && s.light * 20 > s.sampled;
        },
        kDesktopPatience))
        << "see " << notice_shot;
    EXPECT_EQ(log().find(password), std::string::npos) << "the password reached the log";

    ASSERT_TRUE(radu::test::x_move_pointer(":" + display_, 800, 500));
    ASSERT_TRUE(radu::test::x_type(":" + display_, "", "Return"));
    const fs::path login_shot = artefacts_ / (shots + "-login.png");
    EXPECT_TRUE(eventually(
        [&] {
          const Screen s = screen(":" + display_, login_shot);
          return s.light * 2 > s.sampled && s.red > 200;
        },
        kDesktopPatience))
        << "see " << login_shot;
    ASSERT_TRUE(radu::test::x_type(":" + display_, "admin", "Tab"));
    ASSERT_TRUE(radu::test::x_type(":" + display_, password, "Return"));
    const fs::path shot = artefacts_ / (shots + "-dashboard.png");
    EXPECT_TRUE(eventually(
        [&] {
          const Screen s = screen(":" + display_, shot);
          return s.green > 20 && s.page_green >= 4;
        },
        kDesktopPatience))
        << "see " << shot;
  }

  fs::path artefacts_;
  fs::path home_;
  std::uint16_t api_port_ = 0;
  std::uint16_t ws_port_ = 0;
  radu::config::AppConfig settings_;
  std::string display_;
  std::string address_;
  std::string bus_override_;            // the program's bus address when set (instead of the test's bus)
  std::vector<std::string> extra_env_;  // further NAME=value settings of the program
  Child x_, bus_, app_;
  std::unique_ptr<Watcher> watcher_;
  fs::path log_file_;
  std::string item_name_, item_path_, menu_path_;
  std::optional<std::vector<MenuEntry>> menu_;
};

TEST_F(DesktopUnderXvfb, StartsShowsTheWindowAndQuitsCleanly) {
  launch(RADU_DESKTOP_BINARY);

  // The auto-start brings the server up on the configured ports.
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  EXPECT_TRUE(logged("[desktop] Kovalta ZEVA Rozivid started"));
  EXPECT_TRUE(logged("[desktop] Config: " + config_file().string()));
  EXPECT_TRUE(first_answer_line(api_port_, "GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                  .starts_with("HTTP/1.1 "));
  EXPECT_EQ(first_answer_line(ws_port_,
                              "GET /ocpp/XVFB-1 HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: ocpp1.6\r\n\r\n"),
            "HTTP/1.1 101 Switching Protocols");

  // The settings restrict CORS to another origin: the window's own origin is admitted all
  // the same (the sign-in through the page below depends on it), other origins are not.
  const auto preflight = [&](const std::string& origin) {
    return answer_head(api_port_, "OPTIONS /api/v1/auth/login HTTP/1.1\r\nHost: localhost\r\nOrigin: " + origin +
                                      "\r\nAccess-Control-Request-Method: POST\r\nConnection: close\r\n\r\n");
  };
  EXPECT_NE(preflight("radu://app").find("access-control-allow-origin: radu://app"), std::string::npos)
      << preflight("radu://app");
  EXPECT_NE(preflight("https://ops.example").find("access-control-allow-origin: https://ops.example"),
            std::string::npos);
  EXPECT_EQ(preflight("https://elsewhere.example").find("access-control-allow-origin"), std::string::npos)
      << preflight("https://elsewhere.example");
  EXPECT_TRUE(logged(R"(CORS: allowed origins: ["https://ops.example", "radu://app"])")) << log();

  // The tray item and its menu, showing the server that the auto-start brought up.
  const auto by_label = tray_menu(kRunningStatus);
  ASSERT_TRUE(menu_ && menu_->size() == 12) << log();
  EXPECT_EQ((*menu_)[0].label, "Kovalta RADU — Работает");
  EXPECT_FALSE((*menu_)[0].enabled);
  EXPECT_TRUE((*menu_)[1].separator);
  EXPECT_FALSE(by_label.at("Запустить").enabled);
  EXPECT_TRUE(by_label.at("Остановить").enabled);
  EXPECT_TRUE(by_label.at("Перезапустить").enabled);
  EXPECT_TRUE(by_label.at("Swagger UI").enabled);
  EXPECT_TRUE(by_label.at("Выйти").enabled);
  EXPECT_EQ(tray_shown(kRunningStatus), expected_tray(kRunningStatus)) << log();

  // A tray host runs (this test): the window starts hidden until the tray shows it.
  ASSERT_TRUE(wait_for("[desktop] Tray host found")) << log();
  EXPECT_EQ(radu::test::x_viewable_windows(":" + display_, "radu-desktop"), 0);

  // "dashboard" shows the window; its page is loaded and its script reaches the desktop.
  ASSERT_TRUE(click_entry(by_label, "Панель управления"));
  EXPECT_TRUE(eventually([&] { return radu::test::x_viewable_windows(":" + display_, "radu-desktop") == 1; },
                         kDesktopPatience));
  EXPECT_TRUE(eventually([&] { return logged("[desktop] Page loaded uri=radu://app/index.html"); }, kDesktopPatience))
      << log();
  // The page's script reaches the desktop: its update check 5 s after start (updates are
  // not configured in this build, so it only fails quietly).
  EXPECT_TRUE(eventually([&] { return logged("[desktop] Page call command=plugin:updater|check admitted=true"); },
                         kDesktopPatience));

  // The screenshots show the page: first the sign-in screen (a light page with the red
  // tile of the product), then, after signing in through it with the keyboard, the
  // dashboard.
  const fs::path login_shot = artefacts_ / "radu-desktop-login.png";
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screen(":" + display_, login_shot);
        // The product's tile (the checking display before it has only a thin red ring).
        return s.light * 2 > s.sampled && s.red > 200;
      },
      kDesktopPatience))
      << "see " << login_shot;

  // The window's class is the installed desktop entry's StartupWMClass, so that window
  // lists show the entry's icon for it.
  const auto classes = radu::test::x_window_classes(":" + display_);
  std::string listed;
  for (const auto& [name, klass] : classes) listed += name + "/" + klass + " ";
  EXPECT_NE(std::find(classes.begin(), classes.end(),
                      std::make_pair(std::string("radu-desktop"), std::string("radu-desktop"))),
            classes.end())
      << listed;

  ASSERT_TRUE(radu::test::x_move_pointer(":" + display_, 800, 500));
  ASSERT_TRUE(radu::test::x_type(":" + display_, settings_.admin.username, "Tab"));
  ASSERT_TRUE(radu::test::x_type(":" + display_, settings_.admin.password, "Return"));
  const fs::path shot = artefacts_ / "radu-desktop-window.png";
  // The server bar's green pill and the dashboard's green "running" dot.
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screen(":" + display_, shot);
        return s.green > 20 && s.page_green >= 4;
      },
      kDesktopPatience))
      << "see " << shot;
  EXPECT_TRUE(logged("[desktop] Page call command=server_status admitted=true")) << log();

  // Signed in: the tray's settings item shows the settings page, which reads the settings.
  ASSERT_TRUE(click_entry(by_label, "Настройки"));
  EXPECT_TRUE(
      eventually([&] { return logged("[desktop] Page call command=get_config admitted=true"); }, kDesktopPatience))
      << log();

  // "quit" stops the server in order and ends the process with status 0.
  ASSERT_TRUE(click_entry(by_label, "Выйти"));
  ASSERT_TRUE(eventually([&] { return app_.exited(); }, kDesktopPatience)) << log();
  EXPECT_TRUE(WIFEXITED(app_.status) && WEXITSTATUS(app_.status) == 0) << app_.status;
  EXPECT_TRUE(logged("[desktop] Stopping embedded OCPP server..."));
  EXPECT_TRUE(logged("[desktop] Server stopped"));
  EXPECT_NE(first_answer_line(api_port_, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n").rfind("HTTP/1.1", 0), 0u);
}

// A first launch from an empty home folder (no settings file, no administrator password
// anywhere): the program makes a password, keeps it owner-only in the settings file and
// never in its log, starts the server, and brings the window forward with the notice (the
// user name, the password, the file). The password signs in through the page. The next
// launch shows no notice.
TEST_F(DesktopUnderXvfb, FirstLaunchFromAnEmptyHomeShowsThePasswordOnceAndItSignsIn) {
  fs::remove(config_file());
  extra_env_ = {"OCPP_API_PORT=" + std::to_string(api_port_), "OCPP_WS_PORT=" + std::to_string(ws_port_)};
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  EXPECT_TRUE(logged("[desktop] Administrator password generated and saved to " + config_file().string())) << log();
  auto stored = radu::config::AppConfig::load(
      config_file(), [](const char*) -> std::optional<std::string> { return std::nullopt; }, std::cerr);
  ASSERT_TRUE(stored.has_value()) << stored.error().message;
  const std::string password = stored->admin.password;
  EXPECT_EQ(password.size(), 20u);
  EXPECT_EQ(stored->server.api_port, 8080) << "the environment's ports are not written";
  struct stat st {};
  ASSERT_EQ(::stat(config_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_TRUE(logged("Default admin created: ")) << log();

  // The window comes forward by itself with the notice.
  confirm_first_launch_notice_and_sign_in(password, "radu-desktop-first-launch");
  if (HasFatalFailure()) return;

  auto by_label = tray_menu(kRunningStatus);
  ASSERT_TRUE(click_entry(by_label, "Выйти")) << log();
  ASSERT_TRUE(eventually([&] { return app_.exited(); }, kDesktopPatience)) << log();
  EXPECT_TRUE(WIFEXITED(app_.status) && WEXITSTATUS(app_.status) == 0) << app_.status;

  // The second launch: the same password, nothing generated, the page without the notice
  // (the session stored by the first launch may show the dashboard at once).
  app_ = Child{};
  watcher_.reset();  // the next one owns the watcher's name afresh and sees the new item
  watcher_ = std::make_unique<Watcher>(address_);
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  by_label = tray_menu(kRunningStatus);
  ASSERT_TRUE(click_entry(by_label, "Панель управления")) << log();
  EXPECT_TRUE(wait_for("[desktop] Page call command=first_launch_notice admitted=true")) << log();
  EXPECT_FALSE(logged("Administrator password generated")) << log();
  const fs::path second_shot = artefacts_ / "radu-desktop-second-launch.png";
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screen(":" + display_, second_shot);
        return s.light * 2 > s.sampled && s.red > 200;
      },
      kDesktopPatience))
      << "see " << second_shot;
  auto again = radu::config::AppConfig::load(
      config_file(), [](const char*) -> std::optional<std::string> { return std::nullopt; }, std::cerr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->admin.password, password);
}

// A first launch whose first start fails on a taken port: that start has made the
// administrator with the generated password already, and the start that succeeds once the
// port is free shows the notice all the same; the password signs in.
TEST_F(DesktopUnderXvfb, AFirstLaunchWhoseStartFailsShowsThePasswordOnceAStartSucceeds) {
  fs::remove(config_file());
  extra_env_ = {"OCPP_API_PORT=" + std::to_string(api_port_), "OCPP_WS_PORT=" + std::to_string(ws_port_)};
  const int holder = hold_port(api_port_);
  ASSERT_GE(holder, 0);
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for("[desktop] Auto-start failed: ", kDesktopPatience)) << log();
  EXPECT_TRUE(logged("Default admin created: ")) << "the failed start made no account: " << log();
  auto stored = radu::config::AppConfig::load(
      config_file(), [](const char*) -> std::optional<std::string> { return std::nullopt; }, std::cerr);
  ASSERT_TRUE(stored.has_value()) << stored.error().message;
  const std::string password = stored->admin.password;
  ASSERT_EQ(password.size(), 20u);

  ::close(holder);
  auto by_label = tray_menu(kStartFailedStatus);
  ASSERT_TRUE(click_entry(by_label, "Запустить")) << log();
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  by_label = tray_menu(kRunningStatus);
  ASSERT_TRUE(click_entry(by_label, "Панель управления")) << log();
  confirm_first_launch_notice_and_sign_in(password, "radu-desktop-first-launch-after-failed-start");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(wait_for("[desktop] Page call command=first_launch_signed_in admitted=true")) << log();
}

// A start that fails because the API port is taken says so on the page, naming the
// address and port: the auto-start's failure in the log; the window opened afterwards states
// it above the sign-in form (the reason, the start again); a start from the tray whose
// failure the page shows as a toast. Once the port is free, the tray's start succeeds, the
// statement leaves the window and the operator signs in. A later launch whose start fails
// again states it in the signed-in window too.
TEST_F(DesktopUnderXvfb, AStartOnATakenPortIsShownOnThePageNamingTheAddress) {
  int holder = hold_port(api_port_);
  ASSERT_GE(holder, 0);
  const std::string reason =
      "Не удалось запустить сервер: REST API cannot listen on 127.0.0.1:" + std::to_string(api_port_) +
      ": Address already in use";
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for("[desktop] Auto-start failed: " + reason, kDesktopPatience)) << log();
  // The tray shows the failed start from the first, before any action of its own.
  EXPECT_EQ(tray_shown(kStartFailedStatus), expected_tray(kStartFailedStatus)) << log();
  auto by_label = tray_menu();
  ASSERT_TRUE(click_entry(by_label, "Панель управления")) << log();
  ASSERT_TRUE(wait_for("[desktop] Page call command=first_launch_notice admitted=true")) << log();
  // Before anyone signs in, with no toast of the moment: the reason above the sign-in form.
  const fs::path sign_in_shot = artefacts_ / "radu-desktop-start-failed-sign-in.png";
  EXPECT_TRUE(eventually([&] { return screen(":" + display_, sign_in_shot).notice_red > 30; }, kDesktopPatience))
      << "see " << sign_in_shot;

  ASSERT_TRUE(click_entry(by_label, "Запустить")) << log();
  ASSERT_TRUE(wait_for("[desktop] Start requested but: " + reason)) << log();
  const fs::path shot = artefacts_ / "radu-desktop-start-failed.png";
  EXPECT_TRUE(eventually([&] { return screen(":" + display_, shot).toast_red > 30; }, kDesktopPatience))
      << "see " << shot;

  ::close(holder);
  by_label = tray_menu(kStartFailedStatus);
  ASSERT_TRUE(click_entry(by_label, "Запустить")) << log();
  EXPECT_TRUE(wait_for(started_line())) << log();
  EXPECT_EQ(tray_shown(kRunningStatus), expected_tray(kRunningStatus)) << log();
  // The window follows: the statement goes (the toasts too), and the form signs in.
  const fs::path started_shot = artefacts_ / "radu-desktop-started-sign-in.png";
  EXPECT_TRUE(eventually([&] { return screen(":" + display_, started_shot).notice_red == 0; }, kDesktopPatience))
      << "see " << started_shot;
  ASSERT_TRUE(radu::test::x_move_pointer(":" + display_, 800, 500));
  ASSERT_TRUE(radu::test::x_type(":" + display_, settings_.admin.username, "Tab"));
  ASSERT_TRUE(radu::test::x_type(":" + display_, settings_.admin.password, "Return"));
  const fs::path dashboard_shot = artefacts_ / "radu-desktop-started-dashboard.png";
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screen(":" + display_, dashboard_shot);
        return s.green > 20 && s.page_green >= 4;
      },
      kDesktopPatience))
      << "see " << dashboard_shot;
  by_label = tray_menu(kRunningStatus);
  ASSERT_TRUE(click_entry(by_label, "Выйти")) << log();
  ASSERT_TRUE(eventually([&] { return app_.exited(); }, kDesktopPatience)) << log();

  // The next launch fails on the taken port again: the signed-in window states it.
  holder = hold_port(api_port_);
  ASSERT_GE(holder, 0);
  app_ = Child{};
  watcher_.reset();  // the next one owns the watcher's name afresh and sees the new item
  watcher_ = std::make_unique<Watcher>(address_);
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for("[desktop] Auto-start failed: " + reason, kDesktopPatience)) << log();
  by_label = tray_menu(kStartFailedStatus);
  ASSERT_TRUE(click_entry(by_label, "Панель управления")) << log();
  const fs::path signed_in_shot = artefacts_ / "radu-desktop-start-failed-dashboard.png";
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screen(":" + display_, signed_in_shot);
        return s.notice_red > 30 && s.light * 2 > s.sampled;
      },
      kDesktopPatience))
      << "see " << signed_in_shot;
  ::close(holder);
  ASSERT_TRUE(click_entry(by_label, "Запустить")) << log();
  EXPECT_TRUE(wait_for(started_line())) << log();
}

// A second SIGTERM while the stop still runs (a station that never answers the closing
// handshake keeps it waiting) ends the program at once after a WARN line, with the status
// of a process ended by that signal; the database file stays sound.
TEST_F(DesktopUnderXvfb, ASecondSigtermEndsASlowStopAtOnce) {
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  ASSERT_TRUE(wait_for("[desktop] Kovalta ZEVA Rozivid started")) << log();
  // A station on a plain socket: it upgrades and then never reads again.
  const int station = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{30, 0};
  ::setsockopt(station, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(ws_port_);
  ASSERT_EQ(::connect(station, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string upgrade =
      "GET /ocpp/XVFB-HUNG HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: ocpp1.6\r\n\r\n";
  ASSERT_EQ(::send(station, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
  std::string answer;
  char buffer[512];
  while (answer.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(station, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 101 ")) << answer;

  ::kill(app_.pid, SIGTERM);
  ASSERT_TRUE(wait_for("[desktop] SIGTERM received: stopping")) << log();
  ASSERT_FALSE(logged("[desktop] Server stopped")) << log();
  ::kill(app_.pid, SIGTERM);
  ASSERT_TRUE(eventually([&] { return app_.exited(); }, kDesktopPatience)) << log();
  EXPECT_TRUE(WIFEXITED(app_.status) && WEXITSTATUS(app_.status) == 128 + SIGTERM) << app_.status << log();
  EXPECT_TRUE(logged("SIGTERM received again while stopping: ending at once")) << log();
  EXPECT_FALSE(logged("[desktop] Server stopped")) << log();
  ::close(station);

  // SQLite leaves the file as on any exit: it opens and passes its own check.
  sqlite3* db = nullptr;
  const fs::path database = config_file().parent_path() / "ocpp.db";
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::string verdict;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0] ? values[0] : "";
        return 0;
      },
      &verdict, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(verdict, "ok");
}

// SIGTERM while a charge point is in a transaction and a notification client listens: the
// embedded server stops in order (its stop lines), both connections get Close 1001, and the
// program ends with status 0.
TEST_F(DesktopUnderXvfb, SigtermDuringATransactionStopsTheServerInOrder) {
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  ASSERT_TRUE(wait_for("[desktop] Kovalta ZEVA Rozivid started")) << log();

  WsClient station(ws_port_, "/ocpp/XVFB-TX", "ocpp1.6");
  ASSERT_TRUE(station.open()) << log();
  const std::string token = login_token(api_port_, settings_.admin.username, settings_.admin.password);
  ASSERT_FALSE(token.empty()) << log();
  WsClient listener(api_port_, "/api/v1/notifications/ws?token=" + token, "");
  ASSERT_TRUE(listener.open()) << log();
  EXPECT_NE(listener.read().find("\"type\":\"connected\""), std::string::npos);
  EXPECT_NE(
      station.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("\"Accepted\""),
      std::string::npos);
  const std::string started =
      station.call("StartTransaction",
                   R"({"connectorId":1,"idTag":"XVFB-TAG","meterStart":1000,"timestamp":"2026-12-01T10:00:00Z"})");
  ASSERT_NE(started.find("\"transactionId\":"), std::string::npos) << started;

  ::kill(app_.pid, SIGTERM);
  EXPECT_EQ(station.read_close(), 1001) << log();
  EXPECT_EQ(listener.read_close(), 1001) << log();
  ASSERT_TRUE(eventually([&] { return app_.exited(); }, kDesktopPatience)) << log();
  EXPECT_TRUE(WIFEXITED(app_.status) && WEXITSTATUS(app_.status) == 0) << app_.status << log();
  const std::string all = log();
  std::size_t at = 0;
  for (const std::string_view line :
       {"[desktop] SIGTERM received: stopping", "[desktop] Stopping embedded OCPP server...",
        "🛑 WebSocket server received shutdown signal", "[XVFB-TX] Connection closing due to server shutdown",
        "[desktop] Server stopped"}) {
    const auto found = all.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << all;
    at = found;
  }
  EXPECT_FALSE(can_connect(ws_port_));
  EXPECT_FALSE(can_connect(api_port_));
}

// The probe build's page tries what a hostile page would: a call posted to the channel
// without the bridge, a new window and a navigation to a remote page; all are refused and
// the window keeps the app's page. Then SIGHUP restarts the embedded server on the edited
// settings, the page sees them and restarts the program after its file was replaced (as an
// installed update does): the new file runs, and SIGINT ends it in order.
TEST_F(DesktopUnderXvfb, AHostilePageIsRefusedAndTheRestartRunsTheReplacedFile) {
  const fs::path program = home_ / "bin" / "radu-desktop";
  fs::create_directories(program.parent_path());
  fs::copy_file(RADU_DESKTOP_PROBE_BINARY, program);
  launch(program.string());
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  const auto by_label = tray_menu(kRunningStatus);
  ASSERT_TRUE(click_entry(by_label, "Панель управления")) << log();

  ASSERT_TRUE(wait_for("[desktop] Page call command=probe:still-here admitted=true")) << log();
  const std::string remote = "http://127.0.0.1:" + std::to_string(api_port_) + "/docs/";
  EXPECT_TRUE(logged("[desktop] Page call command=server_stop admitted=false")) << log();
  EXPECT_TRUE(logged("command=probe:forged-refused(server_stop_not_allowed) admitted=true")) << log();
  // The navigation (and the window, unless the engine's pop-up rule stopped it first).
  EXPECT_GE(count("[desktop] Navigation refused uri=" + remote), 1u) << log();
  EXPECT_FALSE(logged("Page loaded uri=http")) << log();
  EXPECT_FALSE(logged("[desktop] Stopping embedded OCPP server...")) << log();

  // An update replaces the program file (a new file renamed over it).
  const fs::path update = home_ / "bin" / "radu-desktop.update";
  fs::copy_file(RADU_DESKTOP_PROBE_BINARY, update);
  fs::rename(update, program);

  // The settings say "restart" (heartbeat 77); SIGHUP makes the embedded server load them.
  auto edited = settings_;
  edited.server.heartbeat_interval = 77;
  ASSERT_TRUE(edited.save(config_file()));
  ::kill(app_.pid, SIGHUP);
  ASSERT_TRUE(wait_for("[desktop] SIGHUP received: restarting the embedded server")) << log();
  ASSERT_TRUE(wait_for(started_line(), 60s, 2)) << log();
  ASSERT_TRUE(wait_for("[desktop] Kovalta ZEVA Rozivid started", 90s, 2)) << log();
  EXPECT_FALSE(logged("restart failed")) << log();
  ASSERT_TRUE(wait_for(started_line(), 90s, 3)) << log();
  auto saved = radu::config::AppConfig::load(config_file());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->server.heartbeat_interval, 78);

  ::kill(app_.pid, SIGINT);
  ASSERT_TRUE(eventually([&] { return app_.exited(); }, kDesktopPatience)) << log();
  EXPECT_TRUE(WIFEXITED(app_.status) && WEXITSTATUS(app_.status) == 0) << app_.status << log();
  EXPECT_TRUE(logged("[desktop] SIGINT received: stopping")) << log();
  EXPECT_EQ(count("[desktop] Server stopped"), 3u) << log();
}

// The tray follows the server whatever changed it, with its own picture, status and title
// for each state: a restart by SIGHUP whose start fails (the settings name a port that is
// taken) turns it to the failed start's look, which asks for attention; the next one that
// succeeds back to the running look; the tray's stop to the stopped look. The pictures the
// host was shown are kept side by side as an artefact.
TEST_F(DesktopUnderXvfb, TheTrayFollowsTheServerWhateverChangedIt) {
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  std::vector<fs::path> pictures;
  std::map<std::string, std::string> bolts;  // icon → the bolt's colour in its file
  const auto shows = [&](std::string_view status) {
    const TrayShown shown = tray_shown(status);
    EXPECT_EQ(shown, expected_tray(status)) << log();
    pictures.push_back(shown.icon_file);
    bolts[shown.icon] = bolt_colour(shown.icon_file);
  };
  shows(kRunningStatus);

  std::uint16_t taken = free_port();
  while (taken == api_port_ || taken == ws_port_) taken = free_port();
  const int holder = hold_port(taken);
  ASSERT_GE(holder, 0);
  auto edited = settings_;
  edited.server.api_port = taken;
  ASSERT_TRUE(edited.save(config_file()));
  ::kill(app_.pid, SIGHUP);
  ASSERT_TRUE(wait_for("[desktop] Restart failed: Не удалось запустить сервер: REST API cannot listen on 127.0.0.1:" +
                       std::to_string(taken)))
      << log();
  shows(kStartFailedStatus);
  auto by_label = tray_menu(kStartFailedStatus);
  EXPECT_TRUE(by_label.at("Запустить").enabled);
  EXPECT_FALSE(by_label.at("Остановить").enabled);
  EXPECT_FALSE(by_label.at("Swagger UI").enabled);

  ::close(holder);
  ::kill(app_.pid, SIGHUP);
  ASSERT_TRUE(wait_for("[desktop] Server started (API :" + std::to_string(taken))) << log();
  shows(kRunningStatus);
  by_label = tray_menu(kRunningStatus);
  EXPECT_TRUE(by_label.at("Остановить").enabled);

  ASSERT_TRUE(click_entry(by_label, "Остановить")) << log();
  ASSERT_TRUE(wait_for("[desktop] Server stopped", 60s, 2)) << log();
  shows(kStoppedStatus);
  by_label = tray_menu(kStoppedStatus);
  EXPECT_TRUE(by_label.at("Запустить").enabled);
  EXPECT_FALSE(by_label.at("Перезапустить").enabled);

  // The files the host was handed hold the state's drawing: the bolt green, grey, red.
  EXPECT_EQ(bolts, (std::map<std::string, std::string>{{"radu-desktop-running.png", "#22c55e"},
                                                       {"radu-desktop-stopped.png", "#9ca3af"},
                                                       {"radu-desktop-start-failed.png", "#ef4444"}}));
  ASSERT_EQ(pictures.size(), 4u);
  save_tray_pictures({pictures[0], pictures[3], pictures[1]}, artefacts_ / "radu-desktop-tray-pictures.png");

  ::kill(app_.pid, SIGINT);
  ASSERT_TRUE(eventually([&] { return app_.exited(); }, kDesktopPatience)) << log();
  EXPECT_TRUE(WIFEXITED(app_.status) && WEXITSTATUS(app_.status) == 0) << app_.status << log();
}

// The window starts hidden only while a tray host runs to bring it back: when the host
// goes away the window is shown, closing it then minimises it instead of hiding it, and a
// launch where no host runs shows the window at once.
TEST_F(DesktopUnderXvfb, WhereNoTrayHostRunsTheWindowIsShown) {
  const std::string display = ":" + display_;
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for("[desktop] Tray host found", kDesktopPatience)) << log();
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  EXPECT_EQ(radu::test::x_viewable_windows(display, "radu-desktop"), 0);

  watcher_.reset();  // the host ends: its name leaves the bus
  ASSERT_TRUE(wait_for("[desktop] No tray host: the window is shown")) << log();
  const fs::path shot = artefacts_ / "radu-desktop-tray-host-gone.png";
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screen(display, shot);
        return radu::test::x_viewable_windows(display, "radu-desktop") == 1 && s.light * 2 > s.sampled;
      },
      kDesktopPatience))
      << "see " << shot;

  ASSERT_EQ(radu::test::x_close_windows(display, "radu-desktop"), 1);
  ASSERT_TRUE(wait_for("[desktop] No tray host: the window is minimised, not hidden")) << log();
  // No window manager runs here to take the minimised window off the screen.
  EXPECT_EQ(radu::test::x_viewable_windows(display, "radu-desktop"), 1);
  ::kill(app_.pid, SIGINT);
  ASSERT_TRUE(eventually([&] { return app_.exited(); }, kDesktopPatience)) << log();
  EXPECT_TRUE(WIFEXITED(app_.status) && WEXITSTATUS(app_.status) == 0) << app_.status << log();

  // A later launch with no tray host on the bus: the window comes up with the program.
  app_ = Child{};
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for("[desktop] No tray host: the window is shown", kDesktopPatience)) << log();
  const fs::path launch_shot = artefacts_ / "radu-desktop-no-tray-host.png";
  EXPECT_TRUE(eventually(
      [&] {
        const Screen s = screen(display, launch_shot);
        return radu::test::x_viewable_windows(display, "radu-desktop") == 1 && s.light * 2 > s.sampled && s.red > 200;
      },
      kDesktopPatience))
      << "see " << launch_shot;
  EXPECT_FALSE(logged("[desktop] Tray host found")) << log();
}

// Without a session bus there is no tray host: the indicator falls back to a plain status
// icon, the window is shown, and the program keeps serving until it is told to stop.
TEST_F(DesktopUnderXvfb, WithoutASessionBusTheTrayFallsBackAndTheProgramKeepsServing) {
  bus_override_ = "unix:path=" + (home_ / "run" / "no-such-bus").string();
  launch(RADU_DESKTOP_BINARY);
  ASSERT_TRUE(wait_for(started_line(), kDesktopPatience)) << log();
  EXPECT_TRUE(wait_for("[desktop] Session bus unavailable: no tray host")) << log();
  EXPECT_TRUE(wait_for("[desktop] No tray host: the window is shown")) << log();
  EXPECT_TRUE(eventually([&] { return radu::test::x_viewable_windows(":" + display_, "radu-desktop") == 1; },
                         kDesktopPatience));
  EXPECT_TRUE(first_answer_line(api_port_, "GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                  .starts_with("HTTP/1.1 "))
      << log();
  ::kill(app_.pid, SIGINT);
  ASSERT_TRUE(eventually([&] { return app_.exited(); }, kDesktopPatience)) << log();
  EXPECT_TRUE(WIFEXITED(app_.status) && WEXITSTATUS(app_.status) == 0) << app_.status << log();
  EXPECT_TRUE(logged("[desktop] Server stopped")) << log();
}

}  // namespace

namespace {

// Without a display the program says so, names the headless launcher and ends.
TEST(DesktopWithoutDisplay, ExitsNamingTheHeadlessLauncher) {
  const fs::path out = fs::temp_directory_path() / ("radu-desktop-nodisplay-" + std::to_string(::getpid()));
  Child app = Child::spawn({RADU_DESKTOP_BINARY}, {"DISPLAY=", "WAYLAND_DISPLAY="}, out);
  ASSERT_TRUE(eventually([&] { return app.exited(); }, kDesktopPatience));
  EXPECT_TRUE(WIFEXITED(app.status) && WEXITSTATUS(app.status) == 1) << app.status;
  EXPECT_NE(read_text(out).find("use the headless launcher: radu-server"), std::string::npos) << read_text(out);
  fs::remove(out);
}

}  // namespace
