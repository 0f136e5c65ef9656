// The pieces the list screens share: the search field, the loading line, the empty card,
// the table with its header row, and the connection badge of a station.
import { Search, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { useT } from "../i18n";
import { Badge, Card, Input, cn } from "./ui";

export function SearchField({ placeholder, value, onChange, className }: {
  placeholder: string; value: string; onChange: (text: string) => void; className?: string;
}) {
  return (
    <div className={cn("relative", className)}>
      <Search className="absolute top-2.5 left-3 size-4 text-muted-foreground" />
      <Input className="pl-9" placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

export function LoadingLine() {
  const t = useT();
  return <div className="p-10 text-center text-muted-foreground">{t("common.loading")}</div>;
}

export function EmptyCard({ icon: Icon, title, hint }: { icon: LucideIcon; title: string; hint?: string }) {
  return (
    <Card className="flex flex-col items-center gap-2 p-10 text-center">
      <Icon className="size-12 text-muted-foreground/40" />
      <div className="text-lg font-semibold">{title}</div>
      {hint && <div className="text-sm text-muted-foreground">{hint}</div>}
    </Card>
  );
}

// A header cell: its text, or its text with the cell's own classes (alignment, width).
export type Column = ReactNode | { label: ReactNode; className: string };
const isStyled = (c: Column): c is { label: ReactNode; className: string } =>
  c !== null && typeof c === "object" && "className" in c && "label" in c;

// Rows under a header row. `dense` is the tighter cell of a table inside a card's body.
export function DataTable({ columns, dense = false, children }: { columns: Column[]; dense?: boolean; children: ReactNode }) {
  const cell = dense ? "p-2" : "p-3";
  return (
    <table className="w-full text-sm">
      <thead className="border-b text-left text-muted-foreground">
        <tr>
          {columns.map((c, i) => (
            <th key={i} className={isStyled(c) ? cn(cell, c.className) : cell}>{isStyled(c) ? c.label : c}</th>
          ))}
        </tr>
      </thead>
      <tbody>{children}</tbody>
    </table>
  );
}

// A table that is a card of its own, scrolling sideways when the window is narrow.
export function TableCard({ columns, children }: { columns: Column[]; children: ReactNode }) {
  return (
    <Card className="overflow-x-auto">
      <DataTable columns={columns}>{children}</DataTable>
    </Card>
  );
}

export function ConnectionBadge({ connected }: { connected: boolean | undefined }) {
  const t = useT();
  return <Badge variant={connected ? "default" : "destructive"}>{t(connected ? "monitoring.connected" : "monitoring.disconnected")}</Badge>;
}

// One figure of a screen's head row: its title and icon, the value, and an optional note.
// `kind` names the data attribute that carries `id` ("counter" or "summary").
export function FigureCard({ kind, id, title, value, note, icon: Icon, tone }: {
  kind: "counter" | "summary"; id: string; title: string; value: ReactNode; note?: string; icon: LucideIcon; tone?: string;
}) {
  return (
    <Card className="p-4" {...{ [`data-${kind}`]: id }}>
      <div className="flex items-center justify-between text-sm text-muted-foreground">
        {title}
        <Icon className={cn("size-4", tone)} />
      </div>
      <div className={cn("text-2xl font-bold", tone)} data-value>{value}</div>
      {note && <div className="text-xs text-muted-foreground">{note}</div>}
    </Card>
  );
}
