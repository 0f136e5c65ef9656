import { beforeEach, describe, expect, it, vi } from "vitest";

// Each case loads the stores afresh over the storage it prepared.
async function load(entries: Record<string, string>) {
  localStorage.clear();
  for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  vi.resetModules();
  const settings = await import("../src/stores/settings");
  const auth = await import("../src/stores/auth");
  return { settings, auth };
}

beforeEach(() => localStorage.clear());

describe("SettingsStore", () => {
  it("starts with Russian and the system theme on an empty storage", async () => {
    const { settings } = await load({});
    expect(settings.useSettingsStore.getState()).toMatchObject({ lang: "ru", theme: "system" });
    expect(settings.storedLanguage()).toBe("ru");
  });

  it("writes every change as {state: {lang, theme}, version: 0}", async () => {
    const { settings } = await load({});
    settings.useSettingsStore.getState().setLang("en");
    settings.useSettingsStore.getState().setTheme("dark");
    expect(JSON.parse(localStorage.getItem("radu-settings")!)).toEqual({
      state: { lang: "en", theme: "dark" },
      version: 0,
    });
  });

  it.each([
    ['{"state":{"lang":"en","theme":"light"},"version":0}', "en", "light"],
    ['{"state":{"lang":"uz"},"version":0}', "uz", "system"],
    ["{broken", "ru", "system"],
    ['{"state":{"lang":7},"version":0}', "ru", "system"],
  ])("restores %s", async (stored, lang, theme) => {
    const { settings } = await load({ "radu-settings": stored });
    expect(settings.storedLanguage()).toBe(lang);
    expect(settings.useSettingsStore.getState().theme).toBe(theme);
  });
});

describe("AuthStore", () => {
  const user = { id: "u1", username: "admin", email: null, role: "admin" };

  it("writes {state: {token, user, isAuthenticated}, version: 0} and clears it", async () => {
    const { auth } = await load({});
    auth.useAuthStore.getState().setAuth("tok", user);
    expect(JSON.parse(localStorage.getItem("radu-auth")!)).toEqual({
      state: { token: "tok", user, isAuthenticated: true },
      version: 0,
    });
    auth.useAuthStore.getState().clearAuth();
    expect(JSON.parse(localStorage.getItem("radu-auth")!).state).toEqual({
      token: null,
      user: null,
      isAuthenticated: false,
    });
  });

  it("fills itself from storage before use; an unreadable entry is no session", async () => {
    const stored = JSON.stringify({ state: { token: "t", user, isAuthenticated: true }, version: 0 });
    expect((await load({ "radu-auth": stored })).auth.useAuthStore.getState()).toMatchObject({
      token: "t",
      user,
      isAuthenticated: true,
    });
    expect((await load({ "radu-auth": "nope" })).auth.useAuthStore.getState()).toMatchObject({
      token: null,
      isAuthenticated: false,
    });
  });
});

describe("session restore", () => {
  const bridge = (status: object | Error) => ({
    invoke: vi.fn(async () => {
      if (status instanceof Error) throw status;
      return status;
    }),
    listen: () => () => {},
  });

  async function restore(stored: object, status: object | Error, me?: () => Promise<Response>) {
    await load({ "radu-auth": JSON.stringify({ state: stored, version: 0 }) });
    const b = bridge(status);
    window.__RADU__ = b;
    const client = await import("../src/api/client");
    client.configureClient({
      fetch: (me ?? (() => Promise.reject(new TypeError("no server")))) as typeof fetch,
      reload: () => {},
    });
    const { restoreSession } = await import("../src/api/auth");
    const { useAuthStore } = await import("../src/stores/auth");
    await restoreSession();
    return { state: useAuthStore.getState(), invoked: b.invoke.mock.calls.length };
  }

  it("without a token asks nothing and clears a stale flag", async () => {
    const { state, invoked } = await restore({ token: null, user: null, isAuthenticated: true }, { running: true });
    expect(invoked).toBe(0);
    expect(state.isAuthenticated).toBe(false);
  });

  it("keeps the stored session while the server is stopped", async () => {
    const user = { username: "op", role: "operator" };
    const { state } = await restore({ token: "t", user, isAuthenticated: true }, { running: false, api_port: 1 });
    expect(state).toMatchObject({ token: "t", user, isAuthenticated: true });
  });

  it("takes the user the server answers, keeps the session while the server does not answer, and signs out on a failed answer", async () => {
    const me = () =>
      Promise.resolve(
        new Response(JSON.stringify({ success: true, data: { username: "root", role: "admin" } }), { status: 200 }),
      );
    const ok = await restore({ token: "t", user: null, isAuthenticated: true }, { running: true, api_port: 3100 }, me);
    expect(ok.state).toMatchObject({ token: "t", user: { username: "root" }, isAuthenticated: true });
    // Nothing listens on the port: the sign-in stays, to be checked by the first answer.
    const user = { username: "op", role: "operator" };
    const unreachable = await restore({ token: "t", user, isAuthenticated: true }, { running: true, api_port: 3100 });
    expect(unreachable.state).toMatchObject({ token: "t", user, isAuthenticated: true });
    const failing = () => Promise.resolve(new Response("{}", { status: 500 }));
    const refused = await restore(
      { token: "t", user, isAuthenticated: true },
      { running: true, api_port: 3100 },
      failing,
    );
    expect(refused.state.isAuthenticated).toBe(false);
    const desktopFailed = await restore({ token: "t", user: null, isAuthenticated: true }, new Error("gone"));
    expect(desktopFailed.state.isAuthenticated).toBe(false);
  });
});

describe("toasts", () => {
  it("keeps at most three, the newest; the same text again replaces its toast; success leaves after 3 s, an error or a warning after 10 s", async () => {
    vi.useFakeTimers();
    try {
      const { useToastStore, toast, kToastMs, kErrorToastMs } = await import("../src/stores/toast");
      useToastStore.setState({ toasts: [] });
      const titles = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.title}`);
      for (const title of ["a", "b", "c", "d"]) toast.success(title);
      expect(titles()).toEqual(["success: b", "success: c", "success: d"]);
      toast.success("c");
      toast.error("c");
      expect(titles()).toEqual(["success: d", "success: c", "error: c"]);
      vi.advanceTimersByTime(kToastMs - 1);
      expect(titles()).toHaveLength(3);
      vi.advanceTimersByTime(1);
      expect(titles()).toEqual(["error: c"]);
      toast.warning("w");
      toast.info("i");
      vi.advanceTimersByTime(kErrorToastMs - kToastMs - 1);
      expect(titles()).toEqual(["error: c", "warning: w"]);
      vi.advanceTimersByTime(1);
      expect(titles()).toEqual(["warning: w"]);
      vi.advanceTimersByTime(kErrorToastMs);
      expect(titles()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});
