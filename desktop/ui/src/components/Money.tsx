// Money on the page: amounts of several currencies, each on its own line, never added
// together; a session's bill.
import type { TransactionDto } from "../api/records";
import { useT } from "../i18n";
import { billAmount, billingBadge, billingName, formatMoney, type MoneyAmount } from "../lib/money";
import { formatAmount } from "../lib/stationTabs";
import { Badge } from "./ui";

// `label` words the first line (a note "Month: {{value}}"); no amount at all reads 0.
export function MoneyLines({ amounts, label }: { amounts: MoneyAmount[]; label?: (value: string) => string }) {
  const lines = amounts.length === 0 ? [formatAmount(0)] : amounts.map((m) => formatMoney(m.amount, m.currency));
  return (
    <span className="flex flex-col" data-money-lines={amounts.length}>
      {lines.map((line, i) => (
        <span key={amounts[i]?.currency ?? ""} data-money={amounts[i]?.currency} className="whitespace-nowrap">
          {i === 0 && label ? label(line) : line}
        </span>
      ))}
    </span>
  );
}

// A session's bill where support looks for it: the amount once billed, and its state
// (pending, billed, failed) in the page's words, the server's own word as the title.
export function BillCell({ tx }: { tx: TransactionDto }) {
  const t = useT();
  const amount = billAmount(tx);
  if (!tx.billing_status && amount === null) return <>—</>;
  return (
    <span className="inline-flex flex-col items-end gap-1" data-bill={tx.billing_status ?? ""}>
      {amount !== null && <span className="font-mono whitespace-nowrap">{amount}</span>}
      {tx.billing_status && (
        <Badge variant={billingBadge(tx.billing_status)} title={tx.billing_status}>
          {billingName(tx.billing_status, t)}
        </Badge>
      )}
    </span>
  );
}
