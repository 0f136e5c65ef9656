import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configureClient, resetApiAddress } from "../src/api/client";
import { initTexts } from "../src/i18n";
import { formatTimeAgo } from "../src/lib/format";
import { MonitoringScreen } from "../src/screens/MonitoringScreen";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("time ago", () => {
  it("counts whole seconds, minutes, hours and days", () => {
    const now = Date.parse("2026-01-02T12:00:00Z");
    const ago = (s: number) => formatTimeAgo(new Date(now - s * 1000).toISOString(), now);
    expect([0, 59, 61, 3599, 3600, 86_399, 90_000].map(ago)).toEqual(["0s ago", "59s ago", "1m ago", "59m ago", "1h ago", "23h ago", "1d ago"]);
  });
});

let host: HTMLDivElement;
let root: Root;
let heartbeats: () => Response;
const ok = (data: unknown) => new Response(JSON.stringify({ success: true, data }));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.parse("2026-01-02T12:00:00Z"));
  resetApiAddress();
  initTexts("ru");
  heartbeats = () => ok([]);
  configureClient({
    reload: () => {},
    fetch: (async (url: string) => (url.endsWith("/stats") ? ok({ total: 2, online: 1, offline: 1, stale: 0 }) : heartbeats())) as typeof fetch,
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

describe("monitoring screen", () => {
  it("shows the counters with an empty list, then the stations, and keeps them when a reload fails", async () => {
    act(() => root.render(<MonitoringScreen />));
    await settle();
    expect(host.querySelector('[data-counter="total"] [data-value]')!.textContent).toBe("2");
    expect(host.textContent).toContain("Нет данных heartbeat");

    heartbeats = () => ok([
      { charge_point_id: "CP1", is_connected: true, last_heartbeat: "2026-01-02T11:59:16Z" },
      { charge_point_id: "CP2", is_connected: false, last_heartbeat: "" },
    ]);
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(host.querySelector('[data-beat="CP1"]')!.textContent).toContain("59s ago");
    expect(host.querySelector('[data-beat="CP2"]')!.textContent).toContain("Отключена");
    expect(host.querySelector('[data-beat="CP2"]')!.textContent!.match(/—/g)).toHaveLength(2);

    heartbeats = () => new Response(JSON.stringify({ success: false, data: null, error: "Validation: Database error: x" }), { status: 500 });
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(host.querySelector('[data-beat="CP1"]')).not.toBeNull();
  });
});
