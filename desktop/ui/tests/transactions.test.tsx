import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "../src/components/Toaster";
import { pageFromBody, transactionsPath, type TransactionDto } from "../src/api/records";
import { exportPath, exportRange, formatKwh, pageCounters, searchPage } from "../src/lib/transactions";
import { TransactionsScreen } from "../src/screens/TransactionsScreen";
import {
  answerWith,
  choose,
  click,
  host,
  ok,
  requests,
  root,
  settle,
  type,
  useScreenHarness,
} from "./support/screenHarness";

describe("transaction rules", () => {
  it("formats kWh", () => {
    expect([undefined, null, 0, 12500].map(formatKwh)).toEqual(["—", "—", "0,00 кВт·ч", "12,50 кВт·ч"]);
  });

  it("searches the page by station, tag and id, and counts only the page", () => {
    const page: TransactionDto[] = [
      { id: 112, charge_point_id: "A", id_tag: "x", status: "Active", energy_consumed_wh: 1000 },
      { id: 5, charge_point_id: "CP-12", id_tag: "y", status: "Completed" },
      { id: 7, charge_point_id: "B", id_tag: "TAG-12", status: "Failed", energy_consumed_wh: 250 },
      { id: 8, charge_point_id: "C", id_tag: "z", status: "Completed", energy_consumed_wh: 0 },
    ];
    expect(searchPage(page, "12").map((tx) => tx.id)).toEqual([112, 5, 7]);
    expect(searchPage(page, "tag").map((tx) => tx.id)).toEqual([7]);
    expect(pageCounters(page)).toEqual({ active: 1, completed: 2, energyWh: 1250 });
  });

  it("asks the endpoint for the chosen status and station only", () => {
    expect(transactionsPath(1, "all", "all")).toBe("/api/v1/transactions?page=1&limit=25");
    expect(transactionsPath(2, "Failed", "CP 1&2")).toBe(
      "/api/v1/transactions?page=2&limit=25&status=Failed&charge_point_id=CP+1%262",
    );
    expect(pageFromBody({ success: true, data: { items: [{ id: 1 }], total: 60 } })).toEqual({
      items: [{ id: 1 }],
      total: 60,
    });
    expect(pageFromBody({ data: [{ id: 1 }] })).toEqual({ items: [{ id: 1 }], total: 0 });
  });
});

useScreenHarness();
const rows = (from: number, n: number): TransactionDto[] =>
  Array.from({ length: n }, (_, i) => ({
    id: from - i,
    charge_point_id: "CP1",
    connector_id: 1,
    id_tag: "T",
    status: i % 2 ? "Completed" : "Active",
    started_at: "2026-01-01T00:00:00Z",
  }));
beforeEach(() =>
  answerWith((_m, path) =>
    path.startsWith("/api/v1/charge-points")
      ? ok([{ id: "CP1" }, { id: "CP2" }])
      : ok({ items: rows(60, 25), total: 60 }),
  ),
);

const counter = (id: string) => host.querySelector(`[data-counter="${id}"] [data-value]`)!.textContent;

describe("transactions screen", () => {
  it("pages by 25, counts the page, and sends the choices to the server from page 1", async () => {
    act(() => root.render(<TransactionsScreen />));
    await settle();
    expect(requests.map((r) => r.path)).toEqual(["/api/v1/transactions?page=1&limit=25", "/api/v1/charge-points"]);
    expect(host.textContent).toContain("Страница 1 из 3");
    expect([counter("total"), counter("active"), counter("completed")]).toEqual(["60", "13", "12"]);
    expect(host.querySelector('[data-counter="active"]')!.textContent).toContain("На этой странице");
    // only active rows offer a force stop
    expect(host.querySelectorAll('[aria-label="Принудительная остановка"]')).toHaveLength(13);

    await act(async () => host.querySelector<HTMLButtonElement>('[data-page-step="next"]')!.click());
    await settle();
    expect(requests.at(-1)!.path).toBe("/api/v1/transactions?page=2&limit=25");
    choose("#tx-status", "Completed");
    await settle();
    choose("#tx-station", "CP2");
    await settle();
    expect(requests.at(-1)!.path).toBe("/api/v1/transactions?page=1&limit=25&status=Completed&charge_point_id=CP2");
    // the station list is asked for once
    expect(requests.filter((r) => r.path === "/api/v1/charge-points")).toHaveLength(1);
    const count = requests.length;
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(requests.length).toBe(count + 1);
  });

  it("force stops only after confirmation and keeps the dialog open on a refusal", async () => {
    answerWith((method, path) => {
      if (method === "POST")
        return new Response(JSON.stringify({ success: false, error: "Transaction 60 is not active" }), { status: 409 });
      return path.startsWith("/api/v1/charge-points") ? ok([]) : ok({ items: rows(60, 1), total: 1 });
    });
    act(() =>
      root.render(
        <>
          <TransactionsScreen />
          <Toaster />
        </>,
      ),
    );
    await settle();
    await act(async () => host.querySelector<HTMLButtonElement>('[data-tx="60"] button')!.click());
    expect(requests.filter((r) => r.method === "POST")).toEqual([]);
    expect(host.textContent).toContain("Вы уверены, что хотите принудительно остановить транзакцию #60?");
    const confirm = host.querySelector<HTMLButtonElement>('[role="dialog"] button.bg-destructive')!;
    await act(async () => confirm.click());
    await settle();
    expect(requests.filter((r) => r.method === "POST")).toEqual([
      { method: "POST", path: "/api/v1/transactions/60/force-stop" },
    ]);
    expect(host.textContent).toContain("Transaction 60 is not active");
    expect(host.querySelector('[role="dialog"]')).not.toBeNull();
  });
});

describe("a session's bill and the CSV export", () => {
  it("shows the amount once billed and the state always, in the page's words", async () => {
    answerWith((_m, path) =>
      path.startsWith("/api/v1/charge-points")
        ? ok([{ id: "CP1" }])
        : ok({
            items: [
              { id: 3, status: "Completed", billing_status: "Billed", currency: "USD", total_cost: 87 },
              { id: 2, status: "Completed", billing_status: "Failed", currency: "UZS" },
              { id: 1, status: "Active", billing_status: "Pending", currency: "UZS" },
            ],
            total: 3,
          }),
    );
    act(() => root.render(<TransactionsScreen />));
    await settle();
    const bill = (id: number) => host.querySelector(`[data-tx="${id}"] [data-bill]`)!;
    expect(bill(3).textContent).toBe(`${(0.87).toLocaleString("ru-RU", { minimumFractionDigits: 2 })} USDРассчитана`);
    expect(bill(3).querySelector("[data-badge]")!.getAttribute("title")).toBe("Billed");
    // No amount is made up for a bill that failed or is still to come.
    expect(bill(2).textContent).toBe("Не рассчитана");
    expect(bill(1).textContent).toBe("Ожидает");
  });

  it("spans whole local days, a year at most", () => {
    const day = (y: number, m: number, d: number) => new Date(y, m - 1, d).toISOString().replace(/\.000Z$/, "Z");
    expect(exportRange("2026-01-01", "2026-01-31")).toEqual({ from: day(2026, 1, 1), to: day(2026, 2, 1) });
    expect(exportRange("2026-03-05", "2026-03-05")).toEqual({ from: day(2026, 3, 5), to: day(2026, 3, 6) });
    expect(exportRange("2025-01-01", "2025-12-31")).not.toBeNull();
    for (const [a, b] of [
      ["2026-01-02", "2026-01-01"],
      ["2024-01-01", "2025-01-02"],
      ["", "2026-01-01"],
      ["2026-1-1", "2026-01-02"],
    ])
      expect(exportRange(a, b), `${a}..${b}`).toBeNull();
    expect(exportPath({ from: "2026-01-01T00:00:00Z", to: "2026-02-01T00:00:00Z" })).toBe(
      "/api/v1/transactions/export?from=2026-01-01T00%3A00%3A00Z&to=2026-02-01T00%3A00%3A00Z",
    );
  });

  it("asks for the chosen days and saves the answer as a file", async () => {
    const csv = "id,charge_point_id\r\n1,CP1\r\n";
    answerWith((_m, path) =>
      path.startsWith("/api/v1/transactions/export")
        ? new Response(csv, { status: 200, headers: { "Content-Type": "text/csv; charset=utf-8" } })
        : path.startsWith("/api/v1/charge-points")
          ? ok([])
          : ok({ items: [], total: 0 }),
    );
    const saved: Array<{ name: string; blob: Blob }> = [];
    // The test page has no object addresses; a stand-in keeps the file handed over.
    const urls = URL as unknown as { createObjectURL?: (b: Blob) => string; revokeObjectURL?: (u: string) => void };
    const before = { create: urls.createObjectURL, revoke: urls.revokeObjectURL };
    urls.createObjectURL = (blob: Blob) => {
      saved.push({ name: "", blob });
      return "blob:x";
    };
    urls.revokeObjectURL = () => {};
    const clicked = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      saved[saved.length - 1].name = this.download;
    });
    try {
      act(() => root.render(<TransactionsScreen />));
      await settle();
      await click(host.querySelector("[data-export]"));
      const from = host.querySelector<HTMLInputElement>("#export-from")!;
      expect(document.activeElement).toBe(from);
      type(from, "2026-01-31");
      type(host.querySelector<HTMLInputElement>("#export-to"), "2026-01-01");
      expect(host.querySelector("[data-export-problem]")).not.toBeNull();
      expect(host.querySelector<HTMLButtonElement>("[data-export-download]")!.disabled).toBe(true);
      type(from, "2026-01-01");
      await click(host.querySelector("[data-export-download]"));
      const asked = requests.filter((r) => r.path.startsWith("/api/v1/transactions/export")).map((r) => r.path);
      expect(asked).toEqual([exportPath(exportRange("2026-01-01", "2026-01-01")!)]);
      expect(saved.map((s) => s.name)).toEqual(["transactions-2026-01-01-2026-01-01.csv"]);
      expect([saved[0].blob.size, saved[0].blob.type]).toEqual([csv.length, "text/csv;charset=utf-8"]);
      expect(host.querySelector('[role="dialog"]')).toBeNull();
    } finally {
      urls.createObjectURL = before.create;
      urls.revokeObjectURL = before.revoke;
      clicked.mockRestore();
    }
  });
});
