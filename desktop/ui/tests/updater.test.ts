import { describe, expect, it, vi } from "vitest";
import { kAutoCheckDelayMs, scheduleAutoCheck, UpdateController, type UpdaterOps } from "../src/desktop/updater";
import type { DownloadEvent, UpdateDescriptor } from "../src/desktop/bridge";

function ops(over: Partial<UpdaterOps> = {}) {
  const log = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const all: UpdaterOps = {
    check: vi.fn(async (): Promise<UpdateDescriptor | null> => ({ available: true, version: "0.2.0" })),
    downloadAndInstall: vi.fn(async (on: (e: DownloadEvent) => void) => {
      on({ event: "Started", data: { contentLength: null } });
      on({ event: "Progress", data: { chunkLength: 10 } });
      on({ event: "Finished" });
    }),
    relaunch: vi.fn(async () => null),
    delay: vi.fn(async () => {}),
    console: log,
    ...over,
  };
  return all;
}

function track(o: UpdaterOps) {
  const states: string[] = [];
  const c: UpdateController = new UpdateController(o, () => states.push(c.state));
  return { c, states };
}

describe("UpdateController", () => {
  it("checks, offers, downloads, installs and restarts after 1.5 s", async () => {
    const o = ops();
    const { c, states } = track(o);
    await c.checkForUpdates();
    expect(c.state).toBe("available");
    expect(c.version).toBe("0.2.0");
    await c.downloadAndInstall();
    expect(states).toEqual(["checking", "available", "downloading", "downloading", "installing", "completed"]);
    expect(o.check).toHaveBeenCalledTimes(2);
    expect(o.delay).toHaveBeenCalledWith(1500);
    expect(o.relaunch).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no descriptor", async () => null, "not-available"],
    ["not available", async () => ({ available: false, version: "" }), "not-available"],
    ["a failure", async () => Promise.reject(new Error("offline")), "error"],
  ])("a check with %s ends in %s", async (_, check, state) => {
    const o = ops({ check });
    const { c } = track(o);
    await c.checkForUpdates();
    expect(c.state).toBe(state);
    if (state === "error") expect(o.console.warn).toHaveBeenCalledWith("[Updater] Check failed:", "offline");
  });

  it("installs nothing when the fresh check finds nothing, and reports a failed restart", async () => {
    const gone = ops({ check: vi.fn(async () => null) });
    const first = track(gone);
    await first.c.downloadAndInstall();
    expect(first.c.state).toBe("error");
    expect(gone.downloadAndInstall).not.toHaveBeenCalled();
    expect(gone.console.warn).toHaveBeenCalledWith("[Updater] Install failed:", "No update available");

    const stuck = ops({ relaunch: vi.fn(async () => Promise.reject(new Error("no"))) });
    const second = track(stuck);
    await second.c.downloadAndInstall();
    expect(second.c.state).toBe("error");
    expect(stuck.console.error).toHaveBeenCalled();
  });
});

describe("the check after start", () => {
  it("offers what it finds 5 s after start and downloads nothing", async () => {
    vi.useFakeTimers();
    const o = ops();
    const offered: string[] = [];
    scheduleAutoCheck(o, (v) => offered.push(v));
    await vi.advanceTimersByTimeAsync(kAutoCheckDelayMs - 1);
    expect(o.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(offered).toEqual(["0.2.0"]);
    expect(o.downloadAndInstall).not.toHaveBeenCalled();
    expect(o.relaunch).not.toHaveBeenCalled();

    const cancelled = ops();
    scheduleAutoCheck(cancelled, () => {})();
    await vi.advanceTimersByTimeAsync(kAutoCheckDelayMs);
    expect(cancelled.check).not.toHaveBeenCalled();

    const failing = ops({ check: vi.fn(async () => Promise.reject(new Error("unreachable"))) });
    scheduleAutoCheck(failing, () => offered.push("never"));
    await vi.advanceTimersByTimeAsync(kAutoCheckDelayMs);
    expect(failing.console.warn).toHaveBeenCalledTimes(1);
    expect(offered).toEqual(["0.2.0"]);
    vi.useRealTimers();
  });

  it("an offer reaches an idle entry but never a busy one", () => {
    const { c } = track(ops());
    c.offer("0.3.0");
    expect([c.state, c.version]).toEqual(["available", "0.3.0"]);
    c.state = "downloading";
    c.offer("0.4.0");
    expect([c.state, c.version]).toEqual(["downloading", "0.3.0"]);
  });
});
