// The Swagger UI of the real server in Debian's chromium (headless, playwright-core):
// starts radu-server on free loopback ports with a fresh settings folder, makes an API
// key as the default administrator, opens /docs/, checks the title and the operation
// list, authorises with the key through the UI's dialog and runs "Try it out" on the
// charge point list, which must answer 200. The screenshot stays in WORK_DIR.
//   node browser.mjs RADU_SERVER_BINARY WORK_DIR
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { startRaduServer } from "./radu_server.mjs";

const [binary, work] = process.argv.slice(2);
const browserPath = process.env.RADU_CHROMIUM ?? "/usr/bin/chromium";
if (!existsSync(browserPath)) {
  console.error(`apidoc_browser: ${browserPath} is missing (scripts/install-deps.sh installs chromium)`);
  process.exit(1);
}
mkdirSync(work, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "radu-apidoc-"));
const password = "apidoc-browser-password";

const { apiPort, ready, stop } = await startRaduServer({ binary, home, password });

let browser;
let failed = false;
const base = `http://127.0.0.1:${apiPort}`;
try {
  await ready;
  const login = await fetch(`${base}/api/v1/auth/login`, {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username: "admin", password }),
  }).then((r) => r.json());
  const created = await fetch(`${base}/api/v1/api-keys`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${login.data.token}` },
    body: JSON.stringify({ name: "swagger", scopes: [] }),
  }).then((r) => r.json());
  const key = created.data.key;

  browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--no-sandbox"] });
  const page = await browser.newPage({ viewport: { width: 1280, height: 1600 } });
  // Generous waits: CI runs this beside the other tests on a loaded machine.
  page.setDefaultTimeout(90000);
  try {
    await page.goto(`${base}/docs/`);
    const title = page.locator(".info .title");
    await title.waitFor();
    const titleText = await title.innerText();
    if (!titleText.includes("Kovalta RADU API")) throw new Error(`title: ${titleText}`);
    const blocks = await page.locator(".opblock").count();
    if (blocks === 0) throw new Error("no operations listed");

    await page.locator(".scheme-container button.authorize").click();
    const keyForm = page.locator(".modal-ux .auth-container", { hasText: "api_key" });
    await keyForm.locator("input").fill(key);
    await keyForm.locator("button.authorize").click();
    await page.locator(".modal-ux button.btn-done").first().click();

    const op = page.locator(".opblock-get", { has: page.locator('.opblock-summary-path[data-path="/api/v1/charge-points"]') });
    await op.locator(".opblock-summary").click();
    await op.locator("button.try-out__btn").click();
    await op.locator("button.execute").click();
    const status = op.locator(".live-responses-table .response .response-col_status").first();
    await status.waitFor();
    const statusText = (await status.innerText()).trim();
    if (statusText !== "200") throw new Error(`Try it out answered ${statusText}`);
    console.log(`title "${titleText.split("\n")[0]}", ${blocks} operations, Try it out with the key: ${statusText}`);
  } finally {
    await page.screenshot({ path: join(work, "swagger-ui.png"), fullPage: false });
  }
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (browser) await browser.close();
  await stop();
  rmSync(home, { recursive: true, force: true });
}
console.log(failed ? "0 passed, 1 failed" : "1 passed, 0 failed");
process.exit(failed ? 1 : 0);
