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
