// The pieces the station detail's tabs share: the head line (the tab's hint, its button at
// the right), the refresh button, the spinner of a load, the note of an empty tab, and how a
// button shows where its command stands in the station's command line.
import { Clock, RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { useT, type Translate } from "../../i18n";
import type { LineState } from "../../stores/commandLine";
import { BusyIcon, Button, Card, Spinner } from "../../components/ui";

export function TabHead({ hint, children }: { hint: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-2">
      <p className="text-sm text-muted-foreground">{hint}</p>
      {children}
    </div>
  );
}

export function RefreshButton({ disabled, onClick }: { disabled: boolean; onClick: () => void }) {
  const t = useT();
  return (
    <Button variant="outline" size="sm" disabled={disabled} onClick={onClick}>
      <RefreshCw /> {t("common.refresh")}
    </Button>
  );
}

export const TabSpinner = () => (
  <div className="flex justify-center p-8">
    <Spinner className="size-6" />
  </div>
);

export const TabNote = ({ children }: { children: ReactNode }) => (
  <Card className="p-6 text-sm text-muted-foreground">{children}</Card>
);

// A command button's marks while its command is in the station's line: busy, and either the
// one the station is answering or one waiting its turn (with the hint saying why).
export const lineMarks = (state: LineState, t: Translate) => ({
  "aria-busy": state !== null,
  "data-in-flight": state === "sending" || undefined,
  "data-queued": state === "queued" || undefined,
  title: state === "queued" ? t("charge_points.cmd_queued_hint") : undefined,
});

// A command button's icon: the spinner while the station answers it, a clock while it waits.
export const LineIcon = ({ state, children }: { state: LineState; children?: ReactNode }) =>
  state === "queued" ? <Clock /> : <BusyIcon busy={state === "sending"}>{children}</BusyIcon>;

// "(queued)" after a button's text while its command waits; it may wrap below the text.
export function QueuedNote({ state }: { state: LineState }) {
  const t = useT();
  return state === "queued" ? (
    <span className="font-normal opacity-80" data-queued-note>{`(${t("charge_points.cmd_queued")})`}</span>
  ) : null;
}
