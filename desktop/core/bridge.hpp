// The page's channel to the desktop: every call of the page arrives here as a command
// name with its arguments and is answered once.
//
// - A call is judged by the frame that sent it, never by the view's current address: the
//   page script carries the frame's address and the run's page key, a random text that
//   only the script injected into the app's own pages holds. A call without the key came
//   from no page of the app (a foreign frame posting to the channel by hand) and is
//   admitted nothing.
// - The app's own desktop commands (commands.hpp) are admitted from the main window's
//   frames of the app's own content, and from nowhere else.
// - Framework operations ("plugin:<group>|<operation>") are admitted by the grant of the
//   application context: the updater's check, download and install, and the process's
//   exit and restart. Exit and restart stop the embedded server in order first.
// - Any other name: "Command <name> not found".
//
// The updater's work (network, files) runs on a blocking pool of its own; an update is
// only downloaded and installed when the page asks for it (after the operator confirmed).
//
// Thread safety: `handle` may be called from any thread; replies and events come from
// runtime threads. The bridge and what it refers to must outlive every call in flight.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/app_context.hpp"
#include "desktop/core/commands.hpp"
#include "desktop/core/platform.hpp"
#include "desktop/core/updater.hpp"
#include "shared/async/blocking_pool.hpp"

namespace radu::desktop {

inline constexpr std::string_view kUpdaterProgressEvent = "updater-progress";
inline constexpr std::string_view kNoUpdateText = "No update available";

// One call of the page: {"cmd": name, "args": {...}} or {"cmd": name, "bytes": true}, with
// "frame" (the sending frame's address) and "key" (the page key it was given).
struct BridgeCall {
  std::string command;
  CommandArgs args;
  std::string frame;
  std::string key;
};
std::expected<BridgeCall, std::string> read_bridge_call(std::string_view json_text);

// Whether `uri` is a page of the app's own content (the custom scheme's origin).
bool is_app_content(std::string_view uri);

// "<name> not allowed": a call that the page's origin or the grant does not admit.
std::string not_allowed_text(std::string_view name);

// What the main window does with a navigation to `uri`: the app's own content is shown;
// an http, https or mailto address that the user asked for opens in the system browser;
// anything else is refused. The window never leaves the app's own content.
enum class NavigationVerdict { show, open_outside, refuse };
NavigationVerdict navigation_verdict(std::string_view uri, bool user_gesture);

// A new page key: 32 random bytes as 64 hex digits.
std::string make_page_key();

class Bridge {
 public:
  // `page_key`: the key the script of the app's pages carries (make_page_key()).
  Bridge(const AppContext& context, EmbeddedServer server, boost::asio::any_io_executor runtime,
         std::shared_ptr<const Updater> updater, EventEmitter& events, AppLifecycle& app, std::string page_key);
  ~Bridge();

  // A call posted in the window of that label; it is judged by `call.frame` and `call.key`.
  void handle(std::string_view window_label, BridgeCall call, ReplyFn reply);

 private:
  void updater_call(std::string_view operation, ReplyFn reply);
  void process_call(std::string_view operation, const CommandArgs& args, ReplyFn reply);

  const AppContext& context_;
  EmbeddedServer server_;
  boost::asio::any_io_executor runtime_;
  DesktopCommands commands_;
  std::shared_ptr<const Updater> updater_;
  EventEmitter& events_;
  AppLifecycle& app_;
  const std::string page_key_;
  std::unique_ptr<async::BlockingPool> pool_;
  std::mutex mutex_;
  std::optional<UpdateOffer> offer_;                // of the last check
  std::shared_ptr<const VerifiedPackage> package_;  // of the last download
};

}  // namespace radu::desktop
