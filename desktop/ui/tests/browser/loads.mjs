// The built page in Debian's chromium against the real radu-server: what it says when a
// load fails (every screen, in Russian, English and Uzbek, both time zones, both sizes),
// a 429 and its retry, the last good data kept and greyed, the remote start's tag picker
// with 250 tags, the requests each idle screen makes in a minute (the page's clock driven,
// every request waited for), the sidebar's way back from a station, an error toast still
// there after 8 s, and the states shown as last known once the server cannot be reached.
// Screenshots stay in ARTEFACTS.
//   node --experimental-websocket loads.mjs RADU_SERVER DIST ARTEFACTS
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { kLayoutSettings, installBridge, layoutFaults, signIn } from "./layout_support.mjs";
import { check, endCheck, freePort, requireBrowserAndPage, servePage, startRaduServer } from "./radu_server.mjs";

const [binary, distArg, artefacts] = process.argv.slice(2);
const dist = resolve(distArg);
const browserPath = process.env.RADU_CHROMIUM ?? "/usr/bin/chromium";
requireBrowserAndPage("frontend_loads", browserPath, dist);
mkdirSync(artefacts, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "radu-loads-"));
const password = "frontend-loads-password";

const server = await startRaduServer({ binary, home, password, settings: kLayoutSettings });
const { apiPort, wsPort } = server;
const pagePort = await freePort();
const files = await servePage(dist, pagePort);
const pageBase = `http://127.0.0.1:${pagePort}`;
const base = `http://127.0.0.1:${apiPort}`;
const ONLINE = "FE-LOADS-ONLINE";
const NEVER = "FE-LOADS-NEVER";
const kTags = 250;

// A 1.6 station that accepts every call and keeps them.
function station(id) {
  return new Promise((done, fail) => {
    const ws = new WebSocket(`ws://127.0.0.1:${wsPort}/ocpp/${id}`, ["ocpp1.6"]);
    const pending = new Map();
    const self = { ws, calls: [] };
    let n = 0;
    ws.onerror = () => fail(new Error(`station ${id}: connection failed`));
    ws.onmessage = (event) => {
      const frame = JSON.parse(event.data);
      if (frame[0] === 3 || frame[0] === 4) pending.get(frame[1])?.(frame);
      else if (frame[0] === 2) {
        self.calls.push([frame[2], frame[3]]);
        ws.send(JSON.stringify([3, frame[1], { status: "Accepted" }]));
      }
    };
    self.call = (action, payload) =>
      new Promise((answered) => {
        const mid = `${id}-${++n}`;
        pending.set(mid, answered);
        ws.send(JSON.stringify([2, mid, action, payload]));
      });
    ws.onopen = () => done(self);
  });
}

let browser;
let failed = false;
const stations = [];
try {
  await server.ready;
  const auth = await signIn(base, password);
  const rest = async (method, path, body) =>
    (
      await fetch(`${base}${path}`, {
        method,
        headers: { Authorization: `Bearer ${auth.token}`, "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      })
    ).json();
  const online = await station(ONLINE);
  stations.push(online);
  await online.call("BootNotification", { chargePointVendor: "Vendor", chargePointModel: "Model" });
  for (const connectorId of [1, 2])
    await online.call("StatusNotification", { connectorId, status: "Available", errorCode: "NoError" });
  const registered = await rest("POST", "/api/v1/charge-points", { id: NEVER, num_connectors: 2 });
  check(registered.success === true, `register: ${JSON.stringify(registered)}`);
  for (let from = 1; from <= kTags; from += 25) {
    await Promise.all(
      Array.from({ length: Math.min(25, kTags - from + 1) }, (_, i) =>
        rest("POST", "/api/v1/id-tags", { id_tag: `FE-TAG-${String(from + i).padStart(3, "0")}` }),
      ),
    );
  }
  check((await rest("GET", "/api/v1/id-tags?page_size=1")).total === kTags, "the 250 tags stored");

  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ["--no-sandbox", "--host-resolver-rules=MAP localhost 127.0.0.1"],
  });
  const open = async ({ lang, zone, width, height, clock = false }) => {
    const context = await browser.newContext({
      viewport: { width, height },
      colorScheme: "light",
      timezoneId: zone,
      locale: "en-US",
    });
    await context.addInitScript(installBridge, { apiPort, wsPort, auth, lang });
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    if (clock) await page.clock.install();
    return { context, page, errors };
  };
  const shot = (page, name) => page.screenshot({ path: join(artefacts, `loads-${name}.png`), animations: "disabled" });
  const isApi = (request) => request.url().includes(`:${apiPort}/`) && request.method() !== "OPTIONS";

  // --- every screen with the server's lists failing ------------------------------------
  const kScreens = ["/", "/charge-points", "/transactions", "/analytics", "/id-tags", "/monitoring", "/api-keys"];
  const kEmptyTexts = {
    ru: ["Нет станций", "Нет транзакций", "Нет меток", "Нет API-ключей"],
    en: ["No stations", "No transactions", "No tags", "No API keys"],
    uz: ["Stansiyalar yo'q", "Tranzaksiyalar yo'q", "Teglar yo'q", "API kalitlar yo'q"],
  };
  for (const view of [
    { lang: "ru", zone: "Asia/Tashkent", width: 1280, height: 800, said: "Не удалось загрузить", retry: "Повторить" },
    { lang: "en", zone: "America/New_York", width: 900, height: 600, said: "Could not load", retry: "Retry" },
    { lang: "uz", zone: "Asia/Tashkent", width: 900, height: 600, said: "Yuklab bo'lmadi", retry: "Qayta urinish" },
  ]) {
    const { context, page, errors } = await open(view);
    const size = `${view.width}x${view.height}`;
    // The sign-in check passes; every list and figure answers 500.
    await page.route(
      (url) => url.port === String(apiPort) && !url.pathname.startsWith("/api/v1/auth/"),
      (route) =>
        route.request().method() === "GET"
          ? route.fulfill({
              status: 500,
              contentType: "application/json",
              headers: { "Access-Control-Allow-Origin": "*" },
              body: JSON.stringify({ success: false, error: "Database error: disk I/O error" }),
            })
          : route.continue(),
    );
    for (const path of kScreens) {
      await page.goto(`${pageBase}${path}`);
      const card = page.locator("main [data-load-failed]").first();
      await card.waitFor();
      const text = await card.innerText();
      check(text.includes(view.said), `${view.lang} ${path}: the failure card says ${JSON.stringify(text)}`);
      check(text.includes("Database error: disk I/O error"), `${view.lang} ${path}: the server's text in ${text}`);
      check((await card.getByRole("button", { name: view.retry }).count()) === 1, `${path}: the retry button`);
      const body = await page.locator("main").innerText();
      for (const empty of kEmptyTexts[view.lang])
        check(!body.includes(empty), `${view.lang} ${path}: the empty state "${empty}" after a failed load`);
      if (path === "/") {
        check((await page.locator("main [data-stat]").count()) === 0, `${view.lang}: dashboard figures never loaded`);
        const box = await page.locator("[data-dashboard-failure]").boundingBox();
        check(box !== null && box.y + box.height <= view.height, `${view.lang} ${size}: dashboard failure in view`);
      }
      const faults = await page.evaluate(layoutFaults);
      check(faults.length === 0, `${view.lang} ${path} at ${size}: ${faults.join("; ")}`);
      if (path === "/" || path === "/charge-points" || path === "/analytics")
        await shot(page, `failed-${view.lang}-${path === "/" ? "dashboard" : path.slice(1)}-${size}`);
    }
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await context.close();
  }

  // --- a 429, its wait and retry; the last good list kept and greyed ----------------------
  {
    const { context, page, errors } = await open({ lang: "ru", zone: "Asia/Tashkent", width: 1280, height: 800 });
    await page.goto(`${pageBase}/charge-points`);
    await page.locator(`[data-station="${ONLINE}"]`).waitFor();
    const lists = (url) => url.port === String(apiPort) && url.pathname === "/api/v1/charge-points";
    await page.route(lists, (route) =>
      route.fulfill({
        status: 429,
        contentType: "text/plain",
        headers: { "Access-Control-Allow-Origin": "*", "Retry-After": "3" },
        body: "Too Many Requests! Wait for 3s",
      }),
    );
    await page.reload();
    await page.getByText(/Слишком много запросов, повтор через \d с/).waitFor();
    check((await page.getByText("Нет станций").count()) === 0, "the empty state under a 429");
    await shot(page, "429-ru-charge-points-1280x800");
    await page.unroute(lists);
    // The retry Retry-After later loads the list by itself.
    await page.locator(`[data-station="${ONLINE}"]`).waitFor();
    check((await page.locator("main [data-load-failed]").count()) === 0, "the 429 card after the retry");
    // A failure after a good load keeps the list, greyed, with the time it was loaded.
    await page.route(lists, (route) =>
      route.fulfill({
        status: 500,
        contentType: "application/json",
        headers: { "Access-Control-Allow-Origin": "*" },
        body: JSON.stringify({ success: false, error: "Database error: locked" }),
      }),
    );
    await page.locator("main [data-load-failed]").waitFor({ timeout: 20000 });
    await page.locator(`[data-stale] [data-station="${ONLINE}"]`).waitFor();
    await page.locator("[data-stale-note]").getByText("Последние известные данные").waitFor();
    await shot(page, "stale-ru-charge-points-1280x800");
    await page.unroute(lists);
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await context.close();
  }

  // --- the requests of each idle screen in a minute ------------------------------------
  // The page's clock is driven a second at a time, and each step waits for every request
  // it started, so the count is the same on any machine.
  const rates = {};
  {
    const { context, page, errors } = await open({
      lang: "en",
      zone: "America/New_York",
      width: 1280,
      height: 800,
      clock: true,
    });
    let inFlight = 0;
    let counted = [];
    let idle = () => {};
    page.on("request", (r) => {
      if (!isApi(r)) return;
      inFlight++;
      counted.push(new URL(r.url()).pathname);
    });
    const finished = (r) => {
      if (!isApi(r)) return;
      inFlight--;
      if (inFlight === 0) idle();
    };
    page.on("requestfinished", finished);
    page.on("requestfailed", finished);
    const settled = () => (inFlight === 0 ? Promise.resolve() : new Promise((done) => (idle = done)));
    const aMinute = async () => {
      await settled();
      counted = [];
      for (let s = 0; s < 60; s++) {
        await page.clock.runFor(1000);
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
        await settled();
      }
      return counted;
    };
    for (const path of kScreens) {
      await page.goto(`${pageBase}${path}`);
      await page.locator("main h1").first().waitFor();
      await settled();
      rates[path] = (await aMinute()).length;
    }
    await page.goto(`${pageBase}/charge-points`);
    await page.locator(`[data-station="${ONLINE}"] [data-open]`).click();
    await page.locator(`[data-detail="${ONLINE}"]`).waitFor();
    await settled();
    const detail = await aMinute();
    rates["station detail"] = detail.length;
    check(detail.length < 10, `an idle station detail made ${detail.length} requests in a minute: ${detail.join(" ")}`);
    const lists = detail.filter((p) => p === "/api/v1/charge-points").length;
    const tags = detail.filter((p) => p === "/api/v1/id-tags").length;
    check(tags === 0, `the idle detail asked the tag list ${tags} times`);
    check(lists <= 4, `the idle detail asked the station list ${lists} times`);
    // Clicking through the tabs for a minute: each tab loads once, the polls go on.
    const kTabs = ["commands", "configuration", "history", "pricing", "connectors"];
    await settled();
    counted = [];
    for (let s = 0; s < 60; s++) {
      await page.locator(`[data-tab="${kTabs[s % kTabs.length]}"]`).click();
      await page.clock.runFor(1000);
      await settled();
    }
    const clicked = counted;
    const once = (p) => clicked.filter((q) => q === p).length;
    // The two polls every 15 s fall four or five times into 60 s, as their phase meets the
    // window's first and last second; on top of them each tab loads once and the picker
    // its three pages.
    check(
      clicked.length <= 10 + 3 + 2 &&
        once("/api/v1/id-tags") === 3 &&
        once(`/api/v1/charge-points/${ONLINE}/configuration`) === 1,
      `a minute through the tabs made ${clicked.length} requests: ${clicked.join(" ")}`,
    );
    rates["station tabs clicked through"] = clicked.length;
    // Hidden, the page asks nothing.
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    const hidden = await aMinute();
    check(hidden.length === 0, `a hidden station detail made ${hidden.length} requests: ${hidden.join(" ")}`);
    console.log(`idle requests a minute: ${JSON.stringify(rates)}; hidden: ${hidden.length}`);
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await context.close();
  }

  // --- the 250th tag chosen and started; the sidebar's way back; an error toast stays ----
  for (const view of [
    { lang: "ru", zone: "Asia/Tashkent", width: 1280, height: 800, start: "Удалённый запуск", nav: "Станции" },
    { lang: "uz", zone: "America/New_York", width: 900, height: 600, start: null, nav: null },
  ]) {
    const { context, page, errors } = await open({ ...view, clock: true });
    const size = `${view.width}x${view.height}`;
    await page.goto(`${pageBase}/charge-points`);
    await page.locator(`[data-station="${ONLINE}"] [data-open]`).click();
    const card = page.locator(`[data-detail="${ONLINE}"] [data-connector="1"]`);
    await card.waitFor();
    await card.locator("button:has(svg.lucide-play)").click();
    const dialog = page.locator('[role="dialog"]');
    await dialog.locator("[data-tag-picker][data-loaded]").waitFor();
    const offered = await dialog.locator("select option:not([value=''])").count();
    check(offered === kTags, `${view.lang}: the picker offers ${offered} of ${kTags} tags`);
    await dialog.locator("[data-tag-picker] input").fill("TAG-250");
    check((await dialog.locator("select option:not([value=''])").count()) === 1, "the search narrows to one tag");
    await dialog.locator("select").selectOption("FE-TAG-250");
    await shot(page, `picker-${view.lang}-${size}`);
    const before = online.calls.length;
    await dialog.locator("button:has(svg.lucide-play)").click();
    await page.locator('[data-kind="success"]').waitFor();
    const sent = online.calls.slice(before).find(([action]) => action === "RemoteStartTransaction");
    check(sent?.[1]?.idTag === "FE-TAG-250", `${view.lang}: the start sent ${JSON.stringify(sent)}`);

    // The sidebar's stations entry, clicked on the open station, goes back to the list.
    await page.locator('aside nav a[href="/charge-points"]').click();
    await page.locator(`[data-station="${ONLINE}"]`).waitFor();
    check((await page.locator("[data-detail]").count()) === 0, `${view.lang}: the detail after the sidebar click`);

    // A failed action's toast is still there 8 s later (the page's clock), a success gone.
    await page.route(
      (url) => url.port === String(apiPort) && url.pathname === `/api/v1/charge-points/${NEVER}`,
      (route) =>
        route.request().method() === "DELETE"
          ? route.fulfill({
              status: 500,
              contentType: "application/json",
              headers: { "Access-Control-Allow-Origin": "*" },
              body: JSON.stringify({ success: false, error: "Database error: disk full" }),
            })
          : route.continue(),
    );
    // The page's clock stands still from before the toast until it is clicked away, so only
    // the 8 s the check moves it pass for the toast, however long the machine takes meanwhile.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const never = page.locator(`[data-station="${NEVER}"]`);
    await never.hover();
    await never.locator("button:has(svg.lucide-trash-2)").click();
    await page.locator('[role="dialog"] button.bg-destructive').click();
    const errorToast = page.locator('[data-kind="error"]');
    await errorToast.waitFor();
    await page.clock.runFor(8000);
    check(await errorToast.isVisible(), `${view.lang}: the error toast 8 s later`);
    check((await page.locator('[data-kind="success"]').count()) === 0, `${view.lang}: the success toast 8 s later`);
    check((await errorToast.innerText()).includes("disk full"), "the error toast's text");
    await shot(page, `error-toast-8s-${view.lang}-${size}`);
    // It leaves on a click.
    await errorToast.click();
    await errorToast.waitFor({ state: "detached" });
    await page.clock.resume();
    // The station that never connected: its connectors' stored states, muted, not green.
    const chips = never.locator("[data-chip]");
    check((await chips.count()) === 2, "the registered station's chips");
    for (const chip of await chips.all()) {
      check((await chip.getAttribute("data-stored-state")) !== null, "a never connected station's chip as live");
      const look = await chip.getAttribute("class");
      check(!look.includes("green") && look.includes("text-muted-foreground"), `a stored state's chip: ${look}`);
    }
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await context.close();
  }

  // --- the server gone: what is shown is marked as last known ---------------------------
  {
    const { context, page, errors } = await open({ lang: "ru", zone: "Asia/Tashkent", width: 1280, height: 800 });
    const other = await open({ lang: "en", zone: "America/New_York", width: 900, height: 600 });
    await page.goto(`${pageBase}/charge-points`);
    await page.locator(`[data-station="${ONLINE}"]`).waitFor();
    await other.page.goto(`${pageBase}/transactions`);
    await other.page.locator('[data-counter="total"] [data-value]').filter({ hasNotText: "—" }).waitFor();
    await server.stop();
    await page.locator("main [data-server-unreachable]").waitFor({ timeout: 30000 });
    await page.locator(`[data-stale] [data-station="${ONLINE}"]`).waitFor();
    await page.locator("[data-stale-note]").waitFor();
    await shot(page, "unreachable-ru-charge-points-1280x800");
    // The station's detail from the last list: its badge and connectors as last known.
    await page.locator(`[data-station="${ONLINE}"] [data-open]`).click();
    await page.locator(`[data-detail="${ONLINE}"] [data-stale] [data-connector="1"]`).waitFor();
    await page.locator(`[data-detail="${ONLINE}"] [data-stale]`).getByText("В сети").waitFor();
    await page.locator(`[data-detail="${ONLINE}"] [data-stale-note]`).waitFor();
    await shot(page, "unreachable-ru-detail-1280x800");
    await other.page.locator("main [data-server-unreachable]").waitFor({ timeout: 30000 });
    await other.page.locator('[data-stale] [data-counter="total"]').waitFor();
    await other.page.locator("[data-stale-note]").getByText("Last known").waitFor();
    await other.page.screenshot({
      path: join(artefacts, "loads-unreachable-en-transactions-900x600.png"),
      animations: "disabled",
    });
    check(errors.length === 0 && other.errors.length === 0, `page errors: ${[...errors, ...other.errors].join("; ")}`);
    await other.context.close();
    await context.close();
  }
  console.log("failed loads said on every screen; 250 tags pickable; idle rates within the quota; stale marked");
} catch (e) {
  failed = true;
  console.error(e);
}
await endCheck(failed, { browser, stations, files, stop: () => server.stop(), home });
