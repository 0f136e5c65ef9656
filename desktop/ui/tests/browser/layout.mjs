// The built page in Debian's chromium against the real radu-server, in Russian, English and
// Uzbek, in Tashkent and in New York, at the window's minimum size (900×600) and at its
// default size (1280×800): on every screen each button lies inside the window and no text of
// a badge or heading is cut (by its own box, by an ancestor that clips, or by a pinned
// column over it); an online and an offline station carry badges of different colours, the
// online one not in an error's colour; dates, times, numbers and units follow the page's
// language, not the browser's (the browser's locale is set to another language). In each
// language and at both sizes: no accessible name is English in a page that is not; the
// sign-in page and the signed-in page state a failed start with its reason and offer the
// start again, and ask to wait only while a start is under way; a per-connector shift reset
// asks first, and the price dialog takes the focus, closes on Escape and saves on Enter;
// a command the station leaves unanswered locks only its own button and one sent behind it
// is shown queued; a finished transaction's duration reads the same in its station's
// history and in the transactions screen.
// ZONE (an IANA name) limits the run to one of the two zones. Screenshots stay in ARTEFACTS.
//   node --experimental-websocket layout.mjs RADU_SERVER DIST ARTEFACTS [ZONE]
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import {
  englishNames,
  fill,
  latinWords,
  russianLatinTerms,
  kLayoutSettings,
  installBridge,
  layoutFaults,
  pageTexts,
  rgbOf,
  signIn,
  station,
} from "./layout_support.mjs";
import { check, endCheck, freePort, requireBrowserAndPage, servePage, startRaduServer } from "./radu_server.mjs";

const [binary, distArg, artefacts, onlyZone] = process.argv.slice(2);
const zones = onlyZone ? [onlyZone] : ["Asia/Tashkent", "America/New_York"];
const dist = resolve(distArg);
const browserPath = process.env.RADU_CHROMIUM ?? "/usr/bin/chromium";
requireBrowserAndPage("frontend_layout", browserPath, dist);
mkdirSync(artefacts, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "radu-layout-"));
const password = "frontend-layout-password";

const { apiPort, wsPort, ready, stop } = await startRaduServer({ binary, home, password, settings: kLayoutSettings });
const pagePort = await freePort();
const files = await servePage(dist, pagePort);
const pageBase = `http://127.0.0.1:${pagePort}`;
const base = `http://127.0.0.1:${apiPort}`;

// The Latin-script terms a Russian page may show.
const terms = russianLatinTerms();
const ONLINE = "FE-LAYOUT-ONLINE";
const OFFLINE = "FE-LAYOUT-OFFLINE";
const NEO = "FE-LAYOUT-201";
const TAG = "FE-LAYOUT-TAG";
// The completed transaction's price: 4,200 Wh at 1 234.56 a kWh.
const kPriceMinor = 123456;
// What the page writes, per language (blanks of any width read as one): the expiry day, the
// price, the energy and its unit.
const forms = {
  ru: { expiry: "15.06.2030", price: "1 234,56", energy: "4,20 кВт·ч", unit: "кВт·ч", other: "kWh", short: "< 1 мин" },
  en: { expiry: "6/15/2030", price: "1,234.56", energy: "4.20 kWh", unit: "kWh", other: "кВт", short: "< 1m" },
  uz: { expiry: "15/06/2030", price: "1 234,56", energy: "4,20 kWh", unit: "kWh", other: "кВт", short: "< 1 daq" },
};
// An instant as the language writes a date and time in `zone`: Russian "16.12.2026, 05:20:30",
// English "12/16/2026, 5:20:30 AM", Uzbek "16/12/2026, 05:20:30".
function dateTimeIn(lang, zone, at) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", {
      timeZone: zone,
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
      hourCycle: "h23",
    })
      .formatToParts(new Date(at))
      .map((p) => [p.type, p.value]),
  );
  const { year, month, day, hour, minute, second } = parts;
  if (lang === "en") {
    const h = Number(hour) % 12 === 0 ? 12 : Number(hour) % 12;
    return `${Number(month)}/${Number(day)}/${year}, ${h}:${minute}:${second} ${Number(hour) < 12 ? "AM" : "PM"}`;
  }
  return `${day}${lang === "ru" ? "." : "/"}${month}${lang === "ru" ? "." : "/"}${year}, ${hour}:${minute}:${second}`;
}
const blanks = (text) => text.replace(/[\u00a0\u202f\s]+/g, " ").trim();

// A failed start, before and after signing in, at both sizes: the reason and the start
// again; then a start under way, and only then the request to wait.
async function failedStart({ zone, lang, locale, tag, say, englishOnly, bare }) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
    colorScheme: "light",
    timezoneId: zone,
    locale,
  });
  await context.addInitScript(installBridge, { apiPort, wsPort, auth: failedAuth, lang, server: "failed" });
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  const faults = [];
  const inspect = async (what, size) => {
    for (const fault of await page.evaluate(layoutFaults)) faults.push(`${tag} ${size} ${what}: ${fault}`);
    for (const name of await page.evaluate(englishNames, { englishOnly, bare }))
      faults.push(`${tag} ${size} ${what}: an English name ${name}`);
    if (lang === "ru")
      for (const word of await page.evaluate(latinWords, { terms }))
        faults.push(`${tag} ${size} ${what}: an English word ${word}`);
  };
  const shot = (name) =>
    page.screenshot({ path: join(artefacts, `layout-${tag}-${name}.png`), animations: "disabled" });
  const reason = `REST API cannot listen on 127.0.0.1:${apiPort}: Address already in use`;
  const wait = say("server_bar.starting_hint");
  try {
    for (const [width, height] of [
      [900, 600],
      [1280, 800],
    ]) {
      const size = `${width}x${height}`;
      await page.setViewportSize({ width, height });
      await page.goto(`${pageBase}/`);
      await page.evaluate(() => localStorage.removeItem("radu-auth"));
      await page.reload();
      // Before signing in: the failure, its reason and the start again; no "wait".
      const notice = page.locator('[data-server-start="failed"]');
      await notice.waitFor();
      const said = blanks(await notice.innerText());
      check(
        said.includes(say("server_bar.start_failed")) && said.includes(reason),
        `${tag} ${size}: the sign-in page says "${said}"`,
      );
      check(
        !blanks(await page.locator("body").innerText()).includes(wait),
        `${tag} ${size}: "wait" with no start under way`,
      );
      await inspect("the sign-in page after a failed start", size);
      await shot(`start-failed-sign-in-${size}`);
      await notice.getByRole("button", { name: say("server_bar.start_again") }).click();
      await page.locator('[data-kind="error"]').getByText(reason).waitFor();
      // Enter in the form: told the server did not start, with its reason.
      await page.locator("#username").fill("admin");
      await page.locator("#password").fill("whatever");
      await page.locator("#password").press("Enter");
      await page.locator('[data-kind="error"]', { hasText: say("server_bar.start_failed") }).waitFor();
      // A start under way: said, and only now "wait".
      await page.evaluate(() => (window.__serverState = "starting"));
      await page.locator('[data-server-start="starting"]').getByText(wait).waitFor();
      await inspect("the sign-in page while a start is under way", size);
      await shot(`starting-sign-in-${size}`);
      // Signed in, the start failed: the bar and the screen say it, with the start again.
      await page.evaluate((a) => {
        window.__serverState = "failed";
        localStorage.setItem("radu-auth", JSON.stringify({ state: { ...a, isAuthenticated: true }, version: 0 }));
      }, failedAuth);
      await page.reload();
      await page.getByTestId("server-start-error").getByText(reason, { exact: false }).waitFor();
      const shown = page.locator('main [data-server-start="failed"]');
      await shown.getByText(reason).waitFor();
      await shown.getByRole("button", { name: say("server_bar.start_again") }).waitFor();
      check(!blanks(await page.locator("body").innerText()).includes(wait), `${tag} ${size}: "wait" once signed in`);
      await inspect("the dashboard after a failed start", size);
      await shot(`start-failed-dashboard-${size}`);
      await page.locator('nav a[href="/transactions"]').click();
      await page.locator('main [data-server-stopped] [data-server-start="failed"]').getByText(reason).waitFor();
      await inspect("a screen after a failed start", size);
      await page.locator('nav a[href="/"]').click();
    }
    check(faults.length === 0, `the failed start's layout:\n  ${faults.join("\n  ")}`);
  } catch (e) {
    await shot("start-failed-failure").catch(() => {});
    throw e;
  }
  await context.close();
}

let browser;
let failed = false;
// The administrator's login, stored by the failed start's page to be signed in.
let failedAuth;
const stations = [];
try {
  await ready;
  const auth = await signIn(base, password);
  failedAuth = auth;
  const rest = async (method, path, body) => {
    const headers = { Authorization: `Bearer ${auth.token}` };
    if (body !== undefined) headers["Content-Type"] = "application/json";
    return (
      await fetch(`${base}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) })
    ).json();
  };

  // An online 1.6 station with a completed, billed transaction at fixed times; a 1.6 station
  // that went away; an online 2.0.1 station. An ID tag that expires and an API key.
  const online = await station(wsPort, ONLINE, "ocpp1.6");
  stations.push(online);
  await online.call("BootNotification", { chargePointVendor: "Vendor", chargePointModel: "Model" });
  await online.call("StatusNotification", { connectorId: 1, errorCode: "NoError", status: "Available" });
  check(
    (
      await rest("PUT", `/api/v1/charge-points/${ONLINE}/connectors/1/pricing`, {
        price_per_kwh: kPriceMinor,
        currency: "UZS",
      })
    ).success === true,
    "pricing",
  );
  check(
    (
      await rest("POST", "/api/v1/id-tags", {
        id_tag: TAG,
        status: "Accepted",
        name: "Layout",
        expiry_date: "2030-06-15T23:59:59Z",
      })
    ).success === true,
    "tag",
  );
  const started = await online.call("StartTransaction", {
    connectorId: 1,
    idTag: TAG,
    meterStart: 0,
    timestamp: new Date().toISOString(),
  });
  await online.call("StopTransaction", {
    transactionId: started[2].transactionId,
    meterStop: 4200,
    timestamp: new Date().toISOString(),
    idTag: TAG,
  });
  // A reservation of the online station's connector for the tag (the station accepts it),
  // and an operator's account beside the administrator.
  const reserved = await rest("POST", "/api/v1/reservations", {
    charge_point_id: ONLINE,
    connector_id: 1,
    id_tag: TAG,
    expiry_date: new Date(Date.now() + 3_600_000).toISOString().replace(/\.\d{3}Z$/, "Z"),
  });
  check(reserved.data?.status === "Accepted", `reservation: ${JSON.stringify(reserved)}`);
  const operator = await rest("POST", "/api/v1/users", {
    username: "fe-layout-operator",
    email: "operator@example.org",
    password: "fe-layout-operator-password",
    role: "operator",
  });
  check(operator.success === true, `operator: ${JSON.stringify(operator)}`);
  const startedAt = (await rest("GET", `/api/v1/transactions/${started[2].transactionId}`)).data?.started_at;
  check(typeof startedAt === "string", "the transaction's start");
  const gone = await station(wsPort, OFFLINE, "ocpp1.6");
  await gone.call("BootNotification", { chargePointVendor: "Vendor", chargePointModel: "Gone" });
  gone.ws.close();
  const neo = await station(wsPort, NEO, "ocpp2.0.1");
  stations.push(neo);
  await neo.call("BootNotification", { reason: "PowerUp", chargingStation: { model: "Neo", vendorName: "Vendor" } });
  check(
    (
      await rest("POST", "/api/v1/api-keys", {
        name: "FE-LAYOUT-KEY",
        scopes: ["charge_points:read"],
        expires_in_days: 30,
      })
    ).success === true,
    "api key",
  );
  // A key with more scopes than the row shows, under a long name: the widest row.
  check(
    (
      await rest("POST", "/api/v1/api-keys", {
        name: "FE-LAYOUT-KEY-WITH-A-LONGER-NAME",
        scopes: [
          "configuration:write",
          "transactions:write",
          "charge_points:write",
          "api_keys:write",
          "analytics:read",
        ],
        expires_in_days: 365,
      })
    ).success === true,
    "wide api key",
  );
  for (let i = 0; i < 100 && (await rest("GET", `/api/v1/charge-points/${OFFLINE}`)).data?.is_online !== false; i++) {
    await new Promise((r) => setTimeout(r, 50));
  }

  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ["--no-sandbox", "--host-resolver-rules=MAP localhost 127.0.0.1"],
  });

  // Each language in each zone, with the browser's own locale in another language.
  const runs = [];
  for (const zone of zones) {
    for (const lang of ["ru", "en", "uz"]) runs.push({ zone, lang, locale: lang === "ru" ? "en-US" : "ru-RU" });
  }
  const english = pageTexts("en");
  for (const { zone, lang, locale } of runs) {
    const tag = `${lang}-${zone.split("/")[1].toLowerCase()}`;
    const texts = pageTexts(lang);
    const say = (key, params) => fill(texts[key], params);
    // English texts this language writes otherwise, and the bare words the page once used.
    const own = new Set(Object.values(texts));
    const englishOnly =
      lang === "en" ? [] : Object.values(english).filter((text) => !own.has(text) && !/\{\{/.test(text));
    const bare = lang === "en" ? [] : ["^back$", "^next$", "^previous$", "^copy$", "^toggle password$", "^edit \\S+$"];
    const context = await browser.newContext({
      viewport: { width: 1280, height: 800 },
      colorScheme: "light",
      timezoneId: zone,
      locale,
    });
    await context.addInitScript(installBridge, { apiPort, wsPort, auth, lang });
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    const errors = [];
    const faults = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    const posted = [];
    page.on("request", (r) => r.method() === "POST" && posted.push(new URL(r.url()).pathname));
    const sentTo = (suffix) => posted.filter((path) => path.endsWith(suffix)).length;
    const shot = (name) =>
      page.screenshot({ path: join(artefacts, `layout-${tag}-${name}.png`), animations: "disabled" });
    const go = async (path, ready) => {
      await page.locator(`nav a[href="${path}"]`).click();
      await page.locator(ready).first().waitFor();
    };
    const textOf = async (locator) => blanks(await locator.innerText());

    // The per-connector shift reset asks first (Escape leaves it unsent); the price dialog
    // takes the focus in its field and saves on Enter (the price as it stands).
    const pricingKeys = async (size, inspect, calm) => {
      const card = page.locator('[data-pricing-connector="1"]');
      const dialog = page.getByRole("dialog");
      const resets = () => sentTo("/connectors/1/reset-shift");
      const before = resets();
      await card.locator('[data-shift-reset="1"]').click();
      await dialog.getByText(say("charge_points.shift_reset_confirm", { connector: 1 })).waitFor();
      await inspect("the shift reset's question", '[role="dialog"]');
      await shot(`shift-reset-question-${size}`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      check(resets() === before, `${tag} ${size}: the shift reset was sent without the question`);
      await card.locator('[data-edit-price="1"]').click();
      const field = dialog.locator("#price-per-kwh");
      await field.waitFor();
      check(await field.evaluate((e) => e === document.activeElement), `${tag} ${size}: the price field has no focus`);
      await page.keyboard.press("Enter");
      await dialog.waitFor({ state: "detached" });
      await page.locator('[data-kind="success"]').getByText(say("charge_points.pricing_updated")).waitFor();
      await calm();
    };

    // The ID tag dialog: the focus in its first field open to change (the id stays as it
    // is), Escape closes it unsent, Enter saves it.
    const idTagKeys = async (size, inspect, calm) => {
      const dialog = page.getByRole("dialog");
      const edit = page.locator(`[data-tag="${TAG}"]`).getByRole("button", { name: say("id_tags.edit_tag") });
      const posts = () => posted.length;
      await edit.click();
      const name = dialog.locator("#tag-name");
      await name.waitFor();
      check(await name.evaluate((e) => e === document.activeElement), `${tag} ${size}: the tag's name has no focus`);
      await inspect("the ID tag dialog", '[role="dialog"]');
      await shot(`id-tag-dialog-${size}`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await edit.click();
      await name.waitFor();
      const before = posts();
      const saved = page.waitForRequest((r) => r.method() === "PUT" && r.url().endsWith(`/id-tags/${TAG}`));
      await page.keyboard.press("Enter");
      await saved;
      await dialog.waitFor({ state: "detached" });
      await page.locator('[data-kind="success"]').getByText(say("id_tags.updated")).waitFor();
      check(posts() === before, `${tag} ${size}: the dialog sent more than its save`);
      await calm();
    };

    // A form dialog opened from a screen: the focus in its first field, Enter with the form
    // not filled in sends nothing, Escape closes it.
    const formKeys = async (size, inspect, opener, first, what) => {
      const posts = () => posted.length;
      const before = posts();
      await page.locator(opener).click();
      const dialog = page.locator('[role="dialog"]');
      await dialog.locator(first).waitFor();
      check(
        await dialog.locator(first).evaluate((e) => e === document.activeElement),
        `${tag} ${size}: ${what}'s first field has no focus`,
      );
      await inspect(`${what}'s dialog`, '[role="dialog"]');
      await shot(`${what.replace(/\W+/g, "-")}-dialog-${size}`);
      await page.keyboard.press("Enter");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      check(posts() === before, `${tag} ${size}: ${what}'s dialog sent something unfilled`);
    };

    // A command the station does not answer waits alone; one sent behind it is queued.
    const queuedCommand = async (size, inspect, calm) => {
      const tab = page.locator('[data-tab-content="commands"]');
      online.held.add("Reset");
      online.held.add("TriggerMessage");
      await tab.getByRole("button", { name: say("charge_points.soft_reset"), exact: true }).click();
      const heartbeat = tab.locator("button", { hasText: "Heartbeat" });
      await heartbeat.click();
      await tab.locator("[data-in-flight]", { hasText: say("charge_points.soft_reset") }).waitFor();
      await heartbeat.locator("[data-queued-note]").waitFor();
      check(
        (await heartbeat.getAttribute("data-queued")) !== null &&
          (await heartbeat.innerText()).includes(say("charge_points.cmd_queued")),
        `${tag} ${size}: the command behind another is not shown queued`,
      );
      const locked = await tab.locator("button:disabled").allInnerTexts();
      check(
        locked.map(blanks).sort().join("|") ===
          [
            say("charge_points.start"),
            say("charge_points.soft_reset"),
            `Heartbeat (${say("charge_points.cmd_queued")})`,
          ]
            .map(blanks)
            .sort()
            .join("|"),
        `${tag} ${size}: the buttons locked: ${JSON.stringify(locked)}`,
      );
      await inspect("a command queued");
      await shot(`station-commands-queued-${size}`);
      online.release();
      await page
        .locator('[data-kind="success"]')
        .getByText(`${say("charge_points.soft_reset")}:`)
        .waitFor();
      await tab.locator("[data-queued], [data-in-flight]").first().waitFor({ state: "detached" });
      await calm();
    };
    try {
      await page.goto(`${pageBase}/`);
      await page.locator('[data-stat="total"] [data-value]').waitFor();
      for (const [width, height] of [
        [900, 600],
        [1280, 800],
      ]) {
        const size = `${width}x${height}`;
        await page.setViewportSize({ width, height });
        const inspect = async (what, within) => {
          for (const fault of await page.evaluate(layoutFaults, within))
            faults.push(`${tag} ${size} ${what}: ${fault}`);
          for (const name of await page.evaluate(englishNames, { englishOnly, bare }))
            faults.push(`${tag} ${size} ${what}: an English name ${name}`);
          if (lang === "ru")
            for (const word of await page.evaluate(latinWords, { terms }))
              faults.push(`${tag} ${size} ${what}: an English word ${word}`);
        };
        // The toasts of an action gone, so that none lies over what is measured next.
        const calm = () => page.locator("[data-kind]").first().waitFor({ state: "detached", timeout: 30000 });
        const screens = [
          ["/", '[data-stat="total"] [data-value]', "dashboard"],
          ["/transactions", "[data-tx]", "transactions"],
          ["/analytics", "[data-station-row]", "analytics"],
          ["/id-tags", `[data-tag="${TAG}"]`, "id-tags"],
          ["/monitoring", "[data-beat]", "monitoring"],
          ["/api-keys", '[data-key="FE-LAYOUT-KEY"]', "api-keys"],
          ["/reservations", "[data-reservation]", "reservations"],
          ["/users", '[data-user="fe-layout-operator"]', "users"],
        ];
        for (const [path, ready, name] of screens) {
          await go(path, ready);
          await inspect(name);
          await shot(`${name}-${size}`);
          if (name === "id-tags") await idTagKeys(size, inspect, calm);
          if (name === "users") await formKeys(size, inspect, "[data-create-user]", "#user-username", "the new user");
          if (name === "reservations")
            await formKeys(size, inspect, "[data-create-reservation]", "#reserve-station", "the new reservation");
        }
        for (const [path, name] of [
          ["/settings", "settings"],
          ["/profile", "profile"],
        ]) {
          await page.goto(`${pageBase}${path}`);
          await page.locator("main h1").first().waitFor();
          if (name === "settings") await page.locator("main input").first().waitFor();
          await inspect(name);
          await shot(`${name}-${size}`);
        }

        // The stations: the online badge is not in the offline (destructive) badge's colour,
        // nor in any red.
        await go("/charge-points", `[data-station="${OFFLINE}"]`);
        await page
          .locator(`[data-station="${ONLINE}"] [data-badge]`)
          .getByText(say("statuses.online"), { exact: true })
          .waitFor();
        await inspect("stations");
        await shot(`stations-${size}`);
        const [on, off] = await Promise.all(
          [ONLINE, OFFLINE].map((id, i) =>
            page
              .locator(`[data-station="${id}"] [data-badge]`)
              .getByText(say(i === 0 ? "statuses.online" : "statuses.offline"), { exact: true })
              .evaluate(
                (el, source) => new Function(`return (${source})`)()(getComputedStyle(el).backgroundColor),
                rgbOf.toString(),
              ),
          ),
        );
        check(JSON.stringify(on) !== JSON.stringify(off), `${tag}: online and offline badges share the colour ${on}`);
        check(on[1] > on[0] && off[0] > off[1], `${tag}: the online badge is ${on} (rgb), the offline one ${off}`);

        // Each station's tabs.
        for (const [id, tabs] of [
          [ONLINE, ["commands", "configuration", "history", "pricing"]],
          [NEO, ["commands", "configuration"]],
        ]) {
          await page.locator(`[data-station="${id}"] [data-open]`).click();
          await page.locator(`[data-detail="${id}"] [data-connector], [data-detail="${id}"]`).first().waitFor();
          await inspect(`${id} connectors`);
          for (const tab of tabs) {
            await page.locator(`[data-tab="${tab}"]`).click();
            await page
              .locator(`[data-tab-content="${id === NEO && tab === "configuration" ? "variables" : tab}"]`)
              .waitFor();
            if (tab === "history") await page.locator("[data-history-tx]").first().waitFor();
            if (tab === "pricing") await page.locator('[data-pricing-connector="1"] [data-price]').waitFor();
            await inspect(`${id} ${tab}`);
            if (tab === "commands" || tab === "pricing") await shot(`${id === NEO ? "neo" : "station"}-${tab}-${size}`);
            if (id === ONLINE && tab === "pricing") await pricingKeys(size, inspect, calm);
            if (id === ONLINE && tab === "commands") await queuedCommand(size, inspect, calm);
            if (id === ONLINE && tab === "history") {
              const duration = await page
                .locator(`[data-history-tx="${started[2].transactionId}"] td`)
                .last()
                .innerText();
              check(blanks(duration) === forms[lang].short, `${tag}: the history's duration reads "${duration}"`);
            }
          }
          await page.locator("[data-back]").click();
          await page.locator(`[data-station="${ONLINE}"]`).waitFor();
        }
      }
      check(faults.length === 0, `the layout:\n  ${faults.join("\n  ")}`);

      // Dates, times, numbers and units in the page's language, whatever the browser's.
      const want = forms[lang];
      await go("/transactions", "[data-tx]");
      const row = page.locator(`[data-tx="${started[2].transactionId}"]`);
      const cells = (await row.locator("td").allInnerTexts()).map(blanks);
      check(
        cells.includes(want.short),
        `${tag}: the duration as the history writes it not in ${JSON.stringify(cells)}`,
      );
      const when = dateTimeIn(lang, zone, startedAt);
      check(cells.includes(when), `${tag}: the start "${when}" not in ${JSON.stringify(cells)}`);
      check(cells.includes(want.energy), `${tag}: the energy "${want.energy}" not in ${JSON.stringify(cells)}`);
      // The session's bill as the server has it: its state in the page's words (the
      // server's word as the badge's title) and, once billed, the amount in its currency.
      const bill = (await rest("GET", `/api/v1/transactions/${started[2].transactionId}`)).data ?? {};
      if (bill.billing_status) {
        const cell = row.locator("[data-bill]");
        check(
          (await cell.getAttribute("data-bill")) === bill.billing_status &&
            (await cell.locator("[data-badge]").getAttribute("title")) === bill.billing_status,
          `${tag}: the bill's state ${bill.billing_status} not shown`,
        );
        const billText = blanks(await cell.innerText());
        check(
          bill.billing_status !== "Billed" || billText.includes(`${bill.currency}`),
          `${tag}: the billed amount not shown: "${billText}"`,
        );
      }
      check(
        blanks(await page.locator("main thead").innerText()).includes(want.unit),
        `${tag}: the energy column's heading`,
      );
      await go("/id-tags", `[data-tag="${TAG}"]`);
      check(
        blanks(await page.locator(`[data-tag="${TAG}"] [data-expiry]`).innerText()) === want.expiry,
        `${tag}: the expiry`,
      );
      await go("/charge-points", `[data-station="${ONLINE}"]`);
      await page.locator(`[data-station="${ONLINE}"] [data-open]`).click();
      await page.locator('[data-tab="pricing"]').click();
      const priced = page.locator('[data-pricing-connector="1"]');
      check(
        (await textOf(priced.locator("[data-price]"))) === want.price,
        `${tag}: the price reads ${await textOf(priced.locator("[data-price]"))}`,
      );
      const pricing = blanks(await priced.innerText());
      check(pricing.includes(want.energy), `${tag}: the totals' energy "${want.energy}" not in "${pricing}"`);
      check(!pricing.includes(want.other), `${tag}: the other language's unit in "${pricing}"`);
      await shot("pricing-forms");
      await page.locator("[data-back]").click();
      check(errors.length === 0, `${tag}: page errors: ${errors.join("; ")}`);
    } catch (e) {
      await shot("failure").catch(() => {});
      throw e;
    }
    await context.close();
    await failedStart({ zone, lang, locale, tag, say, englishOnly, bare });
    console.log(`${tag}: every screen at 900x600 and 1280x800, the station badges and the forms checked`);
  }
} catch (e) {
  failed = true;
  console.error(e);
}
await endCheck(failed, { browser, stations, files, stop, home });
