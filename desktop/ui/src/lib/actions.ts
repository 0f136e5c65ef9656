// One operator action: the busy flag set, the request sent, then `done` with its answer, or
// the error toast with the failure's `error` text (else `fallback`); the flag cleared in
// every case. Resolves true when the request succeeded.
import { failureText } from "../api/client";
import { toast } from "../stores/toast";

export async function runAction<T>(
  setBusy: (busy: boolean) => void, send: () => Promise<T>, done: (answer: T) => void, fallback: string,
): Promise<boolean> {
  setBusy(true);
  try {
    done(await send());
    return true;
  } catch (error) {
    toast.error(failureText(error, fallback));
    return false;
  } finally {
    setBusy(false);
  }
}
