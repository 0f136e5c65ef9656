// The script the main window's pages of the app's own content get before their own:
// `window.__RADU__` with `invoke(command, args)` (a promise of the JSON answer; it fails
// with the error text) and `listen(event, callback)` for the events the desktop sends.
// Every call carries the sending frame's address and the run's page key, which only this
// script holds (kept in its closure, out of the page's reach).
#pragma once

#include <string>
#include <string_view>

namespace radu::desktop::gtk {

inline constexpr std::string_view kMessageChannel = "radu";
// The pages the script is injected into.
inline constexpr std::string_view kBridgePagePattern = "radu://app/*";

inline constexpr std::string_view kPageKeyMark = "@PAGE_KEY@";

inline constexpr std::string_view kBridgeScript = R"js((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.radu;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const key = "@PAGE_KEY@";
  const listeners = new Map();
  const bridge = {
    invoke(cmd, args) {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      const call = bytes ? { cmd, bytes: true } : { cmd, args: args === undefined ? {} : args };
      call.frame = String(window.location.href);
      call.key = key;
      return post(stringify(call)).then((text) => parse(text));
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event).delete(callback);
    },
    deliver(event, payload) {
      for (const callback of listeners.get(event) || []) {
        try { callback(payload); } catch (error) { console.error(error); }
      }
    },
  };
  Object.defineProperty(window, "__RADU__", { value: Object.freeze(bridge) });
})();)js";

// The script with the run's page key (hex digits) in place.
inline std::string bridge_script(std::string_view page_key) {
  std::string script(kBridgeScript);
  script.replace(script.find(kPageKeyMark), kPageKeyMark.size(), page_key);
  return script;
}

}  // namespace radu::desktop::gtk
