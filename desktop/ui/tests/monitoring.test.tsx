import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MonitoringScreen } from "../src/screens/MonitoringScreen";
import { answerWith, host, ok, root, settle, useScreenHarness } from "./support/screenHarness";

useScreenHarness();
let heartbeats: () => Response;
beforeEach(() => {
  vi.setSystemTime(Date.parse("2026-01-02T12:00:00Z"));
  heartbeats = () => ok([]);
  answerWith((_m, path) =>
    path.endsWith("/stats") ? ok({ total: 2, online: 1, offline: 1, stale: 0 }) : heartbeats(),
  );
});

describe("monitoring screen", () => {
  it("shows the counters with an empty list, then the stations, and keeps them when a reload fails", async () => {
    act(() => root.render(<MonitoringScreen />));
    await settle();
    expect(host.querySelector('[data-counter="total"] [data-value]')!.textContent).toBe("2");
    expect(host.textContent).toContain("Нет сигналов связи");

    heartbeats = () =>
      ok([
        { charge_point_id: "CP1", is_connected: true, last_heartbeat: "2026-01-02T11:59:16Z" },
        { charge_point_id: "CP2", is_connected: false, last_heartbeat: "" },
      ]);
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(host.querySelector('[data-beat="CP1"]')!.textContent).toContain("только что");
    expect(host.querySelector('[data-beat="CP2"]')!.textContent).toContain("Отключена");
    expect(host.querySelector('[data-beat="CP2"]')!.textContent!.match(/—/g)).toHaveLength(2);

    heartbeats = () =>
      new Response(JSON.stringify({ success: false, data: null, error: "Validation: Database error: x" }), {
        status: 500,
      });
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(host.querySelector('[data-beat="CP1"]')).not.toBeNull();
  });
});
