// The toasts of the page: results and failures of the operator's actions. Few are kept, and
// briefly: at most three at once (a new one pushes out the oldest), the same text again
// replaces its earlier toast. A success or a note leaves after three seconds; an error or a
// warning stays ten seconds, long enough to be read when it comes after a long wait (a
// command that timed out), and any toast leaves on a click.
import { create } from "zustand";

export type ToastKind = "success" | "warning" | "error" | "info";
export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  description?: string;
}

interface ToastState {
  toasts: Toast[];
  push: (kind: ToastKind, title: string, description?: string) => void;
  dismiss: (id: number) => void;
}

export const kToastMs = 3000;
export const kErrorToastMs = 10_000;
// How long a toast of each kind stays by itself.
export const kToastStay: Record<ToastKind, number> = {
  success: kToastMs,
  info: kToastMs,
  warning: kErrorToastMs,
  error: kErrorToastMs,
};
export const kMaxToasts = 3;
let next = 1;

export const useToastStore = create<ToastState>()((set, get) => ({
  toasts: [],
  push: (kind, title, description) => {
    const id = next++;
    const others = get().toasts.filter((t) => !(t.kind === kind && t.title === title && t.description === description));
    set({ toasts: [...others, { id, kind, title, description }].slice(-kMaxToasts) });
    setTimeout(() => get().dismiss(id), kToastStay[kind]);
  },
  dismiss: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
}));

export const toast = {
  success: (title: string, description?: string) => useToastStore.getState().push("success", title, description),
  // A request that went through but did not do what was asked (a station's refusal).
  warning: (title: string, description?: string) => useToastStore.getState().push("warning", title, description),
  error: (title: string, description?: string) => useToastStore.getState().push("error", title, description),
  info: (title: string, description?: string) => useToastStore.getState().push("info", title, description),
};
