// Language and theme of the interface, kept in local storage under "radu-settings" as
// {"state": {"lang", "theme"}, "version": 0}; filled from there before the first draw.
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";

export type Lang = "ru" | "en" | "uz";
export type Theme = "system" | "light" | "dark";
export const kSettingsStorageKey = "radu-settings";

export interface SettingsState {
  lang: string;
  theme: Theme;
  setLang: (lang: string) => void;
  setTheme: (theme: Theme) => void;
}

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set) => ({
      lang: "ru",
      theme: "system",
      setLang: (lang) => set({ lang }),
      setTheme: (theme) => set({ theme }),
    }),
    {
      name: kSettingsStorageKey,
      version: 0,
      storage: createJSONStorage(() => window.localStorage),
      partialize: (s) => ({ lang: s.lang, theme: s.theme }),
    },
  ),
);

// The language to start with: the stored `state.lang` when it is a text, else "ru".
export function storedLanguage(): string {
  try {
    const text = window.localStorage.getItem(kSettingsStorageKey);
    const lang = text ? (JSON.parse(text) as { state?: { lang?: unknown } } | null)?.state?.lang : undefined;
    return typeof lang === "string" ? lang : "ru";
  } catch {
    return "ru";
  }
}
