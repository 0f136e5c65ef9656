// What a station answered to a command, told as the station said it. The server passes a
// station's refusal on as a successful request whose payload's `status` is the station's
// word ("Rejected", "NotSupported", ...), so a 2xx is not yet a success: only an accepting
// word is. A station's CALLERROR reaches the page as a failed request whose text begins
// "CallError " with the error code; it is shown naming the command and the code.
import { ApiError, failureText, unwrapResponse } from "../api/client";
import { t, type TextKey } from "../i18n";
import { toast } from "../stores/toast";
import { isCommandTimeout, runBusy } from "./actions";

export const kAcceptedWords: readonly string[] = ["Accepted"];
export const kUnlockedWords: readonly string[] = ["Unlocked"];

export type CommandAnswer = { kind: "accepted" } | { kind: "refused"; status: string };

// The payload's `status` decides; a payload without one (nothing of the station's reply is
// relayed) counts as accepted, since the server reported success and nothing says otherwise.
export function commandAnswer(body: unknown, accepted: readonly string[] = kAcceptedWords): CommandAnswer {
  const payload = unwrapResponse<unknown>(body);
  const status = payload && typeof payload === "object" ? (payload as { status?: unknown }).status : undefined;
  if (typeof status !== "string" || accepted.includes(status)) return { kind: "accepted" };
  return { kind: "refused", status };
}

// The words of the station's answers that the page has in its languages; any other is shown
// as the station sent it.
const kStatusTexts: Record<string, TextKey> = {
  Rejected: "answers.status_rejected",
  NotSupported: "answers.status_not_supported",
  NotImplemented: "answers.status_not_implemented",
  Scheduled: "answers.status_scheduled",
  UnlockFailed: "answers.status_unlock_failed",
  RebootRequired: "answers.status_reboot_required",
  EmptyResultSet: "answers.status_empty_result_set",
  UnknownComponent: "answers.status_unknown_component",
  UnknownVariable: "answers.status_unknown_variable",
  UnknownConnector: "answers.status_unknown_connector",
  OngoingAuthorizedTransaction: "answers.status_ongoing_transaction",
};
export function statusWord(status: string): string {
  const key = Object.prototype.hasOwnProperty.call(kStatusTexts, status) ? kStatusTexts[status] : undefined;
  if (key === undefined) return status;
  // The station's own word beside the translation, as it stands in the station's log.
  const word = t(key);
  return word === status ? status : `${word} (${status})`;
}
export const refusalTitle = (command: string, status: string) =>
  t("answers.refused", { command, status: statusWord(status) });

// "CallError InternalError: text" → the code and the station's text.
const kCallError = /^CallError ([^\s:]+):? ?([\s\S]*)$/;
export function callErrorOf(error: unknown): { code: string; description: string } | null {
  if (!(error instanceof ApiError)) return null;
  const m = kCallError.exec(failureText(error, ""));
  return m ? { code: m[1], description: m[2] } : null;
}

// A failed command as a toast: its title names the command, the description carries the
// station's or the server's words.
export function commandFailure(command: string, error: unknown): { title: string; description?: string } {
  if (isCommandTimeout(error)) return { title: t("common.command_timeout", { command }) };
  const callError = callErrorOf(error);
  if (callError) {
    return {
      title: t("answers.call_error", { command, code: callError.code }),
      description: callError.description || undefined,
    };
  }
  const text = failureText(error, "");
  return { title: t("answers.failed", { command }), description: text || undefined };
}

// One command: busy set, the request sent, then a success toast (`acceptedText`) only for an
// accepting answer, a warning naming the station's word for any other, an error naming the
// command for a failure; busy cleared in every case. Resolves to the answer, or null when
// the request failed.
export async function runCommand(
  setBusy: (busy: boolean) => void,
  command: string,
  send: () => Promise<unknown>,
  acceptedText: string,
  accepted: readonly string[] = kAcceptedWords,
): Promise<CommandAnswer | null> {
  let answer: CommandAnswer | null = null;
  await runStationRequest(setBusy, command, send, (body) => {
    answer = commandAnswer(body, accepted);
    if (answer.kind === "accepted") toast.success(acceptedText);
    else toast.warning(refusalTitle(command, answer.status));
  });
  return answer;
}

// A request to a station whose answer the caller reads itself (a configuration read, a key
// change, a variable): `done` with the answer, or the failure's toast naming the command.
export function runStationRequest<T>(
  setBusy: (busy: boolean) => void,
  command: string,
  send: () => Promise<T>,
  done: (answer: T) => void,
): Promise<boolean> {
  return runBusy(setBusy, send, done, (error) => {
    const { title, description } = commandFailure(command, error);
    toast.error(title, description);
  });
}
