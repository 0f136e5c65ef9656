import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ApiError,
  apiClient,
  configureClient,
  ensureApiAddress,
  failureText,
  kAuthStorageKey,
  resetApiAddress,
  setApiPort,
  timeoutFor,
  unwrapResponse,
} from "../src/api/client";
import { listOf } from "../src/api/records";

type Call = { url: string; init: RequestInit };
let calls: Call[];
let answer: (call: Call) => Promise<Response>;
let reloads: number;

const json = (status: number, body: unknown) =>
  Promise.resolve(new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } }));

function storeLogin(token: string | null) {
  localStorage.setItem(
    kAuthStorageKey,
    JSON.stringify({ state: { token, user: null, isAuthenticated: !!token }, version: 0 }),
  );
}

beforeEach(() => {
  localStorage.clear();
  resetApiAddress();
  calls = [];
  reloads = 0;
  answer = () => json(200, { success: true, data: 1 });
  configureClient({
    fetch: ((url: string, init: RequestInit) => {
      const call = { url, init };
      calls.push(call);
      return answer(call);
    }) as typeof fetch,
    reload: () => void reloads++,
  });
  delete (window as { __RADU__?: unknown }).__RADU__;
});
afterEach(() => vi.useRealTimers());

describe("the address rule", () => {
  it("waits for the port from server_status instead of guessing one", async () => {
    const pending = apiClient.get("/api/v1/charge-points/stats");
    await Promise.resolve();
    expect(calls).toHaveLength(0);
    window.__RADU__ = {
      invoke: async () => ({ running: true, api_port: 4123, ws_port: 9100, config_path: "/c" }),
      listen: () => () => {},
    };
    await ensureApiAddress();
    await expect(pending).resolves.toEqual({ success: true, data: 1 });
    expect(calls.map((c) => c.url)).toEqual(["http://localhost:4123/api/v1/charge-points/stats"]);
  });

  it("fails with a time-out when no port arrives in time", async () => {
    vi.useFakeTimers();
    const pending = apiClient.get("/api/v1/auth/me");
    const failed = expect(pending).rejects.toMatchObject({ kind: "timeout" });
    await vi.advanceTimersByTimeAsync(15_000);
    await failed;
    expect(calls).toHaveLength(0);
  });

  it("keeps the address when the server is stopped and passes a failed command on", async () => {
    setApiPort(5000);
    window.__RADU__ = {
      invoke: async () => ({ running: false, api_port: 6000, ws_port: 1, config_path: "" }),
      listen: () => () => {},
    };
    expect((await ensureApiAddress()).running).toBe(false);
    await apiClient.get("/api/v1/x");
    expect(calls[0].url).toBe("http://localhost:5000/api/v1/x");
    window.__RADU__ = { invoke: async () => Promise.reject("desktop gone"), listen: () => () => {} };
    await expect(ensureApiAddress()).rejects.toThrow("desktop gone");
  });
});

describe("time-outs", () => {
  it.each([
    ["/api/v1/charge-points/CP-1/remote-start", 35_000],
    ["/api/v1/charge-points/CP-1/configuration?keys=A,B", 35_000],
    ["/api/v1/charge-points/CP-1/variables/get", 35_000],
    ["/api/v1/charge-points/CP-1/report", 35_000],
    ["/api/v1/charge-points/CP-1", 15_000],
    ["/api/v1/charge-points/stats", 15_000],
    ["/api/v1/charge-points/CP-1/transactions", 15_000],
    ["/api/v1/transactions/7/force-stop", 15_000],
  ])("%s waits %i ms", (path, ms) => expect(timeoutFor(path)).toBe(ms));

  it("aborts a request without an answer after its limit, a command route only after 35 s", async () => {
    vi.useFakeTimers();
    setApiPort(3001);
    answer = (call) =>
      new Promise((_, reject) =>
        call.init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
      );
    const plain = apiClient.get("/api/v1/charge-points");
    const command = apiClient.post("/api/v1/charge-points/CP-1/reset", { type: "Soft" });
    let commandDone = false;
    command.catch(() => (commandDone = true));
    const plainFailed = expect(plain).rejects.toMatchObject({ kind: "timeout" });
    await vi.advanceTimersByTimeAsync(15_000);
    await plainFailed;
    await vi.advanceTimersByTimeAsync(19_000);
    expect(commandDone).toBe(false);
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(command).rejects.toMatchObject({ kind: "timeout" });
    expect(calls.every((c) => c.init.signal?.aborted)).toBe(true);
  });
});

describe("the bearer token and 401", () => {
  beforeEach(() => setApiPort(3000));

  it("reads the token afresh from storage for every request", async () => {
    await apiClient.get("/api/v1/a");
    storeLogin("tok-1");
    await apiClient.get("/api/v1/b");
    localStorage.setItem(kAuthStorageKey, "{not json");
    await apiClient.get("/api/v1/c");
    const auth = calls.map((c) => (c.init.headers as Record<string, string>).Authorization);
    expect(auth).toEqual([undefined, "Bearer tok-1", undefined]);
  });

  it("names a content type only for a request that has a body", async () => {
    storeLogin("tok");
    await apiClient.post("/api/v1/charge-points/CP/clear-cache");
    await apiClient.post("/api/v1/charge-points/CP/reset", { type: "Soft" });
    await apiClient.put("/api/v1/x", null);
    await apiClient.delete("/api/v1/api-keys/k");
    await apiClient.get("/api/v1/y");
    const types = calls.map((c) => (c.init.headers as Record<string, string>)["Content-Type"]);
    expect(types).toEqual([undefined, "application/json", "application/json", undefined, undefined]);
    expect(calls.map((c) => c.init.body)).toEqual([undefined, '{"type":"Soft"}', "null", undefined, undefined]);
    expect(calls.every((c) => (c.init.headers as Record<string, string>).Authorization === "Bearer tok")).toBe(true);
  });

  it("a 401 with a token removes the stored login and reloads; the caller still gets the failure", async () => {
    storeLogin("expired");
    answer = () => json(401, { success: false, error: "Invalid token" });
    const failure = (await apiClient.get("/api/v1/charge-points").catch((e) => e)) as ApiError;
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure.status).toBe(401);
    expect(localStorage.getItem(kAuthStorageKey)).toBeNull();
    expect(reloads).toBe(1);
  });

  it("a 401 without a token (a refused sign-in) leaves the session alone", async () => {
    localStorage.setItem("radu-settings", "{}");
    answer = () => json(401, { success: false, error: "Invalid credentials" });
    const failure = await apiClient.post("/api/v1/auth/login", { username: "admin", password: "x" }).catch((e) => e);
    expect(failureText(failure, "fallback")).toBe("Invalid credentials");
    expect(reloads).toBe(0);
  });

  it("a network failure is an ApiError of its own kind, and the server is unreachable until a request is answered", async () => {
    const { useServerStore } = await import("../src/stores/server");
    setApiPort(3100);
    answer = () => Promise.reject(new TypeError("Failed to fetch"));
    await expect(apiClient.get("/api/v1/x")).rejects.toMatchObject({ kind: "network" });
    expect(useServerStore.getState().unreachable).toBe(true);
    // A failed answer is still an answer.
    answer = () => json(500, { success: false, error: "Database error: locked" });
    await expect(apiClient.get("/api/v1/x")).rejects.toMatchObject({ kind: "http", status: 500 });
    expect(useServerStore.getState().unreachable).toBe(false);
    // A time-out says nothing either way (a command may wait for its station).
    answer = () => Promise.reject(new TypeError("Failed to fetch"));
    await apiClient.get("/api/v1/x").catch(() => {});
    vi.useFakeTimers();
    answer = () => new Promise(() => {});
    const late = apiClient.get("/api/v1/x").catch((e) => e);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(await late).toMatchObject({ kind: "timeout" });
    expect(useServerStore.getState().unreachable).toBe(true);
    // The desktop says it stopped: stopped, not unreachable, and so after the next start.
    const { publishServerStatus } = await import("../src/stores/server");
    publishServerStatus({ running: false, api_port: 3100, ws_port: 9100, config_path: "/c" });
    expect(useServerStore.getState().unreachable).toBe(false);
    useServerStore.setState({ status: null });
  });
});

describe("envelopes", () => {
  it.each([
    [{ success: true, data: { total: 2 } }, false, { total: 2 }],
    [{ success: true, data: null }, false, null],
    [{ success: true, data: null, token: "t" }, true, { success: true, data: null, token: "t" }],
    [{ token: "t", user: { username: "a" } }, true, { token: "t", user: { username: "a" } }],
    [[1, 2], false, [1, 2]],
    ["plain", false, "plain"],
  ])("unwraps %j (null falls back: %s)", (body, nullFallsBack, expected) =>
    expect(unwrapResponse(body, nullFallsBack)).toEqual(expected),
  );

  // Every screen's list is read by this one reader, whatever shape its answer comes in.
  it.each([
    [
      [1, 2],
      [1, 2],
    ],
    [{ success: true, data: [1] }, [1]],
    [{ items: [2] }, [2]],
    [{ success: true, data: { items: [3], total: 9 } }, [3]],
    [{ success: true, data: null }, []],
    [{ success: true, data: { total: 2 } }, []],
    ["plain", []],
    [null, []],
  ])("reads the list of %j", (body, expected) => expect(listOf(body)).toEqual(expected));

  it.each([
    [new ApiError("http", "x", 400, { error: "bad", message: "m" }), "bad"],
    [new ApiError("http", "x", 400, { message: "only message" }), "only message"],
    [new ApiError("http", "x", 500, "<html>"), "fallback"],
    [new ApiError("network", "Network Error"), "fallback"],
    [new Error("other"), "fallback"],
  ])("failure text of %s", (error, expected) => expect(failureText(error, "fallback")).toBe(expected));
});
