// The rules of the station detail's configuration, variables, history and pricing tabs.
import type { TransactionDto } from "../api/records";
import { formatNumber, kAtLeastTwoDecimals, unitOf } from "./format";

// --- configuration keys (1.6) -------------------------------------------------------------

export interface ConfigEntry {
  key: string;
  value: string | null;
  readonly: boolean;
}

export const kConfigKeyGroups: ReadonlyArray<{ name: string; keys: readonly string[] }> = [
  {
    name: "Core",
    keys: [
      "AuthorizeRemoteTxRequests",
      "ClockAlignedDataInterval",
      "ConnectionTimeOut",
      "GetConfigurationMaxKeys",
      "HeartbeatInterval",
      "MeterValueSampleInterval",
      "MeterValuesSampledData",
      "NumberOfConnectors",
      "ResetRetries",
      "TransactionMessageAttempts",
      "TransactionMessageRetryInterval",
      "StopTransactionOnInvalidId",
    ],
  },
  { name: "Connectivity", keys: ["WebSocketPingInterval"] },
  { name: "LocalAuthList", keys: ["LocalAuthListEnabled", "LocalAuthListMaxLength", "SendLocalListMaxLength"] },
];
export const kOtherConfigGroup = "Other";

// The group of a key: the first whose list holds exactly that name, else "Other".
export function configGroupOf(key: string): string {
  return kConfigKeyGroups.find((g) => g.keys.includes(key))?.name ?? kOtherConfigGroup;
}

// The groups in the order their first key occurs; keys keep list order inside a group.
export function groupConfig(entries: ConfigEntry[]): Array<{ name: string; entries: ConfigEntry[] }> {
  const groups = new Map<string, ConfigEntry[]>();
  for (const entry of entries) {
    const name = configGroupOf(entry.key);
    const list = groups.get(name);
    if (list) list.push(entry);
    else groups.set(name, [entry]);
  }
  return [...groups].map(([name, list]) => ({ name, entries: list }));
}

// The payload's `configuration` list; an absent value counts as null, an absent
// `readonly` as false; anything that is not a list is empty.
export function configFromPayload(payload: unknown): ConfigEntry[] {
  const list =
    payload && typeof payload === "object" ? (payload as { configuration?: unknown }).configuration : undefined;
  if (!Array.isArray(list)) return [];
  return list
    .filter(
      (e): e is Record<string, unknown> =>
        e !== null && typeof e === "object" && typeof (e as { key?: unknown }).key === "string",
    )
    .map((e) => ({
      key: e.key as string,
      value: typeof e.value === "string" ? e.value : null,
      readonly: e.readonly === true,
    }));
}

// The server answers a key change or a variable set with what the station replied, also
// when the station refused it; only "Accepted" is shown as saved. "RebootRequired" means
// the station took the value but uses it after a reboot: the value is kept, and the
// operator is told so, as for a refusal, by the station's word.
export const kTakenStatuses: readonly string[] = ["Accepted", "RebootRequired"];
export interface StationWord {
  subject: string; // what the word is about: the key, or "component.variable"
  status: string;
}
export function configWord(key: string, payload: unknown): StationWord | null {
  const status = payload && typeof payload === "object" ? (payload as { status?: unknown }).status : undefined;
  return typeof status === "string" && status !== "Accepted" ? { subject: key, status } : null;
}
// The first result of a variables answer whose status is not "Accepted".
export function variableWord(payload: unknown): StationWord | null {
  const results = payload && typeof payload === "object" ? (payload as { results?: unknown }).results : undefined;
  if (!Array.isArray(results)) return null;
  for (const r of results as Array<{ component?: unknown; variable?: unknown; status?: unknown }>) {
    if (typeof r?.status === "string" && r.status !== "Accepted")
      return { subject: `${r.component}.${r.variable}`, status: r.status };
  }
  return null;
}

// --- history ---------------------------------------------------------------------------

// A row's energy: its own figure, else what the meter moved by from start to stop.
export function historyEnergy(tx: TransactionDto): number | undefined {
  if (tx.energy_consumed_wh != null) return tx.energy_consumed_wh;
  if (tx.meter_stop != null && tx.meter_start != null) return tx.meter_stop - tx.meter_start;
  return undefined;
}

// --- pricing -----------------------------------------------------------------------------

// Minor units as the price field shows them: 150 → "1.5", 200 → "2", 5 → "0.05".
export function minorToMajorText(minor: number): string {
  if (!Number.isSafeInteger(minor)) return String(minor / 100);
  const sign = minor < 0 ? "-" : "";
  const abs = Math.abs(minor);
  const fraction = String(abs % 100)
    .padStart(2, "0")
    .replace(/0+$/, "");
  return `${sign}${Math.floor(abs / 100)}${fraction ? `.${fraction}` : ""}`;
}

// Amounts in major units and energy totals in kWh with the page language's separators and
// at least two decimals.
export const formatAmount = (minor: number | undefined) => formatNumber((minor ?? 0) / 100, kAtLeastTwoDecimals);
export const formatTotalEnergy = (wh: number | undefined) =>
  `${formatNumber((wh ?? 0) / 1000, kAtLeastTwoDecimals)} ${unitOf("kWh")}`;
