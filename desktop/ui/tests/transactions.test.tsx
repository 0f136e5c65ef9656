import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "../src/components/Toaster";
import { pageFromBody, transactionsPath, type TransactionDto } from "../src/api/records";
import { formatKwh, pageCounters, searchPage } from "../src/lib/transactions";
import { TransactionsScreen } from "../src/screens/TransactionsScreen";
import { answerWith, choose, host, ok, requests, root, settle, useScreenHarness } from "./support/screenHarness";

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
