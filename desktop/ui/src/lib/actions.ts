// One operator action: the busy flag set, the request sent, then `done` with its answer, or
// the error toast (a translated sentence beside the server's own text, else `fallback`); the flag cleared in
// every case. Resolves true when the request succeeded.
//
// A command to a station names itself with `label`: when the station did not answer in
// time (the server's "Response timeout", or no answer to the page within the client's
// limit) the toast says which command it was.
import { ApiError, failureText } from "../api/client";
import { t } from "../i18n";
import { toast } from "../stores/toast";

export const kServerTimeoutText = "Response timeout";

export function isCommandTimeout(error: unknown): boolean {
  if (!(error instanceof ApiError)) return false;
  if (error.kind === "timeout") return true;
  const body = error.body as { error?: unknown } | null;
  return body !== null && typeof body === "object" && body.error === kServerTimeoutText;
}

export function actionFailureText(error: unknown, fallback: string, label?: string): string {
  if (label !== undefined && isCommandTimeout(error)) return t("common.command_timeout", { command: label });
  return failureText(error, fallback);
}

// A failed action as a toast: a sentence in the page's language (the server refused, or
// failed itself), with the server's own words beside it as they came ("IdTag already
// exists"); without them, `fallback` alone.
export function actionFailure(
  error: unknown,
  fallback: string,
  label?: string,
): { title: string; description?: string } {
  if (label !== undefined && isCommandTimeout(error)) return { title: t("common.command_timeout", { command: label }) };
  const said = failureText(error, "");
  if (said === "") return { title: fallback };
  const serverFailed = error instanceof ApiError && error.status !== null && error.status >= 500;
  return { title: t(serverFailed ? "common.server_error" : "common.refused"), description: said };
}

// Runs `send` with the busy flag set: `done` with its answer, or `failed` with the error.
// True when it was answered.
export async function runBusy<T>(
  setBusy: (busy: boolean) => void,
  send: () => Promise<T>,
  done: (answer: T) => void,
  failed: (error: unknown) => void,
): Promise<boolean> {
  setBusy(true);
  try {
    done(await send());
    return true;
  } catch (error) {
    failed(error);
    return false;
  } finally {
    setBusy(false);
  }
}

export function runAction<T>(
  setBusy: (busy: boolean) => void,
  send: () => Promise<T>,
  done: (answer: T) => void,
  fallback: string,
  label?: string,
): Promise<boolean> {
  return runBusy(setBusy, send, done, (error) => {
    const { title, description } = actionFailure(error, fallback, label);
    toast.error(title, description);
  });
}
