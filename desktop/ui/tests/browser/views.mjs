// The built page in Debian's chromium against the real radu-server, as an operator in
// Tashkent and one in New York see it (Russian locale), each at the window's minimum size
// (900×600) and at its default size (1280×800): money from minor units in analytics and a
// span of its own for each period button, the picked expiry day of an ID tag, an expired
// API key, long ids, names and configuration values that keep every action in view, the
// keyboard reaching station cards and dialogs, the stopped server said where data cannot
// load, a command's progress and its named time-out, and no Content-Type on a bodyless
// request. Screenshots stay in ARTEFACTS.
//   node --experimental-websocket views.mjs RADU_SERVER DIST ARTEFACTS
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { check, endCheck, freePort, requireBrowserAndPage, servePage, startRaduServer } from "./radu_server.mjs";

const [binary, distArg, artefacts] = process.argv.slice(2);
const dist = resolve(distArg);
const browserPath = process.env.RADU_CHROMIUM ?? "/usr/bin/chromium";
requireBrowserAndPage("frontend_views", browserPath, dist);
mkdirSync(artefacts, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "radu-views-"));
const password = "frontend-views-password";

// The check clicks through both zones and sizes far faster than an operator, so the REST
// quota per address is raised above its default of 100 a minute.
const { apiPort, wsPort, ready, stop } = await startRaduServer({
  binary,
  home,
  password,
  settings: "[rate_limit]\napi_requests_per_minute = 100000\n",
});

const pagePort = await freePort();
const files = await servePage(dist, pagePort);
const pageBase = `http://127.0.0.1:${pagePort}`;

// A 1.6 station that accepts every call, except those of `held`, which it leaves unanswered.
function station(id) {
  return new Promise((resolveStation, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${wsPort}/ocpp/${id}`, ["ocpp1.6"]);
    const pending = new Map();
    const self = { ws, held: new Set(), calls: [] };
    const config = [
      { key: "HeartbeatInterval", readonly: false, value: "300" },
      {
        key: "MeterValuesSampledData",
        readonly: false,
        value: "Energy.Active.Import.Register,".repeat(12) + "Power.Active.Import",
      },
      { key: "NumberOfConnectors", readonly: true, value: "1" },
    ];
    let n = 0;
    ws.onerror = () => reject(new Error(`station ${id}: connection failed`));
    ws.onmessage = (event) => {
      const frame = JSON.parse(event.data);
      if (frame[0] === 3 || frame[0] === 4) pending.get(frame[1])?.(frame);
      else if (frame[0] === 2) {
        self.calls.push(frame[2]);
        if (self.held.has(frame[2])) return;
        const answer =
          frame[2] === "GetConfiguration" ? { configurationKey: config, unknownKey: [] } : { status: "Accepted" };
        ws.send(JSON.stringify([3, frame[1], answer]));
      }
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

// The desktop's stand-in: the server runs until the page's server bar stops it.
function installBridge({ apiPort, wsPort }) {
  const state = { running: true };
  window.__desktop = state;
  window.__RADU__ = {
    async invoke(cmd) {
      switch (cmd) {
        case "server_status":
          return { running: state.running, api_port: apiPort, ws_port: wsPort, config_path: "/home/op/config.toml" };
        case "server_start":
        case "server_restart":
          state.running = true;
          return null;
        case "server_stop":
          state.running = false;
          return null;
        case "plugin:updater|check":
          return null;
        default:
          throw `Command ${cmd} not found`;
      }
    },
    listen: () => () => {},
  };
  window.__toasts = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node.nodeType === 1 && node.dataset.kind) window.__toasts.push(`${node.dataset.kind}: ${node.innerText}`);
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

const base = `http://127.0.0.1:${apiPort}`;
// The page asks the server at "localhost" (which the browser maps to 127.0.0.1).
const pageApi = `http://localhost:${apiPort}`;
const longStation = "FE-VIEWS-STATION-WITH-A-VERY-LONG-IDENTIFIER-0001";
const longTag = "TAG-LONG-0123456789X"; // the 20 characters an ID tag holds
const longName = "Очень длинное имя владельца метки, которое не помещается в колонку";
const longValue = "Energy.Active.Import.Register,".repeat(12) + "Power.Active.Import";
let browser;
let failed = false;
const stations = [];
try {
  await ready;
  const login = await (
    await fetch(`${base}/api/v1/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ username: "admin", password }),
    })
  ).json();
  const token = login.data?.token ?? login.token;
  check(typeof token === "string", `login: ${JSON.stringify(login)}`);
  const rest = async (method, path, body) => {
    const headers = { Authorization: `Bearer ${token}` };
    if (body !== undefined) headers["Content-Type"] = "application/json";
    const answer = await fetch(`${base}${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return answer.json();
  };

  // A long-named station with a billed transaction (4.2 kWh at 2 500,00 a kWh), and a
  // running one on the same connector, for the live block.
  const cp = await station(longStation);
  stations.push(cp);
  await cp.call("BootNotification", { chargePointVendor: "Vendor With A Long Name", chargePointModel: "Model-XL" });
  await cp.call("StatusNotification", { connectorId: 1, errorCode: "NoError", status: "Available" });
  const priced = await rest("PUT", `/api/v1/charge-points/${longStation}/connectors/1/pricing`, {
    price_per_kwh: 250000,
    currency: "UZS",
  });
  check(priced.success === true, `pricing: ${JSON.stringify(priced)}`);
  const tagMade = await rest("POST", "/api/v1/id-tags", { id_tag: longTag, status: "Accepted", name: longName });
  check(tagMade.success === true, `the long tag: ${JSON.stringify(tagMade)}`);
  const now = () => new Date().toISOString();
  const first = await cp.call("StartTransaction", { connectorId: 1, idTag: longTag, meterStart: 0, timestamp: now() });
  await cp.call("StopTransaction", {
    transactionId: first[2].transactionId,
    meterStop: 4200,
    timestamp: now(),
    idTag: longTag,
  });
  await cp.call("StatusNotification", { connectorId: 1, errorCode: "NoError", status: "Charging" });
  await cp.call("StartTransaction", { connectorId: 1, idTag: longTag, meterStart: 0, timestamp: now() });
  const summary = (await rest("GET", "/api/v1/analytics/summary")).data;
  // Revenue per currency (a previous release answered one number): these sessions' UZS.
  const uzsToday = Array.isArray(summary.revenue_today)
    ? (summary.revenue_today.find((m) => m.currency === "UZS")?.amount ?? 0)
    : summary.revenue_today;
  check(uzsToday > 0 && uzsToday % 100 === 0, `summary: ${JSON.stringify(summary)}`);
  // An API key that expired before it was listed: the server makes keys valid for a day at
  // least, so its expiry is moved back in the database (Debian's sqlite3 shell).
  const expired = await rest("POST", "/api/v1/api-keys", { name: "FE-EXPIRED", scopes: [], expires_in_days: 1 });
  check(expired.success === true, `expired key: ${JSON.stringify(expired)}`);
  execFileSync("sqlite3", [
    "-cmd",
    ".timeout 10000",
    join(home, "kovalta-csms", "ocpp.db"),
    "UPDATE api_keys SET expires_at = created_at WHERE name = 'FE-EXPIRED'",
  ]);

  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ["--no-sandbox", "--host-resolver-rules=MAP localhost 127.0.0.1"],
  });

  for (const zone of ["Asia/Tashkent", "America/New_York"]) {
    const tz = zone.split("/")[1].toLowerCase();
    const context = await browser.newContext({
      viewport: { width: 1280, height: 800 },
      colorScheme: "light",
      timezoneId: zone,
      locale: "ru-RU",
    });
    await context.addInitScript(installBridge, { apiPort, wsPort });
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    const sent = [];
    page.on("request", (r) => {
      if (r.url().startsWith(pageApi))
        sent.push({
          method: r.method(),
          path: r.url().slice(pageApi.length),
          type: r.headers()["content-type"],
          body: r.postData(),
        });
    });
    const shot = (name) => page.screenshot({ path: join(artefacts, `views-${tz}-${name}`), animations: "disabled" });
    const toastSeen = (kind, text) =>
      page.waitForFunction(
        ([k, t]) => window.__toasts.some((x) => x.startsWith(k + ": ") && x.includes(t)),
        [kind, text],
      );
    const link = (name) => page.getByRole("link", { name }).click();
    const fmt = (major) => page.evaluate((n) => n.toLocaleString(undefined, { minimumFractionDigits: 2 }), major);
    // Every one of `locator`'s elements lies inside the window, and the page does not
    // scroll sideways.
    const allInView = async (locator, what, size) => {
      const width = page.viewportSize().width;
      const boxes = await locator.evaluateAll((els) =>
        els.map((e) => ({ ...e.getBoundingClientRect().toJSON(), spills: e.scrollWidth > e.clientWidth + 1 })),
      );
      check(boxes.length > 0, `${what} at ${size}: none shown`);
      for (const b of boxes) {
        check(b.left >= 0 && b.right <= width, `${what} at ${size}: at ${b.left}..${b.right} of ${width}`);
        check(!b.spills, `${what} at ${size}: the content spills out of it`);
      }
      const sideways = await page.evaluate(() => {
        const main = document.querySelector("main");
        return [
          document.documentElement.scrollWidth - document.documentElement.clientWidth,
          main.scrollWidth - main.clientWidth,
        ];
      });
      check(
        sideways.every((d) => d <= 0),
        `${what} at ${size}: the page scrolls sideways by ${sideways}`,
      );
    };

    try {
      await page.goto(`${pageBase}/`);
      await page.fill("#username", "admin");
      await page.fill("#password", password);
      await page.getByRole("button", { name: "Войти" }).click();
      await page.getByRole("heading", { name: "Панель управления" }).waitFor();

      // Analytics: money in major units; each period its own span and query; hours in UTC.
      await link("Аналитика");
      const revenueCard = page.locator('[data-summary="revenue"]');
      const today = `${await fmt(uzsToday / 100)} UZS`;
      await revenueCard.getByText(today, { exact: true }).waitFor();
      await page.locator('[data-section="hours"]').getByText("Пиковые часы (UTC)").waitFor();
      const utcDay = new Date().toISOString().slice(0, 10);
      const revenueRows = page.locator('[data-section="revenue"] tbody tr');
      await revenueRows.first().getByText(utcDay).waitFor();
      await page.locator('[data-section="revenue"]').getByText(today, { exact: true }).waitFor();
      await shot("analytics-month-1280.png");
      const periodQuery = async (button) => {
        const answered = page.waitForResponse((r) => r.url().startsWith(`${pageApi}/api/v1/analytics/revenue`));
        await page.getByRole("button", { name: button, exact: true }).click();
        return (await answered).url().slice(pageApi.length);
      };
      check((await periodQuery("Год")) === "/api/v1/analytics/revenue?period=month", "the year's query");
      await revenueRows.first().getByText(utcDay.slice(0, 7), { exact: true }).waitFor();
      await shot("analytics-year-1280.png");
      check((await periodQuery("Месяц")) === "/api/v1/analytics/revenue?period=day", "the month's query");
      await revenueRows.first().getByText(utcDay, { exact: true }).waitFor();
      // The pricing tab shows the same money the same way.
      const pricing = (await rest("GET", `/api/v1/charge-points/${longStation}/connectors/1/totals`)).data;
      check(pricing.total_amount === uzsToday, `totals ${JSON.stringify(pricing)} vs ${JSON.stringify(summary)}`);

      // ID tags: an expiry picked in the dialog shows as that day.
      await link("ID-метки");
      await page.getByRole("button", { name: "Добавить метку" }).click();
      await page.fill("#tag-id", `EXP-${tz}`.slice(0, 20));
      await page.fill("#tag-expiry", "2030-06-15");
      await page.locator('[role="dialog"]').getByRole("button", { name: "Сохранить" }).click();
      await toastSeen("success", "Метка успешно создана");
      const picked = await page.evaluate(() => new Date(2030, 5, 15).toLocaleDateString());
      await page
        .locator(`[data-tag="${`EXP-${tz}`.slice(0, 20)}"] [data-expiry]`)
        .getByText(picked, { exact: true })
        .waitFor();
      await shot("id-tags-expiry-1280.png");

      // API keys: the key that expired is not active.
      await link("API Ключи");
      const expiredRow = page.locator('[data-key="FE-EXPIRED"]');
      await expiredRow.getByText("Истёк").waitFor();
      check((await expiredRow.getByText("Активный").count()) === 0, "an expired key listed as active");
      await shot("api-keys-1280.png");

      // Layouts: every action in view, nothing scrolling sideways, at both sizes.
      for (const [width, height] of [
        [900, 600],
        [1280, 800],
      ]) {
        const size = `${width}x${height}`;
        await page.setViewportSize({ width, height });
        await link("Транзакции");
        await page.locator("[data-tx]").first().waitFor();
        await allInView(
          page.getByRole("button", { name: "Принудительная остановка" }),
          "the transactions' stop buttons",
          size,
        );
        await shot(`transactions-${size}.png`);
        await link("ID-метки");
        await page.locator(`[data-tag="${longTag}"]`).waitFor();
        for (const name of ["Заблокировать", "Редактировать метку", "Удалить метку"]) {
          await allInView(
            page.locator(`[data-tag="${longTag}"]`).getByRole("button", { name }),
            `the ID tag's ${name}`,
            size,
          );
        }
        await shot(`id-tags-${size}.png`);
        await link("API Ключи");
        await page.locator('[data-key="FE-EXPIRED"]').waitFor();
        await allInView(
          page.locator('[data-key="FE-EXPIRED"]').getByRole("button", { name: "Отозвать" }),
          "the key's revoke button",
          size,
        );
        await link("Станции");
        await page.locator(`[data-station="${longStation}"]`).click();
        const connector = page.locator(`[data-detail="${longStation}"] [data-connector="1"]`);
        await connector.locator("[data-live]").waitFor();
        // The live block's three figures do not overlap.
        const figures = await connector
          .locator("[data-figure]")
          .evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
        for (let i = 0; i < figures.length; i++) {
          for (let j = i + 1; j < figures.length; j++) {
            const [a, b] = [figures[i], figures[j]];
            const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
            check(apart, `live figures ${i} and ${j} overlap at ${size}: ${JSON.stringify([a, b])}`);
          }
        }
        const labels = await connector
          .locator("[data-figure] span[title]")
          .evaluateAll((els) => els.map((e) => e.scrollWidth <= e.clientWidth + 1));
        check(labels.every(Boolean), `a live figure's label is cut at ${size}`);
        await allInView(connector.getByRole("button"), "the connector's buttons", size);
        await shot(`connector-${size}.png`);
        await page.getByRole("tab", { name: "Конфигурация" }).click();
        const configTab = page.locator('[data-tab-content="configuration"]');
        await configTab.getByRole("button", { name: "Обновить" }).click();
        const longKey = configTab.locator('[data-config-key="MeterValuesSampledData"]');
        await longKey.waitFor();
        await allInView(longKey.getByRole("button"), "the long value's edit button", size);
        check(
          (await longKey.locator("[title]").last().getAttribute("title")) === longValue,
          "the whole value on hover",
        );
        await longKey.getByRole("button", { name: "Изменить MeterValuesSampledData" }).click();
        check((await longKey.locator("input").inputValue()) === longValue, "the whole value in the editor");
        await allInView(longKey.getByRole("button"), "the editor's buttons", size);
        await shot(`configuration-${size}.png`);
        await longKey.getByRole("button", { name: "Отмена" }).click();
        await page.getByRole("tab", { name: "Ценообразование" }).click();
        await allInView(page.locator('[data-pricing-connector="1"]').getByRole("button"), "the pricing buttons", size);
        await shot(`pricing-${size}.png`);
        await page.locator("[data-back]").click();
        await link("Аналитика");
        await page.locator("[data-station-row]").first().waitFor();
        await shot(`analytics-${size}.png`);
      }

      // The keyboard: Tab reaches a station card and Enter opens it; a dialog takes focus,
      // keeps it, closes on Escape and gives it back.
      await link("Станции");
      await page.locator(`[data-station="${longStation}"]`).waitFor();
      await page.getByPlaceholder("Поиск станций...").focus();
      for (let i = 0; i < 10; i++) {
        await page.keyboard.press("Tab");
        if (await page.evaluate(() => document.activeElement?.matches("[data-open]"))) break;
      }
      check(
        await page.evaluate(() => document.activeElement?.matches("[data-open]")),
        "Tab does not reach a station card",
      );
      await shot("keyboard-card-1280.png");
      await page.keyboard.press("Enter");
      await page.locator(`[data-detail="${longStation}"]`).waitFor();
      await page.locator("[data-back]").click();
      await link("ID-метки");
      const deleteTag = page.locator(`[data-tag="${longTag}"]`).getByRole("button", { name: "Удалить метку" });
      await deleteTag.focus();
      await page.keyboard.press("Enter");
      const dialog = page.locator('[role="dialog"]');
      await dialog.waitFor();
      const inDialog = () => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'));
      check(await inDialog(), "the confirmation did not take focus");
      for (let i = 0; i < 5; i++) {
        await page.keyboard.press(i % 2 ? "Shift+Tab" : "Tab");
        check(await inDialog(), "Tab left the confirmation");
      }
      await shot("keyboard-dialog-1280.png");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      check(
        await deleteTag.evaluate((e) => e === document.activeElement),
        "focus did not come back to the delete button",
      );

      // A bodyless request carries no Content-Type and the server takes it.
      const bodyless = sent.filter((r) => r.method === "POST" && r.body == null);
      await page.locator(`[data-tag="${longTag}"]`).getByRole("button", { name: "Заблокировать" }).click();
      await toastSeen("success", "Метка заблокирована");
      const block = sent.filter((r) => r.method === "POST" && r.path.endsWith("/block")).at(-1);
      check(block && block.type === undefined && block.body == null, `the block request: ${JSON.stringify(block)}`);
      check(
        bodyless.every((r) => r.type === undefined),
        `bodyless requests with a type: ${JSON.stringify(bodyless)}`,
      );
      await page.locator(`[data-tag="${longTag}"]`).getByRole("button", { name: "Разблокировать" }).click();
      await toastSeen("success", "Метка разблокирована");

      // A command the station leaves unanswered: progress on its button, then its name in
      // the time-out (the server waits 30 s for the station).
      if (zone === "Asia/Tashkent") {
        cp.held.add("Reset");
        await link("Станции");
        await page.locator(`[data-station="${longStation}"]`).click();
        await page.getByRole("tab", { name: "Команды" }).click();
        const soft = page.getByRole("button", { name: "Мягкий сброс" });
        await soft.click();
        await page.locator('[data-in-flight][aria-busy="true"]').getByText("Мягкий сброс").waitFor();
        check((await page.locator("[data-in-flight]").count()) === 1, "more than one button in flight");
        await shot("command-in-flight-1280.png");
        await toastSeen("error", "Мягкий сброс: станция не ответила вовремя");
        await shot("command-timeout-1280.png");
        cp.held.delete("Reset");
        await page.locator("[data-back]").click();
      }

      // The server stopped: the dashboard says so at once, the lists say so instead of their
      // empty states, and they fill in when it starts again.
      await link("Панель");
      await page.locator('[data-stat="total"] [data-value]').waitFor();
      await page.getByTestId("server-bar").getByRole("button", { name: "Стоп" }).click();
      // The bar shows the stop from its own question after the command; the dashboard shows
      // it in the same moment, not at its next poll.
      await page.getByTestId("server-bar").getByRole("button", { name: "Запустить" }).waitFor();
      check(
        (await page.locator("main").getByText("Сервер остановлен", { exact: true }).count()) === 1,
        "the dashboard still says running",
      );
      check((await page.locator("[data-stat]").count()) === 0, "the dashboard's counters stay after the stop");
      await shot("server-stopped-dashboard-1280.png");
      await page.setViewportSize({ width: 900, height: 600 });
      await link("Станции");
      await page.locator("[data-server-stopped]").waitFor();
      check((await page.getByText("Нет станций").count()) === 0, "the stations' empty card with the server stopped");
      await shot("server-stopped-stations-900x600.png");
      await link("API Ключи");
      await page.locator("[data-server-stopped]").waitFor();
      check((await page.getByText("Нет API-ключей").count()) === 0, "the keys' empty card with the server stopped");
      await page.getByTestId("server-bar").getByRole("button", { name: "Запустить" }).click();
      await page.locator('[data-key="FE-EXPIRED"]').waitFor();
      check((await page.locator("[data-server-stopped]").count()) === 0, "the stopped note after the start");
      check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    } catch (e) {
      await shot("failure.png").catch(() => {});
      throw e;
    }
    await context.close();
    console.log(`${zone}: figures, dates, layouts at 900x600 and 1280x800, keyboard and server states checked`);
  }
} catch (e) {
  failed = true;
  console.error(e);
}
await endCheck(failed, { browser, stations, files, stop, home });
