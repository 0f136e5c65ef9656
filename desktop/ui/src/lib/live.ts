// The load cycle of a screen: `load` runs when the screen is shown and again whenever it
// changes (its choices changed), and every `pollMs` while shown. `live` is false once the
// screen is left or `load` is replaced, so that an answer that comes later is dropped.
import { useEffect, type RefObject } from "react";

export function useLoadWhileShown(live: RefObject<boolean>, load: () => unknown, pollMs?: number) {
  useEffect(() => {
    live.current = true;
    void load();
    const timer = pollMs === undefined ? undefined : setInterval(load, pollMs);
    return () => {
      live.current = false;
      if (timer !== undefined) clearInterval(timer);
    };
  }, [live, load, pollMs]);
}
