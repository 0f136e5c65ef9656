// The script the main window's pages get before their own: `window.__RADU__` with
// `invoke(command, args)` (a promise of the JSON answer; it fails with the error text) and
// `listen(event, callback)` for the events the desktop sends.
#pragma once

#include <string_view>

namespace radu::desktop::gtk {

inline constexpr std::string_view kMessageChannel = "radu";

inline constexpr std::string_view kBridgeScript = R"js((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.radu;
  if (!channel) return;
  const listeners = new Map();
  const bridge = {
    invoke(cmd, args) {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      const call = bytes ? { cmd, bytes: true } : { cmd, args: args === undefined ? {} : args };
      return channel.postMessage(JSON.stringify(call)).then((text) => JSON.parse(text));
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

}  // namespace radu::desktop::gtk
