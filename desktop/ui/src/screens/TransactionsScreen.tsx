import { Activity, CircleCheck, CircleStop, Download, Receipt, Zap, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { apiClient } from "../api/client";
import { fetchChargePoints, fetchTransactionPage, kTransactionsPageSize, type TransactionDto } from "../api/records";
import { useT } from "../i18n";
import { formatDateTime, sessionSpan, unitOf } from "../lib/format";
import { pageCount } from "../lib/chargePoints";
import { formatKwh, kTransactionStatuses, pageCounters, searchPage, txStatusBadge } from "../lib/transactions";
import { useResource } from "../lib/resource";
import { statusName } from "../lib/statusNames";
import {
  Cut,
  DataTable,
  EmptyCard,
  FigureCard,
  LoadingLine,
  LoadNotes,
  SearchField,
  answeredEmpty,
  kActionsCell,
  staleLook,
} from "../components/lists";
import { Badge, Button, Card, Select, cn } from "../components/ui";
import { ConfirmAction } from "../components/ConfirmAction";
import { Pager } from "../components/Pager";
import { BillCell } from "../components/Money";
import { ExportDialog } from "./ExportDialog";

export const kTransactionsPollMs = 15_000;

function Counter(props: { id: string; title: string; value: string | number; note?: string; icon: LucideIcon }) {
  return <FigureCard kind="counter" {...props} />;
}

// A page of transactions with the time it was loaded (running durations count to it), and
// the station ids of the filter, asked for until a list of them has come.
interface TransactionsPage {
  items: TransactionDto[];
  total: number;
  loadedAt: number;
  stationIds: string[];
}

async function fetchTransactions(
  page: number,
  status: string,
  station: string,
  before: TransactionsPage,
): Promise<TransactionsPage> {
  const wantIds = before.stationIds.length === 0;
  const [got, stations] = await Promise.all([
    fetchTransactionPage(page, status, station),
    wantIds ? fetchChargePoints() : Promise.resolve(null),
  ]);
  const stationIds = stations ? stations.map((cp) => cp.id) : before.stationIds;
  return { items: got.items, total: got.total, loadedAt: Date.now(), stationIds };
}

export function TransactionsScreen() {
  const t = useT();
  const [page, setPage] = useState(1);
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState("all");
  const [station, setStation] = useState("all");
  const resource = useResource(
    (before: TransactionsPage) => fetchTransactions(page, status, station, before),
    [page, status, station],
    {
      initial: { items: [], total: 0, loadedAt: Date.now(), stationIds: [] },
      pollMs: kTransactionsPollMs,
      what: "transactions",
    },
  );
  const { data, loading, reload } = resource;
  const { items, total, loadedAt: now, stationIds } = data;
  const stale = staleLook(resource.stale);
  const [stopping, setStopping] = useState<TransactionDto | null>(null);
  const [exporting, setExporting] = useState(false);

  const pages = pageCount(total, kTransactionsPageSize);
  const counters = pageCounters(items);
  const shown = searchPage(items, search);
  const onPage = t("transactions.on_page");
  // Before a load has been answered nothing is known: the counters say so, not 0.
  const known = resource.loadedAt !== null;
  const figure = (value: string | number) => (known ? value : "—");

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("transactions.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("transactions.description")}</p>
        </div>
        <Button variant="outline" onClick={() => setExporting(true)} data-export>
          <Download /> {t("transactions.export_csv")}
        </Button>
      </div>
      <LoadNotes resource={resource} what={t("transactions.title")} />
      <div
        {...stale}
        className={cn("grid grid-cols-2 gap-4 lg:grid-cols-4", stale.className)}
        data-counters={resource.loadedAt === null ? "unknown" : undefined}
      >
        <Counter id="total" title={t("transactions.total")} value={figure(total)} icon={Receipt} />
        <Counter
          id="active"
          title={t("transactions.active")}
          value={figure(counters.active)}
          note={onPage}
          icon={Activity}
        />
        <Counter
          id="completed"
          title={t("transactions.completed")}
          value={figure(counters.completed)}
          note={onPage}
          icon={CircleCheck}
        />
        <Counter
          id="energy"
          title={t("transactions.total_energy")}
          value={figure(formatKwh(counters.energyWh))}
          note={onPage}
          icon={Zap}
        />
      </div>
      <div className="flex flex-wrap gap-2">
        <SearchField
          className="min-w-60 flex-1"
          placeholder={t("transactions.search_placeholder")}
          value={search}
          onChange={setSearch}
        />
        <Select
          id="tx-status"
          className="w-40"
          value={status}
          onChange={(e) => {
            setStatus(e.target.value);
            setPage(1);
          }}
        >
          {kTransactionStatuses.map((s) => (
            <option key={s.value} value={s.value}>
              {t(s.key)}
            </option>
          ))}
        </Select>
        <Select
          id="tx-station"
          className="w-44"
          value={station}
          onChange={(e) => {
            setStation(e.target.value);
            setPage(1);
          }}
        >
          <option value="all">{t("transactions.all_stations")}</option>
          {stationIds.map((id) => (
            <option key={id} value={id} translate="no">
              {id}
            </option>
          ))}
        </Select>
      </div>
      {loading ? (
        <LoadingLine />
      ) : shown.length === 0 ? (
        answeredEmpty(resource) && <EmptyCard icon={Receipt} title={t("transactions.no_transactions")} />
      ) : (
        <Card {...stale}>
          {/* Ten columns: the tighter cells, so that all fit beside the pinned actions. */}
          <div className="overflow-x-auto">
            <DataTable
              stack
              dense
              columns={[
                "#",
                t("transactions.station"),
                t("transactions.connector"),
                t("transactions.id_tag"),
                t("transactions.status_label"),
                { label: unitOf("kWh"), className: "text-right" },
                { label: t("transactions.amount"), className: "text-right" },
                t("transactions.started"),
                t("transactions.duration"),
                { label: t("transactions.actions"), className: `text-right ${kActionsCell}` },
              ]}
            >
              {shown.map((tx) => (
                <tr key={tx.id} className="border-b last:border-0" data-tx={tx.id}>
                  <td className="p-2 font-mono text-xs">{tx.id}</td>
                  <td className="p-2 font-mono text-xs">
                    <Cut text={tx.charge_point_id} className="max-w-24" />
                  </td>
                  <td className="p-2">{tx.connector_id}</td>
                  <td className="p-2 font-mono text-xs">
                    <Cut text={tx.id_tag} className="max-w-20" />
                  </td>
                  <td className="p-2">
                    <Badge variant={txStatusBadge(tx.status)} title={tx.status}>
                      {statusName(tx.status, t)}
                    </Badge>
                  </td>
                  <td className="p-2 text-right font-mono whitespace-nowrap">{formatKwh(tx.energy_consumed_wh)}</td>
                  <td className="p-2 text-right">
                    <BillCell tx={tx} />
                  </td>
                  <td className="p-2">{formatDateTime(tx.started_at, undefined, "")}</td>
                  <td className="p-2">{sessionSpan(tx.started_at, tx.stopped_at, now)}</td>
                  <td className={`p-2 text-right ${kActionsCell}`}>
                    {tx.status === "Active" && (
                      <Button
                        variant="ghost"
                        size="icon"
                        className="text-destructive"
                        title={t("transactions.force_stop")}
                        aria-label={t("transactions.force_stop")}
                        onClick={() => setStopping(tx)}
                      >
                        <CircleStop />
                      </Button>
                    )}
                  </td>
                </tr>
              ))}
            </DataTable>
          </div>
          <Pager
            className="border-t p-3"
            page={page}
            pages={pages}
            setPage={setPage}
            infoKey="transactions.page_info"
          />
        </Card>
      )}
      {exporting && <ExportDialog open close={() => setExporting(false)} />}
      <ConfirmAction
        open={stopping !== null}
        close={() => setStopping(null)}
        title={t("transactions.force_stop")}
        description={t("transactions.force_stop_confirm", { id: stopping?.id ?? "" })}
        label={t("transactions.force_stop")}
        send={() => apiClient.post(`/api/v1/transactions/${stopping?.id}/force-stop`)}
        success={t("transactions.force_stopped")}
        done={() => void reload()}
      />
    </div>
  );
}
