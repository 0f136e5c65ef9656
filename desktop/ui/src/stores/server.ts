// The embedded server's last known status, as any part of the page last heard it from the
// desktop (the server bar's poll, a screen's `ensure_api_address`, the dashboard's poll), so
// that every screen tells at once that the server stopped or started. A failed question
// changes nothing: the last answer stays the last known status.
import { create } from "zustand";
import type { ServerStatus } from "../desktop/bridge";

interface ServerState {
  status: ServerStatus | null; // null: no answer yet
  // The API's last request failed without an answer (nothing listens on its port): true
  // from that failure until a request is answered again, whatever the answer.
  unreachable: boolean;
}
export const useServerStore = create<ServerState>()(() => ({ status: null, unreachable: false }));

// A server that does not run is stopped, not unreachable: a request that failed on its way
// down says nothing of the next start.
export function publishServerStatus(status: ServerStatus | null | undefined) {
  if (status && typeof status === "object") {
    useServerStore.setState(status.running === true ? { status } : { status, unreachable: false });
  }
}

// Told by the API client after every request: answered, or failed without an answer.
export function publishReachable(reached: boolean) {
  if (useServerStore.getState().unreachable === reached) useServerStore.setState({ unreachable: !reached });
}

export type ServerAvailability = "unknown" | "running" | "stopped" | "unreachable";
export function availabilityOf({ status, unreachable }: ServerState): ServerAvailability {
  if (status === null) return "unknown";
  if (status.running !== true) return "stopped";
  return unreachable ? "unreachable" : "running";
}
export const useServerAvailability = () => useServerStore(availabilityOf);

// True while the screens cannot load from the server: once the desktop has said that it
// does not run (until it says it runs), or while it runs and its API does not answer.
export const useServerUnavailable = () =>
  useServerStore((s) => {
    const a = availabilityOf(s);
    return a === "stopped" || a === "unreachable";
  });
