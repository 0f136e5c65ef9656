// The built page in Debian's chromium (headless, playwright-core) against the real
// radu-server on loopback, with OCPP 1.6 and 2.0.1 stations connected and a stand-in for the
// desktop bridge (window.__RADU__) that answers the desktop commands the page uses, and the
// server's CORS list restricted to the page's origin. Shows the first launch's notice once,
// signs in (a wrong password first), compares the dashboard's figures with the REST
// answer, saves the settings, switches theme and language, follows the desktop's
// "navigate" event and signs out; on the way registers a charge point and works its
// connectors and commands, reads and changes a 1.6 station's configuration key and a 2.0.1
// station's variable, reads the history, changes a price (the stop then billed at it) and
// resets the shifts, reads and force-stops transactions, manages ID tags and API keys and
// reads the monitoring and the analytics.
// Screenshots stay in ARTEFACTS.
//   node --experimental-websocket browser.mjs RADU_SERVER DIST ARTEFACTS
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { check, endCheck, freePort, requireBrowserAndPage, servePage, startRaduServer } from "./radu_server.mjs";

const [binary, distArg, artefacts] = process.argv.slice(2);
const dist = resolve(distArg);
const browserPath = process.env.RADU_CHROMIUM ?? "/usr/bin/chromium";
requireBrowserAndPage("frontend_browser", browserPath, dist);
mkdirSync(artefacts, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "radu-frontend-"));
const password = "frontend-browser-password";

// --- the server ------------------------------------------------------------------------
// CORS restricted to the page's own origin, as the server's start-up line advises. The
// check clicks through every page in two languages within a minute, faster than the
// REST quota per address allows by default (100 a minute), so the quota is raised.
const pagePort = await freePort();
const pageBase = `http://127.0.0.1:${pagePort}`;
const { apiPort, wsPort, ready, stop } = await startRaduServer({
  binary,
  home,
  password,
  settings: `[cors]\nallowed_origins = ["${pageBase}"]\n\n[rate_limit]\napi_requests_per_minute = 100000\n`,
});

// --- the page's build, served with the page as the fallback of every path -----------
const files = await servePage(dist, pagePort);

// --- the stations -----------------------------------------------------------------------
// Each answers the server's calls as an accepting station and records them; `onCall`
// lets a step act on one (a remote stop ends the transaction, for example). A 1.6 station
// keeps configuration keys and a 2.0.1 station device-model variables, which the calls read
// and change as a station would.
function answerCall(self, action, payload) {
  switch (action) {
    case "UnlockConnector":
      return { status: "Unlocked" };
    case "GetConfiguration": {
      const asked = payload.key ?? [];
      const known = [...self.config].filter(([key]) => asked.length === 0 || asked.includes(key));
      return {
        configurationKey: known.map(([key, { value, readonly }]) => ({ key, readonly, value })),
        unknownKey: asked.filter((key) => !self.config.has(key)),
      };
    }
    case "ChangeConfiguration": {
      const entry = self.config.get(payload.key);
      if (!entry) return { status: "NotSupported" };
      if (entry.readonly) return { status: "Rejected" };
      entry.value = payload.value;
      return { status: "Accepted" };
    }
    case "GetVariables":
      return {
        getVariableResult: payload.getVariableData.map(({ component, variable }) => {
          const value = self.variables.get(`${component.name}.${variable.name}`);
          return value === undefined
            ? { attributeStatus: "UnknownVariable", component, variable }
            : { attributeStatus: "Accepted", attributeValue: value, component, variable };
        }),
      };
    case "SetVariables":
      return {
        setVariableResult: payload.setVariableData.map(({ attributeValue, component, variable }) => {
          const name = `${component.name}.${variable.name}`;
          if (!self.variables.has(name)) return { attributeStatus: "UnknownVariable", component, variable };
          self.variables.set(name, attributeValue);
          return { attributeStatus: "Accepted", component, variable };
        }),
      };
    default:
      return { status: "Accepted" };
  }
}
function station(id, protocol = "ocpp1.6") {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${wsPort}/ocpp/${id}`, [protocol]);
    const pending = new Map();
    const self = {
      ws,
      calls: [],
      onCall: () => {},
      config: new Map([
        ["HeartbeatInterval", { value: "300", readonly: false }],
        ["MeterValueSampleInterval", { value: "60", readonly: false }],
        ["NumberOfConnectors", { value: "1", readonly: true }],
        ["WebSocketPingInterval", { value: "30", readonly: false }],
        ["FrontEndVendorKey", { value: "x", readonly: false }],
      ]),
      variables: new Map([["OCPPCommCtrlr.HeartbeatInterval", "300"]]),
    };
    let n = 0;
    ws.onerror = () => reject(new Error(`station ${id}: connection failed`));
    ws.onmessage = (event) => {
      const frame = JSON.parse(event.data);
      if (frame[0] === 3 || frame[0] === 4) pending.get(frame[1])?.(frame);
      else if (frame[0] === 2) {
        self.calls.push(frame[2]);
        ws.send(JSON.stringify([3, frame[1], answerCall(self, frame[2], frame[3])]));
        setTimeout(() => self.onCall(frame[2], frame[3]), 0);
      }
    };
    self.call = (action, payload) =>
      new Promise((done) => {
        const mid = `${id}-${++n}`;
        pending.set(mid, done);
        ws.send(JSON.stringify([2, mid, action, payload]));
      });
    ws.onopen = () => resolve(self);
  });
}

// --- the desktop's stand-in -------------------------------------------------------------
const desktopConfig = {
  server: { api_host: "127.0.0.1", api_port: apiPort, ws_host: "127.0.0.1", ws_port: wsPort, heartbeat_interval: 300 },
  database: { url: "sqlite://radu.db" },
  logging: { level: "info", format: "text" },
  security: { jwt_secret: "••••••••", jwt_expiration_hours: 24 },
};
function installBridge({ apiPort, wsPort, config, configPath, notice }) {
  const listeners = new Map();
  const state = { running: true, calls: [], saved: [] };
  window.__desktop = state;
  window.__RADU__ = {
    async invoke(cmd, args) {
      state.calls.push(cmd);
      switch (cmd) {
        case "server_status":
          return { running: state.running, api_port: apiPort, ws_port: wsPort, config_path: configPath };
        case "get_config":
          return JSON.parse(JSON.stringify(config));
        case "get_config_path":
          return configPath;
        case "save_and_restart":
          state.saved.push(args.config);
          return null;
        case "server_start":
        case "server_restart":
          state.running = true;
          return null;
        case "server_stop":
          state.running = false;
          return null;
        case "plugin:updater|check":
          return null;
        case "first_launch_notice":
          if (!notice || sessionStorage.getItem("radu-test-notice-taken")) return null;
          sessionStorage.setItem("radu-test-notice-taken", "1");
          return notice;
        default:
          throw `Command ${cmd} not found`;
      }
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event).delete(callback);
    },
  };
  window.__deliver = (event, payload) => listeners.get(event)?.forEach((cb) => cb(payload));
  // Every toast that appears, recorded when it is added (toasts leave after a few seconds).
  window.__toasts = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node.nodeType === 1 && node.dataset.kind) window.__toasts.push(`${node.dataset.kind}: ${node.innerText}`);
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

let browser;
let failed = false;
const base = `http://127.0.0.1:${apiPort}`;
const stations = [];
try {
  await ready;
  for (const id of ["FE-CP-1", "FE-CP-2"]) {
    const s = await station(id);
    const boot = await s.call("BootNotification", { chargePointVendor: "Front", chargePointModel: "End" });
    check(boot[2]?.status === "Accepted", `boot of ${id}: ${JSON.stringify(boot)}`);
    stations.push(s);
  }
  const first = stations[0];
  await first.call("StatusNotification", { connectorId: 1, errorCode: "NoError", status: "Charging" });
  // A session is billed at the price in force at its start: 2.50 a kWh (250 in minor units),
  // set before it starts (the price editor below sets the same price again).
  const adminLogin = await (
    await fetch(`${base}/api/v1/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ username: "admin", password }),
    })
  ).json();
  const startPrice = await (
    await fetch(`${base}/api/v1/charge-points/FE-CP-1/connectors/1/pricing`, {
      method: "PUT",
      headers: { Authorization: `Bearer ${adminLogin.data?.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ price_per_kwh: 250, currency: "UZS" }),
    })
  ).json();
  check(startPrice.success === true, `start price: ${JSON.stringify(startPrice)}`);
  const started = await first.call("StartTransaction", {
    connectorId: 1,
    idTag: "FE-TAG",
    meterStart: 0,
    timestamp: new Date().toISOString(),
  });
  check(started[2]?.transactionId > 0, `start: ${JSON.stringify(started)}`);

  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ["--no-sandbox", "--host-resolver-rules=MAP localhost 127.0.0.1"],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: "light" });
  const configPath = join(home, "kovalta-csms", "config.toml");
  // The desktop of a first launch: it hands the generated password over once.
  const notice = { username: "admin", password, config_path: configPath };
  await context.addInitScript(installBridge, { apiPort, wsPort, config: desktopConfig, configPath, notice });
  const page = await context.newPage();
  // Generous waits: CI runs this beside the other tests on a loaded machine.
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // Waits until a toast of `kind` whose text holds every one of `texts` has appeared.
  const toastSeen = (kind, ...texts) =>
    page.waitForFunction(
      ([k, t]) => window.__toasts.some((x) => x.startsWith(k + ": ") && t.every((w) => x.includes(w))),
      [kind, texts],
    );
  const shot = (name) => page.screenshot({ path: join(artefacts, name), animations: "disabled" });
  // Opens a tab or a page by its role and name, waits until `ready` shows, keeps a screenshot.
  const visit = async (role, name, ready, file) => {
    await page.getByRole(role, { name }).click();
    await ready.waitFor();
    await shot(file);
  };
  // An amount as the page writes it while in Russian: the page language's number format
  // (not the browser's), at least two decimals.
  const localAmount = (major) => major.toLocaleString("ru-RU", { minimumFractionDigits: 2 });
  try {
    // CORS is restricted to the page's origin: another origin gets no admission.
    const allowed = async (origin) =>
      (await fetch(`${base}/health`, { headers: { Origin: origin } })).headers.get("access-control-allow-origin");
    check((await allowed(pageBase)) === pageBase, "the page's origin is not admitted");
    check((await allowed("http://elsewhere.example")) === null, "another origin is admitted");

    // The first launch: the notice with the user name, the password and the settings file
    // over the sign-in screen, until it is confirmed; a reload shows it no more.
    await page.goto(`${pageBase}/settings`);
    const noticeBox = page.getByTestId("first-launch-notice");
    await noticeBox.waitFor();
    check((await page.getByTestId("first-launch-username").innerText()) === "admin", "notice: user name");
    check((await page.getByTestId("first-launch-password").innerText()) === password, "notice: password");
    check((await page.getByTestId("first-launch-file").innerText()) === configPath, "notice: settings file");
    await page.keyboard.press("Escape");
    check(await noticeBox.isVisible(), "Escape closed the first launch's notice");
    await shot("frontend-first-launch.png");
    await page.getByRole("button", { name: "Пароль записан" }).click();
    await noticeBox.waitFor({ state: "detached" });
    await page.reload();

    // Signed out: the sign-in screen in Russian, whatever the path.
    await page.getByText("Вход в систему").waitFor();
    check(!(await noticeBox.isVisible()), "the notice came back after a reload");
    await page.getByRole("button", { name: "Войти" }).click();
    await page.getByText("Введите имя пользователя").waitFor();

    await page.fill("#username", "admin");
    await page.fill("#password", "wrong-password");
    await page.getByRole("button", { name: "Войти" }).click();
    await toastSeen("error", "Не удалось войти", "Invalid credentials");
    check(await page.locator("#username").isVisible(), "the sign-in screen stays after a refusal");

    await page.fill("#password", password);
    await page.getByRole("button", { name: "Войти" }).click();
    await toastSeen("success", "Добро пожаловать, admin!");
    // Signed in on the path it started on.
    await page.getByRole("heading", { name: "Настройки" }).waitFor();
    const token = await page.evaluate(() => JSON.parse(localStorage.getItem("radu-auth")).state.token);
    check(typeof token === "string" && token.length > 0, "no stored token");

    // The dashboard's figures are the REST answer's.
    await page.getByRole("link", { name: "Панель" }).click();
    await page.getByRole("heading", { name: "Панель управления" }).waitFor();
    await page.locator('[data-stat="total"] [data-value]').waitFor();
    const stats = (
      await (
        await fetch(`${base}/api/v1/charge-points/stats`, { headers: { Authorization: `Bearer ${token}` } })
      ).json()
    ).data;
    check(stats.total === 2 && stats.online === 2, `REST stats: ${JSON.stringify(stats)}`);
    for (const name of ["total", "online", "offline", "charging"]) {
      const shown = await page.locator(`[data-stat="${name}"] [data-value]`).innerText();
      check(Number(shown) === (stats[name] ?? 0), `${name}: shown ${shown}, REST ${stats[name]}`);
    }
    await page.getByText(`http://localhost:${apiPort}`).waitFor();
    await page.getByText(`API :${apiPort} • WS :${wsPort}`).waitFor();
    await shot("frontend-dashboard-ru.png");

    // Charge points: register one ahead of its first connection and see it come online as
    // a 2.0.1 station; work the connectors and commands of a 1.6 and of a 2.0.1 station.
    const headers = { Authorization: `Bearer ${token}`, "Content-Type": "application/json" };
    const rest = async (method, path, body) =>
      (await fetch(`${base}${path}`, { method, headers, body: body && JSON.stringify(body) })).json();
    await rest("POST", "/api/v1/id-tags", { id_tag: "FE-TAG", status: "Accepted", name: "Front" });
    const fresh = () =>
      page.evaluate(() => {
        window.__toasts.length = 0;
      });
    const sent = async (what) => {
      await toastSeen("success", what);
      await fresh();
    };
    const now = () => new Date().toISOString();
    await page.getByRole("link", { name: "Станции" }).click();
    await page.getByRole("heading", { name: "Зарядные станции" }).waitFor();
    await page.locator('[data-station="FE-CP-1"]').waitFor();
    await page.getByRole("button", { name: "Добавить станцию" }).click();
    await page.fill("#cp-id", "FE-CP-NEW");
    await page.fill("#cp-vendor", "ABB");
    await page.fill("#cp-num_connectors", "2");
    await fresh();
    await page.getByRole("button", { name: "Сохранить" }).click();
    await sent("Станция успешно создана");
    const card = page.locator('[data-station="FE-CP-NEW"]');
    await card.getByTitle("Offline").getByText("Не в сети").waitFor();
    const neo = await station("FE-CP-NEW", "ocpp2.0.1");
    stations.push(neo);
    const neoBoot = await neo.call("BootNotification", {
      reason: "PowerUp",
      chargingStation: { model: "Neo", vendorName: "ABB" },
    });
    check(neoBoot[2]?.status === "Accepted", `2.0.1 boot: ${JSON.stringify(neoBoot)}`);
    await card.getByTitle("Online").getByText("В сети").waitFor();
    await card.getByText("2.0.1").waitFor();
    await page.getByText("3 станций").waitFor();
    await shot("frontend-charge-points-ru.png");

    // The 1.6 station's running transaction: remote stop, remote start, unlock, disable.
    const cp1 = stations[0];
    cp1.onCall = async (action, payload) => {
      if (action === "RemoteStopTransaction") {
        await cp1.call("StopTransaction", {
          transactionId: payload.transactionId,
          meterStop: 4200,
          timestamp: now(),
          idTag: "FE-TAG",
        });
        await cp1.call("StatusNotification", { connectorId: 1, errorCode: "NoError", status: "Available" });
      } else if (action === "RemoteStartTransaction") {
        await cp1.call("StatusNotification", { connectorId: 1, errorCode: "NoError", status: "Charging" });
        await cp1.call("StartTransaction", { connectorId: 1, idTag: payload.idTag, meterStart: 0, timestamp: now() });
      }
    };
    await page.locator('[data-station="FE-CP-1"]').click();
    const connector = page.locator('[data-detail="FE-CP-1"] [data-connector="1"]');
    await connector.locator("[data-live]").getByText("FE-TAG").waitFor();
    await shot("frontend-charge-point-detail-ru.png");
    // The price editor opens on the price the running session started with, 2.50 a kWh
    // (250 in minor units), and saves it again; the session's bill shows in the totals.
    await page.getByRole("tab", { name: "Ценообразование" }).click();
    const pricing = page.locator('[data-pricing-connector="1"]');
    await pricing.getByRole("button", { name: "Изменить цену" }).click();
    check((await page.inputValue("#price-per-kwh")) === "2.5", "the price editor's first figure");
    await page.fill("#price-per-kwh", "2.5");
    await fresh();
    await page.locator('[role="dialog"]').getByRole("button", { name: "Сохранить" }).click();
    await sent("Цена обновлена");
    const priced = (await rest("GET", "/api/v1/charge-points/FE-CP-1/connectors/1/totals")).data;
    check(priced.price_per_kwh === 250 && priced.currency === "UZS", `stored price: ${JSON.stringify(priced)}`);
    await pricing
      .locator("[data-price]")
      .getByText(await localAmount(2.5))
      .waitFor();
    await page.getByRole("tab", { name: /^Коннекторы/ }).click();
    await connector.getByRole("button", { name: "Удалённая остановка" }).click();
    await sent("Команда отправлена");
    await connector.getByRole("button", { name: "Удалённый запуск" }).waitFor();
    check((await connector.locator("[data-live]").count()) === 0, "the live block stays after the stop");
    await connector.getByRole("button", { name: "Удалённый запуск" }).click();
    await page.locator('[role="dialog"] select').selectOption("FE-TAG");
    await page.locator('[role="dialog"]').getByRole("button", { name: "Запуск" }).click();
    await sent("Команда отправлена");
    await connector.locator("[data-live]").waitFor();
    await connector.getByRole("button", { name: "Разблокировать" }).click();
    await sent("Команда отправлена");
    await connector.getByRole("button", { name: "Отключить" }).click();
    await sent("Команда отправлена");
    for (const action of ["RemoteStopTransaction", "RemoteStartTransaction", "UnlockConnector", "ChangeAvailability"]) {
      check(cp1.calls.includes(action), `FE-CP-1 got no ${action}: ${cp1.calls.join(", ")}`);
    }

    // Its commands: a soft reset, a hard reset only after its confirmation, a trigger.
    await page.getByRole("tab", { name: "Команды" }).click();
    await page.getByRole("button", { name: "Мягкий сброс" }).click();
    await sent("Мягкий сброс: Команда отправлена");
    await page.getByRole("button", { name: "Жёсткий сброс" }).click();
    await page.locator('[role="dialog"]').getByText("Продолжить?").waitFor();
    check(cp1.calls.filter((c) => c === "Reset").length === 1, "the hard reset went out before its confirmation");
    await page.locator('[role="dialog"]').getByRole("button", { name: "Жёсткий сброс" }).click();
    await sent("Жёсткий сброс: Команда отправлена");
    await page.getByRole("button", { name: "Heartbeat" }).click();
    await sent("Heartbeat: Команда отправлена");
    check(
      cp1.calls.filter((c) => c === "Reset").length === 2 && cp1.calls.includes("TriggerMessage"),
      `FE-CP-1 calls: ${cp1.calls.join(", ")}`,
    );
    await shot("frontend-charge-point-commands-ru.png");

    // Its configuration: asked of the station as the tab opens, then the station's keys in
    // their groups; one changed on the station and read back.
    await page.getByRole("tab", { name: "Конфигурация" }).click();
    const configTab = page.locator('[data-tab-content="configuration"]');
    const heartbeatKey = configTab.locator('[data-config-key="HeartbeatInterval"]');
    await heartbeatKey.getByText("300").waitFor();
    check(
      cp1.calls.filter((c) => c === "GetConfiguration").length === 1,
      `the tab's configuration reads: ${cp1.calls.join(", ")}`,
    );
    check((await configTab.getByText("Ключи конфигурации не найдены").count()) === 0, "no keys said beside the keys");
    const groups = await configTab
      .locator("[data-config-group]")
      .evaluateAll((els) => els.map((e) => e.dataset.configGroup));
    check(groups.join() === "Core,Connectivity,Other", `configuration groups: ${groups}`);
    check(
      (await configTab.locator('[data-config-key="NumberOfConnectors"] [data-readonly]').count()) === 1,
      "a read-only key is editable",
    );
    // The key's editor answers the keyboard as a dialog does: the focus in its field,
    // Escape cancels back to the key's button, Enter saves.
    const editKey = heartbeatKey.getByRole("button", { name: "Изменить HeartbeatInterval" });
    await editKey.click();
    await heartbeatKey.locator("input").waitFor();
    check(
      await heartbeatKey.locator("input").evaluate((e) => e === document.activeElement),
      "the key's editor has no focus",
    );
    await page.keyboard.type("999");
    await page.keyboard.press("Escape");
    await heartbeatKey.locator("input").waitFor({ state: "detached" });
    check(await editKey.evaluate((e) => e === document.activeElement), "the focus is not back on the key's button");
    await editKey.click();
    await heartbeatKey.locator("input").fill("120");
    await fresh();
    await page.keyboard.press("Enter");
    await sent("Конфигурация сохранена");
    await heartbeatKey.getByText("120").waitFor();
    check(cp1.config.get("HeartbeatInterval").value === "120", "the station's key is unchanged");
    await shot("frontend-charge-point-configuration-ru.png");

    // History: the transaction of the remote stop, completed with its energy.
    await page.getByRole("tab", { name: "История" }).click();
    const stoppedRow = page.locator(`[data-history-tx="${started[2].transactionId}"]`);
    await stoppedRow.getByTitle("Completed").getByText("Завершена").waitFor();
    await stoppedRow.getByText("4,20 кВт·ч").waitFor();
    await page.locator("[data-history-tx]").getByTitle("Active").getByText("Активна").waitFor();
    await shot("frontend-charge-point-history-ru.png");

    // Pricing: the stop billed at 2.50 a kWh in the totals, this connector's shift reset and
    // every station's shifts, each only after the confirmation.
    await page.getByRole("tab", { name: "Ценообразование" }).click();
    await pricing
      .locator('[data-figures="total"]')
      .getByText(await localAmount(10.5))
      .waitFor();
    await pricing
      .locator('[data-figures="shift"]')
      .getByText(await localAmount(10.5))
      .waitFor();
    const billed = (await rest("GET", "/api/v1/charge-points/FE-CP-1/connectors/1/totals")).data;
    check(
      billed.total_amount === 1050 && billed.total_energy_wh === 4200 && billed.shift_transaction_count === 1,
      `billed totals: ${JSON.stringify(billed)}`,
    );
    await shot("frontend-charge-point-pricing-ru.png");
    await pricing.getByRole("button", { name: "Сбросить #1" }).click();
    await page.getByRole("dialog").getByText("Сменные счётчики коннектора #1").waitFor();
    await page.getByRole("dialog").getByRole("button", { name: "Сбросить", exact: true }).click();
    await sent("Сменные счётчики сброшены");
    await pricing.locator("[data-last-reset]").waitFor();
    await pricing
      .locator('[data-figures="shift"]')
      .getByText(await localAmount(0))
      .first()
      .waitFor();
    const afterShift = (await rest("GET", "/api/v1/charge-points/FE-CP-1/connectors/1/totals")).data;
    check(
      afterShift.shift_amount === 0 && afterShift.shift_transaction_count === 0 && afterShift.total_amount === 1050,
      `after the shift reset: ${JSON.stringify(afterShift)}`,
    );
    await pricing
      .locator('[data-figures="total"]')
      .getByText(await localAmount(10.5))
      .waitFor();
    await page.getByRole("button", { name: "Сбросить все смены" }).click();
    await page.locator('[role="dialog"]').getByText("всех коннекторов всех станций").waitFor();
    check(
      (await rest("GET", "/api/v1/charge-points/FE-CP-NEW/connectors/1/totals")).data.last_shift_reset == null,
      "every shift was reset before the confirmation",
    );
    await page.locator('[role="dialog"]').getByRole("button", { name: "Сбросить все смены" }).click();
    await sent("Все сменные счётчики сброшены");
    check(
      (await rest("GET", "/api/v1/charge-points/FE-CP-NEW/connectors/1/totals")).data.last_shift_reset != null,
      "the other station's shift was not reset",
    );

    // The 2.0.1 station's commands: its five trigger names and the base report.
    await page.locator("[data-back]").click();
    await page.locator('[data-station="FE-CP-NEW"]').click();
    await page.getByRole("tab", { name: "Команды" }).click();
    await page.locator('[data-tab-content="commands"]').getByText("OCPP 2.0.1", { exact: true }).waitFor();
    check(
      (await page.getByRole("button", { name: "DiagnosticsStatusNotification" }).count()) === 0,
      "a 1.6-only trigger on a 2.0.1 station",
    );
    await page.getByRole("button", { name: "Базовый отчёт" }).click();
    await sent("BaseReport: Команда отправлена");
    check(neo.calls.includes("GetBaseReport"), `FE-CP-NEW calls: ${neo.calls.join(", ")}`);
    await shot("frontend-charge-point-commands-201-ru.png");

    // Its variables: one read, set on the station, and read back.
    await page.getByRole("tab", { name: "Переменные" }).click();
    const readVariable = async (expected) => {
      await page.fill("#var-get-component", "OCPPCommCtrlr");
      await page.fill("#var-get-variable", "HeartbeatInterval");
      await fresh();
      await page.getByRole("button", { name: "Получить" }).click();
      await sent("Команда отправлена");
      await page.locator("[data-variable-result]").getByText(`"value": "${expected}"`).waitFor();
    };
    await readVariable("300");
    await page.fill("#var-set-component", "OCPPCommCtrlr");
    await page.fill("#var-set-variable", "HeartbeatInterval");
    await page.fill("#var-set-value", "120");
    await page.keyboard.press("Enter");
    await sent("Конфигурация сохранена");
    check(neo.variables.get("OCPPCommCtrlr.HeartbeatInterval") === "120", "the station's variable is unchanged");
    await readVariable("120");
    await shot("frontend-charge-point-variables-ru.png");

    // Transactions: the stopped and the running one of FE-CP-1, the filters narrowing the
    // list on the server, and a force stop of a transaction left running on FE-CP-2.
    const cp2 = stations[1];
    const stuck = await cp2.call("StartTransaction", {
      connectorId: 1,
      idTag: "FE-TAG",
      meterStart: 100,
      timestamp: now(),
    });
    const stuckId = stuck[2]?.transactionId;
    check(stuckId > 0, `FE-CP-2 start: ${JSON.stringify(stuck)}`);
    await page.getByRole("link", { name: "Транзакции" }).click();
    await page.getByRole("heading", { name: "Транзакции" }).waitFor();
    await page.locator(`[data-tx="${stuckId}"]`).waitFor();
    const listed = await rest("GET", "/api/v1/transactions?limit=100");
    const completed = listed.data.items.filter((tx) => tx.status === "Completed");
    check(
      completed.length === 1 && completed[0].energy_consumed_wh === 4200,
      `completed: ${JSON.stringify(listed.data)}`,
    );
    check(
      (await page.locator('[data-counter="total"] [data-value]').innerText()) === String(listed.data.total),
      "total counter",
    );
    await page.locator("#tx-status").selectOption("Completed");
    await page.locator(`[data-tx="${stuckId}"]`).waitFor({ state: "detached" });
    check((await page.locator("[data-tx]").count()) === 1, "the status filter");
    await page.locator(`[data-tx="${completed[0].id}"]`).getByText("4,20 кВт·ч").waitFor();
    await page.locator("#tx-status").selectOption("all");
    await page.locator("#tx-station").selectOption("FE-CP-2");
    await page.locator(`[data-tx="${completed[0].id}"]`).waitFor({ state: "detached" });
    await page.locator(`[data-tx="${stuckId}"]`).getByRole("button", { name: "Принудительная остановка" }).click();
    await page.locator('[role="dialog"]').getByText(`#${stuckId}?`).waitFor();
    await page.locator('[role="dialog"]').getByRole("button", { name: "Принудительная остановка" }).click();
    await sent("Транзакция принудительно остановлена");
    await page.locator(`[data-tx="${stuckId}"]`).getByTitle("Completed").getByText("Завершена").waitFor();
    await page.locator("#tx-station").selectOption("all");
    await page.locator("[data-tx]").nth(2).waitFor();
    await shot("frontend-transactions-ru.png");

    // ID tags: create one with an expiry, block, unblock, edit (the expiry kept), delete.
    await page.getByRole("link", { name: "ID-метки" }).click();
    await page.getByRole("heading", { name: "ID-метки" }).waitFor();
    await page.locator('[data-tag="FE-TAG"]').waitFor();
    await page.getByRole("button", { name: "Добавить метку" }).click();
    await page.fill("#tag-id", "FE-NEW");
    await page.fill("#tag-name", "Новая");
    await page.fill("#tag-expiry", "2030-06-15");
    await page.locator('[role="dialog"]').getByRole("button", { name: "Сохранить" }).click();
    await sent("Метка успешно создана");
    const row = page.locator('[data-tag="FE-NEW"]');
    await row.getByText("Принят").waitFor();
    const tagNow = async () => {
      const body = await rest("GET", "/api/v1/id-tags?page_size=100");
      const listed = body?.data ?? body; // the list answers the page itself, without the envelope
      check(Array.isArray(listed?.items), `ID tag list: ${JSON.stringify(body)}`);
      return listed.items.find((x) => x.id_tag === "FE-NEW");
    };
    check(
      (await tagNow()).expiry_date?.startsWith("2030-06-15T23:59:59"),
      `stored expiry: ${JSON.stringify(await tagNow())}`,
    );
    await row.getByRole("button", { name: "Заблокировать" }).click();
    await sent("Метка заблокирована");
    await row.getByText("Заблокирован").waitFor();
    await shot("frontend-id-tags-ru.png");
    await row.getByRole("button", { name: "Разблокировать" }).click();
    await sent("Метка разблокирована");
    await row.getByText("Принят").waitFor();
    await row.getByRole("button", { name: "Редактировать метку" }).click();
    await page.fill("#tag-name", "Правка");
    await page.locator('[role="dialog"]').getByRole("button", { name: "Сохранить" }).click();
    await sent("Метка успешно обновлена");
    const edited = await tagNow();
    check(
      edited.name === "Правка" && edited.expiry_date?.startsWith("2030-06-15T23:59:59"),
      `after the edit: ${JSON.stringify(edited)}`,
    );
    await row.getByRole("button", { name: "Удалить метку" }).click();
    await page.locator('[role="dialog"]').getByText('"FE-NEW"').waitFor();
    await page.locator('[role="dialog"]').getByRole("button", { name: "Удалить" }).click();
    await sent("Метка успешно удалена");
    await row.waitFor({ state: "detached" });

    // API keys: one created and shown once (it authenticates), then revoked.
    await page.getByRole("link", { name: "API Ключи" }).click();
    await page.getByRole("heading", { name: "API Ключи" }).waitFor();
    await page.getByText("Нет API-ключей").waitFor();
    await page.getByRole("button", { name: "Создать ключ" }).click();
    await page.fill("#key-name", "FE-KEY");
    await page.locator('[data-scope="charge_points:read"]').check();
    await page.locator('[data-scope="transactions:read"]').check();
    await page.locator('[role="dialog"]').getByRole("button", { name: "Сохранить" }).click();
    const keyText = (await page.getByTestId("created-key").innerText()).trim();
    check(keyText.length > 16, `created key: ${keyText}`);
    const byKey = await fetch(`${base}/api/v1/charge-points`, { headers: { "X-API-Key": keyText } });
    check(byKey.status === 200, `the new key is refused: ${byKey.status}`);
    await shot("frontend-api-key-created-ru.png");
    await page.locator('[role="dialog"]').getByRole("button", { name: "Закрыть" }).click();
    const keyRow = page.locator('[data-key="FE-KEY"]');
    await keyRow.getByText("Активный").waitFor();
    check(!(await keyRow.innerText()).includes(keyText), "the list shows the whole key");
    await shot("frontend-api-keys-ru.png");
    await keyRow.getByRole("button", { name: "Отозвать" }).click();
    await page.locator('[role="dialog"]').getByText('"FE-KEY"').waitFor();
    await page.locator('[role="dialog"]').getByRole("button", { name: "Отозвать" }).click();
    await keyRow.waitFor({ state: "detached" });

    // Monitoring: the heartbeat monitor's counters and the stations' rows.
    await stations[0].call("Heartbeat", {});
    await page.getByRole("link", { name: "Мониторинг" }).click();
    await page.getByRole("heading", { name: "Мониторинг" }).waitFor();
    const monitored = (await rest("GET", "/api/v1/monitoring/stats")).data;
    await page.locator('[data-beat="FE-CP-1"]').getByText("Подключена").waitFor();
    check(
      (await page.locator('[data-counter="total"] [data-value]').innerText()) === String(monitored.total),
      `monitoring total: ${JSON.stringify(monitored)}`,
    );
    await page
      .locator('[data-beat="FE-CP-1"]')
      .getByText(/только что|\d+ мин назад/)
      .waitFor();
    await shot("frontend-monitoring-ru.png");

    // Analytics: the summary as the endpoint gives it, the per-station figures, a period.
    await page.getByRole("link", { name: "Аналитика" }).click();
    await page.getByRole("heading", { name: "Аналитика" }).waitFor();
    await page.locator('[data-station-row="FE-CP-1"]').waitFor();
    const summary = (await rest("GET", "/api/v1/analytics/summary")).data;
    const shownStations = await page.locator('[data-summary="stations"] [data-value]').innerText();
    check(
      shownStations === `${summary.stations_online}/${summary.total_stations}`,
      `analytics stations: ${shownStations} vs ${JSON.stringify(summary)}`,
    );
    check((await page.locator("[data-hour]").count()) === 24, "peak hours");
    await shot("frontend-analytics-ru.png");
    await page.getByRole("button", { name: "Неделя" }).click();
    await page.locator('[data-station-row="FE-CP-1"]').waitFor();

    // Settings through the user menu: an empty number field is refused, a save sends the
    // edited copy with the secret placeholder unchanged.
    await page.getByTestId("user-menu").click();
    await page.getByRole("menuitem", { name: "Настройки" }).click();
    await page.getByRole("heading", { name: "Настройки" }).waitFor();
    check((await page.inputValue("#server\\.api_port")) === String(apiPort), "API Port field");
    await page.fill("#server\\.ws_port", "");
    await page.getByTestId("save-restart").click();
    await page.getByText("Введите число").waitFor();
    check((await page.evaluate(() => window.__desktop.saved.length)) === 0, "an empty number was sent");
    await page.fill("#server\\.ws_port", String(wsPort + 1));
    await page.fill("#logging\\.level", "debug");
    await page.getByTestId("save-restart").click();
    await toastSeen("success", "Настройки сохранены, сервер перезапущен");
    const saved = await page.evaluate(() => window.__desktop.saved[0]);
    check(saved.server.ws_port === wsPort + 1 && saved.logging.level === "debug", `saved: ${JSON.stringify(saved)}`);
    check(
      saved.security.jwt_secret === "••••••••" && saved.database.url === "sqlite://radu.db",
      "untouched fields changed",
    );

    // Theme: dark, stored, then light again.
    const dark = () => page.evaluate(() => document.documentElement.classList.contains("dark"));
    await page.getByRole("button", { name: "Тёмная" }).click();
    check(await dark(), "dark theme not applied");
    check(
      (await page.evaluate(() => JSON.parse(localStorage.getItem("radu-settings")).state.theme)) === "dark",
      "theme not stored",
    );
    await shot("frontend-settings-dark-ru.png");
    await page.getByRole("button", { name: "Светлая" }).click();
    check(!(await dark()), "light theme not applied");

    // Language: English at once, everywhere, and kept over a reload.
    await page.getByRole("button", { name: "English" }).click();
    await toastSeen("success", "Language changed");
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    await page.getByRole("link", { name: "Dashboard" }).click();
    await page.getByRole("heading", { name: "Control Panel" }).waitFor();
    await page.locator('[data-stat="total"] [data-value]').waitFor();
    await page.getByText("Running").first().waitFor();
    await shot("frontend-dashboard-en.png");
    await page.reload();
    await page.getByRole("heading", { name: "Control Panel" }).waitFor();
    await page.getByRole("link", { name: "Stations" }).click();
    await page.getByRole("heading", { name: "Charging stations" }).waitFor();
    await page.locator('[data-station="FE-CP-NEW"]').getByText("Online").waitFor();
    await shot("frontend-charge-points-en.png");
    await page.locator('[data-station="FE-CP-1"]').click();
    await page.locator('[data-connector="1"] [data-live]').waitFor();
    await shot("frontend-charge-point-detail-en.png");
    await page.getByRole("tab", { name: "Configuration" }).click();
    await page.getByText("OCPP 1.6 configuration keys").waitFor();
    await page.locator('[data-tab-content="configuration"]').getByRole("button", { name: "Refresh" }).click();
    await page.locator('[data-config-key="HeartbeatInterval"]').getByText("120").waitFor();
    await shot("frontend-charge-point-configuration-en.png");
    await visit(
      "tab",
      "History",
      page.locator(`[data-history-tx="${started[2].transactionId}"]`).getByText("4.20 kWh"),
      "frontend-charge-point-history-en.png",
    );
    await visit(
      "tab",
      "Pricing",
      page.locator('[data-pricing-connector="1"]').getByText("Shift counters"),
      "frontend-charge-point-pricing-en.png",
    );
    await page.locator("[data-back]").click();
    await page.locator('[data-station="FE-CP-NEW"]').click();
    await page.getByRole("tab", { name: "Variables" }).click();
    await page.fill("#var-get-component", "OCPPCommCtrlr");
    await page.fill("#var-get-variable", "HeartbeatInterval");
    await page.getByRole("button", { name: "Get", exact: true }).click();
    await page.locator("[data-variable-result]").getByText('"value": "120"').waitFor();
    await shot("frontend-charge-point-variables-en.png");
    await page.getByRole("link", { name: "Transactions" }).click();
    await page.getByRole("heading", { name: "Transactions" }).waitFor();
    await page.locator("[data-tx]").first().waitFor();
    await shot("frontend-transactions-en.png");
    await visit(
      "link",
      "ID Tags",
      page.locator('[data-tag="FE-TAG"]').getByText("Accepted"),
      "frontend-id-tags-en.png",
    );
    await visit("link", "API Keys", page.getByText("No API keys"), "frontend-api-keys-en.png");
    await visit(
      "link",
      "Monitoring",
      page.locator('[data-beat="FE-CP-1"]').getByText("Connected"),
      "frontend-monitoring-en.png",
    );
    await visit("link", "Analytics", page.locator('[data-station-row="FE-CP-1"]'), "frontend-analytics-en.png");

    // The desktop's "navigate" event.
    await page.evaluate(() => window.__deliver("navigate", "/settings"));
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    check(new URL(page.url()).pathname === "/settings", `path after navigate: ${page.url()}`);
    // A path outside the table shows an empty window.
    await page.evaluate(() => window.__deliver("navigate", "/nowhere"));
    await page.getByTestId("user-menu").waitFor({ state: "detached" });
    check((await page.locator("main, aside, form").count()) === 0, "a path outside the table shows something");
    await page.evaluate(() => window.__deliver("navigate", "/settings"));
    await page.getByRole("heading", { name: "Settings" }).waitFor();

    // Sign-out: no request, the sign-in screen at once, the path kept.
    await page.getByTestId("user-menu").click();
    await page.getByRole("menuitem", { name: "Sign Out" }).click();
    await page.getByText("Sign in").first().waitFor();
    const after = await page.evaluate(() => JSON.parse(localStorage.getItem("radu-auth")).state);
    check(after.token === null && after.isAuthenticated === false, `after sign-out: ${JSON.stringify(after)}`);
    check(new URL(page.url()).pathname === "/settings", "sign-out changed the path");
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    console.log(
      `signed in and out, dashboard ${JSON.stringify(stats)} matched, settings saved, theme and language switched`,
    );
  } catch (e) {
    await shot("frontend-failure.png").catch(() => {});
    throw e;
  }
} catch (e) {
  failed = true;
  console.error(e);
}
await endCheck(failed, { browser, stations, files, stop, home });
