// Starts the real radu-server for a node check: free loopback ports, the settings folder
// HOME (XDG_CONFIG_HOME too), the first administrator's password, and none of the caller's
// OCPP_ or XDG_ settings; `settings`, when given, is written as the settings file first. `ready` settles once the server serves (it rejects, with the
// server's output, when the server ends first); `stop` ends it with SIGTERM and waits.
// The scripts that use it run from a staging folder, so they find it beside themselves.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export async function startRaduServer({ binary, home, password, settings }) {
  if (settings !== undefined) {
    mkdirSync(`${home}/kovalta-csms`, { recursive: true, mode: 0o700 });
    writeFileSync(`${home}/kovalta-csms/config.toml`, settings, { mode: 0o600 });
  }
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
    server.once("exit", (code) => reject(new Error(`radu-server ended (${code}) before it started:\n${output}`)));
  });
  // A failure before anyone waits on `ready` is reported where it is awaited.
  ready.catch(() => {});
  const stop = async () => {
    server.kill("SIGTERM");
    await new Promise((r) => (server.exitCode === null && server.signalCode === null ? server.once("exit", r) : r()));
  };
  return { apiPort, wsPort, ready, stop };
}
