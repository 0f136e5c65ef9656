import { describe, expect, it, vi } from "vitest";
import { capitalize, initials, isCurrentPath, portsLine, restAddress, wsAddress } from "../src/lib/format";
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
    const drafts = { ...draftsOf(config), "server.api_port": "3100", "server.ws_port": "", "security.jwt_expiration_hours": "abc" };
    expect(configToSave(config, drafts)).toEqual({ ok: false, invalid: ["server.ws_port", "security.jwt_expiration_hours"] });
    const ok = configToSave(config, { ...drafts, "server.ws_port": "9100", "security.jwt_expiration_hours": "12" });
    expect(ok.ok && ok.config.server.api_port).toBe(3100);
    expect(ok.ok && ok.config.security.jwt_expiration_hours).toBe(12);
  });
});
