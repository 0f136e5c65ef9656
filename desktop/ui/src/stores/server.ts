// The embedded server's last known status, as any part of the page last heard it from the
// desktop (the server bar's poll, a screen's `ensure_api_address`, the dashboard's poll), so
// that every screen tells at once that the server stopped or started. A failed question
// changes nothing: the last answer stays the last known status.
import { create } from "zustand";
import type { ServerStatus } from "../desktop/bridge";

interface ServerState {
  status: ServerStatus | null; // null: no answer yet
}
export const useServerStore = create<ServerState>()(() => ({ status: null }));

export function publishServerStatus(status: ServerStatus | null | undefined) {
  if (status && typeof status === "object") useServerStore.setState({ status });
}

// True once the desktop has said that the server does not run, until it says it runs.
export const useServerStopped = () => useServerStore((s) => s.status !== null && s.status.running !== true);
