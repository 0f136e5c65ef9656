// The page's one way to the desktop: the bridge that the desktop shell injects as
// `window.__RADU__`. Every desktop command, framework operation and desktop event of the
// front end goes through this module, so a test stands in for the desktop here alone.

export interface DesktopBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __RADU__?: DesktopBridge;
  }
}

// The text of a failed command: the desktop answers its failures as plain texts.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

function bridge(): DesktopBridge {
  const b = window.__RADU__;
  if (!b) throw new Error("desktop bridge unavailable");
  return b;
}

export async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (await bridge().invoke(command, args)) as T;
  } catch (error) {
    throw new Error(errorText(error));
  }
}

export function listen(event: string, callback: (payload: unknown) => void): () => void {
  const b = window.__RADU__;
  if (!b) return () => {};
  return b.listen(event, callback);
}

// --- the desktop commands the front end uses ---

export interface ServerStatus {
  running: boolean;
  api_port: number;
  ws_port: number;
  config_path: string;
  // The failure text of the last start when it failed (it names the address and port that
  // could not be bound); null after a successful start.
  start_error?: string | null;
  // Whether a start (or restart) is under way: only then does the page ask to wait.
  starting?: boolean;
}

// Shown once after the first launch: the generated administrator password and the file
// that keeps it.
export interface FirstLaunchNotice {
  username: string;
  password: string;
  config_path: string;
}

// The desktop's events: a start that failed (its text), and the first launch's notice
// being ready to take.
export const kStartFailedEvent = "server-start-failed";
export const kFirstLaunchEvent = "first-launch";

export type AppConfig = Record<string, unknown> & {
  server: Record<string, unknown> & { api_host: string; api_port: number; ws_host: string; ws_port: number };
  logging: Record<string, unknown> & { level: string; format: string };
  security: Record<string, unknown> & { jwt_secret: string; jwt_expiration_hours: number };
};

export const serverStatus = () => invoke<ServerStatus>("server_status");
export const serverStart = () => invoke<unknown>("server_start");
export const serverStop = () => invoke<unknown>("server_stop");
export const serverRestart = () => invoke<unknown>("server_restart");
export const getConfig = () => invoke<AppConfig>("get_config");
export const getConfigPath = () => invoke<string>("get_config_path");
export const saveAndRestart = (config: AppConfig) => invoke<unknown>("save_and_restart", { config });
// The desktop answers the notice until a sign-in uses its password, and null before and after.
export const takeFirstLaunchNotice = () => invoke<FirstLaunchNotice | null>("first_launch_notice");
// Tells the desktop of a sign-in that succeeded: when it is the notice's account and password,
// the notice has done its work.
export const firstLaunchSignedIn = (username: string, password: string) =>
  invoke<unknown>("first_launch_signed_in", { username, password });

// --- the framework's updater and process operations ---

export interface UpdateDescriptor {
  available: boolean;
  version: string;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export const kUpdaterProgressEvent = "updater-progress";

// The updater's check: no descriptor (null) or the offered update.
export async function checkUpdate(): Promise<UpdateDescriptor | null> {
  const answer = await invoke<UpdateDescriptor | null>("plugin:updater|check");
  return answer && typeof answer === "object" ? answer : null;
}

// Downloads and installs the update the last check offered; `onEvent` gets the progress.
export async function downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
  const stop = listen(kUpdaterProgressEvent, (payload) => {
    if (payload && typeof payload === "object" && "event" in payload) onEvent(payload as DownloadEvent);
  });
  try {
    await invoke<unknown>("plugin:updater|download_and_install");
  } finally {
    stop();
  }
}

export const relaunch = () => invoke<unknown>("plugin:process|restart");
