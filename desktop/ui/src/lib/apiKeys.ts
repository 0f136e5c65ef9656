// The form and list rules of the API keys screen.
import type { ApiKeyResponse } from "../api/records";
import type { TextKey } from "../i18n";
import { formatDate } from "./format";

export const kApiKeysPageSize = 20;
export const kApiKeyScopes = [
  "charge_points:read",
  "charge_points:write",
  "transactions:read",
  "transactions:write",
  "id_tags:read",
  "id_tags:write",
  "analytics:read",
  "monitoring:read",
  "configuration:read",
  "configuration:write",
  "api_keys:read",
  "api_keys:write",
] as const;

export interface ApiKeyForm {
  name: string;
  scopes: string[];
  expires_in_days: number | null; // null: the field is empty
}
export const kEmptyKeyForm: ApiKeyForm = { name: "", scopes: [], expires_in_days: 90 };

// Ticking appends (the body keeps the order of ticking), unticking removes.
export const toggleScope = (scopes: string[], scope: string, on: boolean) =>
  on ? (scopes.includes(scope) ? scopes : [...scopes, scope]) : scopes.filter((s) => s !== scope);

export function createKeyBody(form: ApiKeyForm): Record<string, unknown> {
  const body: Record<string, unknown> = { name: form.name, scopes: form.scopes };
  if (form.expires_in_days !== null) body.expires_in_days = form.expires_in_days;
  return body;
}

export function matchKeys(list: ApiKeyResponse[], search: string): ApiKeyResponse[] {
  const needle = search.toLowerCase();
  if (needle === "") return list;
  return list.filter(
    (k) => (k.name ?? "").toLowerCase().includes(needle) || (k.prefix ?? "").toLowerCase().includes(needle),
  );
}

// The first three scopes as badges, and how many more there are.
export const scopeBadges = (scopes: string[] = []) => ({
  shown: scopes.slice(0, 3),
  more: Math.max(0, scopes.length - 3),
});

export const kCopiedMs = 2_000;

// What a key can do now: an active key whose expiry has passed is refused by the server,
// so it is shown as expired, not as active.
export type KeyState = "active" | "expired" | "revoked";
export function keyState(key: ApiKeyResponse, now: number): KeyState {
  if (!key.is_active) return "revoked";
  const expires = key.expires_at ? Date.parse(key.expires_at) : NaN;
  return !Number.isNaN(expires) && expires <= now ? "expired" : "active";
}
export const kKeyStateBadges: Record<KeyState, { text: TextKey; variant: "default" | "secondary" | "destructive" }> = {
  active: { text: "api_keys.active", variant: "default" },
  expired: { text: "common.expired", variant: "secondary" },
  revoked: { text: "api_keys.revoked", variant: "destructive" },
};

// A date-time text as the local date in the page's language; empty or unreadable gives "—".
export const localDate = (text: string | null | undefined) => formatDate(text);
