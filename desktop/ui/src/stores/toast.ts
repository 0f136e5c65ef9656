// The toasts of the page: results and failures of the operator's actions. Few are kept, and
// briefly: at most three at once (a new one pushes out the oldest), the same text again
// replaces its earlier toast. A success or a note leaves after three seconds; an error or a
// warning stays until it is closed (a click), so that it can be read whenever it comes.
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
// How long a toast of each kind stays by itself; null: until it is closed.
export const kToastStay: Record<ToastKind, number | null> = {
  success: kToastMs,
  info: kToastMs,
  warning: null,
  error: null,
};
export const kMaxToasts = 3;
let next = 1;

export const useToastStore = create<ToastState>()((set, get) => ({
  toasts: [],
  push: (kind, title, description) => {
    const id = next++;
    const others = get().toasts.filter((t) => !(t.kind === kind && t.title === title && t.description === description));
    set({ toasts: [...others, { id, kind, title, description }].slice(-kMaxToasts) });
    const stay = kToastStay[kind];
    if (stay !== null) setTimeout(() => get().dismiss(id), stay);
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
