// radu-desktop: the desktop program. The embedded server, its tray icon and menu, and the
// main window showing the embedded web front end (GTK 3, WebKitGTK 4.1, Ayatana
// AppIndicator). `radu-server` is the headless launcher of the same server.
//
// Threads: the GTK main loop owns the main thread (window, web view, tray, the page's calls
// and the non-waiting commands); a multi-threaded Asio runtime runs the embedded server,
// the asynchronous commands and the tray's tasks. Calls from the runtime into GTK are
// handed to the main loop (`on_main_thread`).

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/app_context.hpp"
#include "desktop/core/bridge.hpp"
#include "desktop/core/embedded_server.hpp"
#include "desktop/core/icon_files.hpp"
#include "desktop/core/log_targets.hpp"
#include "desktop/core/text.hpp"
#include "desktop/core/tray.hpp"
#include "desktop/core/updater.hpp"
#include "desktop/gtk/bridge_script.hpp"
#include "server/launch.hpp"
#include "shared/json/write.hpp"
#include "shared/log/log.hpp"

namespace asio = boost::asio;
using namespace radu::desktop;

namespace {

constexpr std::string_view kStartedLine = "[desktop] Kovalta ZEVA Rozivid started";
constexpr std::string_view kConfigLinePrefix = "[desktop] Config: ";
constexpr std::string_view kNoDisplayText =
    "radu-desktop needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
    "To run the server without a desktop, use the headless launcher: radu-server\n";
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr std::string_view kOpenedOutsideLine = "[desktop] Opened in the browser";
constexpr std::string_view kNavigationRefusedLine = "[desktop] Navigation refused";
constexpr std::string_view kSighupLine = "[desktop] SIGHUP received: restarting the embedded server";
constexpr std::string_view kSigtermLine = "[desktop] SIGTERM received: stopping";
constexpr std::string_view kSigintLine = "[desktop] SIGINT received: stopping";
constexpr std::string_view kRestartFailedPrefix = "[desktop] Restart failed: ";
// The bus name of the tray host that shows status-notifier items.
constexpr const char* kTrayHostName = "org.kde.StatusNotifierWatcher";
constexpr std::string_view kTrayHostLine = "[desktop] Tray host found";
constexpr std::string_view kNoTrayHostLine = "[desktop] No tray host: the window is shown";
constexpr std::string_view kMinimisedLine = "[desktop] No tray host: the window is minimised, not hidden";

// Runs `f` on the GTK main loop.
void on_main_thread(std::function<void()> f) {
  auto* heap = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The application context, built on a thread with an 8 MiB stack.
AppContext build_context_on_big_stack() {
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context.emplace(build_app_context(embedded_asset_set()));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("the application context failed while it was being created\n", stderr);
    std::exit(101);
  }
  return std::move(*job.context);
}

// The GTK side of the desktop: window, web view, tray icon, URL opener, page events and
// the process's end.
class Shell final : public MainWindow, public TrayView, public UrlOpener, public EventEmitter, public AppLifecycle {
 public:
  Shell(const AppContext& context, std::string icon_dir) : context_(context), icon_dir_(std::move(icon_dir)) {}

  void build_window(Bridge& bridge, std::string_view page_key) {
    bridge_ = &bridge;
    WebKitWebContext* web_context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(), &Shell::serve_scheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge exists only in the app's own pages.
    const std::string pattern(gtk::kBridgePagePattern);
    const gchar* const allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(gtk::bridge_script(page_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string channel(gtk::kMessageChannel);
    g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(),
                     G_CALLBACK(&Shell::on_page_call), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
    g_object_unref(content);

    const WindowSettings& w = context_.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
    GdkGeometry geometry{};
    geometry.min_width = w.min_width;
    geometry.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), w.decorations);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), w.focus);
    set_window_icon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    // Closing the window only hides it, while a tray host shows the icon that brings it
    // back; without one it is minimised instead, so that the program stays in reach.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                       if (static_cast<Shell*>(self)->tray_host_) {
                         gtk_widget_hide(widget);
                       } else {
                         radu::log::info(kLogTarget, kMinimisedLine);
                         gtk_window_iconify(GTK_WINDOW(widget));
                       }
                       return TRUE;
                     }),
                     this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Shell::on_load_changed), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
    webkit_web_view_load_uri(view_, w.url.c_str());
  }

  std::expected<void, std::string> build_tray(Tray& tray) {
    tray_ = &tray;
    // The picture of each state, as the build draws them, in files of the program's own
    // folder: the tray host is handed a file name.
    for (TrayState state : kTrayStates) {
      auto png = encode_png(kTrayIconSize, draw_tray_icon(state, kTrayIconSize));
      if (!png) return std::unexpected(png.error());
      GError* error = nullptr;
      if (!g_file_set_contents(icon_file(tray_icon_name(state)).c_str(), reinterpret_cast<const gchar*>(png->data()),
                               static_cast<gssize>(png->size()), &error)) {
        std::string text = error ? error->message : "the tray icon could not be written";
        g_clear_error(&error);
        return std::unexpected(text);
      }
    }
    // The indicator asks for the session bus and watches for the tray host's name each on
    // its own; when the host's name is seen before the indicator has its bus, it never
    // registers. The bus connected here first is the one the indicator is handed.
    if (session_bus_ == nullptr) {
      GError* bus_error = nullptr;
      session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
      if (session_bus_ == nullptr) {
        radu::log::warn(kLogTarget, "[desktop] Session bus unavailable: no tray host",
                        {{"error", bus_error ? bus_error->message : ""}});
        g_clear_error(&bus_error);
      }
    }
    // The icon is named by its absolute file, with no icon theme folder: the indicator's own
    // fallback to a plain status icon (taken when no tray host answers in time) walks past
    // the end of the theme's search path when a theme folder is set, and can crash there.
    indicator_ = app_indicator_new(std::string(kTrayId).c_str(), icon_file(tray_icon_name(TrayState::stopped)).c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return std::unexpected(std::string("the tray icon could not be created"));
    // A host shows the attention picture while the status asks for attention.
    const TrayLook failed = tray_look(TrayState::start_failed);
    app_indicator_set_attention_icon_full(indicator_, icon_file(failed.icon).c_str(),
                                          std::string(failed.status).c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    tray.create();
    // The window starts hidden only for a tray host to bring it back: where none runs (no
    // status-notifier watcher owns its name), or it goes away, the window is shown.
    if (session_bus_ != nullptr) {
      g_bus_watch_name_on_connection(session_bus_, kTrayHostName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     &Shell::on_tray_host_appeared, &Shell::on_tray_host_vanished, this, nullptr);
    } else {
      no_tray_host();
    }
    return {};
  }

  // --- MainWindow ---
  bool show_and_focus() override {
    if (!window_) return false;
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
    return true;
  }

  // --- TrayView (from any thread) ---
  void set_menu(const std::vector<TrayEntry>& entries) override {
    std::vector<TrayEntry> copy = entries;  // labels and ids are static texts
    on_main_thread([this, copy = std::move(copy)] { install_menu(copy); });
  }
  void set_icon(const TrayLook& look) override {
    on_main_thread([this, file = icon_file(look.icon), text = std::string(look.status), attention = look.attention] {
      if (!indicator_) return;
      app_indicator_set_icon_full(indicator_, file.c_str(), text.c_str());
      app_indicator_set_status(indicator_, attention ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
    });
  }
  void set_tooltip(std::string_view tooltip) override {
    on_main_thread([this, text = std::string(tooltip)] {
      if (indicator_) app_indicator_set_title(indicator_, text.c_str());
    });
  }

  // --- UrlOpener ---
  void open(const std::string& url) override {
    on_main_thread([url] { (void)g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr); });
  }

  // --- EventEmitter ---
  void emit(std::string_view event, const std::string& payload) override {
    std::string script = "window.__RADU__ && window.__RADU__.deliver(";
    radu::json::write_string(event, script);
    script += "," + payload + ");";
    on_main_thread([this, script = std::move(script)] {
      if (view_) {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      }
    });
  }

  // --- AppLifecycle ---
  void exit(int code) override {
    on_main_thread([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  }
  void restart() override {
    on_main_thread([this] {
      restart_ = true;
      gtk_main_quit();
    });
  }

  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }

 private:
  std::string icon_file(std::string_view name) const { return icon_dir_ + "/" + std::string(name) + ".png"; }

  void set_window_icon() {
    auto* pixels = new std::vector<std::uint8_t>(context_.window_icon_rgba);
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(
        pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
        [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, pixels);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }

  void install_menu(const std::vector<TrayEntry>& entries) {
    if (!indicator_) return;
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : entries) {
      GtkWidget* item = nullptr;
      if (entry.separator) {
        item = gtk_separator_menu_item_new();
      } else {
        item = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
        gtk_widget_set_sensitive(item, entry.enabled);
        g_object_set_data_full(G_OBJECT(item), "radu-id", g_strdup(std::string(entry.id).c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                           const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "radu-id"));
                           static_cast<Shell*>(self)->tray_->on_menu_event(id);
                         }),
                         this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      gtk_widget_show(item);
    }
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
  }

  static void on_tray_host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (!self->tray_host_) radu::log::info(kLogTarget, kTrayHostLine);
    self->tray_host_ = true;
  }
  static void on_tray_host_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<Shell*>(data)->no_tray_host();
  }
  void no_tray_host() {
    radu::log::info(kLogTarget, kNoTrayHostLine);
    tray_host_ = false;
    if (window_ && !gtk_widget_get_visible(window_)) show_and_focus();
  }

  static void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_asset(self->context_.assets, path ? path : "/");
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    radu::log::debug(kLogTargetAssets, "[desktop] Asset served", {{"path", path ? path : "/"}, {"key", served->key}});
    auto* body = new std::string(std::move(served->body));
    GInputStream* stream =
        g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), [](gpointer) {});
    g_object_set_data_full(G_OBJECT(stream), "radu-body", body,
                           [](gpointer b) { delete static_cast<std::string*>(b); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (served->content_security_policy) {
      // The policy built from the asset set's script hashes.
      soup_message_headers_append(headers, "Content-Security-Policy", self->context_.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static gboolean on_page_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
    auto* self = static_cast<Shell*>(data);
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    const auto answer = [reply, js](CommandReply r) {
      on_main_thread([reply, js, r = std::move(r)] {
        if (r.ok) {
          JSCValue* text = jsc_value_new_string(js, r.text.c_str());
          webkit_script_message_reply_return_value(reply, text);
          g_object_unref(text);
        } else {
          webkit_script_message_reply_return_error_message(reply, r.text.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    };
    if (!jsc_value_is_string(value)) {
      answer({false, "invalid call"});
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto call = read_bridge_call(text);
    g_free(text);
    if (!call) {
      answer({false, call.error()});
      return TRUE;
    }
    // Judged by the frame that sent it (its address and key travel in the call), never by
    // the view's address, which may already name the next page.
    self->bridge_->handle(self->context_.window.label, std::move(*call), answer);
    return TRUE;
  }

  // The window never leaves the app's own content: outside addresses the user asked for
  // open in the system browser, every other navigation (and every new window) is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* self = static_cast<Shell*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    const auto verdict = navigation_verdict(target, webkit_navigation_action_is_user_gesture(action) != FALSE);
    if (verdict == NavigationVerdict::show && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (verdict == NavigationVerdict::open_outside) {
      radu::log::info(kLogTarget, kOpenedOutsideLine, {{"uri", target}});
      self->open(target);
    } else {
      radu::log::warn(kLogTarget, kNavigationRefusedLine, {{"uri", target}});
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    radu::log::info(kLogTarget, "[desktop] Page loaded", {{"uri", uri ? uri : ""}});
  }

  const AppContext& context_;
  std::string icon_dir_;
  Bridge* bridge_ = nullptr;
  Tray* tray_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;  // held for the process's life
  bool tray_host_ = false;                  // a status-notifier watcher owns its name
  int exit_code_ = 0;
  bool restart_ = false;
};

std::filesystem::path program_file() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

// SIGINT and SIGTERM stop the embedded server in order and end the program (a second one
// during the stop ends it at once); SIGHUP restarts the embedded server (stop, pause,
// reload, start), as the headless launcher does.
asio::awaitable<void> watch_signals(asio::signal_set& signals, EmbeddedServer server, AppLifecycle& app) {
  for (;;) {
    auto [ec, signo] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    if (signo == SIGHUP) {
      radu::log::info(kLogTarget, kSighupLine);
      if (auto restarted = co_await server.restart(); !restarted) {
        radu::log::error(kLogTarget, std::string(kRestartFailedPrefix) + restarted.error());
      }
      continue;
    }
    radu::log::info(kLogTarget, signo == SIGINT ? kSigintLine : kSigtermLine);
    // A stop that hangs does not need SIGKILL: the next SIGINT or SIGTERM ends the process.
    asio::co_spawn(co_await asio::this_coro::executor, radu::server::end_on_second_signal(signals, kLogTarget),
                   asio::detached);
    co_await server.stop();
    app.exit(0);
    co_return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::fputs(kNoDisplayText.data(), stderr);
    return 1;
  }
  if (!radu::log::install()) return 1;
  // The program file as it was at start: an installed update replaces it (and
  // /proc/self/exe then names the deleted old file), and the restart runs the new one.
  const std::filesystem::path self_path = program_file();

  EmbeddedServer server = EmbeddedServer::create_default();

  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  asio::io_context runtime(static_cast<int>(threads));
  auto work = asio::make_work_guard(runtime);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&runtime] { runtime.run(); });
  const auto stop_runtime = [&] {
    work.reset();
    runtime.stop();
    for (auto& t : pool) t.join();
  };

  const AppContext context = build_context_on_big_stack();

  // The window's class is the desktop entry's StartupWMClass, so that menus and window
  // lists show the installed icon for it (set after the toolkit's start, which sets its
  // own from the program's name).
  g_set_prgname("radu-desktop");
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("error while running Kovalta ZEVA Rozivid: the display cannot be opened\n", stderr);
    stop_runtime();
    return 1;
  }
  gdk_set_program_class("radu-desktop");
  char* icon_dir = g_dir_make_tmp("radu-desktop-XXXXXX", nullptr);
  Shell shell(context, icon_dir ? icon_dir : "/tmp");

  UpdaterOptions update;
  update.endpoints = context.updater.endpoints;
  update.pubkey = context.updater.pubkey;
  update.current_version = context.version;
  update.install_path = self_path;
  auto updater = std::make_shared<const Updater>(std::move(update));
  const std::string page_key = make_page_key();
  Bridge bridge(context, server, runtime.get_executor(), updater, shell, shell, page_key);
  Tray tray(server, runtime.get_executor(), shell, shell, shell, shell, shell);

  // The page hears of failed starts and of the first launch's notice; the notice is for
  // the operator's eyes, so the window, which starts hidden, comes forward for it.
  server.set_event_sink([&shell](std::string_view event, const std::string& payload) {
    shell.emit(event, payload);
    if (event == kFirstLaunchEvent) on_main_thread([&shell] { shell.show_and_focus(); });
  });

  asio::signal_set signals(runtime, SIGINT, SIGTERM, SIGHUP);
  asio::co_spawn(runtime, watch_signals(signals, server, shell), asio::detached);
  shell.build_window(bridge, page_key);
  // The setup step: the auto-start first, then the tray, then the start-up lines.
  asio::co_spawn(runtime, auto_start_server(server), asio::detached);
  if (auto built = shell.build_tray(tray); !built) {
    std::fprintf(stderr, "Failed to setup app: %s\n", built.error().c_str());
    asio::co_spawn(runtime, server.stop(), asio::use_future).get();
    stop_runtime();
    return 1;
  }
  radu::log::info(kLogTarget, kStartedLine);
  radu::log::info(kLogTarget, std::string(kConfigLinePrefix) + path_text(server.config_path()));

  gtk_main();

  // The loop ended (quit from the tray, or a restart after an update): whatever still
  // runs is stopped in order before the process ends.
  asio::co_spawn(runtime, server.stop(), asio::use_future).get();
  stop_runtime();
  if (icon_dir) {
    std::error_code ec;
    std::filesystem::remove_all(icon_dir, ec);
    g_free(icon_dir);
  }
  radu::log::flush();
  if (shell.restart_requested()) {
    ::execv(self_path.c_str(), argv);
    std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
    return 1;
  }
  return shell.exit_code();
}
