// The sidebar's entries as clicked: a screen that shows a part of itself in place of its
// list (a station's detail) goes back to the list when its entry is clicked again, though
// the path stays the same.
import { create } from "zustand";

interface NavigationState {
  // The clicks on each path's entry.
  clicks: Record<string, number>;
  clicked: (path: string) => void;
}

export const useNavigationStore = create<NavigationState>()((set, get) => ({
  clicks: {},
  clicked: (path) => set({ clicks: { ...get().clicks, [path]: (get().clicks[path] ?? 0) + 1 } }),
}));
