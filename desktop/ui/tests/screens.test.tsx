import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { configureClient } from "../src/api/client";
import { Toaster } from "../src/components/Toaster";
import { LoginScreen } from "../src/screens/LoginScreen";
import { ProfileScreen } from "../src/screens/ProfileScreen";
import { useAuthStore } from "../src/stores/auth";
import { host, render, type, useScreenHarness } from "./support/screenHarness";

useScreenHarness({ fakeTimers: false });
const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
const submit = () => act(() => host.querySelector("form")!.requestSubmit());

describe("sign-in screen", () => {
  it("refuses an empty user name without signing in (the page only asks the server's state)", async () => {
    const invoke = vi.fn(async () => null);
    window.__RADU__ = { invoke, listen: () => () => {} };
    render(<LoginScreen />);
    await flush();
    const asked = invoke.mock.calls.length;
    type(host.querySelector("#password")!, "secret");
    await submit();
    await flush();
    expect(host.textContent).toContain("Введите имя пользователя");
    expect(host.textContent).not.toContain("Введите пароль");
    expect(invoke.mock.calls.length).toBe(asked);
    expect(invoke.mock.calls.every((c: unknown[]) => c[0] === "server_status")).toBe(true);
  });

  it("signs in on the port the desktop reports and shows the server's refusal as text", async () => {
    const urls: string[] = [];
    let refuse = true;
    configureClient({
      reload: () => {},
      fetch: (async (url: string) => {
        urls.push(url);
        return refuse
          ? new Response(JSON.stringify({ success: false, error: "<img src=x onerror=alert(1)>" }), { status: 401 })
          : new Response(
              JSON.stringify({
                success: true,
                data: { token: "tk", user: { username: "<b>op</b>", role: "operator" } },
              }),
            );
      }) as typeof fetch,
    });
    window.__RADU__ = {
      invoke: async () => ({ running: true, api_port: 4555, ws_port: 9, config_path: "" }),
      listen: () => () => {},
    };
    render(
      <>
        <LoginScreen />
        <Toaster />
      </>,
    );
    type(host.querySelector("#username")!, "op");
    type(host.querySelector("#password")!, "pw");
    await submit();
    await flush();
    expect(urls).toEqual(["http://localhost:4555/api/v1/auth/login"]);
    expect(host.textContent).toContain("Не удалось войти");
    expect(host.textContent).toContain("<img src=x onerror=alert(1)>");
    expect(host.querySelector("img")).toBeNull();
    expect(useAuthStore.getState().isAuthenticated).toBe(false);

    refuse = false;
    await submit();
    await flush();
    expect(useAuthStore.getState()).toMatchObject({ token: "tk", isAuthenticated: true });
    expect(host.textContent).toContain("Добро пожаловать, <b>op</b>!");
    expect(host.querySelector("b")).toBeNull();
  });

  it("tells a stopped server apart and sends nothing", async () => {
    const fetch = vi.fn();
    configureClient({ fetch: fetch as unknown as typeof window.fetch, reload: () => {} });
    window.__RADU__ = {
      invoke: async () => ({ running: false, api_port: 3000, ws_port: 9000, config_path: "" }),
      listen: () => () => {},
    };
    render(
      <>
        <LoginScreen />
        <Toaster />
      </>,
    );
    type(host.querySelector("#username")!, "admin");
    type(host.querySelector("#password")!, "pw");
    await submit();
    await flush();
    expect(host.textContent).toContain("Сервер не запущен");
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe("profile page", () => {
  it("shows the stored user's values as text, the role by its name in the page's language", () => {
    useAuthStore.setState({
      token: "t",
      isAuthenticated: true,
      user: { username: "<script>x</script>", role: "admin" },
    });
    render(<ProfileScreen />);
    expect(host.querySelector("script")).toBeNull();
    expect(host.textContent).toContain("<script>x</script>");
    expect(host.textContent).toContain("Администратор");
  });
});
