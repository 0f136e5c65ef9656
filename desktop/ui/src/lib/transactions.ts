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
