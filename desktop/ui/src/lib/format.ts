// Small display rules shared by the screens.
import { kFallbackLanguage, translate, useI18nStore } from "../i18n";

export const kAppVersion = "0.1.0";
export const kProtocolsLine = " • OCPP 1.6 / 2.0.1";

// "admin" gives "A", "Jane Doe" gives "JD": first characters of the blank-separated
// parts, upper case, at most two.
export function initials(name: string): string {
  return name
    .split(" ")
    .filter((part) => part !== "")
    .map((part) => Array.from(part)[0])
    .join("")
    .toUpperCase()
    .slice(0, 2);
}

export function capitalize(text: string): string {
  return text === "" ? text : text.charAt(0).toUpperCase() + text.slice(1);
}

export const portsLine = (apiPort: number, wsPort: number) => `API :${apiPort} • WS :${wsPort}`;
export const restAddress = (apiPort: number) => `http://localhost:${apiPort}`;
export const wsAddress = (wsPort: number) => `ws://localhost:${wsPort}`;

// Whether a navigation item is current: "/" only on exactly "/", the others also below.
export function isCurrentPath(itemPath: string, location: string): boolean {
  if (itemPath === "/") return location === "/";
  return location === itemPath || location.startsWith(itemPath + "/");
}

// --- durations and ages --------------------------------------------------------------------
// Every duration on the page (a session, running or stopped, on any screen) is a span in
// whole minutes, and every "how long since" is an age; both are written by the page's
// language through its dictionary, so one session reads the same on every screen.

// A span in whole minutes: "< 1m" under a minute, "12m" under an hour, "2h 05m" from an hour
// on (ru "< 1 мин", "12 мин", "2 ч 05 мин"). Unreadable or reversed ends give the under-a-
// minute text.
export function formatSpan(fromMs: number, toMs: number, lang = pageLanguage()): string {
  const minutes = Number.isNaN(fromMs) || Number.isNaN(toMs) ? 0 : Math.max(0, Math.floor((toMs - fromMs) / 60_000));
  if (minutes < 1) return translate(lang, "time.span_under_minute");
  if (minutes < 60) return translate(lang, "time.span_minutes", { m: minutes });
  return translate(lang, "time.span_hours", {
    h: Math.floor(minutes / 60),
    mm: String(minutes % 60).padStart(2, "0"),
  });
}

// A session's span from its start to its stop, or to `now` while it runs.
export function sessionSpan(
  start: string | undefined,
  stop: string | null | undefined,
  now: number,
  lang = pageLanguage(),
): string {
  return formatSpan(start ? Date.parse(start) : NaN, stop ? Date.parse(stop) : now, lang);
}

// The age of `t` at `now`: "just now" under a minute, then whole minutes, hours or days
// ("5 min ago", ru "5 мин назад"). A time after `now` (a clock ahead) reads "just now";
// an unreadable one reads "—".
export function formatAge(t: string, now: number, lang = pageLanguage()): string {
  const at = Date.parse(t);
  if (Number.isNaN(at)) return "—";
  const m = Math.floor(Math.max(0, now - at) / 60_000);
  if (m < 1) return translate(lang, "time.age_now");
  if (m < 60) return translate(lang, "time.age_minutes", { n: m });
  const h = Math.floor(m / 60);
  if (h < 24) return translate(lang, "time.age_hours", { n: h });
  return translate(lang, "time.age_days", { n: Math.floor(h / 24) });
}

// --- figures, dates and units in the page's language --------------------------------------
// The page writes dates, times and numbers in the forms of the language chosen in the page,
// whatever the browser's own language: Russian "16.12.2026, 15:20:30" and "1 234,56",
// English "12/16/2026, 3:20:30 PM" and "1,234.56", Uzbek "16/12/2026, 15:20:30" and
// "1 234,56". Every helper takes the language, by default the page's current one.

// The locales that write each language's dates and numbers. Some engines name Uzbek among
// their locales and yet hold none of its data (they write "2026-12-16 15:20:30" and
// "1,234.5"); there the Uzbek forms come from two locales that share them: dates day/month/
// year with a 24-hour clock, numbers grouped by blanks with a decimal comma.
export interface LanguageLocales {
  dates: string;
  numbers: string;
}
export function localesFor(lang: string, hasUzbekData: () => boolean = writesUzbek): LanguageLocales {
  switch (lang) {
    case "en":
      return { dates: "en-US", numbers: "en-US" };
    case "uz":
      return hasUzbekData() ? { dates: "uz-UZ", numbers: "uz-UZ" } : { dates: "en-GB", numbers: "ru-RU" };
    default:
      // Russian, and any code that is none of the three (it shows the Russian texts).
      return { dates: "ru-RU", numbers: "ru-RU" };
  }
}
// Whether the engine writes Uzbek's own forms of a date and a number.
function writesUzbek(): boolean {
  try {
    const day = new Date(Date.UTC(2026, 11, 16)).toLocaleDateString("uz-UZ", { timeZone: "UTC" });
    const number = (1234.5).toLocaleString("uz-UZ").replace(/[\u00a0\u202f]/g, " ");
    return day === "16/12/2026" && number === "1 234,5";
  } catch {
    return false;
  }
}
const chosen = new Map<string, LanguageLocales>();
const localesOf = (lang: string) => {
  let locales = chosen.get(lang);
  if (!locales) chosen.set(lang, (locales = localesFor(lang)));
  return locales;
};
const pageLanguage = () => useI18nStore.getState().language;

export function formatNumber(n: number, options?: Intl.NumberFormatOptions, lang = pageLanguage()): string {
  return n.toLocaleString(localesOf(lang).numbers, options);
}
// Exactly two decimals (energy in kWh), at least two (money in major units).
export const kTwoDecimals = { minimumFractionDigits: 2, maximumFractionDigits: 2 } as const;
export const kAtLeastTwoDecimals = { minimumFractionDigits: 2 } as const;

// A date-time text (or instant) as the local date and time; empty or unreadable gives `empty`.
export function formatDateTime(at: string | number | null | undefined, lang = pageLanguage(), empty = "—"): string {
  const ms = typeof at === "number" ? at : at ? Date.parse(at) : NaN;
  return Number.isNaN(ms) ? empty : new Date(ms).toLocaleString(localesOf(lang).dates);
}
// A date-time text as the date alone: the local one, or the one in `timeZone`.
export function formatDate(at: string | null | undefined, lang = pageLanguage(), timeZone?: string): string {
  const ms = at ? Date.parse(at) : NaN;
  return Number.isNaN(ms)
    ? "—"
    : new Date(ms).toLocaleDateString(localesOf(lang).dates, timeZone ? { timeZone } : undefined);
}

// Units of energy and power, one form per language.
export type Unit = "Wh" | "kWh" | "W" | "kW";
const kUnits: Record<string, Record<Unit, string>> = {
  ru: { Wh: "Вт·ч", kWh: "кВт·ч", W: "Вт", kW: "кВт" },
  en: { Wh: "Wh", kWh: "kWh", W: "W", kW: "kW" },
  uz: { Wh: "Wh", kWh: "kWh", W: "W", kW: "kW" },
};
export const unitOf = (unit: Unit, lang = pageLanguage()) => (kUnits[lang] ?? kUnits[kFallbackLanguage])[unit];

// Energy in kWh with two decimals and the unit ("4,20 кВт·ч", "4.20 kWh").
export const formatKwhValue = (wh: number, lang = pageLanguage()) =>
  `${formatNumber(wh / 1000, kTwoDecimals, lang)} ${unitOf("kWh", lang)}`;
