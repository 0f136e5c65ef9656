// The one HTTP client of the REST API. Its base address is "http://localhost:" and the
// port that the desktop's `server_status` reports; until that port is known a request
// waits for it (within its time-out) rather than guessing an address.
//
// Every request reads the stored login afresh from local storage for its bearer token.
// A 401 to a request that carried a token ends the session: the stored login is removed
// and the page reloads. Every failure is also passed to the caller as an ApiError. Whether
// the last request was answered at all is published for the server bar and the screens.

import { serverStatus, type ServerStatus } from "../desktop/bridge";
import { publishReachable, publishServerStatus } from "../stores/server";

export const kAuthStorageKey = "radu-auth";
export const kDefaultTimeoutMs = 15_000;
// The server waits 30 s for a station's answer to a command; the client waits longer.
export const kCommandTimeoutMs = 35_000;

const kCommandRoute =
  /^\/api\/v1\/charge-points\/[^/]+\/(remote-start|remote-stop|reset|unlock-connector|change-availability|configuration|clear-cache|trigger-message|variables\/get|variables\/set|report)$/;

export function timeoutFor(path: string): number {
  const bare = path.split("?")[0];
  return kCommandRoute.test(bare) ? kCommandTimeoutMs : kDefaultTimeoutMs;
}

export type ApiErrorKind = "http" | "timeout" | "network";

export class ApiError extends Error {
  readonly kind: ApiErrorKind;
  readonly status: number | null;
  readonly body: unknown;
  // A 429's wait in seconds (its Retry-After), else null.
  readonly retryAfterS: number | null;
  constructor(
    kind: ApiErrorKind,
    message: string,
    status: number | null = null,
    body: unknown = null,
    retryAfterS: number | null = null,
  ) {
    super(message);
    this.name = "ApiError";
    this.kind = kind;
    this.status = status;
    this.body = body;
    this.retryAfterS = retryAfterS;
  }
}

// The wait of a 429: its Retry-After header in seconds, else the "Wait for Ns" of its text
// (a page of another origin cannot read the header, the server not exposing it), else 1 s.
export function retryAfterOf(header: string | null, body: unknown): number {
  const fromHeader = header === null ? NaN : Number(header.trim());
  if (Number.isFinite(fromHeader) && fromHeader >= 0) return Math.ceil(fromHeader);
  const said = typeof body === "string" ? /(\d+)\s*s\b/.exec(body) : null;
  return said ? Number(said[1]) : 1;
}

// The text a failed request tells the operator: the failure body's own text, the
// server's plain-text answer, or the error's message.
export function failureMessage(error: unknown): string {
  if (error instanceof ApiError && typeof error.body === "string" && error.body.trim() !== "") return error.body.trim();
  return failureText(error, error instanceof Error ? error.message : String(error));
}

// The first present of the failure body's `error` and `message` members, else `fallback`.
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof ApiError && error.body && typeof error.body === "object") {
    const body = error.body as Record<string, unknown>;
    for (const member of ["error", "message"]) {
      const v = body[member];
      if (typeof v === "string" && v !== "") return v;
    }
  }
  return fallback;
}

// The payload of an answer: its `data` member when the body has one, else the whole body.
// With `nullFallsBack` a `data` of null also gives the whole body.
export function unwrapResponse<T>(body: unknown, nullFallsBack = false): T {
  if (body && typeof body === "object" && !Array.isArray(body) && "data" in body) {
    const data = (body as { data: unknown }).data;
    if (!(nullFallsBack && data == null)) return data as T;
  }
  return body as T;
}

// The token of the stored login, read afresh; null when missing or unreadable.
export function storedToken(): string | null {
  try {
    const text = window.localStorage.getItem(kAuthStorageKey);
    if (!text) return null;
    const parsed = JSON.parse(text) as { state?: { token?: unknown } } | null;
    const token = parsed?.state?.token;
    return typeof token === "string" && token !== "" ? token : null;
  } catch {
    return null;
  }
}

type Hooks = { reload: () => void; fetch: typeof fetch };
const hooks: Hooks = {
  reload: () => window.location.reload(),
  fetch: (...args) => window.fetch(...args),
};
// Tests replace the page reload and the transport.
export function configureClient(replace: Partial<Hooks>) {
  Object.assign(hooks, replace);
}

let baseAddress: string | null = null;
let addressWaiters: Array<() => void> = [];

export function setApiPort(port: number) {
  baseAddress = `http://localhost:${port}`;
  const waiters = addressWaiters;
  addressWaiters = [];
  for (const w of waiters) w();
}
export function apiBaseAddress(): string | null {
  return baseAddress;
}
// Forgets the address (tests only).
export function resetApiAddress() {
  baseAddress = null;
  addressWaiters = [];
}

// Asks the desktop for the server's status and, while it runs, points the client at its
// API port. A failed command is passed to the caller.
export async function ensureApiAddress(): Promise<ServerStatus> {
  const status = await serverStatus();
  publishServerStatus(status);
  if (status && status.running === true) setApiPort(status.api_port);
  return status;
}

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export async function request<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
  const limit = timeoutFor(path);
  const controller = new AbortController();
  let timedOut = false;
  let onTimeout: () => void = () => {};
  const expired = new Promise<never>((_, reject) => {
    onTimeout = () => reject(new ApiError("timeout", `timeout of ${limit}ms exceeded`));
  });
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
    onTimeout();
  }, limit);
  try {
    if (baseAddress === null) {
      await Promise.race([new Promise<void>((resolve) => addressWaiters.push(resolve)), expired]);
    }
    const token = storedToken();
    // Only a request with a body says what it carries.
    const headers: Record<string, string> = body === undefined ? {} : { "Content-Type": "application/json" };
    if (token) headers.Authorization = `Bearer ${token}`;
    let response: Response;
    try {
      response = await Promise.race([
        hooks.fetch(`${baseAddress}${path}`, {
          method,
          headers,
          body: body === undefined ? undefined : JSON.stringify(body),
          signal: controller.signal,
        }),
        expired,
      ]);
    } catch (error) {
      if (error instanceof ApiError) throw error;
      if (timedOut) throw new ApiError("timeout", `timeout of ${limit}ms exceeded`);
      // Nothing answered at the server's address: the page says so until a request is
      // answered again.
      publishReachable(false);
      throw new ApiError("network", error instanceof Error ? error.message : "Network Error");
    }
    publishReachable(true);
    const payload = await Promise.race([readBody(response), expired]);
    if (response.ok) return payload as T;
    if (response.status === 401 && token) {
      try {
        window.localStorage.removeItem(kAuthStorageKey);
      } catch {
        // the reload drops the session all the same
      }
      hooks.reload();
    }
    const wait = response.status === 429 ? retryAfterOf(response.headers.get("Retry-After"), payload) : null;
    throw new ApiError("http", `Request failed with status code ${response.status}`, response.status, payload, wait);
  } finally {
    clearTimeout(timer);
  }
}

export const apiClient = {
  get: <T = unknown>(path: string) => request<T>("GET", path),
  post: <T = unknown>(path: string, body?: unknown) => request<T>("POST", path, body),
  put: <T = unknown>(path: string, body?: unknown) => request<T>("PUT", path, body),
  delete: <T = unknown>(path: string) => request<T>("DELETE", path),
};
