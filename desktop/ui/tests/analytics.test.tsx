import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { analyticsPaths, listMember } from "../src/api/records";
import { bucketsInSpan, formatMoney, hourLabel, kAnalyticsPeriods } from "../src/lib/analytics";
import { moneyList } from "../src/lib/money";
import { AnalyticsScreen } from "../src/screens/AnalyticsScreen";
import { answerWith, host, ok, requests, root, settle, useScreenHarness } from "./support/screenHarness";

describe("analytics rules", () => {
  it("asks the breakdowns by the spans they answer and the peak hours by days", () => {
    expect(kAnalyticsPeriods.map((p) => analyticsPaths(p).slice(1, 4))).toEqual([
      [
        "/api/v1/analytics/revenue?period=day",
        "/api/v1/analytics/energy?period=day",
        "/api/v1/analytics/peak-hours?days=1",
      ],
      [
        "/api/v1/analytics/revenue?period=day",
        "/api/v1/analytics/energy?period=day",
        "/api/v1/analytics/peak-hours?days=7",
      ],
      [
        "/api/v1/analytics/revenue?period=day",
        "/api/v1/analytics/energy?period=day",
        "/api/v1/analytics/peak-hours?days=30",
      ],
      [
        "/api/v1/analytics/revenue?period=month",
        "/api/v1/analytics/energy?period=month",
        "/api/v1/analytics/peak-hours?days=365",
      ],
    ]);
    expect([0, 9, 23].map(hourLabel)).toEqual(["00:00", "09:00", "23:00"]);
    expect(listMember({ buckets: [1] }, "buckets")).toEqual([1]);
    expect(listMember([2], "buckets")).toEqual([2]);
    expect(listMember({ other: [] }, "buckets")).toEqual([]);
  });

  it("cuts the daily buckets to the span of the day and the week, by UTC date", () => {
    // 00:30 UTC on 10 March: in Tashkent already 05:30, in New York still the 9th.
    const now = Date.parse("2026-03-10T00:30:00Z");
    const daily = ["2026-02-09", "2026-03-03", "2026-03-04", "2026-03-09", "2026-03-10"].map((period) => ({ period }));
    const spans = kAnalyticsPeriods.map((p) => bucketsInSpan(daily, p, now).map((b) => b.period));
    expect(spans).toEqual([
      ["2026-03-10"],
      ["2026-03-04", "2026-03-09", "2026-03-10"],
      daily.map((b) => b.period),
      daily.map((b) => b.period),
    ]);
  });

  it("shows money from minor units, as the pricing tab does", () => {
    const major = (n: number) => n.toLocaleString("ru-RU", { minimumFractionDigits: 2 });
    expect(formatMoney(42_262_500, "UZS")).toBe(`${major(422_625)} UZS`);
    expect(formatMoney(150, "USD")).toBe(`${major(1.5)} USD`);
    expect(formatMoney(5, "UZS")).toBe(`${major(0.05)} UZS`);
    expect(formatMoney(undefined, "UZS")).toBe(`${major(0)} UZS`);
    expect(formatMoney(-250, "UZS")).toBe(`${major(-2.5)} UZS`);
  });
});

useScreenHarness();
let failing: string | null;
const daily = {
  buckets: ["2025-12-05", "2025-12-28", "2026-01-02"].map((period, i) => ({
    period,
    revenue: 1000 * (i + 1),
    transaction_count: 1,
  })),
};
const monthly = {
  buckets: [
    { period: "2025-12", revenue: 3000, transaction_count: 2 },
    { period: "2026-01", revenue: 3000, transaction_count: 1 },
  ],
};
const answers: Record<string, unknown> = {
  summary: {
    total_stations: 3,
    stations_online: 2,
    active_transactions: 1,
    transactions_today: 4,
    revenue_today: 150000,
    revenue_month: 4242,
    energy_today_wh: 2500,
    energy_month_wh: 10000,
    currency: "UZS",
  },
  energy: { buckets: [] },
  "peak-hours": {
    hours: Array.from({ length: 24 }, (_, hour) => ({ hour, transaction_count: hour === 9 ? 3 : 0, energy_wh: 0 })),
  },
  "station-uptime": {
    stations: [
      { charge_point_id: "CP1", is_connected: true, last_heartbeat: "2026-01-02T11:59:00Z", total_transactions: 2 },
    ],
  },
};

beforeEach(() => {
  vi.setSystemTime(Date.parse("2026-01-02T12:00:00Z"));
  failing = null;
  answerWith((_m, path) => {
    const name = path.split("?")[0].split("/").pop()!;
    if (name === failing) return new Response("{}", { status: 500 });
    if (name === "revenue") return ok(path.endsWith("period=month") ? monthly : daily);
    return ok(answers[name]);
  });
});
const paths = () => requests.map((r) => r.path);
const major = (n: number) => n.toLocaleString("ru-RU", { minimumFractionDigits: 2 });
const revenueRows = () =>
  [...host.querySelectorAll('[data-section="revenue"] tbody tr')].map((r) => r.firstElementChild!.textContent);
const choosePeriod = async (value: string) => {
  await act(async () => host.querySelector<HTMLButtonElement>(`[data-period="${value}"]`)!.click());
  await settle();
};

describe("analytics screen", () => {
  it("opens on the month, shows the sections with data, and keeps the figures when one request fails", async () => {
    act(() => root.render(<AnalyticsScreen />));
    await settle();
    expect(paths()).toContain("/api/v1/analytics/peak-hours?days=30");
    expect(host.querySelector('[data-period="month"]')!.className).toContain("bg-primary");
    expect(host.querySelector('[data-summary="stations"] [data-value]')!.textContent).toBe("2/3");
    const revenueCard = host.querySelector('[data-summary="revenue"]')!.textContent!;
    expect(revenueCard).toContain(`${major(1500)} UZS`);
    expect(revenueCard).toContain(`${major(42.42)} UZS`);
    expect(host.querySelector('[data-section="revenue"] tbody')!.textContent).toContain(`${major(30)} UZS`);
    expect(host.querySelectorAll("[data-hour]")).toHaveLength(24);
    expect(host.querySelector('[data-hour="9"]')!.textContent).toBe("09:0030,00 кВт·ч");
    expect(host.querySelector('[data-section="hours"]')!.textContent).toContain("Пиковые часы (UTC)");
    expect(host.querySelector('[data-section="revenue"] thead')!.textContent).toContain("Период (UTC)");
    expect(host.querySelector('[data-section="energy"]')).toBeNull();
    const row = host.querySelector('[data-station-row="CP1"]')!.textContent!;
    expect(row).toContain("Подключена");
    expect(row).toContain("1 мин назад");
    expect(row).toContain("0,00 кВт·ч");

    failing = "energy";
    await choosePeriod("year");
    expect(paths()).toContain("/api/v1/analytics/peak-hours?days=365");
    expect(host.querySelectorAll("[data-hour]")).toHaveLength(24);
    expect(host.querySelector('[data-summary="stations"] [data-value]')!.textContent).toBe("2/3");
    // The failed load keeps the month's figures as they were.
    expect(revenueRows()).toEqual(["2025-12-05", "2025-12-28", "2026-01-02"]);
  });

  it("gives every period button a span of its own", async () => {
    act(() => root.render(<AnalyticsScreen />));
    await settle();
    const shown: Record<string, Array<string | null>> = {};
    for (const value of ["day", "week", "month", "year"]) {
      await choosePeriod(value);
      shown[value] = revenueRows();
    }
    expect(shown).toEqual({
      day: ["2026-01-02"],
      week: ["2025-12-28", "2026-01-02"],
      month: ["2025-12-05", "2025-12-28", "2026-01-02"],
      year: ["2025-12", "2026-01"],
    });
    expect(
      paths()
        .filter((p) => p.startsWith("/api/v1/analytics/revenue"))
        .slice(-4),
    ).toEqual([
      "/api/v1/analytics/revenue?period=day",
      "/api/v1/analytics/revenue?period=day",
      "/api/v1/analytics/revenue?period=day",
      "/api/v1/analytics/revenue?period=month",
    ]);
  });
});

describe("money per currency", () => {
  it("reads a list per currency, sorted, and a previous release's one number in its currency", () => {
    expect(
      moneyList([
        { currency: "USD", amount: 87 },
        { currency: "UZS", amount: 1851750 },
        { currency: 5, amount: 1 },
      ]),
    ).toEqual([
      { currency: "USD", amount: 87 },
      { currency: "UZS", amount: 1851750 },
    ]);
    expect(
      moneyList([
        { currency: "UZS", amount: 1 },
        { currency: "EUR", amount: 2 },
      ]).map((m) => m.currency),
    ).toEqual(["EUR", "UZS"]);
    expect(moneyList(1500, "USD")).toEqual([{ currency: "USD", amount: 1500 }]);
    expect(moneyList(1500, null)).toEqual([{ currency: "UZS", amount: 1500 }]);
    expect(moneyList(undefined)).toEqual([]);
  });

  it("shows each currency of the revenue on its own line, never their sum", async () => {
    const summary = answers.summary;
    answers.summary = {
      ...(answers.summary as object),
      revenue_today: [
        { currency: "USD", amount: 87 },
        { currency: "UZS", amount: 1851750 },
      ],
      revenue_month: [{ currency: "UZS", amount: 1851750 }],
      currency: undefined,
    };
    const saved = daily.buckets[2].revenue;
    (daily.buckets[2] as { revenue: unknown }).revenue = [
      { currency: "USD", amount: 87 },
      { currency: "UZS", amount: 1851750 },
    ];
    try {
      act(() => root.render(<AnalyticsScreen />));
      await settle();
      const lines = [...host.querySelectorAll('[data-summary="revenue"] [data-value] [data-money]')].map(
        (l) => l.textContent,
      );
      expect(lines).toEqual([`${major(0.87)} USD`, `${major(18517.5)} UZS`]);
      expect(host.querySelector('[data-summary="revenue"]')!.textContent).not.toContain(major(18518.37));
      const row = [...host.querySelectorAll('[data-section="revenue"] tbody tr')].find((r) =>
        r.textContent!.includes("2026-01-02"),
      )!;
      expect([...row.querySelectorAll("[data-money]")].map((l) => l.textContent)).toEqual([
        `${major(0.87)} USD`,
        `${major(18517.5)} UZS`,
      ]);
    } finally {
      answers.summary = summary;
      (daily.buckets[2] as { revenue: unknown }).revenue = saved;
    }
  });
});
