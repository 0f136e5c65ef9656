// The built page in Debian's chromium against the real radu-server, telling the operator
// what the stations answered: a soft reset accepted by a 1.6 and by a 2.0.1 station shows
// its success, one refused ({"status":"Rejected"}) a warning naming the station's word, and
// one answered with a CALLERROR an error naming the command and the code; the configuration
// tab asks the station as it opens and shows the reading until the answer (never "no keys"
// before it); the price typed the local way ("2,50") is stored as 2.50 and the dialog shows
// the figure it will store, while "2,5,0" is refused in the field; the price and API key
// dialogs' fields are found by their labels. In Russian, English and Uzbek, in Tashkent and
// in New York, at the window's minimum (900×600) and default (1280×800) sizes; each of these
// runs has stations of its own. Screenshots stay in ARTEFACTS.
//   node --experimental-websocket answers.mjs RADU_SERVER DIST ARTEFACTS
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { check, endCheck, freePort, requireBrowserAndPage, servePage, startRaduServer } from "./radu_server.mjs";

const [binary, distArg, artefacts] = process.argv.slice(2);
const dist = resolve(distArg);
const browserPath = process.env.RADU_CHROMIUM ?? "/usr/bin/chromium";
requireBrowserAndPage("frontend_answers", browserPath, dist);
mkdirSync(artefacts, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "radu-answers-"));
const password = "frontend-answers-password";

// Several runs click at once, far faster than an operator: the REST quota is raised.
const { apiPort, wsPort, ready, stop } = await startRaduServer({
  binary,
  home,
  password,
  settings: "[rate_limit]\napi_requests_per_minute = 100000\n",
});
const pagePort = await freePort();
const files = await servePage(dist, pagePort);
const pageBase = `http://127.0.0.1:${pagePort}`;

// The words the operator must see, as each language has them.
const kTexts = {
  ru: {
    locale: "ru-RU",
    soft: "Мягкий сброс",
    sent: "Команда отправлена",
    refused: "Мягкий сброс: станция ответила «Отклонено (Rejected)»",
    callError: "Мягкий сброс: станция ответила ошибкой InternalError",
    configError: "Конфигурация: станция ответила ошибкой InternalError",
    reading: "Запрашиваем ключи у станции...",
    notRead: "Ключи ещё не получены от станции. Нажмите «Обновить».",
    noKeys: "Ключи конфигурации не найдены",
    editPrice: "Изменить цену",
    price: "Цена за кВт·ч",
    currency: "Валюта",
    save: "Сохранить",
    cancel: "Отмена",
    stored: (amount) => `Будет сохранено: ${amount} UZS / кВт·ч`,
    amount: "2,50",
    priceFormat: "Введите сумму цифрами, например 2,50 или 1 234,56",
    priceUpdated: "Цена обновлена",
    createKey: "Создать ключ",
    keyName: "Название",
    keyDays: "Срок действия (дней)",
  },
  en: {
    locale: "en-US",
    soft: "Soft reset",
    sent: "Command sent",
    refused: "Soft reset: the station answered “Rejected”",
    callError: "Soft reset: the station answered with error InternalError",
    configError: "Configuration: the station answered with error InternalError",
    reading: "Asking the station for its keys...",
    notRead: "The station's keys have not been read yet. Press “Refresh”.",
    noKeys: "No configuration keys found",
    editPrice: "Edit price",
    price: "Price per kWh",
    currency: "Currency",
    save: "Save",
    cancel: "Cancel",
    stored: (amount) => `Will be saved: ${amount} UZS / kWh`,
    amount: "2.50",
    priceFormat: "Enter the amount in digits, e.g. 2.50 or 1 234.56",
    priceUpdated: "Price updated",
    createKey: "Create key",
    keyName: "Name",
    keyDays: "Validity (days)",
  },
  uz: {
    locale: "uz-UZ",
    soft: "Yumshoq qayta yuklash",
    sent: "Buyruq yuborildi",
    refused: "Yumshoq qayta yuklash: stansiya «Rad etildi (Rejected)» deb javob berdi",
    callError: "Yumshoq qayta yuklash: stansiya InternalError xatosi bilan javob berdi",
    configError: "Konfiguratsiya: stansiya InternalError xatosi bilan javob berdi",
    reading: "Kalitlar stansiyadan so'ralmoqda...",
    notRead: "Kalitlar hali stansiyadan olinmadi. «Yangilash» tugmasini bosing.",
    noKeys: "Konfiguratsiya kalitlari topilmadi",
    editPrice: "Narxni o'zgartirish",
    price: "kWh narxi",
    currency: "Valyuta",
    save: "Saqlash",
    cancel: "Bekor qilish",
    stored: (amount) => `Saqlanadi: ${amount} UZS / kWh`,
    amount: "2,50",
    priceFormat: "Summani raqamlar bilan kiriting, masalan 2,50 yoki 1 234,56",
    priceUpdated: "Narx yangilandi",
    createKey: "Kalit yaratish",
    keyName: "Nomi",
    keyDays: "Amal qilish muddati (kun)",
  },
};

// A station: `kind` "accepts" answers every call as an accepting station, "refuses" answers
// Reset with {"status":"Rejected"}, "errs" answers Reset and GetConfiguration with a
// CALLERROR. While `held` is set, GetConfiguration waits for its release.
function station(id, kind, protocol = "ocpp1.6") {
  return new Promise((resolveStation, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${wsPort}/ocpp/${id}`, [protocol]);
    const pending = new Map();
    const self = { ws, calls: [], held: null };
    const keys = [
      { key: "HeartbeatInterval", readonly: false, value: "300" },
      { key: "NumberOfConnectors", readonly: true, value: "1" },
    ];
    const answer = (action) => {
      if (kind === "errs" && (action === "Reset" || action === "GetConfiguration"))
        return { error: ["InternalError", "Relay stuck"] };
      if (kind === "refuses" && action === "Reset") return { result: { status: "Rejected" } };
      if (action === "GetConfiguration") return { result: { configurationKey: keys, unknownKey: [] } };
      return { result: { status: "Accepted" } };
    };
    let n = 0;
    ws.onerror = () => reject(new Error(`station ${id}: connection failed`));
    ws.onmessage = async (event) => {
      const frame = JSON.parse(event.data);
      if (frame[0] === 3 || frame[0] === 4) pending.get(frame[1])?.(frame);
      else if (frame[0] === 2) {
        self.calls.push(frame[2]);
        if (frame[2] === "GetConfiguration" && self.held) await self.held.promise;
        const { result, error } = answer(frame[2]);
        ws.send(JSON.stringify(error ? [4, frame[1], error[0], error[1], {}] : [3, frame[1], result]));
      }
    };
    self.call = (action, payload) =>
      new Promise((done) => {
        const mid = `${id}-${++n}`;
        pending.set(mid, done);
        ws.send(JSON.stringify([2, mid, action, payload]));
      });
    self.hold = () => {
      let release;
      const promise = new Promise((r) => (release = r));
      self.held = {
        promise,
        release: () => {
          self.held = null;
          release();
        },
      };
      return self.held;
    };
    ws.onopen = () => resolveStation(self);
  });
}

async function bootStations(prefix) {
  const set = {};
  for (const [name, kind, protocol] of [
    ["16", "accepts"],
    ["201", "accepts", "ocpp2.0.1"],
    ["NO", "refuses"],
    ["ERR", "errs"],
  ]) {
    const id = `${prefix}-${name}`;
    const cp = await station(id, kind, protocol);
    if (protocol === "ocpp2.0.1") {
      const boot = await cp.call("BootNotification", {
        reason: "PowerUp",
        chargingStation: { model: "Neo", vendorName: "ABB" },
      });
      check(boot[2]?.status === "Accepted", `${id} boot: ${JSON.stringify(boot)}`);
    } else {
      const boot = await cp.call("BootNotification", { chargePointVendor: "ABB", chargePointModel: "Terra" });
      check(boot[2]?.status === "Accepted", `${id} boot: ${JSON.stringify(boot)}`);
      await cp.call("StatusNotification", { connectorId: 1, errorCode: "NoError", status: "Available" });
    }
    set[name] = { id, cp };
  }
  return set;
}

// The desktop's stand-in, the stored login and language, and a record of every toast.
function installPage({ apiPort, wsPort, auth, lang }) {
  window.__RADU__ = {
    async invoke(cmd) {
      if (cmd === "server_status")
        return { running: true, api_port: apiPort, ws_port: wsPort, config_path: "/home/op/config.toml" };
      if (cmd === "plugin:updater|check") return null;
      throw `Command ${cmd} not found`;
    },
    listen: () => () => {},
  };
  localStorage.setItem("radu-auth", JSON.stringify({ state: auth, version: 0 }));
  localStorage.setItem("radu-settings", JSON.stringify({ state: { lang, theme: "light" }, version: 0 }));
  window.__toasts = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node.nodeType === 1 && node.dataset.kind)
          window.__toasts.push(`${node.dataset.kind}: ${node.innerText.replace(/\n/g, " ")}`);
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

const base = `http://127.0.0.1:${apiPort}`;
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
  const token = login.data?.token;
  check(typeof token === "string", `login: ${JSON.stringify(login)}`);
  const auth = { token, user: login.data.user ?? { username: "admin", role: "admin" }, isAuthenticated: true };
  const rest = async (path) =>
    (await fetch(`${base}${path}`, { headers: { Authorization: `Bearer ${token}` } })).json();

  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ["--no-sandbox", "--host-resolver-rules=MAP localhost 127.0.0.1"],
  });

  const runs = [];
  for (const lang of ["ru", "en", "uz"]) {
    for (const zone of ["Asia/Tashkent", "America/New_York"]) {
      for (const [width, height] of [
        [900, 600],
        [1280, 800],
      ])
        runs.push({ lang, zone, width, height });
    }
  }

  const one = async ({ lang, zone, width, height }, index) => {
    const T = kTexts[lang];
    const name = `${lang}-${zone.split("/")[1].toLowerCase()}-${width}x${height}`;
    const set = await bootStations(`FE-ANS-${index}`);
    stations.push(...Object.values(set).map((s) => s.cp));
    const context = await browser.newContext({
      viewport: { width, height },
      colorScheme: "light",
      timezoneId: zone,
      locale: T.locale,
    });
    await context.addInitScript(installPage, { apiPort, wsPort, auth, lang });
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    const shot = (what) =>
      page.screenshot({ path: join(artefacts, `answers-${name}-${what}.png`), animations: "disabled" });
    const toasts = () => page.evaluate(() => window.__toasts.slice());
    const fresh = () =>
      page.evaluate(() => {
        window.__toasts.length = 0;
      });
    const toastSeen = (kind, text) =>
      page.waitForFunction(
        ([k, t]) => window.__toasts.some((x) => x.startsWith(`${k}: `) && x.includes(t)),
        [kind, text],
      );
    // The page is loaded once; the stations are opened from the list, as an operator would.
    let loaded = false;
    const open = async (which) => {
      if (!loaded) await page.goto(`${pageBase}/charge-points`);
      else await page.locator("[data-back]").click();
      loaded = true;
      // Every run's stations are listed; the search finds this run's one on the first page.
      await page.locator("main input").first().fill(set[which].id);
      await page.locator(`[data-station="${set[which].id}"]`).click();
      await page.locator(`[data-detail="${set[which].id}"]`).waitFor();
    };
    const softReset = async () => {
      await page.locator('[data-tab="commands"]').click();
      await fresh();
      await page.locator('[data-tab-content="commands"]').getByRole("button", { name: T.soft }).click();
    };

    const started = Date.now();
    try {
      // Accepted by a 1.6 and by a 2.0.1 station: the success stays as it was.
      for (const which of ["16", "201"]) {
        await open(which);
        await softReset();
        await toastSeen("success", `${T.soft}: ${T.sent}`);
        check(set[which].cp.calls.includes("Reset"), `${set[which].id} got no Reset`);
      }

      // Refused: a warning with the station's word, no success.
      await open("NO");
      await softReset();
      await toastSeen("warning", T.refused);
      await shot("refused-reset");
      check(
        (await toasts()).every((x) => !x.startsWith("success: ")),
        `a refusal shown as success: ${await toasts()}`,
      );

      // A CALLERROR: an error naming the command and the code, with the station's text.
      await open("ERR");
      await softReset();
      await toastSeen("error", `${T.callError} Relay stuck`);
      await shot("callerror-reset");
      check(
        (await toasts()).every((x) => !x.startsWith("success: ")),
        `a CALLERROR shown as success: ${await toasts()}`,
      );
      // Its configuration: asked as the tab opens, the failure named, and no "no keys".
      await fresh();
      await page.locator('[data-tab="configuration"]').click();
      await toastSeen("error", T.configError);
      const errTab = page.locator('[data-tab-content="configuration"]');
      await errTab.getByText(T.notRead).waitFor();
      check((await errTab.getByText(T.noKeys).count()) === 0, "no keys said of a station that never gave them");

      // The configuration tab of the accepting station: the reading shown until it answers.
      await open("16");
      const held = set["16"].cp.hold();
      await page.locator('[data-tab="configuration"]').click();
      const configTab = page.locator('[data-tab-content="configuration"]');
      await configTab.locator("[data-config-loading]").getByText(T.reading).waitFor();
      check((await configTab.getByText(T.noKeys).count()) === 0, "no keys said before the station answered");
      await shot("configuration-reading");
      held.release();
      await configTab.locator('[data-config-key="HeartbeatInterval"]').waitFor();
      check(
        set["16"].cp.calls.filter((c) => c === "GetConfiguration").length === 1,
        `configuration reads: ${set["16"].cp.calls}`,
      );

      // The price typed the local way, by the field's label; the figure to be stored shown.
      await page.locator('[data-tab="pricing"]').click();
      await page.locator('[data-pricing-connector="1"]').getByRole("button", { name: T.editPrice }).click();
      const dialog = page.locator('[role="dialog"]');
      await dialog.getByLabel(T.currency).fill("UZS");
      await dialog.getByLabel(T.price).fill("2,50");
      // The page writes figures in its own language, whatever the browser's locale.
      const amount = T.amount;
      await dialog.locator("[data-price-stored]").getByText(T.stored(amount), { exact: true }).waitFor();
      await shot("price-2,50");
      await fresh();
      await dialog.getByRole("button", { name: T.save }).click();
      await toastSeen("success", T.priceUpdated);
      const stored = (await rest(`/api/v1/charge-points/${set["16"].id}/connectors/1/totals`)).data;
      check(stored.price_per_kwh === 250 && stored.currency === "UZS", `stored price: ${JSON.stringify(stored)}`);
      await page.locator('[data-pricing-connector="1"] [data-price]').getByText(amount, { exact: true }).waitFor();
      // Two decimal marks name no amount: refused in the field, nothing sent.
      await page.locator('[data-pricing-connector="1"]').getByRole("button", { name: T.editPrice }).click();
      await dialog.getByLabel(T.price).fill("2,5,0");
      await dialog.getByRole("alert").getByText(T.priceFormat, { exact: true }).waitFor();
      check(await dialog.getByRole("button", { name: T.save }).isDisabled(), "a refused price can be saved");
      await shot("price-refused");
      await dialog.getByRole("button", { name: T.cancel }).click();
      const after = (await rest(`/api/v1/charge-points/${set["16"].id}/connectors/1/totals`)).data;
      check(after.price_per_kwh === 250, `price after the refused text: ${JSON.stringify(after)}`);

      // The API key dialog's fields, by their labels.
      await page.locator('a[href="/api-keys"]').click();
      await page.getByRole("button", { name: T.createKey }).click();
      const keyDialog = page.locator('[role="dialog"]');
      check((await keyDialog.getByLabel(T.keyDays).inputValue()) === "90", "the expiry field's label");
      await keyDialog.getByLabel(T.keyName, { exact: true }).fill("FE-ANSWERS");
      await shot("api-key-dialog");
      check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    } catch (e) {
      await shot("failure").catch(() => {});
      throw new Error(`${name}: ${e.message}`);
    } finally {
      await context.close();
    }
    console.log(
      `${name} (${((Date.now() - started) / 1000).toFixed(1)} s): accepted, refused and CALLERROR resets, the configuration's reading, the price "2,50" and the labels checked`,
    );
  };

  // A few runs at a time; each has its own stations, so they do not meet.
  const kParallel = 3;
  let next = 0;
  await Promise.all(
    Array.from({ length: kParallel }, async () => {
      while (next < runs.length) {
        const index = next++;
        await one(runs[index], index);
      }
    }),
  );
} catch (e) {
  failed = true;
  console.error(e);
}
await endCheck(failed, { browser, stations, files, stop, home });
