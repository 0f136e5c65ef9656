// Puts the class "dark" on the document's root for the dark theme; "system" follows the
// system's colour preference for as long as it stays selected.
import type { Theme } from "../stores/settings";

export const kDarkQuery = "(prefers-color-scheme: dark)";

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): () => void {
  if (theme === "light" || theme === "dark") {
    root.classList.toggle("dark", theme === "dark");
    return () => {};
  }
  const media = window.matchMedia(kDarkQuery);
  const follow = () => root.classList.toggle("dark", media.matches);
  follow();
  media.addEventListener("change", follow);
  return () => media.removeEventListener("change", follow);
}
