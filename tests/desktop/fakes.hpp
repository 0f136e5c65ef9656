// Recording stand-ins for the toolkit's window, tray, URL opener, event channel and
// process.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/core/platform.hpp"
#include "desktop/core/tray.hpp"

namespace radu::desktop::test {

// Captures what the desktop code asks of its surroundings, so a test can check it afterwards.
// Window, URL, event and exit or restart calls become text lines in one journal, in call order,
// while menu and icon keep just the latest value; a tooltip does both. Calls may come from other
// threads, so readers take a lock and return copies.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy, so a test can walk the lines while another thread still appends.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

struct FakeDesktop final : MainWindow, TrayView, UrlOpener, EventEmitter, AppLifecycle {
  Journal journal;
  // When false, show_and_focus() journals "no window" and reports failure to its caller.
  bool has_window = true;
  std::vector<TrayEntry> menu;
  std::optional<TrayLook> icon;
  std::string tooltip;
  mutable std::mutex mutex;

  bool show_and_focus() override {
    journal.add(has_window ? "window shown" : "no window");
    return has_window;
  }
  void set_menu(const std::vector<TrayEntry>& entries) override {
    std::lock_guard lock(mutex);
    menu = entries;
  }
  void set_icon(const TrayLook& look) override {
    std::lock_guard lock(mutex);
    icon = look;
  }
  void set_tooltip(std::string_view text) override {
    {
      // The lock ends before the journal takes its own, so the two are never held together.
      std::lock_guard lock(mutex);
      tooltip = std::string(text);
    }
    journal.add("tooltip " + std::string(text));
  }
  void open(const std::string& url) override { journal.add("open " + url); }
  void emit(std::string_view event, const std::string& payload) override {
    journal.add("event " + std::string(event) + " " + payload);
  }
  void exit(int code) override { journal.add("exit " + std::to_string(code)); }
  void restart() override { journal.add("restart"); }

  std::string tooltip_now() const {
    std::lock_guard lock(mutex);
    return tooltip;
  }
  std::optional<TrayLook> icon_now() const {
    std::lock_guard lock(mutex);
    return icon;
  }
  std::string menu_status() const {
    std::lock_guard lock(mutex);
    // The label of the first entry, or an empty string before a menu is set.
    return menu.empty() ? std::string() : std::string(menu[0].label);
  }
  std::vector<std::string> enabled_ids() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> ids;
    for (const auto& e : menu) {
      // Separators are left out even when flagged enabled; the ids keep menu order.
      if (!e.separator && e.enabled) ids.emplace_back(e.id);
    }
    return ids;
  }
};

}  // namespace radu::desktop::test
