import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FirstLaunchNotice } from "../src/components/FirstLaunchNotice";
import { Toaster } from "../src/components/Toaster";
import type { FirstLaunchNotice as Notice, ServerStatus } from "../src/desktop/bridge";
import { kServerBarPollMs, ServerBar, StartFailureToasts } from "../src/layout/ServerBar";
import { LoginScreen } from "../src/screens/LoginScreen";
import { signIn as signInThroughDesktop } from "../src/api/auth";
import { answerWith, host, ok, refuse, root, settle, useScreenHarness } from "./support/screenHarness";

useScreenHarness();

// A desktop that hands the notice over once, fails starts with `startError`, and delivers
// its events through `deliver`.
let notice: Notice | null;
let status: ServerStatus;
let startError: string | null;
let calls: string[];
let callArgs: Array<[string, unknown]>;
const listeners = new Map<string, Set<(payload: unknown) => void>>();
const deliver = (event: string, payload: unknown) => act(() => listeners.get(event)?.forEach((cb) => cb(payload)));

beforeEach(() => {
  notice = null;
  startError = null;
  calls = [];
  callArgs = [];
  listeners.clear();
  status = { running: false, api_port: 3100, ws_port: 9100, config_path: "/c.toml", start_error: null };
  window.__RADU__ = {
    invoke: async (cmd: string, args?: unknown) => {
      calls.push(cmd);
      callArgs.push([cmd, args]);
      if (cmd === "first_launch_notice") {
        const once = notice;
        notice = null;
        return once;
      }
      if (cmd === "server_status") return status;
      if (cmd === "server_start" && startError) throw startError;
      return null;
    },
    listen: (event: string, cb: (payload: unknown) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(cb);
      return () => listeners.get(event)!.delete(cb);
    },
  };
});

const kNotice: Notice = {
  username: "admin",
  password: "Kp7mQx2ZrT9vWb4NcH3s",
  config_path: "/home/op/.config/kovalta-csms/config.toml",
};
const text = (id: string) => host.querySelector(`[data-testid="${id}"]`)?.textContent;

describe("the first launch's notice", () => {
  it("shows the user name, the password and the file when the desktop has it at load", async () => {
    notice = kNotice;
    act(() =>
      root.render(
        <>
          <input id="field" autoFocus />
          <FirstLaunchNotice />
        </>,
      ),
    );
    await settle();
    expect(text("first-launch-username")).toBe("admin");
    expect(text("first-launch-password")).toBe(kNotice.password);
    expect(text("first-launch-file")).toBe(kNotice.config_path);
    expect(host.textContent).toContain("Первый запуск");
    // It stays until the operator confirms: Escape and a click beside it leave it.
    act(() =>
      host
        .querySelector('[role="alertdialog"]')!
        .dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    );
    act(() => (host.querySelector('[role="alertdialog"]')!.parentElement as HTMLElement).click());
    expect(text("first-launch-password")).toBe(kNotice.password);
    expect(document.activeElement?.textContent).toBe("Пароль записан");
    await act(async () => (document.activeElement as HTMLButtonElement).click());
    expect(host.querySelector('[data-testid="first-launch-notice"]')).toBeNull();
    expect(document.activeElement?.id).toBe("field"); // no sign-in form: back where it was
  });

  // The notice came before the sign-in form was shown (the page was still checking the
  // stored session): the form's own focus does not take it from the notice, and once it is
  // confirmed the focus is in the user name field, so the name is typed there first.
  it("keeps the focus while shown, then gives it to the sign-in form's user name field", async () => {
    notice = kNotice;
    const page = (login: boolean) => (
      <>
        {login && (
          <form>
            <input id="username" autoFocus />
            <input id="password" />
          </form>
        )}
        <FirstLaunchNotice />
      </>
    );
    act(() => root.render(page(false)));
    await settle();
    expect(document.activeElement?.textContent).toBe("Пароль записан");
    act(() => root.render(page(true)));
    await settle();
    act(() => host.querySelector<HTMLInputElement>("#password")!.focus());
    expect(document.activeElement?.textContent).toBe("Пароль записан");
    await act(async () => (document.activeElement as HTMLButtonElement).click());
    await settle();
    expect(host.querySelector('[data-testid="first-launch-notice"]')).toBeNull();
    expect(document.activeElement?.id).toBe("username");
  });

  it("takes it when the desktop says it is ready (a start that ends after the page loaded)", async () => {
    act(() => root.render(<FirstLaunchNotice />));
    await settle();
    expect(host.querySelector('[data-testid="first-launch-notice"]')).toBeNull();
    notice = kNotice;
    deliver("first-launch", null);
    await settle();
    expect(text("first-launch-password")).toBe(kNotice.password);
    expect(calls.filter((c) => c === "first_launch_notice")).toHaveLength(2);
  });

  // The desktop keeps the notice until a sign-in uses it: the page tells it of each sign-in
  // that succeeds, with what was typed, and the desktop compares.
  it("tells the desktop of a sign-in that succeeded, with the name and password used", async () => {
    status = { ...status, running: true };
    answerWith(() => ok({ token: "tok", user: { username: "admin", role: "admin" } }));
    expect((await signInThroughDesktop("admin", kNotice.password)).kind).toBe("signed-in");
    await settle();
    expect(callArgs.filter(([c]) => c === "first_launch_signed_in")).toEqual([
      ["first_launch_signed_in", { username: "admin", password: kNotice.password }],
    ]);
    // A sign-in refused by the server tells the desktop nothing.
    answerWith(() => refuse("Invalid credentials", 401));
    expect((await signInThroughDesktop("admin", "wrong")).kind).toBe("failed");
    await settle();
    expect(callArgs.filter(([c]) => c === "first_launch_signed_in")).toHaveLength(1);
  });

  it("shows nothing on a later launch", async () => {
    act(() => root.render(<FirstLaunchNotice />));
    await settle();
    expect(host.innerHTML).toBe("");
  });
});

describe("a failed start", () => {
  const address = "REST API cannot listen on 0.0.0.0:8080: Address already in use";
  const reason = "Не удалось запустить сервер: " + address;
  const toasts = () => [...host.querySelectorAll('[data-kind="error"]')].map((n) => n.textContent);

  it("from the tray or the auto-start shows a toast naming the address, on any page", async () => {
    act(() =>
      root.render(
        <>
          <StartFailureToasts />
          <Toaster />
        </>,
      ),
    );
    deliver("server-start-failed", reason);
    expect(toasts()).toEqual(["Сервер не запустился" + address]);
  });

  it("from the server bar shows the toast and the bar keeps the reason while stopped", async () => {
    startError = reason;
    act(() =>
      root.render(
        <>
          <StartFailureToasts />
          <ServerBar />
          <Toaster />
        </>,
      ),
    );
    await settle();
    expect(host.querySelector('[data-testid="server-start-error"]')).toBeNull();
    status = { ...status, start_error: reason };
    act(() => host.querySelector("button")!.click());
    deliver("server-start-failed", reason); // the desktop's event: the same toast, once
    await settle();
    expect(toasts()).toEqual(["Сервер не запустился" + address]);
    expect(text("server-start-error")).toBe("Сервер не запустился: " + address);
    expect(host.querySelector("button")!.textContent!.trim()).toBe("Запустить снова");

    // A start under way: said so, with no start button and no old failure.
    status = { ...status, starting: true };
    await act(async () => vi.advanceTimersByTime(kServerBarPollMs));
    await settle();
    expect(host.querySelector('[data-server="starting"]')!.textContent).toBe("Запускается");
    expect(host.querySelector('[data-testid="server-start-error"]')).toBeNull();
    expect(host.querySelector('[data-testid="server-bar"] button')).toBeNull();

    status = { ...status, running: true, starting: false, start_error: null };
    startError = null;
    await act(async () => vi.advanceTimersByTime(kServerBarPollMs));
    await settle();
    expect(host.querySelector('[data-testid="server-start-error"]')).toBeNull();
    expect(host.querySelector('[data-server="running"]')).not.toBeNull();
  });
});

// Before anyone signs in: the sign-in page says what the server is doing, asks to wait only
// while a start is under way, and offers the start again after a failed one.
describe("the sign-in page and the server's start", () => {
  const address = "REST API cannot listen on 127.0.0.1:18080: Address already in use";
  const notice = () => host.querySelector<HTMLElement>("[data-server-start]");
  const show = async () => {
    act(() =>
      root.render(
        <>
          <LoginScreen />
          <Toaster />
        </>,
      ),
    );
    await settle();
  };
  const signIn = async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    for (const [id, value] of [
      ["username", "admin"],
      ["password", "secret"],
    ]) {
      const input = host.querySelector<HTMLInputElement>(`#${id}`)!;
      act(() => {
        setter.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    }
    await act(async () => host.querySelector("form")!.requestSubmit());
    await settle();
  };
  const toastText = () => host.querySelector("[data-kind]")?.textContent ?? "";

  it.each([
    // state, the notice, what a sign-in is told
    [{ starting: true }, "starting", ["Сервер запускается", "Дождитесь"], "Сервер запускаетсяДождитесь"],
    [
      { start_error: "Не удалось запустить сервер: " + address },
      "failed",
      ["Сервер не запустился", address, "Запустить снова"],
      "Сервер не запустился" + address,
    ],
    [{}, "stopped", ["Сервер остановлен", "Запустить"], "Сервер не запущенЗапустите его"],
  ] as const)("%o", async (given, kind, shown, told) => {
    status = { ...status, ...given };
    await show();
    expect(notice()!.dataset.serverStart).toBe(kind);
    for (const part of shown) expect(notice()!.textContent).toContain(part);
    if (kind !== "starting") expect(notice()!.textContent).not.toContain("Дождитесь");
    await signIn();
    expect(toastText()).toContain(told);
    if (kind !== "starting") expect(toastText()).not.toContain("Дождитесь");
  });

  it("starts again from the notice and shows the server running once it is", async () => {
    status = { ...status, start_error: "Не удалось запустить сервер: " + address };
    await show();
    status = { ...status, running: true, start_error: null };
    await act(async () => host.querySelector<HTMLButtonElement>("[data-start-again]")!.click());
    await settle();
    expect(calls).toContain("server_start");
    expect(notice()).toBeNull();
  });

  it("follows the server's state by itself", async () => {
    status = { ...status, starting: true };
    await show();
    expect(notice()!.dataset.serverStart).toBe("starting");
    status = { ...status, starting: false, start_error: "Не удалось запустить сервер: " + address };
    await act(async () => vi.advanceTimersByTime(kServerBarPollMs));
    await settle();
    expect(notice()!.dataset.serverStart).toBe("failed");
  });
});
