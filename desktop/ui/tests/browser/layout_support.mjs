// What the layout check and the reachability check share: the server's settings, its start
// again on the same ports, the sign-in, an accepting station, the desktop's stand-in and the
// measure of a screen's layout faults. The checks run from a staging folder, beside it.
import { spawn } from "node:child_process";

// A fixed signing secret, so that a token stays valid across a restart of the server; the
// checks click through the screens far faster than an operator, so the REST quota is raised.
export const kLayoutSettings = `[security]\njwt_secret = "frontend-layout-signing-secret-0123456789"\n\n[rate_limit]\napi_requests_per_minute = 100000\n`;

// The server once more on the same ports and settings folder (the caller stopped the first);
// `ready` settles once it serves, `stop` ends it.
export function startAgain({ binary, home, password, apiPort, wsPort }) {
  const env = Object.fromEntries(
    Object.entries(process.env).filter(([k]) => !k.startsWith("OCPP_") && !k.startsWith("XDG_")),
  );
  Object.assign(env, {
    XDG_CONFIG_HOME: home,
    HOME: home,
    OCPP_ADMIN_PASSWORD: password,
    OCPP_API_PORT: String(apiPort),
    OCPP_WS_PORT: String(wsPort),
  });
  const child = spawn(binary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const ready = new Promise((done, fail) => {
    const onData = (chunk) => {
      output += chunk;
      if (output.includes("Swagger UI available at")) done();
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.once("exit", (code) => fail(new Error(`radu-server ended (${code}) on its second start:\n${output}`)));
  });
  ready.catch(() => {});
  const stop = async () => {
    child.kill("SIGTERM");
    await new Promise((r) => (child.exitCode === null && child.signalCode === null ? child.once("exit", r) : r()));
  };
  return { ready, stop };
}

// The administrator's token and user, as the page stores them after a sign-in.
export async function signIn(base, password) {
  const login = await (
    await fetch(`${base}/api/v1/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ username: "admin", password }),
    })
  ).json();
  const auth = { token: login.data?.token ?? login.token, user: login.data?.user ?? login.user };
  if (typeof auth.token !== "string") throw new Error(`login: ${JSON.stringify(login)}`);
  return auth;
}

// A station that accepts every call.
export function station(wsPort, id, protocol) {
  return new Promise((resolveStation, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${wsPort}/ocpp/${id}`, [protocol]);
    const pending = new Map();
    const self = { ws };
    let n = 0;
    ws.onerror = () => reject(new Error(`station ${id}: connection failed`));
    ws.onmessage = (event) => {
      const frame = JSON.parse(event.data);
      if (frame[0] === 3 || frame[0] === 4) pending.get(frame[1])?.(frame);
      else if (frame[0] === 2)
        ws.send(
          JSON.stringify([
            3,
            frame[1],
            frame[2] === "GetConfiguration" ? { configurationKey: [], unknownKey: [] } : { status: "Accepted" },
          ]),
        );
    };
    self.call = (action, payload) =>
      new Promise((done) => {
        const mid = `${id}-${++n}`;
        pending.set(mid, done);
        ws.send(JSON.stringify([2, mid, action, payload]));
      });
    ws.onopen = () => resolveStation(self);
  });
}

// The desktop's stand-in: the server always runs (the check stops the process itself).
export function installBridge({ apiPort, wsPort, auth, lang }) {
  window.__RADU__ = {
    async invoke(cmd) {
      switch (cmd) {
        case "server_status":
          return { running: true, api_port: apiPort, ws_port: wsPort, config_path: "/home/op/config.toml" };
        case "plugin:updater|check":
          return null;
        case "first_launch_notice":
          return null;
        case "get_config_path":
          return "/home/op/config.toml";
        case "get_config":
          return {
            server: {
              api_host: "127.0.0.1",
              api_port: apiPort,
              ws_host: "127.0.0.1",
              ws_port: wsPort,
              heartbeat_interval: 300,
            },
            database: { url: "sqlite://radu.db" },
            logging: { level: "info", format: "text" },
            security: { jwt_secret: "••••••••", jwt_expiration_hours: 24 },
          };
        default:
          throw `Command ${cmd} not found`;
      }
    },
    listen: () => () => {},
  };
  localStorage.setItem("radu-settings", JSON.stringify({ state: { lang, theme: "light" }, version: 0 }));
  // Signed in once; a session the page ends stays ended.
  if (sessionStorage.getItem("signed-in") === null) {
    sessionStorage.setItem("signed-in", "1");
    localStorage.setItem("radu-auth", JSON.stringify({ state: { ...auth, isAuthenticated: true }, version: 0 }));
  }
}

// What is wrong with the layout in view: a button outside the window or covered, a
// button's text spilling out of it, a badge's or heading's text cut. Each element is
// first brought into view vertically (never sideways: the operator's first view counts).
export function layoutFaults() {
  const width = window.innerWidth;
  const faults = [];
  // Disabled buttons take no pointer; for the hit test below every element does.
  const style = document.createElement("style");
  style.textContent = "* { pointer-events: auto !important; }";
  document.head.append(style);
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden";
  };
  const label = (el) => (el.innerText || el.getAttribute("aria-label") || "").trim().replace(/\s+/g, " ").slice(0, 48);
  const reveal = (el) => {
    for (let a = el.parentElement; a; a = a.parentElement) {
      if (!/(auto|scroll)/.test(getComputedStyle(a).overflowY) || a.scrollHeight <= a.clientHeight) continue;
      const r = el.getBoundingClientRect();
      const box = a.getBoundingClientRect();
      if (r.top < box.top) a.scrollTop -= box.top - r.top + 8;
      else if (r.bottom > box.bottom) a.scrollTop += r.bottom - box.bottom + 8;
    }
  };
  // The point shows `el` itself (or a part of it), not something over it or around it.
  const seen = (el, x, y) => {
    const hit = document.elementFromPoint(x, y);
    return hit !== null && (hit === el || el.contains(hit));
  };
  const truncates = (el) => getComputedStyle(el).textOverflow === "ellipsis";
  try {
    for (const el of document.querySelectorAll("button")) {
      if (!shown(el)) continue;
      reveal(el);
      const r = el.getBoundingClientRect();
      const y = r.top + r.height / 2;
      if (r.left < -0.5 || r.right > width + 0.5)
        faults.push(`button "${label(el)}" at ${Math.round(r.left)}..${Math.round(r.right)} of ${width}`);
      else if (!seen(el, r.left + 2, y) || !seen(el, r.right - 2, y))
        faults.push(`button "${label(el)}" is covered or cut`);
      else if (el.scrollWidth > el.clientWidth + 1 && !truncates(el))
        faults.push(`button "${label(el)}": its text spills out of it`);
    }
    for (const el of document.querySelectorAll("[data-badge], h1, h2, h3, th, [data-card-title], [role=tab]")) {
      if (!shown(el)) continue;
      reveal(el);
      const what = el.matches("[data-badge]") ? "badge" : "heading";
      if (el.scrollWidth > el.clientWidth + 1) {
        faults.push(`${what} "${label(el)}" is wider than its box`);
        continue;
      }
      const range = document.createRange();
      range.selectNodeContents(el);
      for (const r of range.getClientRects()) {
        if (r.width < 2) continue;
        const y = r.top + r.height / 2;
        if (r.left < 0 || r.right > width || !seen(el, r.left + 1, y) || !seen(el, r.right - 1, y)) {
          faults.push(`${what} "${label(el)}" is cut at ${Math.round(r.left)}..${Math.round(r.right)}`);
          break;
        }
      }
    }
  } finally {
    style.remove();
  }
  return faults;
}

// A colour as [r, g, b] (the browser converts whatever form the style sheet gives).
export function rgbOf(color) {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext("2d");
  ctx.fillStyle = color;
  ctx.fillRect(0, 0, 1, 1);
  return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)];
}
