// Starts the real radu-server for a node check: free loopback ports, the settings folder
// HOME (XDG_CONFIG_HOME too), the first administrator's password, and none of the caller's
// OCPP_ or XDG_ settings; `settings`, when given, is written as the settings file first. `ready` settles once the server serves (it rejects, with the
// server's output, when the server ends first); `stop` ends it with SIGTERM and waits.
// The scripts that use it run from a staging folder, so they find it beside themselves.
//
// Ports: a port chosen here is free when it is chosen, but another process may bind it
// before the server does. The ports come from below the kernel's ephemeral range, which
// the kernel never hands to a connection by itself (a port picked by binding port 0 and
// closing it is the next outgoing connection's too), and a start-up that fails only
// because a port was taken meanwhile ("cannot listen on … Address already in use") is
// started again on new ports; the ports returned are those the server serves on.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { extname, join, normalize, sep } from "node:path";

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Ends the check at once (exit 1, naming it) when chromium or the page's build is missing.
export function requireBrowserAndPage(checkName, browserPath, dist) {
  for (const [what, path] of [["chromium", browserPath], ["the page's build", join(dist, "index.html")]]) {
    if (!existsSync(path)) {
      console.error(`${checkName}: ${what} is missing at ${path}`);
      process.exit(1);
    }
  }
}

// Serves the page's build on 127.0.0.1:port, with the page as the fallback of every path
// that names no file of it; resolves to the HTTP server once it listens.
export async function servePage(dist, port) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const files = createHttpServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(dist, path);
    if (!file.startsWith(dist + sep) || !existsSync(file) || !extname(file)) file = join(dist, "index.html");
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "text/html" });
    res.end(readFileSync(file));
  });
  await new Promise((done) => files.listen(port, "127.0.0.1", done));
  return files;
}

// The lowest port of the kernel's ephemeral range (32768 when it cannot be read).
function ephemeralLow() {
  try {
    const [low] = readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/).map(Number);
    if (low > 12000) return low;
  } catch {
    // not Linux: the usual default
  }
  return 32768;
}

function bindable(port) {
  return new Promise((resolve) => {
    const s = createServer();
    s.once("error", () => resolve(false));
    s.listen(port, "127.0.0.1", () => s.close(() => resolve(true)));
  });
}

const handedOut = new Set();

// A port on 127.0.0.1 that is free now: at random between 10000 and the ephemeral range
// (other checks pick from the same range), never the same one twice in this process.
export async function freePort() {
  const low = 10000;
  const high = ephemeralLow();
  for (let attempt = 0; attempt < 1000; ++attempt) {
    const port = low + Math.floor(Math.random() * (high - low));
    if (handedOut.has(port) || !(await bindable(port))) continue;
    handedOut.add(port);
    return port;
  }
  throw new Error("no free port below the ephemeral range");
}

// How often a start-up that lost a port to another process is started again.
const kPortAttempts = 5;
const kPortTaken = /cannot listen on .*Address already in use/;

export async function startRaduServer({ binary, home, password, settings }) {
  if (settings !== undefined) {
    mkdirSync(`${home}/kovalta-csms`, { recursive: true, mode: 0o700 });
    writeFileSync(`${home}/kovalta-csms/config.toml`, settings, { mode: 0o600 });
  }
  for (let attempt = 1; ; ++attempt) {
    const started = await startOnce(binary, home, password);
    const outcome = await started.ready.then(
      () => "serving",
      (e) => (attempt < kPortAttempts && kPortTaken.test(e.message) ? "port taken" : "failed"),
    );
    if (outcome !== "port taken") return started;
  }
}

// One start on two new ports; `ready` as above.
async function startOnce(binary, home, password) {
  const apiPort = await freePort();
  const wsPort = await freePort();
  const env = Object.fromEntries(
    Object.entries(process.env).filter(([k]) => !k.startsWith("OCPP_") && !k.startsWith("XDG_")),
  );
  Object.assign(env, { XDG_CONFIG_HOME: home, HOME: home, OCPP_ADMIN_PASSWORD: password,
                       OCPP_API_PORT: String(apiPort), OCPP_WS_PORT: String(wsPort) });
  const server = spawn(binary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const ready = new Promise((resolve, reject) => {
    const onData = (chunk) => {
      output += chunk;
      if (output.includes("Swagger UI available at")) resolve();
    };
    server.stdout.on("data", onData);
    server.stderr.on("data", onData);
    // "close" comes once the output is read to its end, so the reason is in it.
    server.once("close", (code) => reject(new Error(`radu-server ended (${code}) before it started:\n${output}`)));
  });
  // A failure before anyone waits on `ready` is reported where it is awaited.
  ready.catch(() => {});
  const stop = async () => {
    server.kill("SIGTERM");
    await new Promise((r) => (server.exitCode === null && server.signalCode === null ? server.once("exit", r) : r()));
  };
  return { apiPort, wsPort, ready, stop };
}

// Ends a browser check: closes the browser and the stations' sockets, stops the page and
// the server, removes the check's home folder, prints the closing line and exits (1 when
// the check failed).
export async function endCheck(failed, { browser, stations, files, stop, home }) {
  if (browser) await browser.close();
  for (const s of stations) s.ws.close();
  files.close();
  await stop();
  rmSync(home, { recursive: true, force: true });
  console.log(failed ? "0 passed, 1 failed" : "1 passed, 0 failed");
  process.exit(failed ? 1 : 0);
}
