// The settings form's edited copy: every field the page does not edit passes through as
// `get_config` gave it. Number fields keep the operator's text; an empty (or non-numeric)
// field is refused when saving instead of being sent as 0. The JWT secret holds what
// `get_config` gave (the desktop's placeholder) until the operator types a new one, so an
// untouched secret goes back unchanged.
import type { AppConfig } from "../desktop/bridge";

export type TextField =
  | "server.api_host"
  | "server.ws_host"
  | "logging.level"
  | "logging.format"
  | "security.jwt_secret";
export type NumberField = "server.api_port" | "server.ws_port" | "security.jwt_expiration_hours";
export type Field = TextField | NumberField;

export const kNumberFields: NumberField[] = ["server.api_port", "server.ws_port", "security.jwt_expiration_hours"];

export type NumberDrafts = Record<NumberField, string>;

function read(config: AppConfig, field: Field): unknown {
  const [section, key] = field.split(".");
  return (config[section] as Record<string, unknown> | undefined)?.[key];
}

export function fieldText(config: AppConfig, field: Field): string {
  const v = read(config, field);
  return v === undefined || v === null ? "" : String(v);
}

export function draftsOf(config: AppConfig): NumberDrafts {
  return Object.fromEntries(kNumberFields.map((f) => [f, fieldText(config, f)])) as NumberDrafts;
}

// A copy of `config` with `field` set to `value` (nothing else changes).
export function withField(config: AppConfig, field: Field, value: string | number): AppConfig {
  const [section, key] = field.split(".");
  const inner = { ...(config[section] as Record<string, unknown>), [key]: value };
  return { ...config, [section]: inner } as AppConfig;
}

// The number a field's text gives, or null when it gives none.
export function parseNumber(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

// The copy to send, or the number fields that hold no number.
export function configToSave(
  config: AppConfig,
  drafts: NumberDrafts,
): { ok: true; config: AppConfig } | { ok: false; invalid: NumberField[] } {
  const invalid: NumberField[] = [];
  let out = config;
  for (const f of kNumberFields) {
    const n = parseNumber(drafts[f]);
    if (n === null) invalid.push(f);
    else out = withField(out, f, n);
  }
  return invalid.length ? { ok: false, invalid } : { ok: true, config: out };
}
