#pragma once
// The GTK side of AppLifecycle: ends the main loop, with the exit code or the wish to start
// the program anew that main reads once the loop has ended.

#include <gtk/gtk.h>

#include "desktop/core/platform.hpp"
#include "desktop/gtk/main_thread.hpp"

namespace radu::desktop::gtk {

class GtkAppLifecycle final : public AppLifecycle {
 public:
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

  // Read after the main loop has ended.
  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }

 private:
  int exit_code_ = 0;
  bool restart_ = false;
};

}  // namespace radu::desktop::gtk
