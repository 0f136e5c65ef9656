import { ChevronRight as Chevron, Plug, Plus, Trash2, Zap } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { apiClient } from "../api/client";
import { fetchChargePoints, stationPath, type ChargePointDto } from "../api/records";
import { useT } from "../i18n";
import {
  chargingCount,
  kStationsPageSize,
  matchStations,
  pageCount,
  pageOf,
  shownConnectors,
  statusTint,
  tintClass,
} from "../lib/chargePoints";
import { useResource } from "../lib/resource";
import { statusName } from "../lib/statusNames";
import { useNavigationStore } from "../stores/navigation";
import { Badge, Button, Card, Spinner, cn } from "../components/ui";
import { ConfirmAction } from "../components/ConfirmAction";
import { Pager } from "../components/Pager";
import { EmptyCard, LoadNotes, SearchField, answeredEmpty, staleLook } from "../components/lists";
import { ChargePointDetail, kDetailPollMs } from "./chargePoint/ChargePointDetail";
import { AddChargePointDialog } from "./AddChargePointDialog";

export const kStationsPollMs = 10_000;

// The station list is loaded here alone, for the list and the opened station alike (the
// detail reloads it through `reload`); while a station is open it is polled at the
// detail's pace, which loads the station's active transactions beside it.
export function ChargePointsScreen() {
  const t = useT();
  const [opened, setOpened] = useState<string | null>(null);
  const resource = useResource(fetchChargePoints, [], {
    initial: [],
    pollMs: opened === null ? kStationsPollMs : kDetailPollMs,
    what: "charge points",
  });
  const { data: stations, loading, reload } = resource;
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const [adding, setAdding] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);

  // The sidebar's entry clicked again: back to the list.
  const clicks = useNavigationStore((s) => s.clicks["/charge-points"] ?? 0);
  const seenClicks = useRef(clicks);
  useEffect(() => {
    if (clicks !== seenClicks.current) setOpened(null);
    seenClicks.current = clicks;
  }, [clicks]);

  // The opened station is always the one of the latest list; gone from it, the list shows.
  const openedStation = opened === null ? undefined : stations.find((s) => s.id === opened);
  useEffect(() => {
    if (opened !== null && !loading && !openedStation) setOpened(null);
  }, [opened, openedStation, loading]);

  const matches = matchStations(stations, search);
  const pages = pageCount(matches.length, kStationsPageSize);
  const shown = pageOf(matches, page, kStationsPageSize);

  const deleteDialog = (
    <ConfirmAction
      open={deleting !== null}
      close={() => setDeleting(null)}
      title={t("charge_points.delete_station")}
      description={t("charge_points.delete_station_confirm", { id: deleting ?? "" })}
      label={t("common.delete")}
      send={() => apiClient.delete(stationPath(deleting ?? ""))}
      success={t("charge_points.deleted")}
      done={() => {
        if (opened === deleting) setOpened(null);
        void reload();
      }}
    />
  );

  // The dialogs stand beside the list and the opened station alike, so that a form typed
  // and cancelled, or a deletion under way, outlives the switch between them.
  return (
    <>
      {openedStation ? (
        <ChargePointDetail
          station={openedStation}
          stations={resource}
          reload={reload}
          back={() => setOpened(null)}
          onDelete={() => setDeleting(openedStation.id)}
        />
      ) : (
        <div className="flex flex-col gap-6">
          <div className="flex flex-wrap items-start justify-between gap-4">
            <div>
              <h1 className="text-2xl font-bold">{t("charge_points.title")}</h1>
              <p className="text-sm text-muted-foreground">{t("charge_points.description")}</p>
            </div>
            <div className="flex items-center gap-2">
              {/* A count only once the list has been loaded, greyed when not current. */}
              {resource.loadedAt !== null && (
                <span {...staleLook(resource.stale)}>
                  <Badge variant="outline">{t("charge_points.stations_count", { count: stations.length })}</Badge>
                </span>
              )}
              <Button size="sm" onClick={() => setAdding(true)}>
                <Plus /> {t("charge_points.add_station")}
              </Button>
            </div>
          </div>
          <SearchField
            placeholder={t("charge_points.search_placeholder")}
            value={search}
            onChange={(text) => {
              setSearch(text);
              setPage(1);
            }}
          />
          <LoadNotes resource={resource} what={t("nav.charge_points")} />
          {loading ? (
            <div className="flex justify-center p-10">
              <Spinner className="size-8 text-primary" />
            </div>
          ) : matches.length === 0 ? (
            answeredEmpty(resource) && (
              <EmptyCard
                icon={Plug}
                title={t("charge_points.no_stations")}
                hint={t("charge_points.no_stations_hint")}
              />
            )
          ) : (
            <div
              {...staleLook(resource.stale)}
              className={cn(
                "grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3",
                staleLook(resource.stale).className,
              )}
            >
              {shown.map((cp) => (
                <ChargePointCard
                  key={cp.id}
                  station={cp}
                  open={() => setOpened(cp.id)}
                  askDelete={() => setDeleting(cp.id)}
                />
              ))}
            </div>
          )}
          {!loading && pages > 1 && <Pager total={matches.length} page={page} pages={pages} setPage={setPage} />}
        </div>
      )}
      <AddChargePointDialog open={adding} close={() => setAdding(false)} done={() => void reload()} />
      {deleteDialog}
    </>
  );
}

function ChargePointCard({
  station,
  open,
  askDelete,
}: {
  station: ChargePointDto;
  open: () => void;
  askDelete: () => void;
}) {
  const t = useT();
  const connectors = shownConnectors(station);
  const charging = chargingCount(station);
  const online = station.is_online === true;
  // A station that is not connected has stored states, not live ones: muted, never green.
  const maker = [station.vendor, station.model].filter((v) => v).join(" · ");
  return (
    <Card
      className="group min-w-0 cursor-pointer p-4 transition-shadow hover:shadow-md has-[[data-open]:focus-visible]:ring-2 has-[[data-open]:focus-visible]:ring-ring"
      data-station={station.id}
      onClick={open}
    >
      <div className="flex items-center gap-2">
        {/* The card's stop for the keyboard: Enter or Space opens the station (the click
            reaches the card). The whole id is its hover text. */}
        <button
          type="button"
          data-open
          title={station.id}
          className="min-w-0 truncate text-left font-mono font-semibold outline-none"
        >
          {station.id}
        </button>
        {station.ocpp_version && (
          <Badge variant="outline" className="shrink-0">
            {station.ocpp_version}
          </Badge>
        )}
        <span className="flex-1" />
        <Badge className="shrink-0" variant={online ? "default" : "destructive"} title={online ? "Online" : "Offline"}>
          {statusName(online ? "Online" : "Offline", t)}
        </Badge>
        <button
          type="button"
          aria-label={t("charge_points.delete_station")}
          className="invisible shrink-0 rounded p-1 text-muted-foreground group-focus-within:visible group-hover:visible hover:text-destructive focus-visible:outline-2"
          onClick={(e) => {
            e.stopPropagation();
            askDelete();
          }}
        >
          <Trash2 className="size-4" />
        </button>
      </div>
      {maker && (
        <div className="mt-1 truncate text-xs text-muted-foreground" title={maker} translate="no">
          {maker}
        </div>
      )}
      {connectors.length > 0 && (
        <div className="mt-3 flex flex-wrap gap-1.5">
          {connectors.map((c) => (
            <span
              key={c.connector_id}
              data-chip={c.connector_id}
              className={cn(
                "inline-flex items-center gap-1 rounded-md border px-2 py-0.5 text-xs",
                tintClass[online ? statusTint(c.status) : "muted"],
              )}
              data-stored-state={online ? undefined : true}
            >
              <Plug className="size-3" />#{c.connector_id} {statusName(c.status, t)}
            </span>
          ))}
        </div>
      )}
      <div className="mt-3 flex items-center gap-2 text-xs text-muted-foreground">
        <span className="flex-1">{t("charge_points.connectors", { count: connectors.length })}</span>
        {charging > 0 && (
          <span className="inline-flex items-center gap-1 text-blue-600">
            <Zap className="size-3" />
            {charging}
          </span>
        )}
        <Chevron className="invisible size-4 group-hover:visible" />
      </div>
    </Card>
  );
}
