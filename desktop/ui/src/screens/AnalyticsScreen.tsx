import { Activity, Clock, DollarSign, Plug, TrendingUp, Zap, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { fetchAnalytics, type AnalyticsFigures } from "../api/records";
import { useT } from "../i18n";
import { bucketsInSpan, hourLabel, kAnalyticsPeriods, kAnalyticsZone, type AnalyticsPeriod } from "../lib/analytics";
import { formatAge } from "../lib/format";
import { moneyList } from "../lib/money";
import { MoneyLines } from "../components/Money";
import { useResource } from "../lib/resource";
import { formatKwh } from "../lib/transactions";
import { ConnectionBadge, Cut, DataTable, FigureCard, LoadNotes, LoadingLine, staleLook } from "../components/lists";
import { Button, Card, CardContent, CardHeader, cn } from "../components/ui";

// The figures of the last load, with the period they were asked for (a failed load keeps
// them, also when another period has been chosen meanwhile).
interface Figures extends AnalyticsFigures {
  period: AnalyticsPeriod;
}
const kNoFigures: Figures = {
  period: kAnalyticsPeriods[2],
  summary: null,
  revenue: [],
  energy: [],
  hours: [],
  stations: [],
};

function SummaryCard(props: {
  id: string;
  title: string;
  value: React.ReactNode;
  note: React.ReactNode;
  icon: LucideIcon;
}) {
  return <FigureCard kind="summary" {...props} />;
}

// A breakdown by period (revenue or energy): the period, the figure and the count.
function BucketTable({
  section,
  title,
  icon,
  figureLabel,
  rows,
}: {
  section: string;
  title: string;
  icon: React.ReactNode;
  figureLabel: string;
  rows: Array<{ period: string; figure: React.ReactNode; count?: number }>;
}) {
  const t = useT();
  return (
    <Card data-section={section}>
      <CardHeader title={title} icon={icon} />
      <CardContent>
        <DataTable
          dense
          columns={[
            `${t("analytics.period_col")} (${kAnalyticsZone})`,
            { label: figureLabel, className: "text-right" },
            { label: t("analytics.tx_count"), className: "text-right" },
          ]}
        >
          {rows.map((b) => (
            <tr key={b.period} className="border-b last:border-0">
              <td className="p-2 text-xs">{b.period}</td>
              <td className="p-2 text-right font-mono">{b.figure}</td>
              <td className="p-2 text-right">{b.count ?? 0}</td>
            </tr>
          ))}
        </DataTable>
      </CardContent>
    </Card>
  );
}

async function fetchFigures(chosen: AnalyticsPeriod): Promise<Figures> {
  return { period: chosen, ...(await fetchAnalytics(chosen)) };
}

export function AnalyticsScreen() {
  const t = useT();
  const [period, setPeriod] = useState<AnalyticsPeriod>(kAnalyticsPeriods[2]);
  const resource = useResource(() => fetchFigures(period), [period], {
    initial: kNoFigures,
    what: "analytics",
    loadingEachTime: true,
  });

  const { data: figures, loading } = resource;
  const { summary, hours, stations } = figures;
  const now = Date.now();
  const revenue = bucketsInSpan(figures.revenue, figures.period, now);
  const energy = bucketsInSpan(figures.energy, figures.period, now);
  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("analytics.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("analytics.description")}</p>
        </div>
        <div className="flex gap-1">
          {kAnalyticsPeriods.map((p) => (
            <Button
              key={p.value}
              size="sm"
              variant={p.value === period.value ? "default" : "outline"}
              data-period={p.value}
              onClick={() => setPeriod(p)}
            >
              {t(`analytics.period_${p.value}`)}
            </Button>
          ))}
        </div>
      </div>
      <LoadNotes resource={resource} what={t("analytics.title")} />
      {loading || resource.loadedAt === null ? (
        !resource.error && !resource.stopped && <LoadingLine />
      ) : (
        <div {...staleLook(resource.stale)} className={cn("flex flex-col gap-6", staleLook(resource.stale).className)}>
          {summary && (
            <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
              <SummaryCard
                id="stations"
                title={t("analytics.total_stations")}
                icon={Plug}
                value={`${summary.stations_online ?? 0}/${summary.total_stations ?? 0}`}
                note={t("analytics.online_offline")}
              />
              <SummaryCard
                id="active"
                title={t("analytics.active_tx")}
                icon={Activity}
                value={String(summary.active_transactions ?? 0)}
                note={t("analytics.today_count", { count: summary.transactions_today ?? 0 })}
              />
              <SummaryCard
                id="revenue"
                title={t("analytics.revenue_today")}
                icon={DollarSign}
                value={<MoneyLines amounts={moneyList(summary.revenue_today, summary.currency)} />}
                note={
                  <MoneyLines
                    amounts={moneyList(summary.revenue_month, summary.currency)}
                    label={(value) => t("analytics.month_total", { value })}
                  />
                }
              />
              <SummaryCard
                id="energy"
                title={t("analytics.energy_today")}
                icon={Zap}
                value={formatKwh(summary.energy_today_wh)}
                note={t("analytics.month_total", { value: formatKwh(summary.energy_month_wh) })}
              />
            </div>
          )}
          {revenue.length > 0 && (
            <BucketTable
              section="revenue"
              title={t("analytics.revenue")}
              icon={<TrendingUp className="size-4" />}
              figureLabel={t("analytics.revenue")}
              rows={revenue.map((b) => ({
                period: b.period,
                figure: <MoneyLines amounts={moneyList(b.revenue, summary?.currency)} />,
                count: b.transaction_count,
              }))}
            />
          )}
          {energy.length > 0 && (
            <BucketTable
              section="energy"
              title={t("analytics.energy_consumption")}
              icon={<Zap className="size-4" />}
              figureLabel={t("analytics.energy")}
              rows={energy.map((b) => ({
                period: b.period,
                figure: formatKwh(b.energy_wh),
                count: b.transaction_count,
              }))}
            />
          )}
          {hours.length > 0 && (
            <Card data-section="hours">
              <CardHeader
                title={`${t("analytics.peak_hours")} (${kAnalyticsZone})`}
                icon={<Clock className="size-4" />}
              />
              {/* The tiles' number follows the card's width, not the window's, so that each
                  hour and its energy fit their tile: twelve a row from a wide card on, six in a
                  middling one, four in a narrow one. */}
              <CardContent className="@container">
                <div className="grid grid-cols-4 gap-2 @lg:grid-cols-6 @4xl:grid-cols-12">
                  {hours.map((h) => (
                    <div key={h.hour} className="min-w-0 rounded-md border p-2 text-center" data-hour={h.hour}>
                      <div className="text-xs text-muted-foreground">{hourLabel(h.hour)}</div>
                      <div className="font-bold">{h.transaction_count ?? 0}</div>
                      <div className="text-[10px] whitespace-nowrap text-muted-foreground">
                        {formatKwh(h.energy_wh)}
                      </div>
                    </div>
                  ))}
                </div>
              </CardContent>
            </Card>
          )}
          {stations.length > 0 && (
            <Card data-section="stations">
              <CardHeader title={t("analytics.station_uptime")} icon={<Plug className="size-4" />} />
              <CardContent>
                <DataTable
                  dense
                  columns={[
                    t("analytics.station"),
                    { label: t("analytics.uptime"), className: "text-right" },
                    { label: t("analytics.energy"), className: "text-right" },
                    { label: t("analytics.tx_count"), className: "text-right" },
                  ]}
                >
                  {stations.map((s) => (
                    <tr key={s.charge_point_id} className="border-b last:border-0" data-station-row={s.charge_point_id}>
                      <td className="p-2 font-mono text-xs">
                        <Cut text={s.charge_point_id} />
                      </td>
                      {/* The endpoint gives the connection and the last heartbeat, not a percentage. */}
                      <td className="p-2 text-right">
                        <span className="inline-flex items-center gap-2">
                          <ConnectionBadge connected={s.is_connected} />
                          <span className="text-xs text-muted-foreground">
                            {s.last_heartbeat ? formatAge(s.last_heartbeat, now) : "—"}
                          </span>
                        </span>
                      </td>
                      <td className="p-2 text-right font-mono">{formatKwh(s.total_energy_wh ?? 0)}</td>
                      <td className="p-2 text-right">{s.total_transactions ?? 0}</td>
                    </tr>
                  ))}
                </DataTable>
              </CardContent>
            </Card>
          )}
        </div>
      )}
    </div>
  );
}
