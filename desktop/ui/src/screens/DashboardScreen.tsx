import { Plug, PlugZap, Server, Wifi, WifiOff, type LucideIcon } from "lucide-react";
import { fetchChargePointStats } from "../api/records";
import { ServerStartNotice } from "../components/ServerStartState";
import { useT } from "../i18n";
import { restAddress, wsAddress } from "../lib/format";
import { useResource } from "../lib/resource";
import { useServerStore } from "../stores/server";
import { LoadFailureCard, ServerStoppedCard, StaleNote, staleLook } from "../components/lists";
import { Card, CardContent, CardHeader, cn } from "../components/ui";

export const kDashboardPollMs = 10_000;

type Tone = "success" | "warning" | "neutral";
const toneClass: Record<Tone, string> = {
  success: "bg-green-500/15 text-green-600",
  warning: "bg-amber-500/15 text-amber-600",
  neutral: "bg-primary/10 text-primary",
};

function StatCard({
  title,
  value,
  description,
  icon: Icon,
  tone,
  id,
}: {
  title: string;
  value: number;
  description: string;
  icon: LucideIcon;
  tone: Tone;
  id: string;
}) {
  return (
    <Card className="flex items-center justify-between p-6" data-stat={id} data-tile>
      <div>
        <div className="text-sm text-muted-foreground">{title}</div>
        <div className="text-3xl font-bold" data-value>
          {value}
        </div>
        <div className="text-xs text-muted-foreground">{description}</div>
      </div>
      <span className={cn("flex size-12 items-center justify-center rounded-lg", toneClass[tone])}>
        <Icon className="size-6" />
      </span>
    </Card>
  );
}

function Entry({ label, children, title }: { label: string; children: React.ReactNode; title?: string }) {
  return (
    <div className="min-w-0">
      <div className="text-xs text-muted-foreground">{label}</div>
      <div className="truncate text-sm font-medium" title={title} translate="no">
        {children}
      </div>
    </div>
  );
}

export function DashboardScreen() {
  const t = useT();
  // The status shown is the last one any part of the page heard (the server bar asks every
  // 3 s and after its buttons), so a stop shows here at once, not at the next poll.
  const status = useServerStore((s) => s.status);
  const resource = useResource(fetchChargePointStats, [], {
    initial: null,
    pollMs: kDashboardPollMs,
    what: "the dashboard's figures",
  });
  const { data: stats, error, server } = resource;
  const running = status?.running === true;
  const stale = staleLook(resource.stale);
  const unreachable = server === "unreachable";
  const total = stats?.total ?? 0;
  const online = stats?.online ?? 0;
  const offline = stats?.offline ?? 0;
  const charging = stats?.charging ?? 0;
  return (
    <div className="flex flex-col gap-6">
      <div>
        <h1 className="text-2xl font-bold">{t("dashboard.title")}</h1>
        <p className="text-sm text-muted-foreground">{t("dashboard.description")}</p>
      </div>
      {/* First under the title, so that it shows without scrolling in the smallest window. */}
      {error && !resource.stopped && (
        <div className="flex flex-col gap-1" data-dashboard-failure>
          <div className="text-sm font-medium text-red-600">
            {t(error.step === "status" ? "dashboard.server_connection_error" : "dashboard.stats_load_error")}
          </div>
          <LoadFailureCard what={t("dashboard.charge_points")} error={error} retry={() => void resource.reload()} />
        </div>
      )}
      {resource.stale && resource.loadedAt !== null && <StaleNote loadedAt={resource.loadedAt} />}
      <Card>
        <CardHeader title={t("dashboard.server")} icon={<Server className="size-4" />} />
        <CardContent className="grid grid-cols-2 gap-4 lg:grid-cols-4">
          <Entry label={t("dashboard.status")}>
            <span className="inline-flex items-center gap-2">
              <span className={cn("size-2 rounded-full", running ? "animate-pulse bg-green-500" : "bg-red-500")} />
              {running ? t("dashboard.running") : t("dashboard.stopped")}
            </span>
          </Entry>
          <Entry label="REST API">{running && status ? restAddress(status.api_port) : "—"}</Entry>
          <Entry label="WebSocket">{running && status ? wsAddress(status.ws_port) : "—"}</Entry>
          <Entry label={t("dashboard.configuration")} title={status?.config_path}>
            {status ? status.config_path : "—"}
          </Entry>
        </CardContent>
      </Card>
      {unreachable && <ServerStoppedCard />}
      {running ? (
        // No figures until they have been loaded once: zeros would be read as counts.
        stats !== null && (
          <div {...stale} className={cn("grid grid-cols-2 gap-4 lg:grid-cols-4", stale.className)}>
            <StatCard
              id="total"
              title={t("dashboard.charge_points")}
              value={total}
              description={t("dashboard.registered")}
              icon={Plug}
              tone="neutral"
            />
            <StatCard
              id="online"
              title={t("dashboard.online")}
              value={online}
              description={t("dashboard.of_stations", { count: total })}
              icon={online > 0 ? Wifi : WifiOff}
              tone={online > 0 ? "success" : "warning"}
            />
            <StatCard
              id="offline"
              title={t("dashboard.offline")}
              value={offline}
              description={t("dashboard.no_connection")}
              icon={WifiOff}
              tone={offline > 0 ? "warning" : "neutral"}
            />
            <StatCard
              id="charging"
              title={t("dashboard.charging")}
              value={charging}
              description={t("dashboard.charging_stations")}
              icon={PlugZap}
              tone={charging > 0 ? "success" : "neutral"}
            />
          </div>
        )
      ) : (
        <Card className="flex flex-col items-center gap-2 p-10 text-center">
          <WifiOff className="size-16 text-muted-foreground/30" />
          <div className="text-lg font-semibold">{t("dashboard.server_stopped")}</div>
          <div className="text-sm text-muted-foreground">{t("dashboard.start_server_hint")}</div>
          <ServerStartNotice className="mt-4 w-full max-w-xl" showStopped={false} />
        </Card>
      )}
    </div>
  );
}
