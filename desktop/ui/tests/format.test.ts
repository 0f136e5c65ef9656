import { describe, expect, it, vi } from "vitest";
import { initTexts } from "../src/i18n";
import { formatEnergy, formatPower } from "../src/lib/chargePoints";
import {
  capitalize,
  formatDate,
  formatAge,
  formatDateTime,
  formatSpan,
  formatKwhValue,
  formatNumber,
  initials,
  isCurrentPath,
  kAtLeastTwoDecimals,
  localesFor,
  portsLine,
  restAddress,
  sessionSpan,
  unitOf,
  wsAddress,
} from "../src/lib/format";
import { formatAmount, formatTotalEnergy } from "../src/lib/stationTabs";
import { configToSave, draftsOf, fieldText, withField } from "../src/lib/settingsForm";
import { applyTheme } from "../src/lib/theme";
import type { AppConfig } from "../src/desktop/bridge";

describe("display rules", () => {
  it.each([
    ["admin", "A"],
    ["Jane Doe", "JD"],
    ["ivan petrov sidorov", "IP"],
    ["  two  blanks ", "TB"],
    ["", ""],
  ])("initials of %j", (name, expected) => expect(initials(name)).toBe(expected));

  it("formats roles, ports and addresses", () => {
    expect(capitalize("operator")).toBe("Operator");
    expect(capitalize("")).toBe("");
    expect(portsLine(3000, 9000)).toBe("API :3000 • WS :9000");
    expect(restAddress(3000)).toBe("http://localhost:3000");
    expect(wsAddress(9000)).toBe("ws://localhost:9000");
  });

  it.each([
    ["/", "/", true],
    ["/", "/settings", false],
    ["/charge-points", "/charge-points", true],
    ["/charge-points", "/charge-points/CP-1", true],
    ["/charge-points", "/charge-pointsX", false],
    ["/transactions", "/profile", false],
  ])("item %s is current on %s: %s", (item, at, expected) => expect(isCurrentPath(item, at)).toBe(expected));
});

// The test runner's process, whose TZ moves the zone of the dates made in it.
declare const process: { env: Record<string, string | undefined> };

// The page's language decides the forms, whatever the browser's (the test runner's) is.
describe("figures, dates and units in the page's language", () => {
  const at = "2026-12-16T10:20:30Z";
  const blanks = (text: string) => text.replace(/[\u00a0\u202f]/g, " ");
  it.each([
    // lang, date and time in Tashkent, in New York, date (UTC), 1234.56, 1234567, energy 4200 Wh, power 7360 W
    [
      "ru",
      "16.12.2026, 15:20:30",
      "16.12.2026, 05:20:30",
      "16.12.2026",
      "1 234,56",
      "1 234 567",
      "4,20 кВт·ч",
      "7,4 кВт",
    ],
    [
      "en",
      "12/16/2026, 3:20:30 PM",
      "12/16/2026, 5:20:30 AM",
      "12/16/2026",
      "1,234.56",
      "1,234,567",
      "4.20 kWh",
      "7.4 kW",
    ],
    ["uz", "16/12/2026, 15:20:30", "16/12/2026, 05:20:30", "16/12/2026", "1 234,56", "1 234 567", "4,20 kWh", "7,4 kW"],
    // A code that is none of the three writes as Russian does, its fallback.
    [
      "de",
      "16.12.2026, 15:20:30",
      "16.12.2026, 05:20:30",
      "16.12.2026",
      "1 234,56",
      "1 234 567",
      "4,20 кВт·ч",
      "7,4 кВт",
    ],
  ])("%s", (lang, tashkent, newYork, day, amount, whole, energy, power) => {
    const before = process.env.TZ;
    try {
      process.env.TZ = "Asia/Tashkent";
      expect(blanks(formatDateTime(at, lang))).toBe(tashkent);
      process.env.TZ = "America/New_York";
      expect(blanks(formatDateTime(at, lang))).toBe(newYork);
    } finally {
      process.env.TZ = before;
    }
    expect(blanks(formatDate(at, lang, "UTC"))).toBe(day);
    expect(blanks(formatNumber(1234.56, kAtLeastTwoDecimals, lang))).toBe(amount);
    expect(blanks(formatNumber(1234567, undefined, lang))).toBe(whole);
    expect(blanks(formatKwhValue(4200, lang))).toBe(energy);
    // The screens' helpers write in the page's current language.
    initTexts(lang);
    try {
      expect(blanks(formatEnergy(4200))).toBe(energy);
      expect(blanks(formatPower(7360))).toBe(power);
      expect(blanks(formatAmount(123456))).toBe(amount);
      expect(blanks(formatTotalEnergy(4200))).toBe(energy);
    } finally {
      initTexts("ru");
    }
  });

  it("writes Uzbek forms where the locale data lack Uzbek", () => {
    const without = localesFor("uz", () => false);
    expect(localesFor("uz")).toEqual({ dates: "uz-UZ", numbers: "uz-UZ" });
    const at = "2026-12-16T10:20:30Z";
    const zoned = { timeZone: "Asia/Tashkent" };
    expect(blanks(new Date(at).toLocaleString(without.dates, zoned))).toBe(
      blanks(new Date(at).toLocaleString("uz-UZ", zoned)),
    );
    expect(blanks((1234.5).toLocaleString(without.numbers, kAtLeastTwoDecimals))).toBe(
      blanks((1234.5).toLocaleString("uz-UZ", kAtLeastTwoDecimals)),
    );
  });

  it("writes one unit form per language, and nothing for what cannot be read", () => {
    expect(["ru", "en", "uz"].map((lang) => unitOf("kWh", lang))).toEqual(["кВт·ч", "kWh", "kWh"]);
    expect(["ru", "en", "uz"].map((lang) => unitOf("Wh", lang))).toEqual(["Вт·ч", "Wh", "Wh"]);
    expect(localesFor("xx")).toEqual(localesFor("ru"));
    expect([formatDateTime(null, "en"), formatDateTime("not a date", "en"), formatDateTime("", "en", "")]).toEqual([
      "—",
      "—",
      "",
    ]);
    expect(formatDate(undefined, "en")).toBe("—");
  });
});

describe("durations and ages, one form each in every language", () => {
  const start = "2026-01-01T00:00:00Z";
  const t0 = Date.parse(start);
  const s = (seconds: number) => t0 + seconds * 1000;
  // Seconds from the start: ru, en, uz.
  it.each([
    [0, "< 1 мин", "< 1m", "< 1 daq"],
    [59, "< 1 мин", "< 1m", "< 1 daq"],
    [60, "1 мин", "1m", "1 daq"],
    [12 * 60 + 40, "12 мин", "12m", "12 daq"],
    [3599, "59 мин", "59m", "59 daq"],
    [3600, "1 ч 00 мин", "1h 00m", "1 soat 00 daq"],
    [2 * 3600 + 5 * 60 + 59, "2 ч 05 мин", "2h 05m", "2 soat 05 daq"],
    [26 * 3600 + 7, "26 ч 00 мин", "26h 00m", "26 soat 00 daq"],
    // A stop before the start (a station's clock) is not a negative span.
    [-300, "< 1 мин", "< 1m", "< 1 daq"],
  ])("a span of %i s", (seconds, ru, en, uz) => {
    expect(["ru", "en", "uz"].map((lang) => formatSpan(t0, s(seconds), lang))).toEqual([ru, en, uz]);
  });

  it("writes a running session and a stopped one of the same length alike", () => {
    const stop = new Date(s(14 * 60 + 9)).toISOString();
    expect(sessionSpan(start, null, s(14 * 60 + 9), "ru")).toBe("14 мин");
    expect(sessionSpan(start, stop, s(99_999), "ru")).toBe("14 мин");
    expect(sessionSpan(undefined, stop, 0, "en")).toBe("< 1m");
    expect(sessionSpan("not a date", null, s(600), "en")).toBe("< 1m");
  });

  it.each([
    [0, "только что", "just now", "hozirgina"],
    [59, "только что", "just now", "hozirgina"],
    [61, "1 мин назад", "1 min ago", "1 daqiqa oldin"],
    [3599, "59 мин назад", "59 min ago", "59 daqiqa oldin"],
    [3600, "1 ч назад", "1 h ago", "1 soat oldin"],
    [86_399, "23 ч назад", "23 h ago", "23 soat oldin"],
    [90_000, "1 дн. назад", "1 d ago", "1 kun oldin"],
    // A time ahead of the page's clock.
    [-120, "только что", "just now", "hozirgina"],
  ])("an age of %i s", (seconds, ru, en, uz) => {
    const at = new Date(t0 - seconds * 1000).toISOString();
    expect(["ru", "en", "uz"].map((lang) => formatAge(at, t0, lang))).toEqual([ru, en, uz]);
  });

  it("reads an unreadable time as unknown, and follows the page's language by default", () => {
    expect(formatAge("", t0, "en")).toBe("—");
    initTexts("uz");
    expect(formatSpan(t0, s(125 * 60))).toBe("2 soat 05 daq");
    initTexts("ru");
  });
});

describe("theme", () => {
  function fakeMedia(matches: boolean) {
    const listeners = new Set<() => void>();
    const media = {
      matches,
      addEventListener: (_: string, l: () => void) => listeners.add(l),
      removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    };
    window.matchMedia = vi.fn(() => media) as unknown as typeof window.matchMedia;
    return {
      set(m: boolean) {
        media.matches = m;
        listeners.forEach((l) => l());
      },
      listeners,
    };
  }

  it("light and dark set the class; system follows the preference until another theme is chosen", () => {
    const root = document.createElement("html");
    const media = fakeMedia(true);
    applyTheme("light", root)();
    expect(root.classList.contains("dark")).toBe(false);
    applyTheme("dark", root)();
    expect(root.classList.contains("dark")).toBe(true);
    const stop = applyTheme("system", root);
    expect(root.classList.contains("dark")).toBe(true);
    media.set(false);
    expect(root.classList.contains("dark")).toBe(false);
    stop();
    applyTheme("dark", root);
    media.set(false);
    expect(root.classList.contains("dark")).toBe(true);
    expect(media.listeners.size).toBe(0);
  });
});

describe("settings form", () => {
  const config = {
    server: { api_host: "0.0.0.0", api_port: 3000, ws_host: "0.0.0.0", ws_port: 9000, heartbeat_interval: 300 },
    logging: { level: "info", format: "text" },
    security: { jwt_secret: "••••••••", jwt_expiration_hours: 24 },
    database: { url: "sqlite://radu.db" },
  } as unknown as AppConfig;

  it("sends untouched fields and sections back as they came, the secret placeholder included", () => {
    const edited = withField(config, "server.api_host", "127.0.0.1");
    const out = configToSave(edited, draftsOf(edited));
    expect(out).toEqual({ ok: true, config: { ...config, server: { ...config.server, api_host: "127.0.0.1" } } });
    expect(fieldText(config, "security.jwt_secret")).toBe("••••••••");
  });

  it("turns number texts into numbers and refuses empty ones instead of sending 0", () => {
    const drafts = {
      ...draftsOf(config),
      "server.api_port": "3100",
      "server.ws_port": "",
      "security.jwt_expiration_hours": "abc",
    };
    expect(configToSave(config, drafts)).toEqual({
      ok: false,
      invalid: ["server.ws_port", "security.jwt_expiration_hours"],
    });
    const ok = configToSave(config, { ...drafts, "server.ws_port": "9100", "security.jwt_expiration_hours": "12" });
    expect(ok.ok && ok.config.server.api_port).toBe(3100);
    expect(ok.ok && ok.config.security.jwt_expiration_hours).toBe(12);
  });
});
