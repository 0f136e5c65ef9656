import { Activity, AlertTriangle, Plug, PlugZap, RefreshCw, type LucideIcon } from "lucide-react";
import { fetchMonitoring, type ConnectionStatsDto, type HeartbeatStatusDto } from "../api/records";
import { useT } from "../i18n";
import { formatAge, formatDateTime } from "../lib/format";
import { useResource } from "../lib/resource";
import {
  ConnectionBadge,
  Cut,
  DataTable,
  FigureCard,
  LoadNotes,
  LoadingLine,
  answeredEmpty,
  staleLook,
} from "../components/lists";
import { Button, Card, CardContent, CardHeader, cn } from "../components/ui";

export const kMonitoringPollMs = 15_000;

function Counter(props: { id: string; title: string; value: number; icon: LucideIcon; tone?: string }) {
  return <FigureCard kind="counter" {...props} />;
}

// What the screen shows: no counts until the first answer.
interface Monitoring {
  stats: ConnectionStatsDto | null;
  beats: HeartbeatStatusDto[];
}

export function MonitoringScreen() {
  const t = useT();
  const resource = useResource<Monitoring>(fetchMonitoring, [], {
    initial: { stats: null, beats: [] },
    pollMs: kMonitoringPollMs,
    what: "monitoring",
  });
  const { data, loading, reload } = resource;
  const { stats, beats } = data;
  const stale = staleLook(resource.stale);

  const now = Date.now();
  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("monitoring.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("monitoring.description")}</p>
        </div>
        <Button variant="outline" size="sm" onClick={() => void reload()}>
          <RefreshCw /> {t("common.refresh")}
        </Button>
      </div>
      <LoadNotes resource={resource} what={t("monitoring.title")} />
      {loading || resource.loadedAt === null ? (
        !resource.error && !resource.stopped && <LoadingLine />
      ) : (
        <div {...stale} className={cn("flex flex-col gap-6", stale.className)}>
          {stats && (
            <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
              <Counter id="total" title={t("monitoring.total")} value={stats.total ?? 0} icon={Plug} />
              <Counter
                id="online"
                title={t("monitoring.online")}
                value={stats.online ?? 0}
                icon={PlugZap}
                tone="text-green-600"
              />
              <Counter
                id="offline"
                title={t("monitoring.offline")}
                value={stats.offline ?? 0}
                icon={Activity}
                tone="text-destructive"
              />
              <Counter
                id="stale"
                title={t("monitoring.stale")}
                value={stats.stale ?? 0}
                icon={AlertTriangle}
                tone="text-yellow-600"
              />
            </div>
          )}
          <Card>
            <CardHeader title={t("monitoring.heartbeats")} />
            <CardContent>
              {beats.length === 0 ? (
                answeredEmpty(resource) && (
                  <div className="p-6 text-center text-muted-foreground">{t("monitoring.no_heartbeats")}</div>
                )
              ) : (
                <DataTable
                  dense
                  columns={[
                    t("monitoring.station"),
                    t("monitoring.connection"),
                    t("monitoring.last_heartbeat"),
                    t("monitoring.time_since"),
                  ]}
                >
                  {beats.map((b) => (
                    <tr key={b.charge_point_id} className="border-b last:border-0" data-beat={b.charge_point_id}>
                      <td className="p-2 font-mono text-xs">
                        <Cut text={b.charge_point_id} />
                      </td>
                      <td className="p-2">
                        <ConnectionBadge connected={b.is_connected} />
                      </td>
                      <td className="p-2">{formatDateTime(b.last_heartbeat)}</td>
                      <td className="p-2 text-muted-foreground">
                        {b.last_heartbeat ? formatAge(b.last_heartbeat, now) : "—"}
                      </td>
                    </tr>
                  ))}
                </DataTable>
              )}
            </CardContent>
          </Card>
        </div>
      )}
    </div>
  );
}
