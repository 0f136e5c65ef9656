// What the page says of an embedded server that does not run, signed in or not: a start
// under way (and only then "wait"), a start that failed with the desktop's reason (the
// address and port it could not bind, a database it could not open, ...) and a way to start
// again, or a server that was stopped and can be started.
import { AlertTriangle, Play, ServerOff } from "lucide-react";
import { useState } from "react";
import * as desktop from "../desktop/bridge";
import { t as text, useT } from "../i18n";
import { publishServerStatus, useServerStore } from "../stores/server";
import { toast } from "../stores/toast";
import { Button, Spinner, cn } from "./ui";

// The desktop writes a failed start as its own Russian sentence and the reason; the page
// says the sentence in its language and shows the reason as the desktop gave it.
const kStartFailedPrefix = "Не удалось запустить сервер: ";
export function startFailureReason(text: string): string {
  return text.startsWith(kStartFailedPrefix) ? text.slice(kStartFailedPrefix.length) : text;
}

export type ServerStartState =
  | { kind: "unknown" }
  | { kind: "running" }
  | { kind: "starting" }
  | { kind: "failed"; reason: string }
  | { kind: "stopped" };

export function startStateOf(status: desktop.ServerStatus | null): ServerStartState {
  if (status === null) return { kind: "unknown" };
  if (status.running === true) return { kind: "running" };
  if (status.starting === true) return { kind: "starting" };
  if (typeof status.start_error === "string" && status.start_error !== "")
    return { kind: "failed", reason: startFailureReason(status.start_error) };
  return { kind: "stopped" };
}
export const useServerStartState = () => startStateOf(useServerStore((s) => s.status));

// Asks the desktop to start the server, then for its status at once. A failure is told by
// the desktop's event (the same toast); it is said here too for a page that does not hear it.
export async function startServerAgain(): Promise<void> {
  try {
    await desktop.serverStart();
  } catch (error) {
    toast.error(text("server_bar.start_failed"), startFailureReason(desktop.errorText(error)));
  }
  try {
    publishServerStatus(await desktop.serverStatus());
  } catch {
    // the next poll asks again
  }
}

// The notice: nothing while the server runs or its state is not known yet, nor for a
// plain stop when `showStopped` is false (a screen that says so itself).
export function ServerStartNotice({ className, showStopped = true }: { className?: string; showStopped?: boolean }) {
  const t = useT();
  const state = useServerStartState();
  const [asking, setAsking] = useState(false);
  if (state.kind === "unknown" || state.kind === "running" || (state.kind === "stopped" && !showStopped)) return null;
  const start = async () => {
    setAsking(true);
    try {
      await startServerAgain();
    } finally {
      setAsking(false);
    }
  };
  const startButton = (label: string) => (
    <Button size="sm" variant="outline" disabled={asking} onClick={() => void start()} data-start-again>
      {asking ? <Spinner /> : <Play />} {label}
    </Button>
  );
  const body =
    state.kind === "starting" ? (
      <>
        <Spinner className="mt-0.5 size-5 shrink-0 text-amber-600" />
        <div className="min-w-0">
          <div className="font-semibold">{t("server_bar.starting_title")}</div>
          <div className="text-sm text-muted-foreground">{t("server_bar.starting_hint")}</div>
        </div>
      </>
    ) : state.kind === "failed" ? (
      <>
        <AlertTriangle className="mt-0.5 size-5 shrink-0 text-red-600" />
        <div className="flex min-w-0 flex-1 flex-col gap-2">
          <div className="font-semibold">{t("server_bar.start_failed")}</div>
          <code className="break-words font-mono text-xs text-red-700 dark:text-red-400" data-start-failure-reason>
            {state.reason}
          </code>
          <div>{startButton(t("server_bar.start_again"))}</div>
        </div>
      </>
    ) : (
      <>
        <ServerOff className="mt-0.5 size-5 shrink-0 text-amber-600" />
        <div className="flex min-w-0 flex-1 flex-col gap-2">
          <div className="font-semibold">{t("common.server_stopped")}</div>
          <div className="text-sm text-muted-foreground">{t("server_bar.stopped_hint")}</div>
          <div>{startButton(t("server_bar.start"))}</div>
        </div>
      </>
    );
  return (
    <div
      role="status"
      data-server-start={state.kind}
      className={cn(
        "flex items-start gap-3 rounded-xl border p-4 text-left",
        state.kind === "failed" ? "border-red-500/60" : "border-amber-500/60",
        className,
      )}
    >
      {body}
    </div>
  );
}
