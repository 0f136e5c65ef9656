// The display and selection rules of the transactions screen.
import type { TransactionDto } from "./chargePoints";
import { formatKwhValue } from "./format";

export const kTransactionsPageSize = 25;
export const kTransactionStatuses = [
  { value: "all", key: "transactions.all_statuses" },
  { value: "Active", key: "transactions.active" },
  { value: "Completed", key: "transactions.completed" },
  { value: "Failed", key: "transactions.faulted" },
] as const;

// Energy in kWh with two decimals, in the page's language; absent gives "—".
export function formatKwh(wh: number | null | undefined): string {
  if (wh === undefined || wh === null) return "—";
  return formatKwhValue(wh);
}

// Whole minutes from start to stop (or to now while running): "2h 5m", "0m".
export function formatDuration(start: string | undefined, stop: string | null | undefined, now: number): string {
  const from = start ? Date.parse(start) : NaN;
  const to = stop ? Date.parse(stop) : now;
  const minutes = Number.isNaN(from) || Number.isNaN(to) ? 0 : Math.max(0, Math.floor((to - from) / 60_000));
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
}

// The list request: the page, 25 rows, and the choices that are not "all".
export function transactionsPath(page: number, status: string, station: string): string {
  const query = new URLSearchParams({ page: String(page), limit: String(kTransactionsPageSize) });
  if (status !== "all") query.set("status", status);
  if (station !== "all") query.set("charge_point_id", station);
  return `/api/v1/transactions?${query.toString()}`;
}

// The search within the loaded page: station, tag (lower case) or the id's digits.
export function searchPage(list: TransactionDto[], search: string): TransactionDto[] {
  const needle = search.toLowerCase();
  if (needle === "") return list;
  return list.filter(
    (tx) =>
      (tx.charge_point_id ?? "").toLowerCase().includes(needle) ||
      (tx.id_tag ?? "").toLowerCase().includes(needle) ||
      String(tx.id).includes(needle),
  );
}

export interface PageCounters {
  active: number;
  completed: number;
  energyWh: number;
}
export function pageCounters(list: TransactionDto[]): PageCounters {
  return {
    active: list.filter((tx) => tx.status === "Active").length,
    completed: list.filter((tx) => tx.status === "Completed").length,
    energyWh: list.reduce((sum, tx) => sum + (tx.energy_consumed_wh ?? 0), 0),
  };
}

// `items` and `total` of a paged answer; a bare list is the items, a missing total 0.
export function pageFromBody<T>(body: unknown): { items: T[]; total: number } {
  const data =
    body && typeof body === "object" && !Array.isArray(body) && "data" in body
      ? (body as { data: unknown }).data
      : body;
  if (Array.isArray(data)) return { items: data as T[], total: 0 };
  if (data && typeof data === "object") {
    const d = data as { items?: unknown; total?: unknown };
    return { items: Array.isArray(d.items) ? (d.items as T[]) : [], total: typeof d.total === "number" ? d.total : 0 };
  }
  return { items: [], total: 0 };
}

export function txStatusBadge(status: string | undefined): "default" | "secondary" | "destructive" | "outline" {
  if (status === "Active") return "default";
  if (status === "Completed") return "secondary";
  if (status === "Failed") return "destructive";
  return "outline";
}
