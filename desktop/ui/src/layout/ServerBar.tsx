import { Play, RotateCw, Square } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { apiClient } from "../api/client";
import * as desktop from "../desktop/bridge";
import { useT } from "../i18n";
import { portsLine } from "../lib/format";
import { publishServerStatus, useServerStore } from "../stores/server";
import { startFailureReason } from "../components/ServerStartState";
import { Button, Spinner, cn } from "../components/ui";
import { toast } from "../stores/toast";

export const kServerBarPollMs = 3000;

// The embedded server's state above every page, with start, restart and stop; while it
// is stopped after a failed start, the failure's text (naming the address and port). A
// server that the desktop reports running but whose API does not answer is shown as
// unreachable; while it is, every poll asks the API once more (the current user, so that
// the answer also checks the sign-in), and the first answer ends the state.
// A failed start, whoever asked for it (the tray, the auto-start, the page), as a toast on
// any page, signed in or not.
export function StartFailureToasts() {
  const t = useT();
  useEffect(
    () =>
      desktop.listen(desktop.kStartFailedEvent, (text) => {
        if (typeof text === "string") toast.error(t("server_bar.start_failed"), startFailureReason(text));
      }),
    [t],
  );
  return null;
}

export function ServerBar() {
  const t = useT();
  const [status, setStatus] = useState<desktop.ServerStatus | null>(null);

  const refresh = useCallback(async () => {
    try {
      const reply = await desktop.serverStatus();
      publishServerStatus(reply);
      setStatus(reply);
      if (reply?.running === true && useServerStore.getState().unreachable) {
        await apiClient.get("/api/v1/auth/me").catch(() => {});
      }
    } catch {
      setStatus(null);
    }
  }, []);

  useEffect(() => {
    void refresh();
    const timer = setInterval(refresh, kServerBarPollMs);
    return () => clearInterval(timer);
  }, [refresh]);

  const run = (command: () => Promise<unknown>) => async () => {
    try {
      await command();
    } catch (error) {
      // A start (or the start of a restart) that failed; the desktop's event brings the
      // same toast, which replaces this one.
      toast.error(t("server_bar.start_failed"), startFailureReason(desktop.errorText(error)));
    }
    void refresh();
  };

  const running = status?.running === true;
  const starting = !running && status?.starting === true;
  const unreachable = useServerStore((s) => s.unreachable) && running;
  const state = unreachable ? "unreachable" : running ? "running" : starting ? "starting" : "stopped";
  const pill = {
    running: "bg-green-500/15 text-green-700 dark:text-green-400",
    stopped: "bg-red-500/15 text-red-700 dark:text-red-400",
    starting: "bg-amber-500/15 text-amber-800 dark:text-amber-400",
    unreachable: "bg-amber-500/15 text-amber-800 dark:text-amber-400",
  }[state];
  const dot = { running: "bg-green-500", stopped: "bg-red-500", starting: "bg-amber-500", unreachable: "bg-amber-500" }[
    state
  ];
  return (
    <div className="flex h-12 shrink-0 items-center justify-between border-b px-6" data-testid="server-bar">
      <div className="flex min-w-0 items-center gap-3">
        <span
          data-running={running}
          data-server={state}
          data-badge="server"
          title={unreachable ? t("server_bar.unreachable_title") : undefined}
          className={cn(
            "inline-flex shrink-0 items-center gap-1.5 whitespace-nowrap rounded-full px-2.5 py-0.5 text-xs font-medium",
            pill,
          )}
        >
          {starting ? <Spinner className="size-3" /> : <span className={cn("size-1.5 rounded-full", dot)} />}
          {t(`server_bar.${state}`)}
        </span>
        {running && status && (
          <span className="text-xs text-muted-foreground">{portsLine(status.api_port, status.ws_port)}</span>
        )}
        {!running && !starting && status?.start_error && (
          <span
            data-testid="server-start-error"
            title={startFailureReason(status.start_error)}
            className="min-w-0 truncate text-xs text-red-700 dark:text-red-400"
          >
            {t("server_bar.start_failed")}: <span translate="no">{startFailureReason(status.start_error)}</span>
          </span>
        )}
      </div>
      <div className="flex items-center gap-1">
        {!running && !starting && (
          <Button variant="ghost" size="sm" onClick={run(desktop.serverStart)}>
            <Play /> {t(status?.start_error ? "server_bar.start_again" : "server_bar.start")}
          </Button>
        )}
        {running && (
          <>
            <Button variant="ghost" size="sm" onClick={run(desktop.serverRestart)}>
              <RotateCw /> {t("server_bar.restart")}
            </Button>
            <Button variant="ghost" size="sm" onClick={run(desktop.serverStop)}>
              <Square /> {t("server_bar.stop")}
            </Button>
          </>
        )}
      </div>
    </div>
  );
}
