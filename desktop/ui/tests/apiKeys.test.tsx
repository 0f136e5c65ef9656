import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createKeyBody, kEmptyKeyForm, keyState, matchKeys, scopeBadges, toggleScope } from "../src/lib/apiKeys";
import { ApiKeysScreen } from "../src/screens/ApiKeysScreen";
import { answerWith, button, host, ok, requests, root, settle, useScreenHarness } from "./support/screenHarness";

describe("API key rules", () => {
  it("keeps the order of ticking, leaves out an emptied lifetime, and counts the scope badges", () => {
    let scopes = toggleScope([], "id_tags:read", true);
    scopes = toggleScope(scopes, "charge_points:read", true);
    scopes = toggleScope(scopes, "id_tags:read", false);
    scopes = toggleScope(scopes, "analytics:read", true);
    expect(scopes).toEqual(["charge_points:read", "analytics:read"]);
    expect(createKeyBody({ name: "n", scopes: [], expires_in_days: null })).toEqual({ name: "n", scopes: [] });
    expect(createKeyBody(kEmptyKeyForm)).toEqual({ name: "", scopes: [], expires_in_days: 90 });
    expect(scopeBadges(["a", "b", "c", "d", "e"])).toEqual({ shown: ["a", "b", "c"], more: 2 });
    expect(
      matchKeys(
        [
          { id: "1", name: "CRM", prefix: "rk_ab..." },
          { id: "2", name: "x", prefix: "rk_cd..." },
        ],
        "AB",
      ).map((k) => k.id),
    ).toEqual(["1"]);
  });
});

useScreenHarness();
let keys: object[];
beforeEach(() => {
  keys = [];
  answerWith((method, _path, body) => {
    if (method === "POST") {
      const asked = body as { name: string; scopes: string[] };
      keys = [
        {
          id: "k1",
          name: asked.name,
          prefix: "rk_live_ab...",
          scopes: asked.scopes,
          is_active: true,
          created_at: "2026-01-01T00:00:00Z",
          expires_at: "",
        },
      ];
      return ok({ id: "k1", key: "rk_live_abcdefSECRET" }, 201);
    }
    return ok(keys);
  });
});

describe("API keys screen", () => {
  it("shows a key whose expiry has passed as expired, still revocable", async () => {
    vi.setSystemTime(Date.parse("2026-03-01T12:00:00Z"));
    const row = (name: string, more: object) => ({
      id: name,
      name,
      prefix: `${name}...`,
      scopes: [],
      created_at: "2026-01-01T00:00:00+00:00",
      ...more,
    });
    keys = [
      row("old", { is_active: true, expires_at: "2026-03-01T11:59:59+00:00" }),
      row("edge", { is_active: true, expires_at: "2026-03-01T12:00:00+00:00" }),
      row("fresh", { is_active: true, expires_at: "2026-03-01T12:00:01+00:00" }),
      row("forever", { is_active: true, expires_at: null }),
      row("off", { is_active: false, expires_at: "2030-01-01T00:00:00+00:00" }),
    ];
    expect(keys.map((k) => keyState(k as never, Date.now()))).toEqual([
      "expired",
      "expired",
      "active",
      "active",
      "revoked",
    ]);
    act(() => root.render(<ApiKeysScreen />));
    await settle();
    const status = (name: string) => host.querySelector(`[data-key="${name}"]`)!.querySelectorAll("td")[3].textContent;
    expect(["old", "fresh", "forever", "off"].map(status)).toEqual(["Истёк", "Активный", "Активный", "Отозван"]);
    expect(host.querySelector('[data-key="old"] [aria-label="Отозвать"]')).not.toBeNull();
  });

  it("shows a new key once, lists only its prefix, and the copy mark returns after 2 s", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    act(() => root.render(<ApiKeysScreen />));
    await settle();
    expect(host.textContent).toContain("Нет API-ключей");
    button("Создать ключ").focus();
    await act(async () => button("Создать ключ").click());
    const name = host.querySelector<HTMLInputElement>("#key-name")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(name, "CRM");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    for (const scope of [
      "transactions:read",
      "charge_points:read",
      "id_tags:read",
      "analytics:read",
      "monitoring:read",
    ]) {
      await act(async () => host.querySelector<HTMLInputElement>(`[data-scope="${scope}"]`)!.click());
    }
    button("Сохранить").focus();
    await act(async () => button("Сохранить").click());
    await settle();
    expect(requests.find((r) => r.method === "POST")!.body).toEqual({
      name: "CRM",
      scopes: ["transactions:read", "charge_points:read", "id_tags:read", "analytics:read", "monitoring:read"],
      expires_in_days: 90,
    });
    expect(host.querySelector('[data-testid="created-key"]')!.textContent).toBe("rk_live_abcdefSECRET");
    const row = host.querySelector('[data-key="CRM"]')!;
    expect(row.textContent).toContain("rk_live_ab...");
    expect(row.textContent).not.toContain("SECRET");
    expect(row.textContent).toContain("+2");
    await act(async () => host.querySelector<HTMLButtonElement>("[data-copy]")!.click());
    await settle();
    expect(writeText).toHaveBeenCalledWith("rk_live_abcdefSECRET");
    expect(host.querySelector("[data-copied]")).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(host.querySelector("[data-copied]")).toBeNull();
    await act(async () => button("Закрыть").click());
    expect(host.textContent).not.toContain("SECRET");
    // The key dialog came from the closed create dialog: focus goes back to the create button.
    expect(document.activeElement).toBe(button("Создать ключ"));
  });
});
