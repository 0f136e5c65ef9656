import { useState } from "react";
import { fetchStationHistory, kHistoryPageSize } from "../../api/records";
import { useT } from "../../i18n";
import { formatEnergy, pageCount } from "../../lib/chargePoints";
import { formatDateTime, sessionSpan } from "../../lib/format";
import { useResource } from "../../lib/resource";
import { statusName } from "../../lib/statusNames";
import { BillCell } from "../../components/Money";
import { historyEnergy } from "../../lib/stationTabs";
import { txStatusBadge } from "../../lib/transactions";
import { Pager } from "../../components/Pager";
import { LoadFailureCard, TableCard, answeredEmpty } from "../../components/lists";
import { Badge } from "../../components/ui";
import { RefreshButton, TabHead, TabNote, TabSpinner } from "./tabParts";

// Every transaction of one station, 15 to a page, loaded when shown, on a page change and on
// the refresh button (no periodic reload); running durations move with the detail's tick.
export function HistoryTab({ stationId, now }: { stationId: string; now: number }) {
  const t = useT();
  const [page, setPage] = useState(1);
  const resource = useResource(() => fetchStationHistory(stationId, page), [stationId, page], {
    initial: { items: [], total: 0 },
    loadingEachTime: true,
    asksServer: false,
    what: "the station's history",
  });
  const { data, loading, reload } = resource;
  const { items, total } = data;

  const pages = pageCount(total, kHistoryPageSize);
  return (
    <div className="flex flex-col gap-4" data-tab-content="history">
      <TabHead hint={t("charge_points.history_desc")}>
        <RefreshButton disabled={loading} onClick={() => void reload()} />
      </TabHead>
      {resource.error && (
        <LoadFailureCard what={t("charge_points.tab_history")} error={resource.error} retry={() => void reload()} />
      )}
      {loading ? (
        <TabSpinner />
      ) : items.length === 0 ? (
        answeredEmpty(resource) && <TabNote>{t("charge_points.no_transactions")}</TabNote>
      ) : (
        <TableCard
          stale={resource.error !== null}
          columns={[
            "ID",
            t("charge_points.connector_label"),
            t("transactions.id_tag"),
            t("charge_points.tx_status"),
            t("charge_points.energy"),
            { label: t("transactions.amount"), className: "text-right" },
            t("charge_points.started_at"),
            t("charge_points.duration"),
          ]}
        >
          {items.map((tx) => (
            <tr key={tx.id} className="border-b last:border-0" data-history-tx={tx.id}>
              <td className="p-3 font-mono text-xs">{`#${tx.id}`}</td>
              <td className="p-3">{`#${tx.connector_id ?? ""}`}</td>
              <td className="p-3 font-mono text-xs">{tx.id_tag}</td>
              <td className="p-3">
                <Badge variant={txStatusBadge(tx.status)} title={tx.status}>
                  {statusName(tx.status, t)}
                </Badge>
              </td>
              <td className="p-3 font-mono">{formatEnergy(historyEnergy(tx))}</td>
              <td className="p-3 text-right">
                <BillCell tx={tx} />
              </td>
              <td className="p-3">{formatDateTime(tx.started_at, undefined, "")}</td>
              <td className="p-3 font-mono">{sessionSpan(tx.started_at, tx.stopped_at, now)}</td>
            </tr>
          ))}
        </TableCard>
      )}
      {pages > 1 && <Pager centred page={page} pages={pages} setPage={setPage} infoKey="charge_points.page_info" />}
    </div>
  );
}
