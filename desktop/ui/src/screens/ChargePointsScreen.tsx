import { ChevronRight as Chevron, Plug, Plus, Trash2, Zap } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { apiClient, ensureApiAddress, failureText, unwrapResponse } from "../api/client";
import { useT } from "../i18n";
import {
  chargingCount,
  connectorsFromField,
  kEmptyAddForm,
  kStationsPageSize,
  matchStations,
  pageCount,
  pageOf,
  registerBody,
  shownConnectors,
  statusTint,
  tintClass,
  type AddForm,
  type ChargePointDto,
} from "../lib/chargePoints";
import { toast } from "../stores/toast";
import { Badge, Button, Card, ConfirmDialog, Dialog, Input, Label, Spinner, cn } from "../components/ui";
import { Pager } from "../components/Pager";
import { EmptyCard, SearchField, ServerStoppedCard } from "../components/lists";
import { useLoadOnServerStart, useLoadWhileShown } from "../lib/live";
import { useServerUnavailable } from "../stores/server";
import { ChargePointDetail } from "./chargePoint/ChargePointDetail";

export const kStationsPollMs = 10_000;

export function ChargePointsScreen() {
  const t = useT();
  const [stations, setStations] = useState<ChargePointDto[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const [adding, setAdding] = useState(false);
  const [form, setForm] = useState<AddForm>(kEmptyAddForm);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [opened, setOpened] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);

  const load = useCallback(async () => {
    try {
      const status = await ensureApiAddress();
      if (!status || status.running !== true) return;
      const body = await apiClient.get("/api/v1/charge-points");
      const list = unwrapResponse<unknown>(body);
      if (live.current) setStations(Array.isArray(list) ? (list as ChargePointDto[]) : []);
    } catch (error) {
      console.error("Failed to load charge points:", error);
    } finally {
      if (live.current) setLoading(false);
    }
  }, []);

  useLoadWhileShown(live, load, kStationsPollMs);
  useLoadOnServerStart(load);
  const stopped = useServerUnavailable();

  // The opened station is always the one of the latest list; gone from it, the list shows.
  const openedStation = opened === null ? undefined : stations.find((s) => s.id === opened);
  useEffect(() => {
    if (opened !== null && !loading && !openedStation) setOpened(null);
  }, [opened, openedStation, loading]);

  const register = async () => {
    if (form.id.trim() === "") return;
    setBusy(true);
    try {
      await apiClient.post("/api/v1/charge-points", registerBody(form));
      toast.success(t("charge_points.created"));
      setAdding(false);
      setForm(kEmptyAddForm);
      void load();
    } catch (error) {
      toast.error(failureText(error, t("common.error")));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (deleting === null) return;
    const id = deleting;
    setBusy(true);
    try {
      await apiClient.delete(`/api/v1/charge-points/${encodeURIComponent(id)}`);
      toast.success(t("charge_points.deleted"));
      setDeleting(null);
      if (opened === id) setOpened(null);
      void load();
    } catch (error) {
      toast.error(failureText(error, t("common.error")));
    } finally {
      setBusy(false);
    }
  };

  const matches = matchStations(stations, search);
  const pages = pageCount(matches.length, kStationsPageSize);
  const shown = pageOf(matches, page, kStationsPageSize);

  const deleteDialog = (
    <ConfirmDialog
      open={deleting !== null}
      onClose={() => setDeleting(null)}
      title={t("charge_points.delete_station")}
      description={t("charge_points.delete_station_confirm", { id: deleting ?? "" })}
      disabled={busy}
      onConfirm={() => void remove()}
    >
      {busy ? t("common.loading") : t("common.delete")}
    </ConfirmDialog>
  );

  if (openedStation) {
    return (
      <>
        <ChargePointDetail
          station={openedStation}
          reload={load}
          back={() => setOpened(null)}
          onDelete={() => setDeleting(openedStation.id)}
        />
        {deleteDialog}
      </>
    );
  }

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("charge_points.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("charge_points.description")}</p>
        </div>
        <div className="flex items-center gap-2">
          <Badge variant="outline">{t("charge_points.stations_count", { count: stations.length })}</Badge>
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
      {stopped && <ServerStoppedCard />}
      {loading ? (
        <div className="flex justify-center p-10"><Spinner className="size-8 text-primary" /></div>
      ) : matches.length === 0 ? (
        !stopped && <EmptyCard icon={Plug} title={t("charge_points.no_stations")} hint={t("charge_points.no_stations_hint")} />
      ) : (
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3">
          {shown.map((cp) => (
            <ChargePointCard key={cp.id} station={cp} open={() => setOpened(cp.id)} askDelete={() => setDeleting(cp.id)} />
          ))}
        </div>
      )}
      {!loading && pages > 1 && (
        <Pager total={matches.length} page={page} pages={pages} setPage={setPage} />
      )}
      <AddChargePointDialog
        open={adding}
        form={form}
        setForm={setForm}
        busy={busy}
        close={() => setAdding(false)}
        save={() => void register()}
      />
      {deleteDialog}
    </div>
  );
}

function ChargePointCard({ station, open, askDelete }: { station: ChargePointDto; open: () => void; askDelete: () => void }) {
  const t = useT();
  const connectors = shownConnectors(station);
  const charging = chargingCount(station);
  const online = station.is_online === true;
  const maker = [station.vendor, station.model].filter((v) => v).join(" · ");
  return (
    <Card className="group min-w-0 cursor-pointer p-4 transition-shadow hover:shadow-md has-[[data-open]:focus-visible]:ring-2 has-[[data-open]:focus-visible]:ring-ring"
      data-station={station.id} onClick={open}>
      <div className="flex items-center gap-2">
        {/* The card's stop for the keyboard: Enter or Space opens the station (the click
            reaches the card). The whole id is its hover text. */}
        <button type="button" data-open title={station.id} className="min-w-0 truncate text-left font-mono font-semibold outline-none">
          {station.id}
        </button>
        {station.ocpp_version && <Badge variant="outline" className="shrink-0">{station.ocpp_version}</Badge>}
        <span className="flex-1" />
        <Badge className="shrink-0" variant={online ? "default" : "destructive"}>{online ? "Online" : "Offline"}</Badge>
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
      {maker && <div className="mt-1 truncate text-xs text-muted-foreground" title={maker}>{maker}</div>}
      {connectors.length > 0 && (
        <div className="mt-3 flex flex-wrap gap-1.5">
          {connectors.map((c) => (
            <span key={c.connector_id} data-chip={c.connector_id}
              className={cn("inline-flex items-center gap-1 rounded-md border px-2 py-0.5 text-xs", tintClass[statusTint(c.status)])}>
              <Plug className="size-3" />#{c.connector_id} {c.status}
            </span>
          ))}
        </div>
      )}
      <div className="mt-3 flex items-center gap-2 text-xs text-muted-foreground">
        <span className="flex-1">{t("charge_points.connectors", { count: connectors.length })}</span>
        {charging > 0 && (
          <span className="inline-flex items-center gap-1 text-blue-600"><Zap className="size-3" />{charging}</span>
        )}
        <Chevron className="invisible size-4 group-hover:visible" />
      </div>
    </Card>
  );
}

function AddChargePointDialog({ open, form, setForm, busy, close, save }: {
  open: boolean; form: AddForm; setForm: (f: AddForm) => void; busy: boolean; close: () => void; save: () => void;
}) {
  const t = useT();
  const field = (key: "id" | "vendor" | "model" | "serial_number") => ({
    id: `cp-${key}`,
    value: form[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => setForm({ ...form, [key]: e.target.value }),
  });
  return (
    <Dialog
      open={open}
      onClose={close}
      title={t("charge_points.add_station")}
      description={t("charge_points.add_station_desc")}
      footer={
        <>
          <Button variant="outline" onClick={close}>{t("common.cancel")}</Button>
          <Button disabled={busy || form.id.trim() === ""} onClick={save}>
            {busy ? t("common.saving") : t("common.save")}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-2">
        <Label htmlFor="cp-id">{`${t("charge_points.identity")} *`}</Label>
        <Input {...field("id")} placeholder="CP_001" maxLength={64} autoFocus />
        <p className="text-xs text-muted-foreground">{t("charge_points.identity_hint")}</p>
      </div>
      <div className="h-px bg-border" />
      <div className="grid grid-cols-2 gap-4">
        <div className="flex flex-col gap-2">
          <Label htmlFor="cp-vendor">{t("charge_points.vendor")}</Label>
          <Input {...field("vendor")} placeholder="ABB" />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="cp-model">{t("charge_points.model")}</Label>
          <Input {...field("model")} placeholder="Terra AC" />
        </div>
      </div>
      <div className="grid grid-cols-2 gap-4">
        <div className="flex flex-col gap-2">
          <Label htmlFor="cp-serial_number">{t("charge_points.serial_number")}</Label>
          <Input {...field("serial_number")} placeholder="SN-12345" />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="cp-num_connectors">{t("charge_points.num_connectors")}</Label>
          <Input
            id="cp-num_connectors"
            type="number"
            min={0}
            max={32}
            value={String(form.num_connectors)}
            onChange={(e) => setForm({ ...form, num_connectors: connectorsFromField(e.target.value) })}
          />
        </div>
      </div>
    </Dialog>
  );
}
