// What the layout check and the reachability check share: the server's settings, its start
// again on the same ports, the sign-in, an accepting station, the desktop's stand-in and the
// measure of a screen's layout faults. The checks run from a staging folder, beside it.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";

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

// A station that accepts every call, except those whose action is in its `held` set: it
// never answers them (the server's own time-out ends them).
export function station(wsPort, id, protocol) {
  return new Promise((resolveStation, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${wsPort}/ocpp/${id}`, [protocol]);
    const pending = new Map();
    const self = { ws, held: new Set(), waiting: [] };
    // Answers the calls held so far and holds no more.
    self.release = () => {
      self.held.clear();
      for (const mid of self.waiting.splice(0)) ws.send(JSON.stringify([3, mid, { status: "Accepted" }]));
    };
    let n = 0;
    ws.onerror = () => reject(new Error(`station ${id}: connection failed`));
    ws.onmessage = (event) => {
      const frame = JSON.parse(event.data);
      if (frame[0] === 3 || frame[0] === 4) pending.get(frame[1])?.(frame);
      else if (frame[0] === 2 && self.held.has(frame[2])) self.waiting.push(frame[1]);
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

// The desktop's stand-in: the server always runs (the check stops the process itself),
// unless `server` says otherwise: "failed" (the last start failed on a taken port; a start
// fails the same way) or "starting" (a start under way). The page's `window.__serverState`
// changes it afterwards. Without a running server nobody is signed in unless `signedIn`.
export function installBridge({ apiPort, wsPort, auth, lang, server = "running", signedIn }) {
  window.__serverState = server;
  const failure = `Не удалось запустить сервер: REST API cannot listen on 127.0.0.1:${apiPort}: Address already in use`;
  window.__RADU__ = {
    async invoke(cmd) {
      const state = window.__serverState;
      switch (cmd) {
        case "server_status":
          return {
            running: state === "running",
            starting: state === "starting",
            api_port: apiPort,
            ws_port: wsPort,
            config_path: "/home/op/config.toml",
            start_error: state === "failed" ? failure : null,
          };
        case "server_start":
          if (state === "failed") throw failure;
          return null;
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
  if ((signedIn ?? server === "running") && sessionStorage.getItem("signed-in") === null) {
    sessionStorage.setItem("signed-in", "1");
    localStorage.setItem("radu-auth", JSON.stringify({ state: { ...auth, isAuthenticated: true }, version: 0 }));
  }
}

// What is wrong with the layout in view: a button outside the window or covered, a
// button's text spilling out of it, the text of a header, tab, tile, badge or heading (or
// of a button) running out of its box, cut, or overlapped by its neighbour. Each element
// is first brought into view vertically (never sideways: the operator's first view counts).
// `within` (a selector) limits the measure to one part of the page (a dialog over it).
export function layoutFaults(within) {
  const width = window.innerWidth;
  const scope = (within && document.querySelector(within)) || document;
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
    for (const el of scope.querySelectorAll("button")) {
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
    // Headers, tabs, tiles, badges and headings, and the buttons' texts: every piece of
    // their text lies inside their box and is drawn, at both its ends, by the element
    // itself (not cut by the window, not under a neighbour drawn over it). A text cut on
    // purpose with an ellipsis (the whole of it on hover) is not a fault.
    const kTexts = "button, [data-badge], h1, h2, h3, th, [data-card-title], [role=tab], [data-tile], [data-hour] > *";
    const kinds = [
      ["button", "button"],
      ["[data-badge]", "badge"],
      ["th", "header"],
      ["[role=tab]", "tab"],
      ["[data-tile]", "tile"],
      ["[data-hour] > *", "tile"],
    ];
    const kindOf = (el) => (kinds.find(([selector]) => el.matches(selector)) ?? ["", "heading"])[1];
    const textNodes = (el) => {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const nodes = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent.trim() !== "") nodes.push(n);
      return nodes;
    };
    const cutOnPurpose = (node, el) => {
      for (let a = node.parentElement; a && a !== el.parentElement; a = a.parentElement) if (truncates(a)) return true;
      return false;
    };
    // The element's container: its nearest card, tile or dialog, or the nearest ancestor that
    // clips what overflows it; the window's edges where there is none. An element may keep
    // its text inside its own box and still run out of its container (a button that does
    // not wrap, wider than its card), so both are measured.
    const kContainers = "[data-card], [data-tile], [data-dialog-panel], [data-hour]";
    const containerOf = (el) => {
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
        if (a.matches(kContainers)) return a;
        if (getComputedStyle(a).overflowX !== "visible") return a;
      }
      return null;
    };
    const nameOf = (c) =>
      c.matches("[data-tile], [data-hour]")
        ? "tile"
        : c.matches("[data-card]")
          ? "card"
          : c.matches("[data-dialog-panel]")
            ? "dialog"
            : "clipping box";
    for (const el of scope.querySelectorAll(kTexts)) {
      if (!shown(el)) continue;
      reveal(el);
      const what = kindOf(el);
      const box = el.getBoundingClientRect();
      const container = containerOf(el);
      const outer = container ? container.getBoundingClientRect() : { left: 0, right: width };
      const outerName = container ? nameOf(container) : "window";
      if (what !== "button" && el.scrollWidth > el.clientWidth + 1 && !truncates(el)) {
        faults.push(`${what} "${label(el)}" is wider than its box`);
        continue;
      }
      if (container && (box.left < outer.left - 1 || box.right > outer.right + 1)) {
        faults.push(
          `${what} "${label(el)}" runs out of its ${outerName} (${Math.round(box.left)}..${Math.round(box.right)} in ${Math.round(outer.left)}..${Math.round(outer.right)})`,
        );
        continue;
      }
      let fault = null;
      for (const node of textNodes(el)) {
        if (cutOnPurpose(node, el)) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const r of range.getClientRects()) {
          if (r.width < 2) continue;
          const y = r.top + r.height / 2;
          if (r.left < box.left - 1 || r.right > box.right + 1) {
            fault = `${what} "${label(el)}": its text runs out of its box (${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(box.left)}..${Math.round(box.right)})`;
          } else if (r.left < Math.max(0, outer.left) - 1 || r.right > Math.min(width, outer.right) + 1) {
            fault = `${what} "${label(el)}": its text runs out of its ${outerName} (${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(outer.left)}..${Math.round(outer.right)})`;
          } else if (r.left < 0 || r.right > width || !seen(el, r.left + 1, y) || !seen(el, r.right - 1, y)) {
            const over = document.elementFromPoint(Math.min(width - 1, Math.max(0, r.right - 1)), y);
            fault = `${what} "${label(el)}" is cut or overlapped at ${Math.round(r.left)}..${Math.round(r.right)}${
              over && !el.contains(over) ? ` (under "${label(over)}")` : ""
            }`;
          }
          if (fault) break;
        }
        if (fault) break;
      }
      if (fault) faults.push(fault);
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

// The page's texts of one language, "section.key" → text, read from the dictionaries staged
// beside the checks (their values are plain string literals, one a key).
export function pageTexts(lang) {
  const source = readFileSync(new URL(`../../src/i18n/${lang}.ts`, import.meta.url), "utf8");
  const texts = {};
  let section = null;
  let pendingKey = null;
  for (const line of source.split("\n")) {
    const open = /^ {2}(\w+): \{/.exec(line);
    if (open) {
      section = open[1];
      continue;
    }
    const value = /^ {4,6}(?:(\w+):\s*)?("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'),?$/.exec(line);
    if (section && value && (value[1] || pendingKey)) {
      const literal = value[2];
      texts[`${section}.${value[1] ?? pendingKey}`] = literal.startsWith('"')
        ? JSON.parse(literal)
        : literal.slice(1, -1).replace(/\\'/g, "'");
      pendingKey = null;
      continue;
    }
    const bare = /^ {4}(\w+):$/.exec(line);
    pendingKey = bare ? bare[1] : null;
  }
  return texts;
}
export const fill = (text, params = {}) => text.replace(/\{\{(\w+)\}\}/g, (_, name) => String(params[name]));

// Accessible names (aria-label, title, placeholder) in the page that are English while the
// page is not: an English dictionary text the page's language writes otherwise, or one of
// the bare words the page once used. Run in the page with the two lists.
export function englishNames({ englishOnly, bare }) {
  const found = [];
  const english = new Set(englishOnly);
  for (const el of document.querySelectorAll("[aria-label], [title], [placeholder]")) {
    for (const attribute of ["aria-label", "title", "placeholder"]) {
      const value = el.getAttribute(attribute);
      if (!value) continue;
      // A state's badge carries the server's own word as its title, on purpose.
      if (attribute === "title" && el.matches("[data-badge]")) continue;
      if (english.has(value) || bare.some((word) => new RegExp(word, "i").test(value)))
        found.push(`${attribute}="${value}" on <${el.tagName.toLowerCase()}>`);
    }
  }
  return found;
}

// The Russian page's terms written in Latin letters (the list in the page's sources, staged
// beside the checks), read without running the page's code.
export function russianLatinTerms() {
  const source = readFileSync(new URL("../../src/i18n/latin.ts", import.meta.url), "utf8");
  const list = /kRussianLatinTerms = \[([\s\S]*?)\] as const/.exec(source)[1];
  return [...list.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
}

// Latin words shown in the page that are none of `terms`: every visible text (options of a
// select included), but data values: what is marked not to be translated (translate="no":
// ids, keys, names of OCPP messages, vendors), what is in the fixed-width face (ids, keys,
// configuration values), fields' own values, and currency codes. Run in the page.
export function latinWords({ terms }) {
  const allowed = new Set(terms);
  const found = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || n.textContent.trim() === "") continue;
    if (el.closest('[translate="no"], .font-mono, script, style, textarea, [hidden], [aria-hidden="true"]')) continue;
    if (el.tagName !== "OPTION" && el.getClientRects().length === 0) continue;
    for (const word of n.textContent.match(/[A-Za-z]+(?:[/.][A-Za-z]+)*/g) ?? []) {
      if (allowed.has(word) || /^[A-Z]{3}$/.test(word)) continue;
      const context = n.textContent.trim().replace(/\s+/g, " ").slice(0, 60);
      found.add(`"${word}" in "${context}"`);
    }
  }
  return [...found];
}
