// The display and selection rules of the charge point screens.
import type { ChargePointDto, ConnectorDto, IdTagDto, TransactionDto } from "../api/records";
import { formatKwhValue, formatNumber, unitOf } from "./format";

export const kStationsPageSize = 12;

// Connector 0 stands for the station as a whole and is never shown or counted.
export const shownConnectors = (cp: ChargePointDto): ConnectorDto[] =>
  (cp.connectors ?? []).filter((c) => c.connector_id > 0);

export const isOnline = (cp: ChargePointDto) => cp.is_online === true;
export const isV201 = (cp: ChargePointDto) => cp.ocpp_version === "2.0.1" || cp.ocpp_version === "2.1";

export function matchStations(list: ChargePointDto[], search: string): ChargePointDto[] {
  const needle = search.toLowerCase();
  if (needle === "") return list;
  return list.filter((cp) => [cp.id, cp.vendor, cp.model].some((v) => (v ?? "").toLowerCase().includes(needle)));
}

export const pageCount = (matches: number, size: number) => Math.max(1, Math.ceil(matches / size));
export const pageOf = <T>(list: T[], page: number, size: number) => list.slice(size * (page - 1), size * page);

export type Tint = "green" | "blue" | "yellow" | "orange" | "red" | "muted" | "none";
export function statusTint(status: string): Tint {
  switch (status) {
    case "Available":
      return "green";
    case "Charging":
      return "blue";
    case "Preparing":
      return "yellow";
    case "SuspendedEV":
    case "SuspendedEVSE":
      return "orange";
    case "Faulted":
      return "red";
    case "Unavailable":
      return "muted";
    default:
      return "none";
  }
}
export const tintClass: Record<Tint, string> = {
  green: "border-green-500/60 bg-green-500/10 text-green-700 dark:text-green-400",
  blue: "border-blue-500/60 bg-blue-500/10 text-blue-700 dark:text-blue-400",
  yellow: "border-yellow-500/60 bg-yellow-500/10 text-yellow-700 dark:text-yellow-400",
  orange: "border-orange-500/60 bg-orange-500/10 text-orange-700 dark:text-orange-400",
  red: "border-red-500/60 bg-red-500/10 text-red-700 dark:text-red-400",
  muted: "border-muted-foreground/40 bg-muted text-muted-foreground",
  none: "border-border",
};

export const isCharging = (status: string) =>
  status === "Charging" || status === "SuspendedEV" || status === "SuspendedEVSE";
export const isStartable = (status: string) => status === "Available" || status === "Preparing";

// The number of connectors counted as charging on a station card.
export const chargingCount = (cp: ChargePointDto) =>
  shownConnectors(cp).filter((c) => c.status === "Charging" || c.status === "SuspendedEV").length;

// The register form's body: the optional texts are left out when empty, the id is sent as typed.
export interface AddForm {
  id: string;
  vendor: string;
  model: string;
  serial_number: string;
  num_connectors: number;
}
export const kEmptyAddForm: AddForm = { id: "", vendor: "", model: "", serial_number: "", num_connectors: 1 };
export function registerBody(form: AddForm): Record<string, unknown> {
  const body: Record<string, unknown> = { id: form.id };
  for (const key of ["vendor", "model", "serial_number"] as const) if (form[key] !== "") body[key] = form[key];
  body.num_connectors = form.num_connectors;
  return body;
}
// The number field: an emptied field counts as 0.
export const connectorsFromField = (text: string) => (text.trim() === "" ? 0 : Number(text));

// Active transactions by connector; of two on one connector the later in the list wins.
export function byConnector(list: TransactionDto[]): Map<number, TransactionDto> {
  const map = new Map<number, TransactionDto>();
  for (const tx of list) if (tx.connector_id !== undefined) map.set(tx.connector_id, tx);
  return map;
}

export const startableIdTags = (tags: IdTagDto[]) =>
  tags.filter((t) => t.status === "Accepted" && t.is_active !== false);

// Energy and power in the page's language: "0 Wh", "999 Wh", "2.50 kWh"; "—", "900 W", "7.4 kW".
export function formatEnergy(wh: number | null | undefined): string {
  if (!wh) return `0 ${unitOf("Wh")}`;
  if (wh >= 1000) return formatKwhValue(wh);
  return `${formatNumber(wh)} ${unitOf("Wh")}`;
}

export function formatPower(w: number | null | undefined): string {
  if (!w) return "—";
  if (w >= 1000)
    return `${formatNumber(w / 1000, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} ${unitOf("kW")}`;
  return `${formatNumber(w)} ${unitOf("W")}`;
}

// The energy of a running transaction: its own figure, else what the meter moved by.
export function transactionEnergy(tx: TransactionDto): number | null | undefined {
  if (tx.energy_consumed_wh !== undefined && tx.energy_consumed_wh !== null) return tx.energy_consumed_wh;
  if (tx.last_meter_value != null && tx.meter_start != null) return tx.last_meter_value - tx.meter_start;
  return undefined;
}

export const kTriggerMessagesV16 = [
  "BootNotification",
  "DiagnosticsStatusNotification",
  "FirmwareStatusNotification",
  "Heartbeat",
  "MeterValues",
  "StatusNotification",
];
// The trigger endpoint accepts only the six names above, so a 2.0.1 station is offered
// those of its own messages that the endpoint knows, in the 2.0.1 order.
export const kTriggerMessagesV201 = [
  "BootNotification",
  "Heartbeat",
  "MeterValues",
  "StatusNotification",
  "FirmwareStatusNotification",
];
export const triggerMessages = (v201: boolean) => (v201 ? kTriggerMessagesV201 : kTriggerMessagesV16);

// The report bases the base report endpoint takes; the full inventory is offered first.
export const kReportBases = ["FullInventory", "ConfigurationInventory", "SummaryInventory"] as const;

export function remoteStartBody(idTag: string, connector: "auto" | number): Record<string, unknown> {
  return connector === "auto" ? { id_tag: idTag } : { id_tag: idTag, connector_id: connector };
}
