// The reservations: the list (filtered by station and state on the page, the server gives
// all of them at once), a new one for a connector and a tag, and the cancel of an active one.
// The station is asked each time; what it answered is said, and a refusal is no success.
import { CalendarClock, Plus, XCircle } from "lucide-react";
import { useState } from "react";
import { apiClient, unwrapResponse } from "../api/client";
import { fetchChargePoints, fetchReservations, type ReservationDto } from "../api/records";
import { useT, type TextKey, type Translate } from "../i18n";
import { runAction } from "../lib/actions";
import { isOnline, shownConnectors } from "../lib/chargePoints";
import { refusalTitle } from "../lib/commandAnswers";
import { formatDateTime } from "../lib/format";
import { useResource } from "../lib/resource";
import { toast } from "../stores/toast";
import { Cut, EmptyCard, LoadNotes, LoadingLine, TableCard, answeredEmpty, kActionsCell } from "../components/lists";
import { Badge, Button, ConfirmDialog, FormDialog, Input, Label, Select } from "../components/ui";
import { IdTagPicker } from "./chargePoint/CommandsTab";

export const kReservationStates = ["Accepted", "Cancelled", "Expired"] as const;
const kStateKeys: Record<string, TextKey> = {
  Accepted: "reservations.state_accepted",
  Cancelled: "reservations.state_cancelled",
  Expired: "reservations.state_expired",
};
export const reservationStateName = (status: string | undefined, t: Translate) =>
  status && Object.prototype.hasOwnProperty.call(kStateKeys, status) ? t(kStateKeys[status]) : (status ?? "");

// The reservations the two filters leave.
export function filterReservations(list: ReservationDto[], station: string, state: string): ReservationDto[] {
  return list.filter(
    (r) => (station === "all" || r.charge_point_id === station) && (state === "all" || r.status === state),
  );
}

// A date-time field's local "YYYY-MM-DDTHH:MM" as the instant the server takes; unreadable
// or not after `now` gives null.
export function expiryInstant(local: string, now: number): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(local);
  if (!m) return null;
  const at = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]));
  if (Number.isNaN(at.getTime()) || at.getTime() <= now) return null;
  return at.toISOString().replace(/\.\d{3}Z$/, "Z");
}
const localField = (ms: number) => {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
};

// A station's answer to a reservation or its cancel: "Accepted" is done, any other word is
// the station's refusal, said as such.
function answered(body: unknown, done: string, what: string) {
  const status = (unwrapResponse(body) as { status?: string } | null)?.status ?? "";
  if (status === "Accepted") toast.success(done);
  else toast.warning(refusalTitle(what, status));
}

export function ReservationsScreen() {
  const t = useT();
  const resource = useResource(fetchReservations, [], { initial: [] as ReservationDto[], what: "reservations" });
  const { data: list, loading, reload } = resource;
  const [station, setStation] = useState("all");
  const [state, setState] = useState("all");
  const [creating, setCreating] = useState(false);
  const [cancelling, setCancelling] = useState<ReservationDto | null>(null);
  const [busy, setBusy] = useState(false);
  const stations = [...new Set(list.map((r) => r.charge_point_id))].sort();
  const shown = filterReservations(list, station, state);
  const cancel = async (r: ReservationDto) => {
    await runAction(
      setBusy,
      () => apiClient.delete(`/api/v1/reservations/${r.id}`),
      (body) => answered(body, t("reservations.cancelled_done"), t("reservations.cancel")),
      t("common.error"),
      t("reservations.cancel"),
    );
    setCancelling(null);
    void reload();
  };

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("reservations.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("reservations.description")}</p>
        </div>
        <Button size="sm" onClick={() => setCreating(true)} data-create-reservation>
          <Plus /> {t("reservations.create")}
        </Button>
      </div>
      <div className="flex flex-wrap gap-2">
        <Select
          id="reservation-station"
          className="w-56"
          aria-label={t("reservations.station")}
          value={station}
          onChange={(e) => setStation(e.target.value)}
        >
          <option value="all">{t("reservations.all_stations")}</option>
          {stations.map((id) => (
            <option key={id} value={id} translate="no">
              {id}
            </option>
          ))}
        </Select>
        <Select
          id="reservation-state"
          className="w-48"
          aria-label={t("reservations.status")}
          value={state}
          onChange={(e) => setState(e.target.value)}
        >
          <option value="all">{t("reservations.all_states")}</option>
          {kReservationStates.map((s) => (
            <option key={s} value={s}>
              {reservationStateName(s, t)}
            </option>
          ))}
        </Select>
      </div>
      <LoadNotes resource={resource} what={t("reservations.title")} />
      {loading ? (
        <LoadingLine />
      ) : shown.length === 0 ? (
        answeredEmpty(resource) && <EmptyCard icon={CalendarClock} title={t("reservations.no_reservations")} />
      ) : (
        <TableCard
          stale={resource.stale}
          columns={[
            "#",
            t("reservations.station"),
            t("reservations.connector"),
            t("reservations.id_tag"),
            t("reservations.expiry"),
            t("reservations.status"),
            { label: t("reservations.actions"), className: `text-right ${kActionsCell}` },
          ]}
        >
          {shown.map((r) => (
            <tr key={r.id} className="border-b last:border-0" data-reservation={r.id}>
              <td className="p-3 font-mono text-xs">{r.id}</td>
              <td className="p-3 font-mono text-xs">
                <Cut text={r.charge_point_id} className="max-w-40" />
              </td>
              <td className="p-3">{r.connector_id === 0 ? t("reservations.any_connector") : `#${r.connector_id}`}</td>
              <td className="p-3 font-mono text-xs">
                <Cut text={r.id_tag} className="max-w-32" />
              </td>
              <td className="p-3">{formatDateTime(r.expiry_date)}</td>
              <td className="p-3">
                <Badge variant={r.status === "Accepted" ? "default" : "outline"} title={r.status}>
                  {reservationStateName(r.status, t)}
                </Badge>
              </td>
              <td className={`p-3 text-right ${kActionsCell}`}>
                {r.status === "Accepted" && (
                  <Button
                    variant="ghost"
                    size="icon"
                    className="text-destructive"
                    title={t("reservations.cancel")}
                    aria-label={t("reservations.cancel")}
                    onClick={() => setCancelling(r)}
                  >
                    <XCircle />
                  </Button>
                )}
              </td>
            </tr>
          ))}
        </TableCard>
      )}
      {creating && (
        <CreateReservationDialog
          close={() => setCreating(false)}
          done={() => {
            setCreating(false);
            void reload();
          }}
        />
      )}
      <ConfirmDialog
        open={cancelling !== null}
        onClose={() => setCancelling(null)}
        title={t("reservations.cancel")}
        description={t("reservations.cancel_confirm", { id: cancelling?.id ?? "" })}
        disabled={busy}
        onConfirm={() => cancelling && void cancel(cancelling)}
      >
        <XCircle /> {t("reservations.cancel")}
      </ConfirmDialog>
    </div>
  );
}

function CreateReservationDialog({ close, done }: { close: () => void; done: () => void }) {
  const t = useT();
  const stations = useResource(fetchChargePoints, [], { initial: [], what: "charge points" });
  const [station, setStation] = useState("");
  const [connector, setConnector] = useState(0);
  const [tag, setTag] = useState("");
  const [expiry, setExpiry] = useState(() => localField(Date.now() + 3_600_000));
  const [busy, setBusy] = useState(false);
  const chosen = stations.data.find((s) => s.id === station);
  const at = expiryInstant(expiry, Date.now());
  const ready = station !== "" && tag !== "" && at !== null;
  const save = () =>
    runAction(
      setBusy,
      () =>
        apiClient.post("/api/v1/reservations", {
          charge_point_id: station,
          connector_id: connector,
          id_tag: tag,
          expiry_date: at,
        }),
      (body) => {
        answered(body, t("reservations.created_done"), t("reservations.create"));
        done();
      },
      t("common.error"),
      t("reservations.create"),
    );
  return (
    <FormDialog
      open
      onClose={close}
      title={t("reservations.create")}
      description={t("reservations.create_desc")}
      onSubmit={() => void save()}
      canSubmit={!busy && ready}
      submitLabel={
        <>
          <CalendarClock /> {t("reservations.create")}
        </>
      }
    >
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
        <div className="flex flex-col gap-2">
          <Label htmlFor="reserve-station">{t("reservations.station")}</Label>
          <Select
            id="reserve-station"
            value={station}
            onChange={(e) => {
              setStation(e.target.value);
              setConnector(0);
            }}
          >
            <option value="" disabled>
              {t("reservations.station_select")}
            </option>
            {stations.data.filter(isOnline).map((s) => (
              <option key={s.id} value={s.id} translate="no">
                {s.id}
              </option>
            ))}
          </Select>
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="reserve-connector">{t("reservations.connector")}</Label>
          <Select
            id="reserve-connector"
            value={String(connector)}
            onChange={(e) => setConnector(Number(e.target.value))}
          >
            <option value="0">{t("reservations.any_connector")}</option>
            {(chosen ? shownConnectors(chosen) : []).map((c) => (
              <option key={c.connector_id} value={c.connector_id}>{`#${c.connector_id}`}</option>
            ))}
          </Select>
        </div>
      </div>
      <div className="flex flex-col gap-2">
        <Label htmlFor="reserve-tag">{t("reservations.id_tag")}</Label>
        <IdTagPicker id="reserve-tag" value={tag} onChange={setTag} />
      </div>
      <div className="flex flex-col gap-2">
        <Label htmlFor="reserve-expiry">{t("reservations.expiry")}</Label>
        <Input
          id="reserve-expiry"
          type="datetime-local"
          value={expiry}
          aria-invalid={at === null}
          onChange={(e) => setExpiry(e.target.value)}
        />
        {at === null && (
          <p className="text-xs text-destructive" role="alert">
            {t("reservations.expiry_past")}
          </p>
        )}
      </div>
    </FormDialog>
  );
}
