// The built page in Debian's chromium against the real radu-server, signed in, when the
// server goes away under it (the desktop still reports it running): the server bar and the
// screen say that it cannot be reached (in Russian, English and Uzbek), a reload keeps the
// sign-in, and once the server answers again on the same ports the page carries on by
// itself, still signed in.
// Screenshots stay in ARTEFACTS.
//   node --experimental-websocket reachability.mjs RADU_SERVER DIST ARTEFACTS
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { kLayoutSettings, installBridge, layoutFaults, signIn, startAgain, station } from "./layout_support.mjs";
import { check, endCheck, freePort, requireBrowserAndPage, servePage, startRaduServer } from "./radu_server.mjs";

const [binary, distArg, artefacts] = process.argv.slice(2);
const dist = resolve(distArg);
const browserPath = process.env.RADU_CHROMIUM ?? "/usr/bin/chromium";
requireBrowserAndPage("frontend_reachability", browserPath, dist);
mkdirSync(artefacts, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "radu-reach-"));
const password = "frontend-reachability-password";

const server = await startRaduServer({ binary, home, password, settings: kLayoutSettings });
const { apiPort, wsPort } = server;
let stop = server.stop;
const pagePort = await freePort();
const files = await servePage(dist, pagePort);
const pageBase = `http://127.0.0.1:${pagePort}`;
const base = `http://127.0.0.1:${apiPort}`;
const ONLINE = "FE-REACH-ONLINE";

let browser;
let failed = false;
const stations = [];
try {
  await server.ready;
  const auth = await signIn(base, password);
  const online = await station(wsPort, ONLINE, "ocpp1.6");
  stations.push(online);
  await online.call("BootNotification", { chargePointVendor: "Vendor", chargePointModel: "Model" });
  const key = await (
    await fetch(`${base}/api/v1/api-keys`, {
      method: "POST",
      headers: { Authorization: `Bearer ${auth.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ name: "FE-REACH-KEY", scopes: [], expires_in_days: 30 }),
    })
  ).json();
  check(key.success === true, `api key: ${JSON.stringify(key)}`);

  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ["--no-sandbox", "--host-resolver-rules=MAP localhost 127.0.0.1"],
  });
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
    colorScheme: "light",
    timezoneId: "Asia/Tashkent",
    locale: "en-US",
  });
  await context.addInitScript(installBridge, { apiPort, wsPort, auth, lang: "ru" });
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const shot = (name) => page.screenshot({ path: join(artefacts, `reachability-${name}.png`), animations: "disabled" });
  const bar = page.getByTestId("server-bar");
  const signedIn = async (when) => {
    check((await page.locator("#password").count()) === 0, `the sign-in page ${when}`);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("radu-auth") ?? "null"));
    check(stored?.state?.token === auth.token, `the stored sign-in ${when}: ${JSON.stringify(stored)}`);
  };
  try {
    await page.goto(`${pageBase}/charge-points`);
    await page.locator(`[data-station="${ONLINE}"]`).waitFor();
    await bar.locator('[data-server="running"]').waitFor();
    await stop();
    // The list's next poll finds nothing at the address: the bar and the screen say so.
    await bar.locator('[data-server="unreachable"]').getByText("Нет связи").waitFor();
    await page.locator("main [data-server-unreachable]").getByText("Сервер недоступен").waitFor();
    await signedIn("once the server went away");
    await shot("unreachable-stations-1280");
    // A reload while it is away keeps the sign-in too.
    await page.setViewportSize({ width: 900, height: 600 });
    await page.goto(`${pageBase}/api-keys`);
    await page.locator("main [data-server-unreachable]").waitFor();
    await bar.locator('[data-server="unreachable"]').waitFor();
    await signedIn("after a reload with the server away");
    check((await page.getByText("Нет API-ключей").count()) === 0, "the keys' empty card with the server away");
    const faults = await page.evaluate(layoutFaults);
    check(faults.length === 0, `the unreachable screen at 900x600: ${faults.join("; ")}`);
    await shot("unreachable-api-keys-900x600");
    // The same in English and Uzbek, the browser in Russian, opened while the server is away.
    for (const [lang, said, title] of [
      ["en", "Unreachable", "The server cannot be reached"],
      ["uz", "Aloqa yo'q", "Serverga ulanib bo'lmadi"],
    ]) {
      const other = await browser.newContext({
        viewport: { width: 900, height: 600 },
        colorScheme: "light",
        timezoneId: "America/New_York",
        locale: "ru-RU",
      });
      await other.addInitScript(installBridge, { apiPort, wsPort, auth, lang });
      const opened = await other.newPage();
      opened.setDefaultTimeout(60000);
      await opened.goto(`${pageBase}/transactions`);
      await opened
        .getByTestId("server-bar")
        .locator('[data-server="unreachable"]')
        .getByText(said, { exact: true })
        .waitFor();
      await opened.locator("main [data-server-unreachable]").getByText(title).waitFor();
      check((await opened.locator("#password").count()) === 0, `${lang}: the sign-in page with the server away`);
      const cut = await opened.evaluate(layoutFaults);
      check(cut.length === 0, `${lang}: the unreachable screen at 900x600: ${cut.join("; ")}`);
      await opened.screenshot({
        path: join(artefacts, `reachability-${lang}-unreachable-transactions-900x600.png`),
        animations: "disabled",
      });
      await other.close();
    }
    // Back on the same ports: the page carries on by itself, signed in.
    const again = startAgain({ binary, home, password, apiPort, wsPort });
    stop = again.stop;
    await again.ready;
    await page.locator('[data-key="FE-REACH-KEY"]').waitFor();
    await bar.locator('[data-server="running"]').waitFor();
    check(
      (await page.locator("[data-server-unreachable]").count()) === 0,
      "the unreachable note once the server answers",
    );
    await signedIn("once the server is back");
    await shot("back-api-keys-900x600");
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  } catch (e) {
    await shot("failure").catch(() => {});
    throw e;
  }
  await context.close();
  console.log("the server went away and came back: said on the page, signed in throughout");
} catch (e) {
  failed = true;
  console.error(e);
}
await endCheck(failed, { browser, stations, files, stop: () => stop(), home });
