import {
  Activity,
  AlertTriangle,
  ArrowLeft,
  BatteryCharging,
  Battery,
  CircleStop,
  Clock,
  DollarSign,
  Lock,
  LockOpen,
  Play,
  Plug,
  Power,
  RefreshCw,
  Settings,
  Square,
  Terminal,
  Timer,
  Trash2,
  Zap,
} from "lucide-react";
import { useEffect, useState } from "react";
import { apiClient } from "../../api/client";
import {
  fetchActiveTransactions,
  stationPath,
  type ChargePointDto,
  type ConnectorDto,
  type TransactionDto,
} from "../../api/records";
import { useT } from "../../i18n";
import { runAction } from "../../lib/actions";
import { sessionSpan } from "../../lib/format";
import { statusName } from "../../lib/statusNames";
import { kAcceptedWords, kUnlockedWords, runCommand } from "../../lib/commandAnswers";
import {
  byConnector,
  formatEnergy,
  formatPower,
  isCharging,
  isOnline,
  isStartable,
  isV201,
  shownConnectors,
  statusTint,
  transactionEnergy,
} from "../../lib/chargePoints";
import { useResource, type Resource } from "../../lib/resource";
import { toast } from "../../stores/toast";
import { LoadFailureCard, LoadNotes, staleLook } from "../../components/lists";
import { Badge, Button, Card, ConfirmDialog, FormDialog, Tabs, cn } from "../../components/ui";
import { CommandsTab, IdTagPicker } from "./CommandsTab";
import { ConfigurationTab, VariablesTab } from "./ConfigurationTab";
import { HistoryTab } from "./HistoryTab";
import { PricingTab } from "./PricingTab";
import { LineIcon, QueuedNote, TabNote, lineMarks } from "./tabParts";
import { onStationLine, useStationLine, type LineState } from "../../stores/commandLine";

// The station list (loaded by the list screen) and the station's active transactions are
// asked once each per cycle: 8 requests a minute while the detail is idle.
export const kDetailPollMs = 15_000;

type Tab = "connectors" | "commands" | "configuration" | "history" | "pricing";

const cardBorder: Record<string, string> = {
  green: "border-green-500/60",
  blue: "border-blue-500/60",
  yellow: "border-yellow-500/60",
  orange: "border-orange-500/60",
  red: "border-red-500/60",
  muted: "border-muted-foreground/40",
  none: "",
};

export function ChargePointDetail({
  station,
  stations,
  reload,
  back,
  onDelete,
}: {
  station: ChargePointDto;
  // The list's load, which brings this station.
  stations: Resource<ChargePointDto[]>;
  reload: () => void;
  back: () => void;
  onDelete: () => void;
}) {
  const t = useT();
  const [tab, setTab] = useState<Tab>("connectors");
  const [visited, setVisited] = useState<ReadonlySet<Tab>>(() => new Set());
  const choose = (next: Tab) => {
    setTab(next);
    setVisited((seen) => (seen.has(next) ? seen : new Set([...seen, next])));
  };
  const [now, setNow] = useState(() => Date.now());
  const path = stationPath(station.id);
  const activeLoad = useResource(() => fetchActiveTransactions(station.id), [path], {
    initial: [],
    pollMs: kDetailPollMs,
    what: "active transactions",
  });
  const active = activeLoad.data;
  const refresh = () => {
    void activeLoad.reload();
    reload();
  };

  useEffect(() => {
    const tick = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(tick);
  }, []);

  // Not live: the station is not connected, or what is shown could not be loaded afresh.
  const stale = stations.stale || activeLoad.stale;
  const online = isOnline(station);
  const v201 = isV201(station);
  const connectors = shownConnectors(station);
  const txByConnector = byConnector(active);
  const facts = [
    station.vendor,
    station.model,
    station.serial_number ? `S/N: ${station.serial_number}` : null,
    station.firmware_version ? `FW: ${station.firmware_version}` : null,
  ].filter((v) => v);

  return (
    <div className="flex flex-col gap-6" data-detail={station.id}>
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="flex min-w-0 items-start gap-3">
          <Button
            variant="ghost"
            size="icon"
            className="shrink-0"
            aria-label={t("common.back")}
            data-back
            onClick={back}
          >
            <ArrowLeft />
          </Button>
          <div className="min-w-0">
            <div className="flex flex-wrap items-center gap-2">
              <h1 className="min-w-0 font-mono text-2xl font-bold break-all">{station.id}</h1>
              <span {...staleLook(stations.stale)}>
                <Badge variant={online ? "default" : "destructive"} title={online ? "Online" : "Offline"}>
                  {statusName(online ? "Online" : "Offline", t)}
                </Badge>
              </span>
              {station.ocpp_version && <Badge variant="outline">{`OCPP ${station.ocpp_version}`}</Badge>}
            </div>
            {facts.length > 0 && (
              <div className="text-sm break-words text-muted-foreground" translate="no">
                {facts.join(" · ")}
              </div>
            )}
          </div>
        </div>
        <div className="flex gap-2">
          <Button variant="outline" size="sm" onClick={refresh}>
            <RefreshCw /> {t("common.refresh")}
          </Button>
          <Button variant="outline" size="icon" aria-label={t("charge_points.delete_station")} onClick={onDelete}>
            <Trash2 className="text-destructive" />
          </Button>
        </div>
      </div>
      <Tabs<Tab>
        current={tab}
        onChange={choose}
        tabs={[
          {
            id: "connectors",
            label: (
              <>
                <Plug />
                {`${t("charge_points.connectors_title")} (${connectors.length})`}
              </>
            ),
          },
          {
            id: "commands",
            label: (
              <>
                <Terminal />
                {t("charge_points.tab_commands")}
              </>
            ),
          },
          {
            id: "configuration",
            label: (
              <>
                <Settings />
                {t(v201 ? "charge_points.tab_variables" : "charge_points.tab_configuration")}
              </>
            ),
          },
          {
            id: "history",
            label: (
              <>
                <Clock />
                {t("charge_points.tab_history")}
              </>
            ),
          },
          {
            id: "pricing",
            label: (
              <>
                <DollarSign />
                {t("charge_points.tab_pricing")}
              </>
            ),
          },
        ]}
      />
      <LoadNotes resource={stations} what={t("nav.charge_points")} />
      {!stations.stopped && activeLoad.error && (
        <LoadFailureCard
          what={t("analytics.active_tx")}
          error={activeLoad.error}
          retry={() => void activeLoad.reload()}
        />
      )}
      {tab === "connectors" &&
        (connectors.length === 0 ? (
          <TabNote>{t("charge_points.no_connectors")}</TabNote>
        ) : (
          <div
            {...staleLook(stale)}
            className={cn("grid grid-cols-1 gap-4 sm:grid-cols-2", staleLook(stale).className)}
          >
            {connectors.map((c) => (
              <ConnectorCard
                key={c.connector_id}
                path={path}
                connector={c}
                tx={txByConnector.get(c.connector_id)}
                online={online}
                now={now}
                refresh={refresh}
              />
            ))}
          </div>
        ))}
      {/* A tab once opened stays (hidden while another is shown), so that going back to
          it shows what it loaded instead of asking the server, or the station, again. */}
      {visited.has("commands") && (
        <div hidden={tab !== "commands"}>
          <CommandsTab path={path} online={online} v201={v201} connectors={connectors} />
        </div>
      )}
      {visited.has("configuration") && (
        <div hidden={tab !== "configuration"}>
          {v201 ? (
            <VariablesTab key={station.id} path={path} online={online} />
          ) : (
            <ConfigurationTab key={station.id} path={path} online={online} />
          )}
        </div>
      )}
      {visited.has("history") && (
        <div hidden={tab !== "history"}>
          <HistoryTab stationId={station.id} now={now} />
        </div>
      )}
      {tab === "pricing" && <PricingTab path={path} connectors={connectors} reload={reload} />}
    </div>
  );
}

function statusBadge(status: string): "default" | "secondary" | "destructive" | "outline" {
  if (status === "Available") return "default";
  if (["Charging", "Preparing", "SuspendedEV", "SuspendedEVSE"].includes(status)) return "secondary";
  if (status === "Faulted") return "destructive";
  return "outline";
}

export function ConnectorCard({
  path,
  connector,
  tx,
  online,
  now,
  refresh,
}: {
  path: string;
  connector: ConnectorDto;
  tx: TransactionDto | undefined;
  online: boolean;
  now: number;
  refresh: () => void;
}) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const [starting, setStarting] = useState(false);
  const [chosen, setChosen] = useState("");
  const [confirmStop, setConfirmStop] = useState(false);
  const { connector_id: id, status } = connector;
  const charging = isCharging(status);
  const startable = isStartable(status);
  const faulted = status === "Faulted";

  // A station command joins the station's command line (its button shows whether the station
  // is answering it or it waits behind another tab's or card's); a force stop is the server's
  // own action, outside the line, and succeeds with its answer. A station command's toast
  // tells what the station answered.
  const lineOf = useStationLine(path);
  const keyOf = (label: string) => `connector:${id}:${label}`;
  const [forcing, setForcing] = useState(false);
  const act = async (label: string, send: () => Promise<unknown>, words: readonly string[] = kAcceptedWords) => {
    await onStationLine(path, keyOf(label), async () => {
      if (await runCommand(setBusy, label, send, t("charge_points.cmd_sent"), words)) refresh();
    });
  };
  const stateOf = (label: string): LineState =>
    label === t("charge_points.force_stop") ? (forcing ? "sending" : null) : lineOf(keyOf(label));
  const icon = (label: string, children: React.ReactNode) => <LineIcon state={stateOf(label)}>{children}</LineIcon>;
  const marks = (label: string) => lineMarks(stateOf(label), t);
  // An icon button's title names its command, or says that it waits its turn.
  const iconTitle = (label: string) => (stateOf(label) === "queued" ? t("charge_points.cmd_queued_hint") : label);
  const start = async () => {
    await act(t("charge_points.remote_start"), () =>
      apiClient.post(`${path}/remote-start`, { id_tag: chosen, connector_id: id }),
    );
    setStarting(false);
    setChosen("");
  };
  const forceStop = async () => {
    if (!tx) return;
    setForcing(true);
    try {
      await runAction(
        setBusy,
        () => apiClient.post(`/api/v1/transactions/${tx.id}/force-stop`),
        () => {
          toast.success(t("charge_points.cmd_sent"));
          refresh();
        },
        t("common.error"),
        t("charge_points.force_stop"),
      );
    } finally {
      setForcing(false);
    }
    setConfirmStop(false);
  };
  const offBusy = !online || busy;
  const energy = tx ? transactionEnergy(tx) : undefined;

  return (
    <Card
      className={cn("border-2 p-4", cardBorder[online ? statusTint(status) : "muted"])}
      data-connector={id}
      data-stored-state={online ? undefined : true}
    >
      <div className="flex items-start justify-between gap-2">
        <div className="flex items-center gap-3">
          <span
            className={cn(
              "flex size-10 items-center justify-center rounded-full",
              // A station that is not connected shows its connectors' stored states, muted.
              !online
                ? "bg-muted text-muted-foreground"
                : charging
                  ? "bg-blue-500/15 text-blue-600"
                  : startable
                    ? "bg-green-500/15 text-green-600"
                    : faulted
                      ? "bg-red-500/15 text-red-600"
                      : "bg-muted text-muted-foreground",
            )}
          >
            {charging ? (
              <BatteryCharging className="size-5" />
            ) : faulted ? (
              <AlertTriangle className="size-5" />
            ) : (
              <Plug className="size-5" />
            )}
          </span>
          <div>
            <div className="font-semibold">{`${t("charge_points.connector_label")} #${id}`}</div>
            <Badge variant={online ? statusBadge(status) : "outline"} title={status}>
              <span className={online ? undefined : "text-muted-foreground"}>{statusName(status, t)}</span>
            </Badge>
          </div>
        </div>
        <div className="flex gap-1">
          {charging && tx && (
            <Button
              variant="destructive"
              size="icon"
              disabled={offBusy}
              {...marks(t("charge_points.remote_stop"))}
              title={iconTitle(t("charge_points.remote_stop"))}
              aria-label={t("charge_points.remote_stop")}
              onClick={() =>
                void act(t("charge_points.remote_stop"), () =>
                  apiClient.post(`${path}/remote-stop`, { transaction_id: tx.id }),
                )
              }
            >
              {icon(t("charge_points.remote_stop"), <Square />)}
            </Button>
          )}
          {startable && (
            <Button
              size="icon"
              disabled={offBusy}
              {...marks(t("charge_points.remote_start"))}
              title={iconTitle(t("charge_points.remote_start"))}
              aria-label={t("charge_points.remote_start")}
              onClick={() => setStarting(true)}
            >
              {icon(t("charge_points.remote_start"), <Play />)}
            </Button>
          )}
        </div>
      </div>
      {connector.error_code && connector.error_code !== "NoError" && (
        <div className="mt-2 flex items-center gap-1 text-sm text-red-600" data-error-line>
          <AlertTriangle className="size-4" />
          {connector.error_code}
          {connector.error_info ? ` — ${connector.error_info}` : ""}
        </div>
      )}
      {charging && tx && (
        <div className="@container mt-3 flex flex-col gap-2 rounded-md bg-muted/50 p-3" data-live>
          <div className="flex items-center justify-between gap-2 text-sm">
            <span className="shrink-0 font-medium">{t("charge_points.tx_number", { id: tx.id })}</span>
            <TagBadge tag={tx.id_tag} />
          </div>
          {/* Three figures side by side where the card is wide enough, else one per line. */}
          <div className="grid grid-cols-1 gap-1 @xs:grid-cols-3 @xs:gap-2 @xs:text-center">
            <Figure
              icon={<Timer className="size-3" />}
              label={t("charge_points.duration")}
              value={sessionSpan(tx.started_at, null, now)}
            />
            <Figure icon={<Zap className="size-3" />} label={t("charge_points.energy")} value={formatEnergy(energy)} />
            <Figure
              icon={<Activity className="size-3" />}
              label={t("charge_points.power")}
              value={formatPower(tx.current_power_w)}
            />
          </div>
          {tx.current_soc != null && tx.current_soc > 0 && (
            <div className="flex flex-col gap-1" data-soc>
              <div className="flex justify-between text-xs">
                <span className="inline-flex items-center gap-1">
                  <Battery className="size-3" />
                  SoC
                </span>
                <span>{`${tx.current_soc}%`}</span>
              </div>
              <progress className="h-2 w-full accent-green-600" max={100} value={Math.min(100, tx.current_soc)} />
            </div>
          )}
        </div>
      )}
      {!charging && tx && (
        <div
          className="mt-3 flex flex-col gap-2 rounded-md border border-orange-400/50 bg-orange-500/10 p-3"
          data-stuck
        >
          <div className="flex items-center justify-between gap-2 text-sm">
            <span className="min-w-0 font-medium">{`${t("charge_points.stuck_tx")} #${tx.id}`}</span>
            <TagBadge tag={tx.id_tag} />
          </div>
          <p className="text-xs text-muted-foreground">{t("charge_points.stuck_tx_hint")}</p>
          <Button
            variant="destructive"
            size="sm"
            className="w-full"
            disabled={busy}
            onClick={() => setConfirmStop(true)}
          >
            {icon(t("charge_points.force_stop"), <CircleStop />)} {t("charge_points.force_stop")}
          </Button>
        </div>
      )}
      {/* Side by side while both fit, else one above the other. */}
      <div className="mt-3 flex flex-wrap gap-2 [&>button]:min-w-fit [&>button]:flex-1">
        <Button
          variant="outline"
          size="sm"
          disabled={offBusy}
          {...marks(t("charge_points.unlock"))}
          onClick={() =>
            void act(
              t("charge_points.unlock"),
              () => apiClient.post(`${path}/unlock-connector`, { connector_id: id }),
              kUnlockedWords,
            )
          }
        >
          {icon(t("charge_points.unlock"), <LockOpen />)} {t("charge_points.unlock")}
          <QueuedNote state={stateOf(t("charge_points.unlock"))} />
        </Button>
        {status !== "Unavailable" ? (
          <Button
            variant="outline"
            size="sm"
            disabled={offBusy}
            {...marks(t("charge_points.disable"))}
            onClick={() =>
              void act(t("charge_points.disable"), () =>
                apiClient.post(`${path}/change-availability`, { connector_id: id, type: "Inoperative" }),
              )
            }
          >
            {icon(t("charge_points.disable"), <Lock />)} {t("charge_points.disable")}
            <QueuedNote state={stateOf(t("charge_points.disable"))} />
          </Button>
        ) : (
          <Button
            variant="outline"
            size="sm"
            disabled={offBusy}
            {...marks(t("charge_points.enable"))}
            onClick={() =>
              void act(t("charge_points.enable"), () =>
                apiClient.post(`${path}/change-availability`, { connector_id: id, type: "Operative" }),
              )
            }
          >
            {icon(t("charge_points.enable"), <Power />)} {t("charge_points.enable")}
            <QueuedNote state={stateOf(t("charge_points.enable"))} />
          </Button>
        )}
      </div>
      <FormDialog
        open={starting}
        onClose={() => setStarting(false)}
        title={`${t("charge_points.remote_start")} — #${id}`}
        onSubmit={() => void start()}
        canSubmit={!busy && chosen !== ""}
        submitLabel={
          <>
            {icon(t("charge_points.remote_start"), <Play />)} {t("charge_points.start")}
            <QueuedNote state={stateOf(t("charge_points.remote_start"))} />
          </>
        }
      >
        <div className="flex flex-col gap-2">
          <label className="text-sm font-medium" htmlFor={`start-tag-${id}`}>
            {t("charge_points.id_tag_rfid")}
          </label>
          <IdTagPicker id={`start-tag-${id}`} value={chosen} onChange={setChosen} />
        </div>
      </FormDialog>
      <ConfirmDialog
        open={confirmStop && tx !== undefined}
        onClose={() => setConfirmStop(false)}
        title={t("charge_points.force_stop")}
        description={t("transactions.force_stop_confirm", { id: tx?.id ?? "" })}
        disabled={busy}
        onConfirm={() => void forceStop()}
      >
        <CircleStop /> {t("charge_points.force_stop")}
      </ConfirmDialog>
    </Card>
  );
}

function Figure({ icon, label, value }: { icon: React.ReactNode; label: string; value: string }) {
  return (
    <div
      className="flex min-w-0 items-baseline justify-between gap-2 @xs:flex-col @xs:items-center @xs:justify-start @xs:gap-0"
      data-figure
      data-tile
    >
      <div className="inline-flex min-w-0 items-center gap-1 text-xs text-muted-foreground">
        <span className="shrink-0">{icon}</span>
        <span className="truncate" title={label}>
          {label}
        </span>
      </div>
      <div className="font-semibold whitespace-nowrap">{value}</div>
    </div>
  );
}

// A transaction's ID tag, cut when long (the whole tag on hover).
function TagBadge({ tag }: { tag: string | undefined }) {
  return (
    <Badge variant="outline" className="min-w-0 shrink">
      <span className="min-w-0 truncate" title={tag}>
        {tag}
      </span>
    </Badge>
  );
}
