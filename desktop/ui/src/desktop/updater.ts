// The update entry's state machine and the check after start. Nothing is downloaded or
// installed without the operator: the check after start only offers what it finds, and
// download, install and restart run when the operator selects the offer.
import { create } from "zustand";
import * as bridge from "./bridge";

export type UpdateState =
  | "idle"
  | "checking"
  | "available"
  | "not-available"
  | "downloading"
  | "installing"
  | "completed"
  | "error";

export interface UpdaterOps {
  check: () => Promise<bridge.UpdateDescriptor | null>;
  downloadAndInstall: (onEvent: (e: bridge.DownloadEvent) => void) => Promise<void>;
  relaunch: () => Promise<unknown>;
  delay: (ms: number) => Promise<void>;
  console: Pick<Console, "log" | "warn" | "error">;
}

export const defaultOps: UpdaterOps = {
  check: bridge.checkUpdate,
  downloadAndInstall: bridge.downloadAndInstall,
  relaunch: bridge.relaunch,
  delay: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  console,
};

export const kRestartDelayMs = 1500;
export const kAutoCheckDelayMs = 5000;

const messageOf = (error: unknown, fallback: string) => {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return text || fallback;
};

// An offer found by the check after start, shown by the update entry.
export const useUpdateOffer = create<{ version: string | null }>()(() => ({ version: null }));

export class UpdateController {
  state: UpdateState = "idle";
  version: string | null = null;
  private readonly ops: UpdaterOps;
  private readonly onChange: () => void;

  constructor(ops: UpdaterOps, onChange: () => void) {
    this.ops = ops;
    this.onChange = onChange;
  }

  private set(state: UpdateState) {
    this.state = state;
    this.onChange();
  }

  // The check after start found `version`: offer it unless the entry is busy.
  offer(version: string) {
    if (this.state === "idle" || this.state === "not-available" || this.state === "error") {
      this.version = version;
      this.set("available");
    }
  }

  async checkForUpdates() {
    this.set("checking");
    try {
      const found = await this.ops.check();
      if (found && found.available) {
        this.version = found.version;
        this.set("available");
      } else {
        this.set("not-available");
      }
    } catch (error) {
      this.ops.console.warn("[Updater] Check failed:", messageOf(error, "Failed to check for updates"));
      this.set("error");
    }
  }

  async downloadAndInstall() {
    try {
      const fresh = await this.ops.check();
      if (!fresh || !fresh.available) throw new Error("No update available");
      this.version = fresh.version;
      this.set("downloading");
      await this.ops.downloadAndInstall((e) => {
        if (e.event === "Started") this.set("downloading");
        else if (e.event === "Finished") this.set("installing");
      });
      this.set("completed");
    } catch (error) {
      this.ops.console.warn("[Updater] Install failed:", messageOf(error, "Failed to install update"));
      this.set("error");
      return;
    }
    await this.ops.delay(kRestartDelayMs);
    try {
      await this.ops.relaunch();
    } catch (error) {
      this.ops.console.error("Failed to restart application:", error);
      this.set("error");
    }
  }
}

// The check after start: once per page load, 5 s after the shell is first shown; it
// offers what it finds and installs nothing. Returns the cancel function.
export function scheduleAutoCheck(ops: UpdaterOps, onOffer: (version: string) => void): () => void {
  let cancelled = false;
  const timer = setTimeout(async () => {
    if (cancelled) return;
    ops.console.log("[Updater] Auto-checking for updates…");
    try {
      const found = await ops.check();
      if (!found || !found.available) {
        ops.console.log("[Updater] App is up to date");
        return;
      }
      ops.console.log("[Updater] Update available: v" + found.version);
      if (!cancelled) onOffer(found.version);
    } catch (error) {
      ops.console.warn("[Updater] Auto-check failed:", error);
    }
  }, kAutoCheckDelayMs);
  return () => {
    cancelled = true;
    clearTimeout(timer);
  };
}
