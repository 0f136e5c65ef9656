// The load cycle of a screen: `load` runs when the screen is shown and again whenever it
// changes (its choices changed), and every `pollMs` while shown. `live` is false once the
// screen is left or `load` is replaced, so that an answer that comes later is dropped.
import { useEffect, useRef, type RefObject } from "react";
import { useServerAvailability } from "../stores/server";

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

// Runs `load` when the server is heard to run again after it was heard stopped, or answers
// again after it could not be reached, so that a screen without a poll of its own fills in
// once the server is back.
export function useLoadOnServerStart(load: () => unknown) {
  const availability = useServerAvailability();
  const before = useRef(availability);
  useEffect(() => {
    if ((before.current === "stopped" || before.current === "unreachable") && availability === "running") void load();
    before.current = availability;
  }, [availability, load]);
}
