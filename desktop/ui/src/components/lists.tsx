// The pieces the list screens share: the search field, the loading line, the empty card,
// the table with its header row, and the connection badge of a station.
import { AlertTriangle, History, RefreshCw, Search, ServerOff, Unplug, type LucideIcon } from "lucide-react";
import { Children, cloneElement, isValidElement, useEffect, useState, type ReactElement, type ReactNode } from "react";
import { ServerStartNotice, useServerStartState } from "./ServerStartState";
import { useT } from "../i18n";
import { formatDateTime } from "../lib/format";
import type { LoadError } from "../lib/resource";
import { useServerAvailability, useServerUnavailable } from "../stores/server";
import { Badge, Button, Card, Input, cn } from "./ui";

export function SearchField({
  placeholder,
  value,
  onChange,
  className,
}: {
  placeholder: string;
  value: string;
  onChange: (text: string) => void;
  className?: string;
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

// The last column of a table that holds a row's buttons: it stays in view at the right
// edge while a narrow window scrolls the table sideways.
export const kActionsCell = "sticky right-0 border-l bg-card";

// Rows under a header row. `dense` is the tighter cell of a table inside a card's body;
// `fixed` lays the columns out by their header widths, so long values cut inside them.
// A `stack` table that gets too narrow for its columns (the window at its minimum size)
// shows each row as a block of lines, each cell under its column's heading (the style
// sheet's "stacking-table"), so that no column is cut and every row's buttons stay in view.
export function DataTable({
  columns,
  dense = false,
  fixed = false,
  stack = false,
  children,
}: {
  columns: Column[];
  dense?: boolean;
  fixed?: boolean;
  stack?: boolean;
  children: ReactNode;
}) {
  const cell = dense ? "p-2" : "p-3";
  const table = (
    <table className={cn("w-full text-sm", fixed && "table-fixed")}>
      <thead className="border-b text-left text-muted-foreground">
        <tr>
          {columns.map((c, i) => (
            <th key={i} className={isStyled(c) ? cn(cell, c.className) : cell}>
              {isStyled(c) ? c.label : c}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>{stack ? labelCells(children, columns) : children}</tbody>
    </table>
  );
  return stack ? <div className="stacking-table">{table}</div> : table;
}

// Each row's cells carry their column's heading as `data-label`, for the stacked form.
function labelCells(rows: ReactNode, columns: Column[]): ReactNode {
  const labels = columns.map((c) => {
    const label = isStyled(c) ? c.label : c;
    return typeof label === "string" || typeof label === "number" ? String(label) : undefined;
  });
  return Children.map(rows, (row) => {
    if (!isValidElement<{ children?: ReactNode }>(row)) return row;
    let i = 0;
    const cells = Children.map(row.props.children, (cell) =>
      isValidElement(cell)
        ? cloneElement(cell as ReactElement<Record<string, unknown>>, { "data-label": labels[i++] })
        : cell,
    );
    return cloneElement(row, undefined, cells);
  });
}

// A table that is a card of its own, scrolling sideways when the window is narrow.
export function TableCard({
  columns,
  stale = false,
  children,
}: {
  columns: Column[];
  stale?: boolean;
  children: ReactNode;
}) {
  const look = staleLook(stale);
  return (
    <Card {...look} className={cn("overflow-x-auto", look.className)}>
      <DataTable columns={columns} stack>
        {children}
      </DataTable>
    </Card>
  );
}

export function ConnectionBadge({ connected }: { connected: boolean | undefined }) {
  const t = useT();
  return (
    <Badge variant={connected ? "default" : "destructive"}>
      {t(connected ? "monitoring.connected" : "monitoring.disconnected")}
    </Badge>
  );
}

// One figure of a screen's head row: its title and icon, the value, and an optional note.
// `kind` names the data attribute that carries `id` ("counter" or "summary").
export function FigureCard({
  kind,
  id,
  title,
  value,
  note,
  icon: Icon,
  tone,
}: {
  kind: "counter" | "summary";
  id: string;
  title: string;
  value: ReactNode;
  note?: ReactNode;
  icon: LucideIcon;
  tone?: string;
}) {
  return (
    <Card className="p-4" data-tile {...{ [`data-${kind}`]: id }}>
      <div className="flex items-center justify-between text-sm text-muted-foreground">
        {title}
        <Icon className={cn("size-4", tone)} />
      </div>
      <div className={cn("text-2xl font-bold", tone)} data-value>
        {value}
      </div>
      {note && <div className="text-xs text-muted-foreground">{note}</div>}
    </Card>
  );
}

// In place of a screen's data while the server is stopped, or runs but does not answer:
// what the screen shows (nothing yet, or what it loaded before) cannot be read or
// refreshed until the server is started or answers again.
export function ServerStoppedCard() {
  const t = useT();
  const unreachable = useServerAvailability() === "unreachable";
  const start = useServerStartState();
  const Icon = unreachable ? Unplug : ServerOff;
  // A start under way or one that failed is said as such, with its reason and a way to
  // start again.
  if (!unreachable && (start.kind === "starting" || start.kind === "failed")) {
    return (
      <div data-server-stopped>
        <ServerStartNotice className="bg-card" />
      </div>
    );
  }
  return (
    <Card
      className="flex items-center gap-3 border-amber-500/60 p-4"
      role="status"
      {...(unreachable ? { "data-server-unreachable": true } : { "data-server-stopped": true })}
    >
      <Icon className="size-6 shrink-0 text-amber-600" />
      <div className="min-w-0">
        <div className="font-semibold">{t(unreachable ? "server_bar.unreachable_title" : "common.server_stopped")}</div>
        <div className="text-sm text-muted-foreground">
          {t(unreachable ? "server_bar.unreachable_hint" : "common.server_stopped_hint")}
        </div>
      </div>
    </Card>
  );
}

// The stopped card while the server is stopped, else `children` (a screen's empty state).
export function UnlessStopped({ children }: { children: ReactNode }) {
  return useServerUnavailable() ? <ServerStoppedCard /> : <>{children}</>;
}

// A value that may be long (a station id, a tag id, a name): cut to `className`'s width
// (12rem unless given) with an ellipsis, the whole text on hover.
export function Cut({ text, className }: { text: string | number | null | undefined; className?: string }) {
  const shown = text === null || text === undefined ? "" : String(text);
  return (
    <span className={cn("block truncate", className ?? "max-w-48")} title={shown} translate="no">
      {shown}
    </span>
  );
}

// What a screen's failed load tells, in place of its content: what could not be loaded,
// the server's text and a retry button; a 429 counts down to the retry that the load
// cycle makes by itself.
export function LoadFailureCard({ what, error, retry }: { what: string; error: LoadError; retry: () => void }) {
  const t = useT();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (error.retryAt === null) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [error.retryAt]);
  const waiting = error.retryAt !== null;
  const seconds = waiting ? Math.max(0, Math.ceil((error.retryAt! - now) / 1000)) : 0;
  return (
    <Card
      className="flex flex-wrap items-center gap-3 border-red-500/60 p-4"
      role="alert"
      data-load-failed={error.status ?? error.step}
    >
      <AlertTriangle className="size-6 shrink-0 text-red-600" />
      <div className="min-w-0 flex-1">
        <div className="font-semibold">
          {waiting ? t("common.too_many_requests", { seconds }) : t("common.load_failed", { what })}
        </div>
        <div className="text-sm break-words text-muted-foreground" data-load-error>
          {waiting ? t("common.load_failed", { what }) : error.message}
        </div>
      </div>
      <Button variant="outline" size="sm" onClick={retry}>
        <RefreshCw /> {t("common.retry")}
      </Button>
    </Card>
  );
}

// The line above data that is not current: when it was loaded.
export function StaleNote({ loadedAt }: { loadedAt: number }) {
  const t = useT();
  return (
    <div className="flex items-center gap-2 text-xs text-muted-foreground" data-stale-note>
      <History className="size-3.5 shrink-0" />
      {t("common.last_known", { time: formatDateTime(loadedAt) })}
    </div>
  );
}

// The look of data that is not current (greyed); its element carries `data-stale`.
export const staleLook = (stale: boolean) =>
  stale ? { className: "opacity-60 grayscale", "data-stale": true } : { className: undefined };

interface LoadView {
  error: LoadError | null;
  loadedAt: number | null;
  stale: boolean;
  stopped: boolean;
  reload: () => Promise<void>;
}

// The notes of a screen's load above its content: the server stopped or unreachable, a
// failed load, and the time of the data still shown when it is not current.
export function LoadNotes({ resource, what }: { resource: LoadView; what: string }) {
  return (
    <>
      {resource.stopped && <ServerStoppedCard />}
      {!resource.stopped && resource.error && (
        <LoadFailureCard what={what} error={resource.error} retry={() => void resource.reload()} />
      )}
      {resource.stale && resource.loadedAt !== null && <StaleNote loadedAt={resource.loadedAt} />}
    </>
  );
}

// An empty state is said only when the last load succeeded and the server answers.
export const answeredEmpty = (resource: LoadView) =>
  resource.loadedAt !== null && resource.error === null && !resource.stopped;
