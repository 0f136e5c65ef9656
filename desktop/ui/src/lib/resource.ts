// The load cycle of a screen, in one place: what it loaded, whether it is loading, how the
// last load failed, and whether the server can be asked at all.
//
// `fetch` runs when the screen is shown and again whenever one of `deps` changes (its
// choices), every `pollMs` while shown, and whenever the server is heard to run again after
// it was heard stopped or could not be reached, so that a screen fills in once the server
// is back. Before each load the desktop is asked for the server's status (which points the
// API client at its port); while it does not run, nothing is sent and what was loaded stays.
// An answer that comes after the screen was left, or after its choices changed, is dropped.
//
// A failed load keeps what was loaded before and says how it failed (`error`); the screen
// shows the failure in place of its content (the `LoadFailureCard`), and what it still
// shows as not current. A 429 is retried once its Retry-After has passed, and the polls
// wait until then. While the window is hidden the polls are skipped; shown again, a screen
// that missed one loads at once.
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { ApiError, ensureApiAddress, failureMessage } from "../api/client";
import { errorText } from "../desktop/bridge";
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
  // true: nothing is loaded (until it turns false).
  skip?: boolean;
}

// The step of a failed load: the desktop's status question, or the request to the API.
export type LoadFailure = "status" | "request";

// How the last load failed: its step, the server's (or the desktop's) text, the HTTP
// status, and for a 429 the time of the retry.
export interface LoadError {
  step: LoadFailure;
  message: string;
  status: number | null;
  retryAt: number | null;
}

export function loadErrorOf(step: LoadFailure, error: unknown, now: number): LoadError {
  if (step === "status") return { step, message: errorText(error), status: null, retryAt: null };
  const status = error instanceof ApiError ? error.status : null;
  const wait = error instanceof ApiError && status === 429 ? (error.retryAfterS ?? 1) : null;
  return { step, message: failureMessage(error), status, retryAt: wait === null ? null : now + wait * 1000 };
}

export interface Resource<T> {
  data: T;
  loading: boolean;
  // The last load's failure; null once a load is answered.
  failure: LoadFailure | null;
  error: LoadError | null;
  // When the last load that succeeded was answered; null before the first.
  loadedAt: number | null;
  // What is shown was loaded before and is not current now: the last load failed, or the
  // server cannot be asked.
  stale: boolean;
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
  error: LoadError | null;
  loadedAt: number | null;
}

// `fetch` gets what was loaded before (a part asked for once, kept from load to load).
export function useResource<T>(
  fetch: (before: T) => Promise<T>,
  deps: DependencyList,
  options: ResourceOptions<T>,
): Resource<T> {
  const { pollMs, what = "data", loadingEachTime = false, asksServer = true, skip = false } = options;
  const [state, setState] = useState<LoadState<T>>(() => ({
    data: options.initial,
    loading: !skip,
    error: null,
    loadedAt: null,
  }));
  const latest = useRef({ fetch, onFailure: options.onFailure, data: state.data });
  latest.current.fetch = fetch;
  latest.current.onFailure = options.onFailure;
  // The loads of the screen as it is shown now, with its current choices; null once left.
  const shown = useRef<object | null>(null);
  // The retry of a 429, while one waits: the polls leave the load to it.
  const retry = useRef<ReturnType<typeof setTimeout> | null>(null);

  const load = useCallback(async () => {
    const mine = shown.current;
    const current = () => mine !== null && shown.current === mine;
    if (retry.current !== null) {
      clearTimeout(retry.current);
      retry.current = null;
    }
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
      setState({ data, loading: false, error: null, loadedAt: Date.now() });
    } catch (error) {
      if (!current()) return;
      const failed = loadErrorOf(step, error, Date.now());
      setState((s) => ({ ...s, error: failed }));
      if (failed.retryAt !== null) {
        retry.current = setTimeout(
          () => {
            retry.current = null;
            if (current()) void load();
          },
          Math.max(0, failed.retryAt - Date.now()),
        );
      }
      const onFailure = latest.current.onFailure;
      if (onFailure) onFailure(error);
      else console.error(`Failed to load ${what}:`, error);
    } finally {
      if (current()) setState((s) => (s.loading ? { ...s, loading: false } : s));
    }
    // A new load (and a new cycle) whenever the screen's choices change.
  }, [loadingEachTime, asksServer, what, ...deps]);

  useEffect(() => {
    if (skip) return;
    shown.current = {};
    void load();
    // A poll is skipped while a 429's retry waits and while the window is hidden; the
    // window shown again loads at once when a poll was skipped meanwhile.
    let missed = false;
    const poll = () => {
      if (retry.current !== null) return;
      if (document.visibilityState === "hidden") missed = true;
      else void load();
    };
    const visible = () => {
      if (document.visibilityState !== "hidden" && missed) {
        missed = false;
        if (retry.current === null) void load();
      }
    };
    const timer = pollMs === undefined ? undefined : setInterval(poll, pollMs);
    if (timer !== undefined) document.addEventListener("visibilitychange", visible);
    return () => {
      shown.current = null;
      if (retry.current !== null) clearTimeout(retry.current);
      retry.current = null;
      if (timer !== undefined) {
        clearInterval(timer);
        document.removeEventListener("visibilitychange", visible);
      }
    };
  }, [load, pollMs, skip]);

  const server = useServerAvailability();
  const before = useRef(server);
  useEffect(() => {
    if (
      asksServer &&
      !skip &&
      (before.current === "stopped" || before.current === "unreachable") &&
      server === "running"
    )
      void load();
    before.current = server;
  }, [server, load, asksServer, skip]);

  const stopped = server === "stopped" || server === "unreachable";
  return {
    ...state,
    failure: state.error?.step ?? null,
    stale: state.loadedAt !== null && (state.error !== null || stopped),
    server,
    stopped,
    reload: load,
  };
}
