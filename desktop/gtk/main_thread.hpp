#pragma once
// Hands a call to the GTK main loop: the toolkit's objects are touched on its thread only.
// Callable from any thread; returns without waiting.

#include <gtk/gtk.h>

#include <functional>
#include <utility>

namespace radu::desktop::gtk {

// Runs `f` on the GTK main loop.
inline void on_main_thread(std::function<void()> f) {
  auto* heap = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace radu::desktop::gtk
