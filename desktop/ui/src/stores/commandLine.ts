// One command line per station on the page. The server hands a station one command at a
// time, in the order they came, so every command the page sends to a station (from a
// connector card, the Commands tab, the configuration editors, any tab) joins that station's
// line: the first is the one the station is answering ("sending"), the others wait behind it
// ("queued"), in the order sent. Each entry is known by the key of the control that sent it;
// other stations' lines are separate.
import { create } from "zustand";

export type LineState = "sending" | "queued" | null;
interface LineEntry {
  seq: number;
  key: string;
}
interface CommandLineState {
  lines: Record<string, LineEntry[]>;
}
export const useCommandLineStore = create<CommandLineState>()(() => ({ lines: {} }));

let nextSeq = 0;

// Where the command sent by `key` stands in `station`'s line.
export function lineStateOf(lines: Record<string, LineEntry[]>, station: string, key: string): LineState {
  const line = lines[station] ?? [];
  const at = line.findIndex((e) => e.key === key);
  return at < 0 ? null : at === 0 ? "sending" : "queued";
}

// Runs `work` as one command of `station`, in the line from the moment it is sent until its
// answer (or failure) is in.
export async function onStationLine<T>(station: string, key: string, work: () => Promise<T>): Promise<T> {
  const entry = { seq: ++nextSeq, key };
  useCommandLineStore.setState((s) => ({ lines: { ...s.lines, [station]: [...(s.lines[station] ?? []), entry] } }));
  try {
    return await work();
  } finally {
    useCommandLineStore.setState((s) => {
      const rest = (s.lines[station] ?? []).filter((e) => e.seq !== entry.seq);
      const lines = { ...s.lines };
      if (rest.length === 0) delete lines[station];
      else lines[station] = rest;
      return { lines };
    });
  }
}

// A station's line as a screen reads it: the state of the command sent by a key.
export function useStationLine(station: string): (key: string) => LineState {
  const lines = useCommandLineStore((s) => s.lines);
  return (key) => lineStateOf(lines, station, key);
}

export const resetCommandLines = () => useCommandLineStore.setState({ lines: {} });
