// The page of the desktop's probe build (tests only): it tries what a hostile page would,
// reports each outcome through the bridge under a "probe:" command name (which the log
// shows), and restarts the program once the settings it is shown say so.
const bridge = window.__RADU__;
const report = (what) => bridge.invoke("probe:" + what).catch(() => {});

async function forged(cmd) {
  // A call posted to the channel by hand, as a frame without the bridge would: no key.
  try {
    await window.webkit.messageHandlers.radu.postMessage(
      JSON.stringify({ cmd, args: {}, frame: String(location.href) }));
    return "answered";
  } catch (error) {
    const text = typeof error === "string" ? error : String(error && error.message);
    return "refused(" + text.replace(/ /g, "_") + ")";
  }
}

async function probe() {
  await report("start");
  const status = await bridge.invoke("server_status");
  const remote = "http://127.0.0.1:" + status.api_port + "/docs/";
  await report("forged-" + (await forged("server_stop")));
  window.open(remote);
  location.href = remote;
  await new Promise((resolve) => setTimeout(resolve, 300));
  await report("still-here");

  // Restarts the program when the settings show heartbeat 77 (the test's signal), after
  // saving 78 so that the next run does not restart again.
  for (;;) {
    const config = await bridge.invoke("get_config");
    if (config.server.heartbeat_interval === 77) {
      config.server.heartbeat_interval = 78;
      await bridge.invoke("save_config", { config });
      await report("restarting");
      await bridge.invoke("plugin:process|restart");
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

if (bridge) probe();
