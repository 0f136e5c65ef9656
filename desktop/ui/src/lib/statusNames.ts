// The names of the states the server reports (a station's connection, a connector's status,
// a transaction's state) and of the users' roles, in the page's language. The server's own word stays beside it, in
// the badge's title, so that support can match what the page shows with the API; a state
// the page does not know shows as the server names it.
import type { TextKey, Translate } from "../i18n";

const kStatusKeys: Record<string, TextKey> = {
  Online: "statuses.online",
  Offline: "statuses.offline",
  Available: "statuses.available",
  Preparing: "statuses.preparing",
  Charging: "statuses.charging",
  SuspendedEV: "statuses.suspended_ev",
  SuspendedEVSE: "statuses.suspended_evse",
  Finishing: "statuses.finishing",
  Reserved: "statuses.reserved",
  Unavailable: "statuses.unavailable",
  Faulted: "statuses.faulted",
  Occupied: "statuses.occupied",
  Active: "statuses.active",
  Completed: "statuses.completed",
  Failed: "statuses.failed",
};

export function statusName(status: string | undefined, t: Translate): string {
  const s = status ?? "";
  return Object.prototype.hasOwnProperty.call(kStatusKeys, s) ? t(kStatusKeys[s]) : s;
}

const kRoleKeys: Record<string, TextKey> = {
  admin: "statuses.role_admin",
  operator: "statuses.role_operator",
  viewer: "statuses.role_viewer",
};
export function roleName(role: string | undefined, t: Translate): string {
  const r = role ?? "";
  return Object.prototype.hasOwnProperty.call(kRoleKeys, r) ? t(kRoleKeys[r]) : r;
}
