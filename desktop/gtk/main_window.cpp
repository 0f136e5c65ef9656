/*
 * Puts a web view into a GTK window, answers the view's requests for the app's scheme from the
 * built-in assets, and passes the page's calls to the bridge and their answers back. `build` has
 * to run first: it sets the bridge, view and window that the other methods use, and starts the
 * first load last. From then on WebKit and GTK drive the code through static callbacks, which
 * mostly get the object as a raw pointer, so it must outlive the window and the view. Window, view
 * and replies are touched on the main loop's thread only.
 */
#include "desktop/gtk/main_window.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/core/assets.hpp"
#include "desktop/core/log_targets.hpp"
#include "desktop/core/text.hpp"
#include "desktop/gtk/bridge_script.hpp"
#include "desktop/gtk/main_thread.hpp"
#include "shared/log/log.hpp"

namespace radu::desktop::gtk {

namespace {

constexpr std::string_view kOpenedOutsideLine = "[desktop] Opened in the browser";
constexpr std::string_view kNavigationRefusedLine = "[desktop] Navigation refused";
constexpr std::string_view kMinimisedLine = "[desktop] No tray host: the window is minimised, not hidden";

}  // namespace

// Only the address of `bridge` is kept, so it must live as long as pages can send calls.
// `page_key` is written into the injected script's text and not stored here.
void GtkMainWindow::build(Bridge& bridge, std::string_view page_key) {
  bridge_ = &bridge;
  WebKitWebContext* web_context = webkit_web_context_get_default();
  // Registered on the same context that the view is created with below; otherwise the view's loads
  // of this scheme would not reach `serve_scheme`.
  webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(), &GtkMainWindow::serve_scheme,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge exists only in the app's own pages.
  const std::string pattern(kBridgePagePattern);
  // The list ends with a null pointer. Together with the top-frame setting it keeps the script out
  // of embedded frames, and starting at document start makes `window.__RADU__` exist before the
  // page's own scripts run.
  const gchar* const allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(page_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string channel(kMessageChannel);
  // Connected before the handler is registered, so that no message can arrive unheard. The
  // signal's detail must equal the channel name, which gives
  // "script-message-with-reply-received::radu", and the injected script looks up the same name
  // under `messageHandlers`.
  g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(),
                   G_CALLBACK(&GtkMainWindow::on_page_call), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
  // Context and content manager can only be set while the view is being created. The view holds
  // its own reference to the manager, so the local one is dropped right after.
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
  // Only the view is shown here; the window itself stays hidden until `show_and_focus`.
  gtk_widget_show(GTK_WIDGET(view_));
  // Closing the window only hides it, while a tray host shows the icon that brings it
  // back; without one it is minimised instead, so that the program stays in reach.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     if (static_cast<GtkMainWindow*>(self)->tray_host_) {
                       gtk_widget_hide(widget);
                     } else {
                       radu::log::info(kLogTarget, kMinimisedLine);
                       gtk_window_iconify(GTK_WINDOW(widget));
                     }
                     // TRUE stops GTK's default handling, which would destroy the window and leave
                     // `window_` and `view_` dangling.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkMainWindow::on_load_changed), nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkMainWindow::on_decide_policy), this);
  // Comes last so that the first load already finds the scheme, the script and the navigation
  // check in place.
  webkit_web_view_load_uri(view_, w.url.c_str());
}

// Returns false before `build` has made the window. Presenting also brings back a window that was
// minimised on closing.
bool GtkMainWindow::show_and_focus() {
  if (!window_) return false;
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
  return true;
}

// A minimised window still counts as visible to GTK, so this leaves it as it is.
void GtkMainWindow::show_if_hidden() {
  if (window_ && !gtk_widget_get_visible(window_)) show_and_focus();
}

void GtkMainWindow::set_window_icon() {
  // The pixbuf does not copy its pixels, so they live in a heap vector that the pixbuf's release
  // callback deletes.
  auto* pixels = new std::vector<std::uint8_t>(context_.window_icon_rgba);
  // 32 by 32 pixels of 4 bytes make rows of 128 bytes and 4096 bytes in all, which
  // `window_icon_rgba` must hold.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(
      pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
      [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, pixels);
  gtk_window_set_icon(GTK_WINDOW(window_), icon);
  g_object_unref(icon);
}

void GtkMainWindow::serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(self->context_.assets, path ? path : "/");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  radu::log::debug(kLogTargetAssets, "[desktop] Asset served", {{"path", path ? path : "/"}, {"key", served->key}});
  // The body moves to the heap because WebKit may read the stream after this function has
  // returned.
  auto* body = new std::string(std::move(served->body));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), [](gpointer) {});
  // Ties the body's life to the stream, which is why the stream's own release callback above does
  // nothing.
  g_object_set_data_full(G_OBJECT(stream), "radu-body", body, [](gpointer b) { delete static_cast<std::string*>(b); });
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

gboolean GtkMainWindow::on_page_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  // The reply may be sent after this handler has returned, so the reply and its script context are
  // both kept by a reference. `answer` drops the two references, so it must be called exactly once
  // on every path.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  const auto answer = [reply, js](CommandReply r) {
    // Commands may finish on a runtime thread, while the reply belongs to the main loop. When
    // already on that loop's thread, the call normally runs at once.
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
  // The injected script always posts JSON text, so any other kind of value did not come through
  // `invoke`.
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
  // TRUE tells WebKit that the reply is taken care of, even if it is still to come.
  return TRUE;
}

// The window never leaves the app's own content: outside addresses the user asked for
// open in the system browser, every other navigation (and every new window) is refused.
gboolean GtkMainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  // Other decisions, such as those on responses, are left to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* self = static_cast<GtkMainWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  const auto verdict = navigation_verdict(target, webkit_navigation_action_is_user_gesture(action) != FALSE);
  // A `show` verdict counts only for navigation in this view. An app address that asks for a new
  // window falls through, is ignored and is logged as refused.
  if (verdict == NavigationVerdict::show && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::open_outside) {
    radu::log::info(kLogTarget, kOpenedOutsideLine, {{"uri", target}});
    self->opener_.open(target);
  } else {
    radu::log::warn(kLogTarget, kNavigationRefusedLine, {{"uri", target}});
  }
  return TRUE;
}

void GtkMainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal comes several times per load; only the final stage is logged.
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  radu::log::info(kLogTarget, "[desktop] Page loaded", {{"uri", uri ? uri : ""}});
}

}  // namespace radu::desktop::gtk
