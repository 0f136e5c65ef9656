import { Activity, AlertTriangle, Plug, PlugZap, RefreshCw, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { apiClient, ensureApiAddress, unwrapResponse } from "../api/client";
import { useT } from "../i18n";
import { formatTimeAgo } from "../lib/format";
import { Badge, Button, Card, CardContent, CardHeader, cn } from "../components/ui";

export const kMonitoringPollMs = 15_000;

interface ConnectionStats {
  total?: number;
  online?: number;
  offline?: number;
  stale?: number;
}
interface HeartbeatStatus {
  charge_point_id: string;
  is_connected?: boolean;
  last_heartbeat?: string | null;
}

function Counter({ id, title, value, icon: Icon, tone }: { id: string; title: string; value: number; icon: LucideIcon; tone?: string }) {
  return (
    <Card className="p-4" data-counter={id}>
      <div className="flex items-center justify-between text-sm text-muted-foreground">
        {title}
        <Icon className={cn("size-4", tone)} />
      </div>
      <div className={cn("text-2xl font-bold", tone)} data-value>{value}</div>
    </Card>
  );
}

export function MonitoringScreen() {
  const t = useT();
  const [loading, setLoading] = useState(true);
  const [stats, setStats] = useState<ConnectionStats | null>(null);
  const [beats, setBeats] = useState<HeartbeatStatus[]>([]);
  const live = useRef(true);

  const load = useCallback(async () => {
    try {
      const server = await ensureApiAddress();
      if (!server || server.running !== true) return;
      const [s, h] = await Promise.all([apiClient.get("/api/v1/monitoring/stats"), apiClient.get("/api/v1/monitoring/heartbeats")]);
      if (!live.current) return;
      setStats(unwrapResponse<ConnectionStats>(s) ?? {});
      const list = unwrapResponse<unknown>(h);
      setBeats(Array.isArray(list) ? (list as HeartbeatStatus[]) : []);
    } catch (error) {
      console.error("Failed to load monitoring:", error);
    } finally {
      if (live.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void load();
    const timer = setInterval(load, kMonitoringPollMs);
    return () => {
      live.current = false;
      clearInterval(timer);
    };
  }, [load]);

  const now = Date.now();
  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("monitoring.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("monitoring.description")}</p>
        </div>
        <Button variant="outline" size="sm" onClick={() => void load()}><RefreshCw /> {t("common.refresh")}</Button>
      </div>
      {loading ? (
        <div className="p-10 text-center text-muted-foreground">{t("common.loading")}</div>
      ) : (
        <>
          {stats && (
            <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
              <Counter id="total" title={t("monitoring.total")} value={stats.total ?? 0} icon={Plug} />
              <Counter id="online" title={t("monitoring.online")} value={stats.online ?? 0} icon={PlugZap} tone="text-green-600" />
              <Counter id="offline" title={t("monitoring.offline")} value={stats.offline ?? 0} icon={Activity} tone="text-destructive" />
              <Counter id="stale" title={t("monitoring.stale")} value={stats.stale ?? 0} icon={AlertTriangle} tone="text-yellow-600" />
            </div>
          )}
          <Card>
            <CardHeader title={t("monitoring.heartbeats")} />
            <CardContent>
              {beats.length === 0 ? (
                <div className="p-6 text-center text-muted-foreground">{t("monitoring.no_heartbeats")}</div>
              ) : (
                <table className="w-full text-sm">
                  <thead className="border-b text-left text-muted-foreground">
                    <tr>
                      <th className="p-2">{t("monitoring.station")}</th>
                      <th className="p-2">{t("monitoring.connection")}</th>
                      <th className="p-2">{t("monitoring.last_heartbeat")}</th>
                      <th className="p-2">{t("monitoring.time_since")}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {beats.map((b) => (
                      <tr key={b.charge_point_id} className="border-b last:border-0" data-beat={b.charge_point_id}>
                        <td className="p-2 font-mono text-xs">{b.charge_point_id}</td>
                        <td className="p-2">
                          <Badge variant={b.is_connected ? "default" : "destructive"}>{t(b.is_connected ? "monitoring.connected" : "monitoring.disconnected")}</Badge>
                        </td>
                        <td className="p-2">{b.last_heartbeat ? new Date(b.last_heartbeat).toLocaleString() : "—"}</td>
                        <td className="p-2 text-muted-foreground">{b.last_heartbeat ? formatTimeAgo(b.last_heartbeat, now) : "—"}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
            </CardContent>
          </Card>
        </>
      )}
    </div>
  );
}
