// Money as the server gives it: amounts in minor units, each with its currency, and never
// two currencies added together. A figure may be a list of amounts, one per currency (the
// revenue), or a session's bill in its one currency.
import type { TextKey, Translate } from "../i18n";
import type { TransactionDto } from "../api/records";
import { formatMoney } from "./analytics";

export { formatMoney };

export interface MoneyAmount {
  currency: string;
  amount: number;
}

// A revenue member: a list of amounts per currency. A server of the previous release gives
// one number in `legacyCurrency` (or the default one); that reads as a list of one.
export function moneyList(value: unknown, legacyCurrency?: string | null): MoneyAmount[] {
  if (Array.isArray(value))
    return value
      .filter(
        (m): m is MoneyAmount =>
          typeof m === "object" && m !== null && typeof m.currency === "string" && typeof m.amount === "number",
      )
      .slice()
      .sort((a, b) => (a.currency < b.currency ? -1 : a.currency > b.currency ? 1 : 0));
  if (typeof value === "number") return [{ currency: legacyCurrency || "UZS", amount: value }];
  return [];
}

// A session's bill state, as the server names it, and the page's words for it.
const kBillingKeys: Record<string, TextKey> = {
  Pending: "statuses.billing_pending",
  Billed: "statuses.billing_billed",
  Failed: "statuses.billing_failed",
};
export function billingName(status: string | undefined, t: Translate): string {
  const s = status ?? "";
  return Object.prototype.hasOwnProperty.call(kBillingKeys, s) ? t(kBillingKeys[s]) : s;
}
export function billingBadge(status: string | undefined): "default" | "secondary" | "destructive" | "outline" {
  if (status === "Billed") return "default";
  if (status === "Failed") return "destructive";
  return "outline";
}

// A session's amount: its total once billed, else nothing (a pending or failed bill has no
// amount yet, and none is made up).
export function billAmount(tx: TransactionDto): string | null {
  if (tx.billing_status !== "Billed" || tx.total_cost == null || !tx.currency) return null;
  return formatMoney(tx.total_cost, tx.currency);
}
