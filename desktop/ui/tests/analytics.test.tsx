import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { analyticsPaths, formatMoney, hourLabel, kAnalyticsPeriods, listMember } from "../src/lib/analytics";
import { AnalyticsScreen } from "../src/screens/AnalyticsScreen";
import { answerWith, host, ok, requests, root, settle, useScreenHarness } from "./support/screenHarness";

describe("analytics rules", () => {
  it("asks the breakdowns by the period they offer and the peak hours by days", () => {
    expect(kAnalyticsPeriods.map((p) => analyticsPaths(p).slice(1, 4))).toEqual([
      ["/api/v1/analytics/revenue?period=day", "/api/v1/analytics/energy?period=day", "/api/v1/analytics/peak-hours?days=1"],
      ["/api/v1/analytics/revenue?period=week", "/api/v1/analytics/energy?period=week", "/api/v1/analytics/peak-hours?days=7"],
      ["/api/v1/analytics/revenue?period=month", "/api/v1/analytics/energy?period=month", "/api/v1/analytics/peak-hours?days=30"],
      ["/api/v1/analytics/revenue?period=month", "/api/v1/analytics/energy?period=month", "/api/v1/analytics/peak-hours?days=365"],
    ]);
    expect(formatMoney(150000, "UZS")).toBe(`${(150000).toLocaleString()} UZS`);
    expect([0, 9, 23].map(hourLabel)).toEqual(["00:00", "09:00", "23:00"]);
    expect(listMember({ buckets: [1] }, "buckets")).toEqual([1]);
    expect(listMember([2], "buckets")).toEqual([2]);
    expect(listMember({ other: [] }, "buckets")).toEqual([]);
  });
});

useScreenHarness();
let failing: string | null;
const answers: Record<string, unknown> = {
  summary: { total_stations: 3, stations_online: 2, active_transactions: 1, transactions_today: 4, revenue_today: 150000, revenue_month: 0, energy_today_wh: 2500, energy_month_wh: 10000, currency: "UZS" },
  revenue: { buckets: [{ period: "2026-01", revenue: 1200, transaction_count: 2 }] },
  energy: { buckets: [] },
  "peak-hours": { hours: Array.from({ length: 24 }, (_, hour) => ({ hour, transaction_count: hour === 9 ? 3 : 0, energy_wh: 0 })) },
  "station-uptime": { stations: [{ charge_point_id: "CP1", is_connected: true, last_heartbeat: "2026-01-02T11:59:00Z", total_transactions: 2 }] },
};

beforeEach(() => {
  vi.setSystemTime(Date.parse("2026-01-02T12:00:00Z"));
  failing = null;
  answerWith((_m, path) => {
    const name = path.split("?")[0].split("/").pop()!;
    return name === failing ? new Response("{}", { status: 500 }) : ok(answers[name]);
  });
});
const paths = () => requests.map((r) => r.path);

describe("analytics screen", () => {
  it("opens on the month, shows the sections with data, and keeps the figures when one request fails", async () => {
    act(() => root.render(<AnalyticsScreen />));
    await settle();
    expect(paths()).toContain("/api/v1/analytics/peak-hours?days=30");
    expect(host.querySelector('[data-period="month"]')!.className).toContain("bg-primary");
    expect(host.querySelector('[data-summary="stations"] [data-value]')!.textContent).toBe("2/3");
    expect(host.querySelector('[data-summary="revenue"]')!.textContent).toContain(`${(150000).toLocaleString()} UZS`);
    expect(host.querySelectorAll("[data-hour]")).toHaveLength(24);
    expect(host.querySelector('[data-hour="9"]')!.textContent).toBe("09:0030.00 kWh");
    expect(host.querySelector('[data-section="energy"]')).toBeNull();
    const row = host.querySelector('[data-station-row="CP1"]')!.textContent!;
    expect(row).toContain("Подключена");
    expect(row).toContain("1m ago");
    expect(row).toContain("0.00 kWh");

    failing = "energy";
    await act(async () => host.querySelector<HTMLButtonElement>('[data-period="year"]')!.click());
    await settle();
    expect(paths()).toContain("/api/v1/analytics/peak-hours?days=365");
    expect(host.querySelectorAll("[data-hour]")).toHaveLength(24);
    expect(host.querySelector('[data-summary="stations"] [data-value]')!.textContent).toBe("2/3");
  });
});
