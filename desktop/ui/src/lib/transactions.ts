// The display and selection rules of the transactions screen.
import type { TransactionDto } from "../api/records";
import { formatKwhValue } from "./format";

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

export function txStatusBadge(status: string | undefined): "default" | "secondary" | "destructive" | "outline" {
  if (status === "Active") return "default";
  if (status === "Completed") return "secondary";
  if (status === "Failed") return "destructive";
  return "outline";
}

// The CSV export's span: from the start of the first chosen day to the end of the last, in
// the page's time zone, as instants; a year at most (the server's bound, 366 days). Days
// the date fields give as "YYYY-MM-DD"; a reversed, empty or too long span gives null.
export const kExportMaxDays = 366;
export function exportRange(firstDay: string, lastDay: string): { from: string; to: string } | null {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/;
  const a = day.exec(firstDay);
  const b = day.exec(lastDay);
  if (!a || !b) return null;
  const from = new Date(Number(a[1]), Number(a[2]) - 1, Number(a[3]));
  const to = new Date(Number(b[1]), Number(b[2]) - 1, Number(b[3]) + 1);
  if (Number.isNaN(from.getTime()) || Number.isNaN(to.getTime()) || to <= from) return null;
  if (to.getTime() - from.getTime() > kExportMaxDays * 86_400_000) return null;
  return { from: from.toISOString().replace(/\.\d{3}Z$/, "Z"), to: to.toISOString().replace(/\.\d{3}Z$/, "Z") };
}
export const exportPath = (range: { from: string; to: string }) =>
  `/api/v1/transactions/export?from=${encodeURIComponent(range.from)}&to=${encodeURIComponent(range.to)}`;
