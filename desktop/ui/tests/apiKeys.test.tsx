import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configureClient, resetApiAddress } from "../src/api/client";
import { initTexts } from "../src/i18n";
import { createKeyBody, kEmptyKeyForm, matchKeys, scopeBadges, toggleScope } from "../src/lib/apiKeys";
import { ApiKeysScreen } from "../src/screens/ApiKeysScreen";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("API key rules", () => {
  it("keeps the order of ticking, leaves out an emptied lifetime, and counts the scope badges", () => {
    let scopes = toggleScope([], "id_tags:read", true);
    scopes = toggleScope(scopes, "charge_points:read", true);
    scopes = toggleScope(scopes, "id_tags:read", false);
    scopes = toggleScope(scopes, "analytics:read", true);
    expect(scopes).toEqual(["charge_points:read", "analytics:read"]);
    expect(createKeyBody({ name: "n", scopes: [], expires_in_days: null })).toEqual({ name: "n", scopes: [] });
    expect(createKeyBody(kEmptyKeyForm)).toEqual({ name: "", scopes: [], expires_in_days: 90 });
    expect(scopeBadges(["a", "b", "c", "d", "e"])).toEqual({ shown: ["a", "b", "c"], more: 2 });
    expect(matchKeys([{ id: "1", name: "CRM", prefix: "rk_ab..." }, { id: "2", name: "x", prefix: "rk_cd..." }], "AB").map((k) => k.id)).toEqual(["1"]);
  });
});

let host: HTMLDivElement;
let root: Root;
let requests: Array<{ method: string; path: string; body: unknown }>;
let keys: object[];
const ok = (data: unknown, status = 200) => new Response(JSON.stringify({ success: true, data }), { status });

beforeEach(() => {
  vi.useFakeTimers();
  resetApiAddress();
  initTexts("ru");
  requests = [];
  keys = [];
  configureClient({
    reload: () => {},
    fetch: (async (url: string, init: RequestInit) => {
      const path = url.replace(/^http:\/\/localhost:\d+/, "");
      const method = init.method ?? "GET";
      const body = init.body ? JSON.parse(String(init.body)) : undefined;
      requests.push({ method, path, body });
      if (method === "POST") {
        keys = [{ id: "k1", name: body.name, prefix: "rk_live_ab...", scopes: body.scopes, is_active: true, created_at: "2026-01-01T00:00:00Z", expires_at: "" }];
        return ok({ id: "k1", key: "rk_live_abcdefSECRET" }, 201);
      }
      return ok(keys);
    }) as typeof fetch,
  });
  window.__RADU__ = { invoke: async () => ({ running: true, api_port: 3100, ws_port: 9100, config_path: "/c" }), listen: () => () => {} };
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});
const settle = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text || b.textContent?.trim() === text)!;

describe("API keys screen", () => {
  it("shows a new key once, lists only its prefix, and the copy mark returns after 2 s", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    act(() => root.render(<ApiKeysScreen />));
    await settle();
    expect(host.textContent).toContain("Нет API-ключей");
    await act(async () => button("Создать ключ").click());
    const name = host.querySelector<HTMLInputElement>("#key-name")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(name, "CRM");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    for (const scope of ["transactions:read", "charge_points:read", "id_tags:read", "analytics:read", "monitoring:read"]) {
      await act(async () => host.querySelector<HTMLInputElement>(`[data-scope="${scope}"]`)!.click());
    }
    await act(async () => button("Сохранить").click());
    await settle();
    expect(requests.find((r) => r.method === "POST")!.body).toEqual({
      name: "CRM", scopes: ["transactions:read", "charge_points:read", "id_tags:read", "analytics:read", "monitoring:read"], expires_in_days: 90,
    });
    expect(host.querySelector('[data-testid="created-key"]')!.textContent).toBe("rk_live_abcdefSECRET");
    const row = host.querySelector('[data-key="CRM"]')!;
    expect(row.textContent).toContain("rk_live_ab...");
    expect(row.textContent).not.toContain("SECRET");
    expect(row.textContent).toContain("+2");
    await act(async () => host.querySelector<HTMLButtonElement>('[aria-label="copy"]')!.click());
    await settle();
    expect(writeText).toHaveBeenCalledWith("rk_live_abcdefSECRET");
    expect(host.querySelector("[data-copied]")).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(host.querySelector("[data-copied]")).toBeNull();
    await act(async () => button("Закрыть").click());
    expect(host.textContent).not.toContain("SECRET");
  });
});
