// The load cycle of a screen, in one place: what it loaded, whether it is loading, how the
// last load failed, and whether the server can be asked at all.
//
// `fetch` runs when the screen is shown and again whenever one of `deps` changes (its
// choices), every `pollMs` while shown, and whenever the server is heard to run again after
// it was heard stopped or could not be reached, so that a screen fills in once the server
// is back. Before each load the desktop is asked for the server's status (which points the
// API client at its port); while it does not run, nothing is sent and what was loaded stays.
// An answer that comes after the screen was left, or after its choices changed, is dropped.
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { ensureApiAddress } from "../api/client";
import { useServerAvailability, type ServerAvailability } from "../stores/server";

export interface ResourceOptions<T> {
  // What the screen shows before the first answer.
  initial: T;
  pollMs?: number;
  // Named in the console's line of a failed load ("Failed to load <what>:").
  what?: string;
  // The loading state at every load (a new choice shows the loading line again), not only
  // until the first load is done.
  loadingEachTime?: boolean;
  // false: the data is asked for without the status question and without the reload at a
  // start (a part of a screen that itself asks).
  asksServer?: boolean;
  // In place of the console's line: what a failed load tells the operator.
  onFailure?: (error: unknown) => void;
}

// The step of a failed load: the desktop's status question, or the request to the API.
export type LoadFailure = "status" | "request";

export interface Resource<T> {
  data: T;
  loading: boolean;
  // The last load's failure; null once a load is answered.
  failure: LoadFailure | null;
  server: ServerAvailability;
  // The server is stopped, or runs but does not answer: the screen says so in place of its
  // empty state.
  stopped: boolean;
  // Loads again now (the refresh button, after a change the operator made).
  reload: () => Promise<void>;
}

interface LoadState<T> {
  data: T;
  loading: boolean;
  failure: LoadFailure | null;
}

// `fetch` gets what was loaded before (a part asked for once, kept from load to load).
export function useResource<T>(
  fetch: (before: T) => Promise<T>,
  deps: DependencyList,
  options: ResourceOptions<T>,
): Resource<T> {
  const { pollMs, what = "data", loadingEachTime = false, asksServer = true } = options;
  const [state, setState] = useState<LoadState<T>>(() => ({ data: options.initial, loading: true, failure: null }));
  const latest = useRef({ fetch, onFailure: options.onFailure, data: state.data });
  latest.current.fetch = fetch;
  latest.current.onFailure = options.onFailure;
  // The loads of the screen as it is shown now, with its current choices; null once left.
  const shown = useRef<object | null>(null);

  const load = useCallback(async () => {
    const mine = shown.current;
    const current = () => mine !== null && shown.current === mine;
    if (loadingEachTime) setState((s) => (s.loading ? s : { ...s, loading: true }));
    let step: LoadFailure = "status";
    try {
      if (asksServer) {
        const server = await ensureApiAddress();
        if (!server || server.running !== true) return;
      }
      step = "request";
      const data = await latest.current.fetch(latest.current.data);
      if (!current()) return;
      latest.current.data = data;
      setState({ data, loading: false, failure: null });
    } catch (error) {
      if (!current()) return;
      setState((s) => ({ ...s, failure: step }));
      const onFailure = latest.current.onFailure;
      if (onFailure) onFailure(error);
      else console.error(`Failed to load ${what}:`, error);
    } finally {
      if (current()) setState((s) => (s.loading ? { ...s, loading: false } : s));
    }
    // A new load (and a new cycle) whenever the screen's choices change.
  }, [loadingEachTime, asksServer, what, ...deps]);

  useEffect(() => {
    shown.current = {};
    void load();
    const timer = pollMs === undefined ? undefined : setInterval(load, pollMs);
    return () => {
      shown.current = null;
      if (timer !== undefined) clearInterval(timer);
    };
  }, [load, pollMs]);

  const server = useServerAvailability();
  const before = useRef(server);
  useEffect(() => {
    if (asksServer && (before.current === "stopped" || before.current === "unreachable") && server === "running")
      void load();
    before.current = server;
  }, [server, load, asksServer]);

  return { ...state, server, stopped: server === "stopped" || server === "unreachable", reload: load };
}
