// Small display rules shared by the screens.

export const kAppVersion = "0.1.0";
export const kProtocolsLine = " • OCPP 1.6 / 2.0.1";

// "admin" gives "A", "Jane Doe" gives "JD": first characters of the blank-separated
// parts, upper case, at most two.
export function initials(name: string): string {
  return name
    .split(" ")
    .filter((part) => part !== "")
    .map((part) => Array.from(part)[0])
    .join("")
    .toUpperCase()
    .slice(0, 2);
}

export function capitalize(text: string): string {
  return text === "" ? text : text.charAt(0).toUpperCase() + text.slice(1);
}

export const portsLine = (apiPort: number, wsPort: number) => `API :${apiPort} • WS :${wsPort}`;
export const restAddress = (apiPort: number) => `http://localhost:${apiPort}`;
export const wsAddress = (wsPort: number) => `ws://localhost:${wsPort}`;

// Whether a navigation item is current: "/" only on exactly "/", the others also below.
export function isCurrentPath(itemPath: string, location: string): boolean {
  if (itemPath === "/") return location === "/";
  return location === itemPath || location.startsWith(itemPath + "/");
}

// "59s ago", "1m ago", "3h ago", "1d ago": whole units since `t`, the same in every language.
export function formatTimeAgo(t: string, now: number): string {
  const s = Math.max(0, Math.floor((now - Date.parse(t)) / 1000));
  if (s < 60) return `${s}s ago`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.floor(h / 24)}d ago`;
}
